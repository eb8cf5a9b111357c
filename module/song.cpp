/*
 * Sample frame blocks are handed out zeroed, one frame past their true start, and freed from that
 * start.
 */
#include "module/song.h"

#include <cstdlib>

Sample silentSample{};
Instrument emptyInstrument{};

int16_t* allocateSampleFrames(uint32_t length)
{
    if (length == 0) return nullptr;
    auto* block = static_cast<int16_t*>(std::calloc(size_t(length) + 9, sizeof(int16_t)));
    return block ? block + 1 : nullptr;
}

void releaseSampleFrames(int16_t* data)
{
    // Steps back over the leading zero frame to hand free the pointer calloc returned.
    if (data) std::free(data - 1);
}
