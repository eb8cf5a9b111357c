// The output stream: a looping ring of blocks refilled behind the device's
// play position by a streaming thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "module/song.h"

extern int32_t bufferMilliseconds;   // 1000
extern int32_t blockFrames;          // 884 at 44100 Hz, 0 until a device opened
extern int32_t ringFrames;           // 88400 at 44100 Hz, 0 until a device opened
extern int16_t* pcmRing;             // ringFrames stereo frames
extern float* mixRing;               // ringFrames * 2 floats, 16-byte aligned
extern int32_t nextBlock;
extern Module* playingSong;

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> mixing;
extern std::atomic<bool> threadFinished;

bool openAudio(int32_t rate);
void closeAudio();
bool startPlayback(Module* song);
bool stopPlayback(Module* song);
void setBpm(Module* song, int32_t bpm);
void mixBlock();
void convertToPcm16(int16_t* destination, const float* source, int32_t frames);
int streamThread();
// One pass of the streaming thread's work, for a platform where startPlayback
// could start no thread (a browser page): refills every block the device has
// played since the last pass. Called often enough, well within the ring's
// bufferMilliseconds; nothing when playback runs on a thread or has stopped.
void refillOutput();

// For a program that shows what is being heard: the bytes the device has
// played since startPlayback handed it the ring (32 bits; take differences),
// and holding the device where it is or letting it go on. While the device
// holds, its position stands still and the streaming thread mixes nothing.
uint32_t bytesPlayedSinceStart();
void pauseAudio(bool paused);

// Shared by the output stream and the offline renderer, so that both hand
// out exactly the same PCM, block by block from block 0.
void configureOutput(int32_t rate);   // outputRate, block and ring sizes, ramp settings, voice table
void resetPlayState(Module* song);    // play state, tempo, channels and their voices
bool allocateRings();                 // pcmRing (kept once made) and a fresh zeroed mixRing
void releaseMixRing();
int32_t blockCount();
// mixBlock without the conversion: mixes block nextBlock into mixRing, after
// clearing it unless the caller keeps it clear, and moves nextBlock on.
// Returns the block mixed, or -1 when there is nothing to mix.
int32_t mixBlockFloats(bool clearFirst);
