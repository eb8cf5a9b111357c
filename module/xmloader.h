#pragma once
#include "module/song.h"
#include "module/stream.h"

Module* openModule(const char* name);
bool loadXm(Module* module, ModuleStream* stream);
bool freeModule(Module* module);

// The two calls a song makes into the layers above, installed by the layer
// that provides them (the output stream, audio/output.cpp), so that this
// folder needs none of theirs:
// - the tick function every loaded song is given (the replayer's playerTick);
// - what freeModule does before the song's memory goes: wait for a block
//   being mixed and stop playback.
void installSongTickHandler(TickHandler handler);
using SongReleaseHook = void (*)(Module* song);
void installSongReleaseHook(SongReleaseHook hook);
