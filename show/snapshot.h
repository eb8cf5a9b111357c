// An off-screen stand-in for the show's display, for tools, tests and
// benchmarks: a hidden 640x480 window with a GL 1.x compatibility context,
// the compiled-vertex-array entry points and the vertex-array client state,
// as the show's own display provides them.
#pragma once
#include <cstdint>
#include <vector>

constexpr int frameWidth = 640;
constexpr int frameHeight = 480;

// False, with the reason in failureReason(), when it cannot be set up.
bool openSnapshotContext();
void closeSnapshotContext();

// The back buffer as RGB bytes, top row first.
std::vector<uint8_t> readFramePixels();
