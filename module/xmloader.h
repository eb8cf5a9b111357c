#pragma once
#include "module/song.h"
#include "module/stream.h"

// Loads the song `name` through the stream table; null when it is refused,
// with the reason in failureReason(). The song's tickHandler is left for the
// player that takes the song to set.
Module* loadModule(const StreamCallbacks& streams, const char* name);
// The same from a stream already open; the stream stays open.
Module* loadModule(ModuleStream* stream);
bool loadXm(Module* module, ModuleStream* stream);
// Releases a loaded song and everything it holds; null is ignored. Whatever
// plays the song must have stopped: the player's freeModule sees to that.
void releaseModule(Module* module);
