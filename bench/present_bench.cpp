// What the desktop show's present costs beside drawing the frame, in one run:
// the show's display opened as it is without options (the desktop's size,
// the picture drawn into a 640x480 framebuffer), then
//   BM_DrawFrame       one frame of the show into that framebuffer
//   BM_ScalePicture    the present's copy of the picture into the largest
//                      centred 4:3 rectangle of the window, bars cleared
//   BM_Swap            the buffer swap alone, which every present has
//   BM_PresentOnCpu    where GL draws in software, what the show does
//                      instead of the copy and the swap: the picture read
//                      back, scaled on the CPU (alone and with the helper
//                      thread) into the window's own pixels and shown
// each followed by glFinish so that the renderer's work is in the time.
// Run by bench/present.sh (1920x1080 under Mesa's llvmpipe).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/failure.h"
#include "shell/display.h"
#include "shell/present.h"
#include "shell/startup.h"
#include "show/scene.h"

namespace {

ShowFramebuffer picture;
Letterbox box{};

// A second thread that scales the lower half of the rows while the caller
// scales the upper half, each with its own pair of the scaler's slots. The
// show has none: on the 2-core machine measured it was slower, the X server
// and the renderer's threads wanting the other core.
struct ScalerHelper {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    // The job: set by the caller, then `pending` raised; the helper lowers it.
    bool pending = false;
    bool stopping = false;
    PictureScaler* scaler = nullptr;
    const uint32_t* source = nullptr;
    int sourcePitch = 0;
    uint32_t* target = nullptr;
    int targetPitch = 0;
    int from = 0;
    int to = 0;
    std::thread thread;
};

void helperLoop(ScalerHelper* helper)
{
    std::unique_lock<std::mutex> held(helper->lock);
    for (;;) {
        helper->wake.wait(held, [&] { return helper->pending || helper->stopping; });
        if (helper->stopping) {
            return;
        }
        held.unlock();
        scalePictureRows(*helper->scaler, 2, helper->source, helper->sourcePitch, helper->target,
                         helper->targetPitch, helper->from, helper->to);
        held.lock();
        helper->pending = false;
        helper->done.notify_one();
    }
}

void scaleWithHelper(ScalerHelper& helper, PictureScaler& scaler, const uint32_t* source, int sourcePitch,
                     uint32_t* target, int targetPitch, int width, int height, bool nearest)
{
    prepareScaler(scaler, showWidth, showHeight, width, height, nearest);
    const int split = height / 2;
    {
        std::lock_guard<std::mutex> held(helper.lock);
        helper.scaler = &scaler;
        helper.source = source;
        helper.sourcePitch = sourcePitch;
        helper.target = target;
        helper.targetPitch = targetPitch;
        helper.from = split;
        helper.to = height;
        helper.pending = true;
    }
    helper.wake.notify_one();
    scalePictureRows(scaler, 0, source, sourcePitch, target, targetPitch, 0, split);
    std::unique_lock<std::mutex> held(helper.lock);
    helper.done.wait(held, [&] { return !helper.pending; });
}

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

// Argument: 1 with the helper thread, 0 without.
void BM_PresentOnCpu(benchmark::State& state)
{
    PixelSurface surface;
    if (!platformPixelSurface(surface)) {
        state.SkipWithError("the window has no pixel surface here (not X11, or GL not in software)");
        return;
    }
    const Letterbox target = letterbox(surface.width, surface.height);
    const int top = surface.height - target.rect.y - target.rect.height;
    std::vector<uint32_t> copy(static_cast<size_t>(showWidth) * showHeight);
    PictureScaler scaler;
    ScalerHelper helper;
    const bool twoThreads = state.range(0) == 1;
    if (twoThreads) {
        helper.thread = std::thread(helperLoop, &helper);
    }
    const uint32_t* source = copy.data() + (showHeight - 1) * showWidth;
    uint32_t* into = surface.pixels + static_cast<long long>(top) * surface.pitch + target.rect.x;
    for (auto _ : state) {
        readShowFramebuffer(picture, copy.data());
        if (twoThreads) {
            scaleWithHelper(helper, scaler, source, -showWidth, into, surface.pitch, target.rect.width,
                            target.rect.height, target.nearest);
        } else {
            scalePicture(scaler, source, -showWidth, showWidth, showHeight, into, surface.pitch, target.rect.width,
                         target.rect.height, target.nearest);
        }
        platformShowPixels(target.rect.x, top, target.rect.width, target.rect.height);
    }
    if (twoThreads) {
        {
            std::lock_guard<std::mutex> held(helper.lock);
            helper.stopping = true;
        }
        helper.wake.notify_one();
        helper.thread.join();
    }
    state.SetLabel(std::to_string(target.rect.width) + "x" + std::to_string(target.rect.height) +
                   (state.range(0) == 1 ? ", two threads" : ", one thread"));
}
BENCHMARK(BM_PresentOnCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
