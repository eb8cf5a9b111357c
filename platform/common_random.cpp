#include "platform/random.h"

RandomGenerator sharedRandom{1};

int nextRandom(RandomGenerator& generator)
{
    // Unsigned arithmetic: the state wraps modulo 2^32 by definition.
    generator.state = generator.state * 214013u + 2531011u;
    return static_cast<int>((generator.state >> 16) & 0x7FFFu);
}
