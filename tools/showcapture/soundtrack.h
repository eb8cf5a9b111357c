// The show's song as the sound device is handed it, block by block from the
// start of playback, rendered offline through the C library: the same PCM
// xmrender writes.
#pragma once
#include <cstdint>
#include <functional>

#include "fernhollow/xm.h"

constexpr int32_t soundtrackRate = FHXM_SHOW_RATE;

// Frames are stereo pairs of 16-bit samples.
struct SoundtrackRequest {
    int64_t firstFrame = 0;
    int64_t frameCount = 0;
};

// Hands frameCount interleaved stereo frames from firstFrame on to sink,
// a block or less at a time; the sink returns false to give up, with its
// reason in failureReason(). False with the reason in failureReason().
using SoundtrackSink = std::function<bool(const int16_t* samples, int64_t frames)>;
bool renderSoundtrack(const SoundtrackRequest& request, const SoundtrackSink& sink);

// Frames from the start to where the song would first repeat: a row start
// that comes back to an order position and row already played, other than
// by a pattern loop. At most limitFrames. Below 0 when the song cannot be
// loaded, with the reason in failureReason().
int64_t songRepeatFrames(int64_t limitFrames);
