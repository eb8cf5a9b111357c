// The sound device as xmplay feeds it: SDL's audio queue at 44100 Hz, 16-bit
// stereo, which SDL's audio thread drains at the device's own pace. xmplay
// renders ahead into the queue from its main thread and tops it up when it
// looks; nothing of ours runs on the audio thread.
#pragma once
#include <cstdint>

// Frames SDL's audio thread hands the device at a time.
constexpr int32_t deviceCallbackFrames = 4096;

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
