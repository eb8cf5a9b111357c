// The show's song as the sound device is handed it, block by block from the
// start of playback, rendered offline: the same PCM xmrender writes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "audio/engine.h"

constexpr int32_t soundtrackRate = engineRate;

// The embedded song, loaded through the resource stream as the show loads
// it. Frames are stereo pairs of 16-bit samples.
struct SoundtrackRequest {
    int64_t firstFrame = 0;
    int64_t frameCount = 0;
};

// Hands frameCount interleaved stereo frames from firstFrame on to sink,
// a block or less at a time; the sink returns false to give up. Empty on
// success, else what failed.
using SoundtrackSink = std::function<bool(const int16_t* samples, int64_t frames)>;
std::string renderSoundtrack(const SoundtrackRequest& request, const SoundtrackSink& sink);

// Frames from the start to where the song would first repeat: a row start
// that comes back to an order position and row already played, other than
// by a pattern loop. At most limitFrames. Below 0 when the song cannot be
// loaded.
int64_t songRepeatFrames(int64_t limitFrames);
