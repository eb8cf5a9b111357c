// The two heavy steps of the show's start-up, timed on their own: the mesh
// set (seven spherical-harmonic shapes, before the show clock starts) and
// the pre-mix of the whole ring (100 blocks of the embedded song, after the
// song is loaded), the latter through the C library as the tools play: the
// same mixing, block for block. Also the song's loading, for comparison
// (through the library it includes the scan for the song's length, which
// the show does not make). Prints the median and the best of each over RUNS
// rounds, in milliseconds.
//
//   startup_parts [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fernhollow/xm.h"
#include "mesh/mesh.h"
#include "platform/resources.h"

namespace {

using Clock = std::chrono::steady_clock;

// The show's ring: 100 blocks of 884 frames.
constexpr long ringFrames = 100 * 884;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("%-10s median %8.2f ms  best %8.2f ms\n", name, median, times.front());
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const ResourceEntry* embedded = findResource(embeddedResources, "son", 104);
    if (!embedded) {
        std::fprintf(stderr, "startup_parts: no embedded song\n");
        return 1;
    }
    std::vector<double> meshTimes, loadTimes, premixTimes;
    std::vector<int16_t> ring(2 * size_t(ringFrames));
    int32_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        MeshSet set = createMeshSet(shapeTableSize, shapeTable);
        meshTimes.push_back(millisecondsSince(start));
        checksum += int32_t(set.meshes.size());

        start = Clock::now();
        fhxm_player* song = fhxm_open(embedded->data, embedded->size, FHXM_SHOW_RATE);
        loadTimes.push_back(millisecondsSince(start));
        if (!song) {
            std::fprintf(stderr, "startup_parts: the embedded song does not load: %s\n", fhxm_last_error());
            return 1;
        }

        start = Clock::now();
        if (fhxm_render_s16(song, ring.data(), ringFrames) != ringFrames) return 1;
        premixTimes.push_back(millisecondsSince(start));
        checksum += ring[2 * ringFrames - 1];
        fhxm_close(song);
    }
    std::printf("%d rounds (checksum %d)\n", runs, checksum);
    report("meshes", meshTimes);
    report("song load", loadTimes);
    report("pre-mix", premixTimes);
    return 0;
}
