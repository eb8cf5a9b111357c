// The sound device as xmplay feeds it: SDL's audio queue at 44100 Hz, 16-bit
// stereo, which SDL's audio thread drains at the device's own pace. xmplay
// renders ahead into the queue from its main thread and tops it up when it
// looks; nothing of ours runs on the audio thread.
#pragma once
#include <cstdint>

// Frames SDL's audio thread hands the device at a time: about 186 ms. Each
// hand-over wakes SDL's audio thread and the sound server's, and that
// wake-up, not the mixing, is most of what playing costs; at 1024 frames
// (the show's) it costs five times xmp's CPU time, at 8192 half of it. The
// view then runs ahead of what a real device sounds by up to one
// hand-over, since the frames count as heard once the device has taken them.
constexpr int32_t deviceCallbackFrames = 8192;

// False with the reason in failureReason() ("no sound device: ...").
bool openDevice();
void closeDevice();
// A held device plays nothing and takes nothing from the queue.
void holdDevice(bool held);
// Replaces what waits in the queue with `frames`, at once, and counts the
// frames heard from there.
void restartQueue(const int16_t* stereo, int64_t frames);
void queueFrames(const int16_t* stereo, int64_t frames);
// Frames handed to the device since the last restartQueue, and the frames
// still waiting in the queue.
int64_t framesHeard();
int64_t framesWaiting();
