// A frame allocates nothing: hundreds of frames through the real GL (Mesa
// under Xvfb), counted on this thread. The GL driver's own malloc calls are
// not seen (only the program's code is linked with the wrapped malloc), but
// its C++ parts would count through operator new: a first pass over the same
// times lets the driver build its state and shader variants before the
// counted pass.
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "shell/clock.h"
#include "shell/startup.h"
#include "show/scene.h"
#include "show/snapshot.h"
#include "tests/perf/allocations.h"

namespace {

// Times across the whole show: every effect the timeline switches on, the
// third mesh, rings, bars, fades and the shakes, and far beyond its end.
constexpr int frameTimes = 300;
float frameTime(int i)
{
    return 0.004f + float(i) * 0.5f;   // 0 .. about 150 seconds
}

// Keeps the compiler from pairing away an allocation and its release.
int* volatile sink = nullptr;

TEST(FrameAllocations, NoneOverHundredsOfFrames)
{
    ASSERT_TRUE(openSnapshotContext()) << failureReason();
    ASSERT_EQ(setupScene(), 0);
    startClock();

    for (int i = 0; i < frameTimes; ++i) drawFrameAt(i ? frameTime(i - 1) : 0.0f, frameTime(i));

    resetCountedAllocations();
    countAllocationsOnThisThread(true);
    for (int i = 0; i < frameTimes; ++i) drawFrameAt(i ? frameTime(i - 1) : 0.0f, frameTime(i));
    // And the frames as the show draws them, on its own clock.
    for (int i = 0; i < 100; ++i) drawShowFrame();
    countAllocationsOnThisThread(false);
    int64_t allocations = countedAllocations();

    // The counter works on this thread with this context current.
    countAllocationsOnThisThread(true);
    sink = new int(0);
    delete sink;
    countAllocationsOnThisThread(false);
    EXPECT_EQ(countedAllocations(), allocations + 1);

    EXPECT_EQ(allocations, 0);
    EXPECT_GT(sceneTime, 0.0f);
    closeSnapshotContext();
}

}  // namespace
