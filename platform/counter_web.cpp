#include "platform/counter.h"

#include <emscripten.h>

// The page's clock counts milliseconds as a double with sub-millisecond
// resolution; microseconds keep all of it in the integer count.
int64_t readCounterFrequency()
{
    return 1000000;
}

int64_t readCounter()
{
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}
