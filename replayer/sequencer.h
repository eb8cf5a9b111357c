// The tick function stored in every loaded song, with row processing and the
// effects of the first and of the later ticks of a row.
#pragma once
#include "replayer/channel.h"

struct Replayer;

void playerTick(Replayer* replayer, Module* module);
void processRow(Replayer* replayer, Module* module);
void processTickEffects(Replayer* replayer, Module* module);
