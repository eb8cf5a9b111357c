// The output stream against a test device whose play position the tests
// drive: sizes, the pre-mix, the catch-up, the stop handshake, the failure
// paths and repeated start and stop.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <string>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/ring.h"
#include "replayer/state.h"
#include "audio/voice.h"
#include "replayer/channel.h"
#include "platform/failure.h"
#include "tests/output/testdevice.h"
#include "tests/common/testplayer.h"

namespace {

constexpr uint32_t blockBytes = 884 * 4;
constexpr uint32_t ringBytes = 88400 * 4;

// Every tick logs the block being mixed; one tick per block makes the log
// the list of blocks mixed, in order. Only one thread ticks at a time.
constexpr int maxLoggedTicks = 1 << 16;
int32_t tickBlocks[maxLoggedTicks];
std::atomic<int> tickCount{0};
std::thread::id mainThread;

// Holds the next tick on the streaming thread so that a stop arrives in the
// middle of a block.
std::atomic<bool> holdNextStreamTick{false};
std::atomic<bool> heldTickEntered{false};
std::atomic<bool> heldTickLeft{false};

void loggingTick(Replayer* replayer, const Module*)
{
    int n = tickCount.load(std::memory_order_relaxed);
    if (n < maxLoggedTicks) tickBlocks[n] = nextBlock;
    tickCount.store(n + 1, std::memory_order_release);
    replayer->songState.samplesPerTick = blockFrames;
    if (std::this_thread::get_id() != mainThread && holdNextStreamTick.exchange(false)) {
        heldTickEntered.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        heldTickLeft.store(true);
    }
}

Module* makeTestSong()
{
    auto* song = static_cast<Module*>(std::calloc(1, sizeof(Module)));
    song->channelCount = 2;
    song->defaultSpeed = 6;
    song->defaultBpm = 125;
    song->initialGlobalVolume = 64;
    return song;
}

// Blocks logged since `mark`, which moves on.
std::vector<int32_t> ticksSince(int& mark)
{
    int n = std::min(tickCount.load(std::memory_order_acquire), maxLoggedTicks);
    std::vector<int32_t> blocks(tickBlocks + mark, tickBlocks + n);
    mark = n;
    return blocks;
}

// Moves the device to `bytes` and returns once the streaming thread has
// finished a whole poll that saw it: the poll in progress may have read the
// old count, the next one reads the new count and the one after it starts
// only when that one's catch-up is done.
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

std::vector<int32_t> blockRange(int from, int count)
{
    std::vector<int32_t> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back((from + i) % 100);
    return blocks;
}

class OutputStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainThread = std::this_thread::get_id();
        tickCount = 0;
        holdNextStreamTick = false;
        heldTickEntered = false;
        heldTickLeft = false;
        resetTestDevice();
        installTestDevice();
        registerStandInCallbacks();
        song = makeTestSong();
        testPlayer.tickHandler = loggingTick;
    }

    void TearDown() override
    {
        stopPlayback(&testPlayer);
        closeAudio(&testPlayer);
        installDefaultWaveOut();
        testPlayer.tickHandler = nullptr;
        std::free(song);
    }

    Module* song = nullptr;
};

TEST_F(OutputStream, SizesAt44100)
{
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    EXPECT_EQ(testDevice.opens, 1);
    EXPECT_EQ(testDevice.openedRate, 44100);
    EXPECT_EQ(outputRate, 44100);
    EXPECT_EQ(blockFrames, 884);
    EXPECT_EQ(ringFrames, 88400);
    EXPECT_EQ(blockCount(&testPlayer), 100);
    EXPECT_EQ(rampLength, 128);
    EXPECT_EQ(rampScale, 0.0078125f);
}

TEST_F(OutputStream, OpenWithoutStreamCallbacksLeavesTheDeviceAlone)
{
    registerStreamCallbacks(&testPlayer.streams, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(openAudio(&testPlayer, 44100));
    EXPECT_STREQ(failureReason(), "no sound: the song input is not set up");
    EXPECT_EQ(testDevice.opens, 0);
    EXPECT_EQ(testDevice.resets, 0);
    EXPECT_EQ(testDevice.closes, 0);
}

TEST_F(OutputStream, RefusedDeviceMeansSilentShow)
{
    int threadsBefore = threadCount();
    testDevice.openSucceeds = false;
    EXPECT_FALSE(openAudio(&testPlayer, 44100));
    EXPECT_STREQ(failureReason(), "no sound device at 44100 Hz");
    EXPECT_EQ(testDevice.opens, 1);
    EXPECT_EQ(blockFrames, 0);
    EXPECT_EQ(ringFrames, 0);

    // The entry starts playback anyway: nothing may divide by the zero sizes,
    // touch the device or start a thread.
    EXPECT_TRUE(startPlayback(&testPlayer, song));
    EXPECT_EQ(tickCount.load(), 0);
    EXPECT_EQ(testDevice.playCalls, 0);
    EXPECT_EQ(testDevice.resets, 0);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(playingSong, song);
    EXPECT_TRUE(stopPlayback(&testPlayer));
    EXPECT_EQ(playingSong, nullptr);
    closeAudio(&testPlayer);
    EXPECT_EQ(testDevice.closes, 0);
}

TEST_F(OutputStream, RefusedReopenForgetsTheEarlierSizes)
{
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    testDevice.openSucceeds = false;
    EXPECT_FALSE(openAudio(&testPlayer, 48000));
    EXPECT_EQ(testDevice.closes, 1);
    EXPECT_EQ(blockFrames, 0);
    EXPECT_EQ(ringFrames, 0);
    EXPECT_TRUE(startPlayback(&testPlayer, song));
    EXPECT_EQ(testDevice.playCalls, 0);
    EXPECT_EQ(tickCount.load(), 0);
}

TEST_F(OutputStream, NullSongOrPlayerIsRefused)
{
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    EXPECT_FALSE(startPlayback(&testPlayer, nullptr));
    EXPECT_EQ(testDevice.playCalls, 0);
    stopRequested = false;
    // No player: nothing to stop, and the test player's flags stay.
    EXPECT_FALSE(stopPlayback(nullptr));
    EXPECT_FALSE(stopRequested.load());
}

TEST_F(OutputStream, StopBeforePlaybackOnlyRaisesTheRequest)
{
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    playingSong = song;
    stopRequested = false;
    EXPECT_TRUE(stopPlayback(&testPlayer));
    EXPECT_TRUE(stopRequested.load());
    EXPECT_EQ(playingSong, nullptr);
    EXPECT_EQ(testDevice.resets, 0);
    EXPECT_EQ(testDevice.closes, 0);
}

TEST_F(OutputStream, StartPreMixesTheWholeRingThenHandsItOver)
{
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    int mark = 0;
    EXPECT_EQ(ticksSince(mark), blockRange(0, 100));
    EXPECT_EQ(testDevice.playCalls, 1);
    EXPECT_EQ(testDevice.resets, 0);
    EXPECT_EQ(testDevice.ring, pcmRing);
    EXPECT_EQ(testDevice.ringBytes, int32_t(ringBytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mixRing) % 16, 0u);
    EXPECT_EQ(playingSong, song);
    // The song went through the 100 blocks exactly: one tick per block, the
    // last block's tick used up.
    EXPECT_EQ(testReplayer.songState.samplesLeftInTick, 0);
}

// A ring that cannot be allocated, or a streaming thread that cannot be
// started, fails the start with its reason: nothing may loop on the device
// (a pre-mixed second over and over) and no thread may be left behind. A
// later start, with what it needs, plays as usual.
TEST_F(OutputStream, RefusedRingOrThreadFailsTheStartWithItsReason)
{
    struct Case {
        const char* name;
        void (*failure)(Player&);
        const char* reason;
        int playCalls;   // the ring is handed over before the thread starts
    };
    for (const Case& c : {Case{"ring allocation", &failNextRingAllocation, "out of memory", 0},
                          Case{"thread start", &failNextThreadStart, "streaming thread", 1}}) {
        SCOPED_TRACE(c.name);
        resetTestDevice();
        int threadsBefore = threadCount();
        ASSERT_TRUE(openAudio(&testPlayer, 44100));
        clearFailure();
        c.failure(testPlayer);
        EXPECT_FALSE(startPlayback(&testPlayer, song));
        EXPECT_NE(std::string(failureReason()).find(c.reason), std::string::npos) << failureReason();
        EXPECT_EQ(testDevice.playCalls, c.playCalls);
        EXPECT_EQ(testDevice.resets, c.playCalls);   // handed over, then taken back
        EXPECT_EQ(threadCount(), threadsBefore);
        EXPECT_EQ(playingSong, nullptr);
        // The device's count moves on (as after a reset it would), but no
        // ring of ours is being played: nothing counts as heard.
        testDevice.bytes = 3 * 884 * 4;
        EXPECT_EQ(bytesPlayedSinceStart(&testPlayer), 0u);

        ASSERT_TRUE(startPlayback(&testPlayer, song));
        EXPECT_EQ(testDevice.playCalls, c.playCalls + 1);
        EXPECT_EQ(threadCount(), threadsBefore + 1);
        EXPECT_TRUE(stopPlayback(&testPlayer));
        closeAudio(&testPlayer);
    }
}

// The device moves to each position in turn; the streaming thread must
// refill exactly the blocks it left behind, oldest first, and never the one
// it is playing.
struct CatchUpStep {
    uint32_t bytes;                 // since the ring was handed over
    std::vector<int32_t> mixed;
    const char* what;
};

std::vector<CatchUpStep> catchUpSteps()
{
    return {
        {0, {}, "still at the first byte"},
        {blockBytes - 4, {}, "last frame of block 0"},
        {blockBytes, {0}, "block 0 left behind"},
        {5 * blockBytes + 8, {1, 2, 3, 4}, "several blocks in one poll"},
        {5 * blockBytes + 100, {}, "still in block 5"},
        {ringBytes + 5 * blockBytes + 100, {}, "a whole ring later, block 5 again"},
        {2 * ringBytes + 4 * blockBytes, blockRange(5, 99), "a long stall: 99 blocks"},
        {2 * ringBytes + 7 * blockBytes + 12, {4, 5, 6}, "on into the next pass"},
        {3 * ringBytes - 4, blockRange(7, 92), "last frame of the ring"},
        {3 * ringBytes, {99}, "back at the ring's start"},
    };
}

class OutputCatchUp : public OutputStream, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OutputCatchUp, RefillsExactlyTheBlocksThePlayPositionPassed)
{
    // The device's count at the hand-over; near 2^32 the count wraps during
    // the steps, which must not move the ring position.
    testDevice.bytes = GetParam();
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    int mark = 0;
    ASSERT_EQ(ticksSince(mark).size(), 100u);
    for (const CatchUpStep& step : catchUpSteps()) {
        moveDeviceTo(GetParam() + step.bytes);
        EXPECT_EQ(ticksSince(mark), step.mixed) << step.what;
    }
    EXPECT_TRUE(stopPlayback(&testPlayer));
    EXPECT_EQ(nextBlock, 0);
}

INSTANTIATE_TEST_SUITE_P(StartCounts, OutputCatchUp,
                         ::testing::Values(0u, 0xFFFFFFFFu - 3 * blockBytes - 999, 0xFFFFFFFCu),
                         [](const auto& info) { return "Start" + std::to_string(info.index); });

TEST_F(OutputStream, StopDuringABlockWaitsForTheBlockAndTheThread)
{
    int threadsBefore = threadCount();
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    EXPECT_EQ(threadCount(), threadsBefore + 1);

    holdNextStreamTick = true;
    testDevice.bytes.store(blockBytes, std::memory_order_release);
    while (!heldTickEntered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The held tick is in block 0; the rest of the block is still to be
    // mixed into the float ring that the stop releases.
    EXPECT_TRUE(stopPlayback(&testPlayer));
    EXPECT_TRUE(heldTickLeft.load());
    EXPECT_FALSE(mixing.load());
    EXPECT_TRUE(threadFinished.load());
    EXPECT_EQ(nextBlock, 1);
    EXPECT_EQ(mixRing, nullptr);
    EXPECT_EQ(playingSong, nullptr);
    EXPECT_EQ(threadCount(), threadsBefore);
    // Stopping leaves the device looping the last ring.
    EXPECT_EQ(testDevice.resets, 0);
    EXPECT_EQ(testDevice.closes, 0);
    EXPECT_NE(pcmRing, nullptr);
}

TEST_F(OutputStream, SecondStartReplacesTheLoopingRing)
{
    int threadsBefore = threadCount();
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    moveDeviceTo(3 * blockBytes);
    int mark = 0;
    ASSERT_EQ(ticksSince(mark).size(), 103u);

    // The first ring is stopped before the new pre-mix writes over it, and
    // the new ring plays from block 0 again with one streaming thread.
    testDevice.bytes = 0;
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    EXPECT_EQ(testDevice.resets, 1);
    EXPECT_EQ(testDevice.playCalls, 2);
    EXPECT_EQ(ticksSince(mark), blockRange(0, 100));
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    moveDeviceTo(2 * blockBytes);
    EXPECT_EQ(ticksSince(mark), blockRange(0, 2));
}

TEST_F(OutputStream, CloseWhilePlayingEndsTheThreadFirst)
{
    int threadsBefore = threadCount();
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    closeAudio(&testPlayer);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_TRUE(threadFinished.load());
    EXPECT_EQ(playingSong, nullptr);
    EXPECT_EQ(mixRing, nullptr);
    EXPECT_EQ(testDevice.resets, 1);
    EXPECT_EQ(testDevice.closes, 1);
    // A closed device is not closed again.
    closeAudio(&testPlayer);
    EXPECT_EQ(testDevice.closes, 1);
}

// A player of its own, not the tests' shared one (a global, from which its
// rings stay reachable): played once around the ring and destroyed, it gives
// back every byte it took, rings included, as the leak check sees.
TEST_F(OutputStream, ADestroyedPlayerGivesBackItsRings)
{
    Player* player = createPlayer();
    ASSERT_NE(player, nullptr);
    registerStreamCallbacks(&player->streams, noOpen, noClose, noRead, noSeek, noTell);
    ASSERT_TRUE(openAudio(player, 44100));
    ASSERT_TRUE(startPlayback(player, song));
    // Half a ring at a time: the thread reads the position modulo the ring.
    moveDeviceTo(50 * blockBytes);
    moveDeviceTo(ringBytes + 3 * blockBytes);
    EXPECT_EQ(testDevice.blocksWritten.load(), 103u) << "the ring refilled all the way round";
    ASSERT_NE(player->pcmRing, nullptr);
    destroyPlayer(player);
    // The test device's own copy of the ring's address would keep it reachable.
    testDevice.ring = nullptr;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the player's memory was not all given back";
#endif
}

TEST_F(OutputStream, HundredStartsAndStopsLeaveNoThread)
{
    int threadsBefore = threadCount();
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    int mark = 0;
    for (int round = 0; round < 100; ++round) {
        testDevice.bytes = 0;
        ASSERT_TRUE(startPlayback(&testPlayer, song));
        // Every few rounds the device moves on so that the thread is mixing
        // when the stop comes.
        if (round % 4 == 1) testDevice.bytes.store(uint32_t(round % 50) * blockBytes, std::memory_order_release);
        if (round % 8 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(stopPlayback(&testPlayer));
        ASSERT_TRUE(threadFinished.load());
        ASSERT_EQ(mixRing, nullptr);
        std::vector<int32_t> mixed = ticksSince(mark);
        ASSERT_GE(mixed.size(), 100u);
        EXPECT_EQ(std::vector<int32_t>(mixed.begin(), mixed.begin() + 100), blockRange(0, 100)) << round;
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    closeAudio(&testPlayer);
    EXPECT_EQ(testDevice.closes, 1);
}

}  // namespace
