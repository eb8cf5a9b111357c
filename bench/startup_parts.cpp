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

#include "audio/ring.h"
#include "replayer/state.h"
#include "mesh/mesh.h"
#include "module/stream.h"
#include "module/xmloader.h"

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
    registerStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    std::vector<double> meshTimes, loadTimes, premixTimes;
    int32_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        MeshSet set = createMeshSet(shapeTableSize, shapeTable);
        meshTimes.push_back(millisecondsSince(start));
        checksum += int32_t(set.meshes.size());

        start = Clock::now();
        Module* song = openModule("REMIX2.XM");
        loadTimes.push_back(millisecondsSince(start));
        if (!song) {
            std::fprintf(stderr, "startup_parts: the embedded song does not load\n");
            return 1;
        }

        // What startPlayback does before it hands the ring to the device.
        configureOutput(44100);
        start = Clock::now();
        resetPlayState(song);
        playingSong = song;
        if (!allocateRings()) return 1;
        nextBlock = 0;
        for (int32_t block = 0; block < blockCount(); ++block) mixBlock();
        premixTimes.push_back(millisecondsSince(start));
        checksum += pcmRing[2 * ringFrames - 1];

        releaseMixRing();
        playingSong = nullptr;
        freeModule(song);
    }
    std::printf("%d rounds (checksum %d)\n", runs, checksum);
    report("meshes", meshTimes);
    report("song load", loadTimes);
    report("pre-mix", premixTimes);
    return 0;
}
