// The voice mixer: adds all 64 voices of a player (replayer/voice.h) into
// an interleaved float buffer.
#pragma once
#include <cstdint>

#include "replayer/voice.h"

// The step of one voice in the form the boundary search uses it. The
// distance and the step are divided reduced to 24.8; the quotient comes from
// a reciprocal taken once per call and is corrected to the exact one, which
// costs far less than a hardware division in every segment.
struct StepDivisor {
    uint64_t step;
    uint64_t step248;
    double reciprocal248;
};

struct Player;
void mixVoices(Player* player, float* out, int frameCount);
// Moves every voice on over `frameCount` frames exactly as mixVoices would
// (positions, loop directions, ramps, ends), adding nothing anywhere.
void advanceVoices(Player* player, int frameCount);

// A voice's target gains (volumeA, volumeB) as the listener's controls let
// them be heard: nothing of a muted channel, a channel's volume scaled. The
// mixer ramps towards these, so a change never clicks.
struct VoiceTargets {
    int32_t a;
    int32_t b;
};
struct MixControls;
VoiceTargets heardTargets(const MixControls& controls, int32_t channel, VoiceTargets targets);
