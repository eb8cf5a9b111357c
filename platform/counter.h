// The high-resolution counter behind the show clock.
#pragma once
#include <cstdint>

// Counts per second; constant while the process runs.
int64_t readCounterFrequency();
// A monotonic count that starts at some arbitrary point before the process.
int64_t readCounter();
