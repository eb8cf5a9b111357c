// The output stream: a looping ring of blocks refilled behind the device's
// play position by a streaming thread. This is what the show and the engine
// (audio/engine.h) call; the ring, its cursors and the flags the threads
// share stay inside audio/ (audio/ring.h).
#pragma once
#include <cstdint>

#include "module/song.h"

// Hands the song input the replayer's tick and the stop before a song is
// freed. Before the first song is loaded; more calls change nothing.
void installSongHooks();

// Open, start, stop and close run on one thread, the main thread. A false
// result from openAudio or startPlayback leaves the reason in failureReason().
bool openAudio(int32_t rate);
void closeAudio();
bool startPlayback(Module* song);
bool stopPlayback(Module* song);
// One pass of the streaming thread's work, for a platform where startPlayback
// could start no thread (a browser page): refills every block the device has
// played since the last pass. Called often enough, well within the ring's
// second; nothing when playback runs on a thread or has stopped.
void refillOutput();

// For a program that shows what is being heard: the bytes the device has
// played since startPlayback handed it the ring (32 bits; take differences),
// and holding the device where it is or letting it go on. While the device
// holds, its position stands still and the streaming thread mixes nothing.
uint32_t bytesPlayedSinceStart();
void pauseAudio(bool paused);

// Floats of the mix to 16-bit samples: rounded half to even, clamped.
void convertToPcm16(int16_t* destination, const float* source, int32_t frames);
