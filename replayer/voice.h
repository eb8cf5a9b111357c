// A voice plays one sample at a pitch step with two ramped gains. The voice
// control sets what a voice plays and how loud, and the mixer (audio/voice.h)
// adds all 64 of them into an interleaved float buffer, moving their
// positions and ramps on. The record lives here, with the replayer that
// writes it, so that the mixer above reads down into it.
#pragma once
#include <cstdint>

#include "module/song.h"

struct Voice {
    int32_t index;             // own number in voices, 0..63
    int32_t volume;            // 255 = unity
    int32_t panning;           // 0..255
    uint32_t startOffset;      // frame the next trigger starts from
    const Sample* sample;      // null: silent, skipped
    int32_t volumeA;           // target gain, first output sample (left), 255 = unity
    int32_t volumeB;           // target gain, second output sample (right)
    int32_t position;          // integer part of the 32.32 play position
    uint32_t positionFraction;
    uint32_t stepFraction;
    int32_t stepInteger;
    int32_t direction;         // 1 forward, 2 backward
    int32_t rampFromA;
    int32_t rampFromB;
    int32_t currentA;          // applied gain, 8.8 (65280 = unity)
    int32_t currentB;
    float rampStepA;           // per frame, 1.0 = gain 255
    float rampStepB;
    int32_t rampRemaining;     // frames left in the ramp, 0 = none
};

constexpr int voiceCount = 64;

