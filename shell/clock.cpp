#include "shell/clock.h"

// Placeholder: replaced by the show clock on the platform counter.
float sceneTime = 0.0f;
void startClock() {}
void advanceClock() {}
