// The device's byte count is 32 bits wide and wraps after 2^32 bytes, about
// 6.8 hours of play. 2^32 is no multiple of the ring's size, so a ring
// position taken from the count (or from the count since the hand-over)
// jumps by 40 blocks at the wrap. The streaming thread must keep refilling
// exactly the blocks the device left behind across it. The test device's
// count is driven past the wrap in a few long strides.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/ring.h"
#include "replayer/state.h"
#include "tests/output/testdevice.h"
#include "tests/common/testplayer.h"

namespace {

constexpr uint64_t blockBytes = 884 * 4;
constexpr uint64_t ringBytes = 88400 * 4;
constexpr int blocks = 100;

std::vector<int32_t> mixedBlocks;   // written by whichever thread mixes, one at a time

void loggingTick(Replayer* replayer, const Module*)
{
    mixedBlocks.push_back(nextBlock);
    replayer->songState.samplesPerTick = blockFrames;   // one tick per block
}

// Sets the count and returns once a whole poll has seen it (see the output
// stream's tests): the poll in progress may have read the old count.
void moveDeviceTo(uint32_t bytes)
{
    testDevice.bytes.store(bytes, std::memory_order_release);
    uint32_t seen = testDevice.polls.load(std::memory_order_acquire);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testDevice.polls.load(std::memory_order_acquire) < seen + 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "streaming thread stopped polling";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(DeviceByteCount, RefillFollowsThePlayPositionAcrossTheWrap)
{
    resetTestDevice();
    installTestDevice();
    registerStandInCallbacks();
    auto* song = static_cast<Module*>(std::calloc(1, sizeof(Module)));
    song->channelCount = 1;
    song->defaultSpeed = 6;
    song->defaultBpm = 125;
    song->initialGlobalVolume = 64;
    testPlayer.tickHandler = loggingTick;
    mixedBlocks.clear();

    // A device opened at count 0, as a real one is.
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    ASSERT_EQ(mixedBlocks.size(), size_t(blocks));

    // Bytes since the hand-over, exactly; the device reports them modulo 2^32.
    // Each stride is below 2^32, so the count tells how far the device got.
    const uint64_t wrap = uint64_t(1) << 32;
    const uint64_t played[] = {
        5 * blockBytes + 16,
        (wrap / 2) + 3 * blockBytes,
        wrap - 7 * blockBytes,       // just before the wrap
        wrap - 4,                    // last frame before it
        wrap + 2 * blockBytes + 8,   // just after it
        wrap + ringBytes / 2,
        wrap + wrap / 2,
        2 * wrap + 11 * blockBytes,  // and past the second wrap
    };
    int32_t expectedNext = 0;
    for (uint64_t bytes : played) {
        SCOPED_TRACE(bytes);
        mixedBlocks.clear();   // the thread is idle between polls that saw no move
        moveDeviceTo(uint32_t(bytes));
        int32_t playing = int32_t((bytes % ringBytes) / blockBytes);
        std::vector<int32_t> expected;
        for (int32_t b = expectedNext; b != playing; b = (b + 1) % blocks) expected.push_back(b);
        EXPECT_EQ(mixedBlocks, expected);
        expectedNext = playing;
    }

    EXPECT_TRUE(stopPlayback(&testPlayer));
    closeAudio(&testPlayer);
    installDefaultWaveOut();
    testPlayer.tickHandler = nullptr;
    std::free(song);
}

}  // namespace
