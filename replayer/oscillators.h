// Tone portamento, vibrato, tremolo and tremor: small per-channel steps that
// several effects share.
#pragma once
#include <cstdint>

#include "replayer/channel.h"

// Waveform magnitudes of the vibrato and the tremolo, indexed by the
// oscillator position + 32 (positions -32..31); the sign comes from the
// position.
constexpr int oscillatorPositions = 64;
extern const uint8_t oscillatorSine[oscillatorPositions];
extern const uint8_t oscillatorRamp[oscillatorPositions];
extern const uint8_t oscillatorSquare[oscillatorPositions];

void stepTonePortamento(Channel* channel);
void applyVibrato(Channel* channel);
void moveVibratoPosition(Channel* channel);
void applyTremolo(Channel* channel);
void applyTremor(Channel* channel);
