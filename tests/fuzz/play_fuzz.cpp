// Feeds arbitrary bytes to the XM loader and plays every song it accepts for
// a few thousand ticks through the replayer and the block mixer, as the
// output stream would: nothing may touch memory outside the song and the
// rings, the mix must stay finite, the PCM must be the clamped mix, and the
// song must never leave its order table or its patterns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/soak/hostileplay.h"

namespace {

// Enough for several passes over a short song's rows and for envelopes and
// fadeouts to run out. Ticks of at most 64 frames (a song's own are 432 to
// 3445 frames long at the tempos effects can set) keep that quick enough to
// try many inputs a second; ramps of 128 frames still span tick boundaries.
constexpr int64_t fuzzTicks = 3000;
constexpr int32_t fuzzTickFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hostile::PlayReport report = hostile::loadAndPlay(data, size, {fuzzTicks, 0, fuzzTickFrames});
    if (!report.problem.empty()) {
        std::fprintf(stderr, "playing the song went wrong: %s\n", report.problem.c_str());
        std::abort();
    }
    return 0;
}
