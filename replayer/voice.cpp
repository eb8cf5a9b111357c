/*
 * Defines file-scope voice records and output settings, all zero before first use.
 */
#include "replayer/voice.h"

Voice voices[voiceCount];
int32_t outputRate = 0;
int32_t rampLength = 0;
float rampScale = 0.0f;
