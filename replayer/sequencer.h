// The replayer's tick, with row processing and the effects of the first and
// of the later ticks of a row. The song is only read; what changes is the
// replayer's.
#pragma once
#include "replayer/channel.h"

struct Replayer;

void playerTick(Replayer* replayer, const Module* module);
void processRow(Replayer* replayer, const Module* module);
void processTickEffects(Replayer* replayer, const Module* module);
