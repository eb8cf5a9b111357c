// What one song's replayer plays with besides the song's own play state
// (the channels, the voices they write, the output rate and the ramp
// settings), and the play state as a new start and the set-tempo effect set it.
#pragma once
#include <cstdint>

#include "module/song.h"
#include "replayer/channel.h"
#include "replayer/effects.h"

// One per player: nothing here is shared between two songs playing at once.
struct Replayer {
    Channel channels[maxChannels];
    Voice voices[voiceCount];
    // The rate every pitch step and tick length is worked out for, and the
    // length of the volume ramps; set when a device opens or a render starts.
    int32_t outputRate = 0;
    int32_t rampLength = 0;
    float rampScale = 0.0f;
    // Decided by the row now playing; read when the row ends.
    RowJumps rowJumps{false, -1};
};

// Tempo and the tick length it gives at the replayer's output rate.
void setBpm(const Replayer* replayer, Module* song, int32_t bpm);
// Frames in one tick at that tempo and rate, truncated as the replayer has
// always truncated them.
int32_t tickFrames(int32_t bpm, int32_t rate);
// Play state, tempo, and the song's channels with their voices, as a fresh
// start has them; the voices themselves are left as they are.
void resetPlayState(Replayer* replayer, Module* song);
// Every voice silent and at rest, each knowing its own number: what opening
// a device and every fresh start give.
void resetVoices(Replayer* replayer);
