// The show's one random sequence: the dot texture draws its first 1500
// values at set-up, the mesh's wireframe flicker everything after. It is our
// own linear congruential generator rather than the C library's rand, so that
// every platform draws the same numbers in the same order.
#pragma once
#include <cstdint>

struct RandomGenerator {
    uint32_t state; // never seeded: starts at 1
};

// The process-wide sequence; tests and tools may read or set its state.
extern RandomGenerator sharedRandom;

// Advances the state and returns the next value, 0..32767.
int nextRandom(RandomGenerator& generator);
