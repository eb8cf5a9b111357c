// The two heavy steps of the show's start-up, timed on their own: the mesh
// set (seven spherical-harmonic shapes, before the show clock starts) and
// the pre-mix of the whole ring (100 blocks of the embedded song, after the
// song is loaded). Also the song's loading, for comparison. Prints the
// median and the best of each over RUNS rounds, in milliseconds.
//
//   startup_parts [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/engine.h"
#include "mesh/mesh.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    std::vector<double> meshTimes, loadTimes, premixTimes;
    int32_t checksum = 0;
    Player* player = createPlayer();
    if (!player) return 1;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        MeshSet set = createMeshSet(shapeTableSize, shapeTable);
        meshTimes.push_back(millisecondsSince(start));
        checksum += int32_t(set.meshes.size());

        start = Clock::now();
        const bool loaded = openShowSong(player);
        loadTimes.push_back(millisecondsSince(start));
        if (!loaded) {
            std::fprintf(stderr, "startup_parts: the embedded song does not load\n");
            return 1;
        }

        // What startPlayback does before it hands the ring to the device:
        // the play state reset and the whole ring mixed, block by block.
        RenderPlan plan;
        plan.limitFrames = int64_t(10) * engineRate;
        plan.endAtRepeat = false;
        start = Clock::now();
        if (!startRender(player, plan)) return 1;
        const int32_t blockFrames = renderBlockFrames(player);
        std::vector<int16_t> ring(2 * size_t(blockFrames) * 100);
        for (int32_t block = 0; block < 100; ++block) renderBlock(player, ring.data() + 2 * size_t(block) * blockFrames);
        premixTimes.push_back(millisecondsSince(start));
        checksum += ring.back();

        endRender(player);
        closeSong(player);
    }
    destroyPlayer(player);
    std::printf("%d rounds (checksum %d)\n", runs, checksum);
    report("meshes", meshTimes);
    report("song load", loadTimes);
    report("pre-mix", premixTimes);
    return 0;
}
