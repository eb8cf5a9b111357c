// Counts the heap allocations the program makes on one thread while counting
// is switched on there: every global operator new, and every malloc-family
// call made from the program's own code (the test binary is linked with
// --wrap for them, so calls inside shared libraries such as the GL driver
// are not seen).
#pragma once
#include <cstdint>

// Switches counting on or off for the calling thread only.
void countAllocationsOnThisThread(bool on);
// Allocations counted on any thread since the last reset.
int64_t countedAllocations();
void resetCountedAllocations();
