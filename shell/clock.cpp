#include "shell/clock.h"

#include <cstdint>

#include "platform/counter.h"

namespace {
double secondsPerTick = 0.0;
int64_t startCounter = 0;
}

void startClock()
{
    secondsPerTick = 1.0 / static_cast<double>(readCounterFrequency());
    startCounter = readCounter();
    // Until the first advance the clock reads the raw start reading in
    // seconds, not zero: the first frame's panel colour is made from it.
    sceneTime = static_cast<float>(secondsPerTick * static_cast<double>(startCounter));
}

void advanceClock()
{
    const int64_t now = readCounter();
    // Measured from the start in double and only then narrowed, so the float's
    // spacing (1/128 s from 65536 s on) is the only loss, never accumulated.
    sceneTime = static_cast<float>(static_cast<double>(now - startCounter) * secondsPerTick);
}

void setClock(float t)
{
    sceneTime = t;
}
