#include "replayer/voicecontrol.h"

// Placeholder: replaced by voice control.
void advanceEnvelopes(Channel*, const Instrument*, bool) {}
void stepAutoVibrato(Channel*, const Instrument*) {}
int32_t linearPeriod(int32_t, int32_t) { return 0; }
int32_t amigaPeriod(int32_t, int32_t) { return 0; }
void updateVoice(Channel*, Sample*, const Module*) {}
