#include "platform/counter.h"

#include <SDL.h>

// SDL starts its tick source on first use, so neither call needs SDL_Init.
int64_t readCounterFrequency()
{
    return static_cast<int64_t>(SDL_GetPerformanceFrequency());
}

int64_t readCounter()
{
    return static_cast<int64_t>(SDL_GetPerformanceCounter());
}
