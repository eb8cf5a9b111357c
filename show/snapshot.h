// An off-screen stand-in for the show's display, for tools, tests and
// benchmarks: a hidden 640x480 window with a GL 1.x compatibility context,
// the compiled-vertex-array entry points and the vertex-array client state,
// as the show's own display provides them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int frameWidth = 640;
constexpr int frameHeight = 480;

// Empty on success, else what failed.
std::string openSnapshotContext();
void closeSnapshotContext();

// The back buffer as RGB bytes, top row first.
std::vector<uint8_t> readFramePixels();
