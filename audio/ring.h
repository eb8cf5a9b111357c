// The output stream's inside: the two rings, the block cursor, the song being
// mixed and the flags the main and the streaming thread share. Only audio/
// and the tests of the output stream itself use this; everything else goes
// through audio/output.h or audio/engine.h.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/output.h"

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

void mixBlock();
int streamThread();

// Shared by the output stream and the engine's offline render, so that both
// hand out exactly the same PCM, block by block from block 0.
void configureOutput(int32_t rate);   // outputRate, block and ring sizes, ramp settings, voice table
bool allocateRings();                 // pcmRing (kept once made) and a fresh zeroed mixRing
void releaseMixRing();
int32_t blockCount();
// Mixes `frames` frames of the song into `out` (added to what is there),
// running the song's tick handler before the first frame of every tick; the
// part of a tick left at the end carries over to the next call. The block
// mixer calls it once per block with blockFrames frames.
void mixSongFrames(Module* song, float* out, int32_t frames);
// mixBlock without the conversion: mixes block nextBlock into mixRing, after
// clearing it unless the caller keeps it clear, and moves nextBlock on.
// Returns the block mixed, or -1 when there is nothing to mix.
int32_t mixBlockFloats(bool clearFirst);

// Stand-ins for tests: the next ring allocation fails, or the streaming
// thread cannot be started, as if the system had refused them.
extern bool failNextRingAllocation;
extern bool failNextThreadStart;
