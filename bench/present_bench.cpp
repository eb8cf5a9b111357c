// What the desktop show's present costs beside drawing the frame, in one run:
// the show's display opened as it is without options (the desktop's size,
// the picture drawn into a 640x480 framebuffer), then
//   BM_DrawFrame       one frame of the show into that framebuffer
//   BM_ScalePicture    the present's copy of the picture into the largest
//                      centred 4:3 rectangle of the window, bars cleared
//   BM_Swap            the buffer swap alone, which every present has
// each followed by glFinish so that the renderer's work is in the time.
// Run by bench/present.sh (1920x1080 under Mesa's llvmpipe).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/display.h"
#include "platform/failure.h"
#include "shell/display.h"
#include "shell/startup.h"
#include "show/scene.h"

namespace {

ShowFramebuffer picture;
Letterbox box{};

void BM_DrawFrame(benchmark::State& state)
{
    float t = 0.0f;
    for (auto _ : state) {
        const float previous = t;
        t = t >= 120.0f ? 0.0f : t + 1.0f / 60;
        drawFrameAt(previous, t);
        glFinish();
    }
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

// Argument 0: as the present does it; 1: with nearest filtering whatever
// the factor, to see what the choice costs.
void BM_ScalePicture(benchmark::State& state)
{
    const bool nearest = box.nearest || state.range(0) == 1;
    for (auto _ : state) {
        copyShowFramebuffer(picture, box.rect, nearest);
        glFinish();
    }
    state.SetLabel(std::to_string(box.rect.width) + "x" + std::to_string(box.rect.height) +
                   (nearest ? " nearest" : " linear"));
}
BENCHMARK(BM_ScalePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The window's clear alone, which the copy starts with.
void BM_ClearWindow(benchmark::State& state)
{
    for (auto _ : state) {
        copyShowFramebuffer(picture, ScreenRect{0, 0, 0, 0}, true);
        glFinish();
    }
}
BENCHMARK(BM_ClearWindow)->Unit(benchmark::kMillisecond);

void BM_Swap(benchmark::State& state)
{
    for (auto _ : state) {
        platformSwapBuffers();
        glFinish();
    }
}
BENCHMARK(BM_Swap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (openDisplay({ScreenKind::Desktop, 0}) != DisplayOk) {
        std::fprintf(stderr, "present_bench: %s\n", failureReason());
        closeDisplay();
        return 1;
    }
    setupScene();
    // A picture of its own to copy from, made as the display's is: the copy
    // costs the same whichever framebuffer holds the picture.
    if (!openShowFramebuffer(picture, showWidth, showHeight, platformGetProcAddress)) {
        std::fprintf(stderr, "present_bench: %s\n", failureReason());
        closeDisplay();
        return 1;
    }
    int width = 0;
    int height = 0;
    platformDrawableSize(width, height);
    box = letterbox(width, height);
    std::printf("window %dx%d, picture at %d,%d %dx%d\n", width, height, box.rect.x, box.rect.y, box.rect.width,
                box.rect.height);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeShowFramebuffer(picture);
    closeDisplay();
    return 0;
}
