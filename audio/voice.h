// The voice mixer: adds all 64 voices (replayer/voice.h) into an
// interleaved float buffer.
#pragma once
#include "replayer/voice.h"

void mixVoices(float* out, int frameCount);
