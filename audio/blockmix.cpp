#include "audio/output.h"

// Placeholder: replaced by the block mixer.
void setBpm(Module* song, int32_t bpm) { song->bpm = bpm; }
void mixBlock() {}
void convertToPcm16(int16_t*, const float*, int32_t) {}
void configureOutput(int32_t) {}
void resetPlayState(Module*) {}
bool allocateRings() { return false; }
void releaseMixRing() {}
int32_t blockCount() { return blockFrames ? ringFrames / blockFrames : 0; }
