/*
 * Times mesh building, the scratch-mesh morph, whole frames and a bare clear. main opens the
 * snapshot context before any benchmark runs and keeps its failure reason; the two GL benchmarks
 * skip with that reason without a context, while the mesh ones run either way.
 */
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <string>

#include "mesh/mesh.h"
#include "platform/failure.h"
#include "shell/startup.h"
#include "show/scene.h"
#include "show/snapshot.h"

namespace {

// Set once in main before the run, then only read.
bool haveContext = false;
std::string contextError;

void BM_CreateMeshSet(benchmark::State& state)
{
    for (auto _ : state) {
        MeshSet set = createMeshSet(shapeTableSize, shapeTable);
        benchmark::DoNotOptimize(set.meshes.data());
    }
}
BENCHMARK(BM_CreateMeshSet)->Unit(benchmark::kMillisecond);

void BM_MorphScratchMesh(benchmark::State& state)
{
    // Built outside the loop, so only the morph is timed.
    MeshSet set = createMeshSet(shapeTableSize, shapeTable);
    float position = 0.0f;
    for (auto _ : state) {
        morphScratchMesh(set, position);
        benchmark::DoNotOptimize(set.meshes.back().vertices.data());
        // Steps of 1/16, so each call morphs at a new position.
        position += 0.0625f;
    }
}
BENCHMARK(BM_MorphScratchMesh)->Unit(benchmark::kMicrosecond);

// Frames along the show's first two minutes at 60 frames a second, so every
// element of the timeline takes its share. glFinish makes the renderer's
// work part of the measured time.
void BM_DrawFrame(benchmark::State& state)
{
    if (!haveContext) {
        state.SkipWithError(contextError.c_str());
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        const float previous = t;
        // After t reaches 120 it drops to 0, so one call per cycle gets previous above t (about
        // 120.0 then 0).
        t = t >= 120.0f ? 0.0f : t + 1.0f / 60;
        drawFrameAt(previous, t);
        glFinish();
    }
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

void BM_ClearOnlyFrame(benchmark::State& state)
{
    if (!haveContext) {
        state.SkipWithError(contextError.c_str());
        return;
    }
    for (auto _ : state) {
        // A baseline for BM_DrawFrame: the 640x480 clear with no drawing.
        glViewport(0, 0, 640, 480);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    haveContext = openSnapshotContext();
    contextError = failureReason();
    if (haveContext)
        setupScene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (haveContext)
        closeSnapshotContext();
    return 0;
}
