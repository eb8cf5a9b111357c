// Envelopes, fadeout, auto-vibrato, the two period scales, and the update
// that turns a channel's state into its voice's parameters.
#pragma once
#include <cstdint>

#include "replayer/channel.h"

void advanceEnvelopes(Channel* channel, const Instrument* instrument, bool firstTickOfRow);
void stepAutoVibrato(Channel* channel, const Instrument* instrument);
int32_t linearPeriod(int32_t realNote, int32_t finetune);
int32_t amigaPeriod(int32_t realNote, int32_t finetune);
void updateVoice(Channel* channel, Sample* sample, const Module* module);
