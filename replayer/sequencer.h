// The tick function stored in every loaded song, with row processing and the
// effects of the first and of the later ticks of a row.
#pragma once
#include "replayer/channel.h"

void playerTick(Module* module);
void processRow(Module* module);
void processTickEffects(Module* module);
