#include "audio/voice.h"

// Placeholder: replaced by the voice mixer.
Voice voices[voiceCount];
int32_t outputRate = 0;
int32_t rampLength = 0;
float rampScale = 0.0f;
void mixVoices(float*, int) {}
