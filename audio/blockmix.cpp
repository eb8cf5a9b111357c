#include "audio/output.h"

// Placeholder: replaced by the block mixer.
void setBpm(Module* song, int32_t bpm) { song->bpm = bpm; }
void mixBlock() {}
void convertToPcm16(int16_t*, const float*, int32_t) {}
