// Tone portamento, vibrato, tremolo and tremor: small per-channel steps that
// several effects share.
#pragma once
#include "replayer/channel.h"

void stepTonePortamento(Channel* channel);
void applyVibrato(Channel* channel);
void moveVibratoPosition(Channel* channel);
void applyTremolo(Channel* channel);
void applyTremor(Channel* channel);
