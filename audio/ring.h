// The output stream's inside: mixing blocks into the player's two rings, the
// streaming thread's body, and the sizes a device's rate gives. Only audio/
// and the tests of the output stream itself use this; everything else goes
// through audio/output.h or audio/engine.h.
#pragma once
#include <cstdint>

#include "audio/output.h"
#include "audio/player.h"

// Mixes block nextBlock of the playing song and converts it into pcmRing.
void mixBlock(Player* player);
// The streaming thread's body; its argument is the player.
int streamThread(void* player);

// Shared by the output stream and the engine's offline render, so that both
// hand out exactly the same PCM, block by block from block 0.
void configureOutput(Player* player, int32_t rate);   // outputRate, block and ring sizes, ramp settings, voice table
bool allocateRings(Player* player);                   // pcmRing (kept once made) and a fresh zeroed mixRing
void releaseMixRing(Player* player);
int32_t blockCount(const Player* player);
// Mixes `frames` frames of the song into `out` (added to what is there),
// running a tick before the first frame of every tick; the part of a tick
// left at the end carries over to the next call. The block mixer calls it
// once per block with blockFrames frames.
void mixSongFrames(Player* player, const Module* song, float* out, int32_t frames);
// The same without sound: the ticks run and the voices move on exactly as
// mixSongFrames would leave them, for a fraction of its work.
void advanceSongFrames(Player* player, const Module* song, int32_t frames);
// mixBlock without the conversion: mixes block nextBlock into mixRing, after
// clearing it unless the caller keeps it clear, and moves nextBlock on.
// Returns the block mixed, or -1 when there is nothing to mix.
int32_t mixBlockFloats(Player* player, bool clearFirst);
// The engine's tick, run in place of the song's own while the engine
// renders or plays (audio/engine.cpp).
void engineTick(Player* player, const Module* song);
