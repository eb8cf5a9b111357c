// The song's play state as a new start and the set-tempo effect set it.
#pragma once
#include <cstdint>

#include "module/song.h"

// Tempo and the tick length it gives at the output rate.
void setBpm(Module* song, int32_t bpm);
// Frames in one tick at that tempo and rate, truncated as the replayer has
// always truncated them.
int32_t tickFrames(int32_t bpm, int32_t rate);
// Play state, tempo, and the song's channels with their voices, as a fresh
// start has them; the voices themselves are left as they are.
void resetPlayState(Module* song);
