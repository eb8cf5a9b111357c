#include "replayer/sequencer.h"

// Placeholder: replaced by the tick sequencer.
void playerTick(Module*) {}
void processRow(Module*) {}
void processTickEffects(Module*) {}
