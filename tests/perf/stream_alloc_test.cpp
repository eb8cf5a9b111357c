// The audio side never allocates while it plays: the block mixer over real
// songs, and the streaming thread itself refilling a ring behind a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "platform/waveout.h"
#include "tests/perf/allocations.h"
#include "tests/common/testplayer.h"
#include "tests/common/playerptr.h"

namespace {

std::vector<uint8_t> readSong(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Keeps the compiler from pairing away an allocation and its release.
void* volatile sink = nullptr;

// The counter must see each way of allocating, or zero proves nothing.
TEST(AllocationCounter, SeesEveryWayOfAllocating)
{
    resetCountedAllocations();
    countAllocationsOnThisThread(true);
    sink = new int(1);
    delete static_cast<int*>(sink);
    sink = new int[4];
    delete[] static_cast<int*>(sink);
    sink = std::malloc(16);
    sink = std::realloc(sink, 64);
    std::free(sink);
    sink = std::calloc(4, 4);
    std::free(sink);
    sink = std::aligned_alloc(16, 64);
    std::free(sink);
    {
        std::vector<int> grown;
        for (int i = 0; i < 3; ++i) grown.push_back(i);   // capacities 1, 2 and 4
        sink = grown.data();
    }
    countAllocationsOnThisThread(false);
    EXPECT_EQ(countedAllocations(), 9);

    // Nothing counts on a thread that did not ask.
    resetCountedAllocations();
    std::thread([] { sink = std::malloc(8); std::free(sink); }).join();
    EXPECT_EQ(countedAllocations(), 0);
}

struct SongCase {
    const char* name;
    std::string path;
};

std::vector<SongCase> songCases()
{
    return {
        {"remix2", FH_SOURCE_DIR "/assets/remix2.xm"},
        {"bit_loader", FH_TESTDATA "/mzx-bit_loader.xm"},
        {"theday", FH_TESTDATA "/milky-theday.xm"},
        {"universalnetwork2", FH_TESTDATA "/milky-universalnetwork2_real.xm"},
    };
}

class MixBlockAllocations : public testing::TestWithParam<SongCase> {};

// Two minutes of each song, past its end and round again for the shorter
// ones: every row, effect, envelope and loop the song holds, mixed and
// converted block by block as the output stream does it.
TEST_P(MixBlockAllocations, NoneOverThousandsOfBlocks)
{
    std::vector<uint8_t> bytes = readSong(GetParam().path);
    ASSERT_FALSE(bytes.empty()) << GetParam().path;
    PlayerPtr player = makePlayer();
    ASSERT_TRUE(openSong(player.get(), bytes.data(), bytes.size()));
    constexpr int blocks = 6000;
    RenderPlan plan;
    plan.limitFrames = int64_t(blocks) * 884;
    plan.endAtRepeat = false;
    ASSERT_TRUE(startRender(player.get(), plan));
    const int32_t frames = renderBlockFrames(player.get());
    std::vector<float> floatStore(2 * size_t(frames) + 4);
    float* floats = alignMixBlock(floatStore.data());
    std::vector<int16_t> pcm(2 * size_t(frames));

    int32_t lastRow = -1;
    int rowChanges = 0;
    resetCountedAllocations();
    countAllocationsOnThisThread(true);
    for (int i = 0; i < blocks; ++i) {
        std::fill(floats, floats + 2 * size_t(frames), 0.0f);
        renderBlockFloats(player.get(), floats);
        convertToPcm16(pcm.data(), floats, frames);
        rowChanges += player->replayer.songState.row != lastRow;
        lastRow = player->replayer.songState.row;
    }
    countAllocationsOnThisThread(false);
    EXPECT_EQ(countedAllocations(), 0);
    // The song really played: its rows moved on.
    EXPECT_GT(rowChanges, 500);
    endRender(player.get());
}

INSTANTIATE_TEST_SUITE_P(RealSongs, MixBlockAllocations, testing::ValuesIn(songCases()),
                         [](const testing::TestParamInfo<SongCase>& info) { return info.param.name; });

// A device that plays as far as the test says and switches counting on for
// the thread that polls it: the streaming thread, from its first poll on.
std::atomic<uint32_t> devicePosition{0};
std::atomic<uint32_t> devicePolls{0};
std::atomic<uint32_t> blocksWritten{0};

WaveOutDevice countingDevice()
{
    WaveOutDevice device{};
    device.open = [](int32_t) { return true; };
    device.playLooping = [](const int16_t*, int32_t) {};
    device.bytesPlayed = [] {
        countAllocationsOnThisThread(true);
        devicePolls.fetch_add(1, std::memory_order_acq_rel);
        return devicePosition.load(std::memory_order_acquire);
    };
    device.ringWritten = [](int32_t, int32_t) { blocksWritten.fetch_add(1, std::memory_order_acq_rel); };
    device.reset = [] {};
    device.close = [] {};
    return device;
}

template <typename Done>
bool waitFor(Done done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(StreamingThreadAllocations, NoneWhileRefillingTheRing)
{
    std::vector<uint8_t> bytes = readSong(FH_SOURCE_DIR "/assets/remix2.xm");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(openSong(&testPlayer, bytes.data(), bytes.size()));
    Module* song = testPlayer.song;
    devicePosition = 0;
    devicePolls = 0;
    blocksWritten = 0;
    installWaveOut(countingDevice());
    ASSERT_TRUE(openAudio(&testPlayer, 44100));
    ASSERT_TRUE(startPlayback(&testPlayer, song));   // the pre-mix runs here, on this thread, uncounted
    resetCountedAllocations();

    // Half a ring at a time, so each poll mixes 50 blocks, then waits for them.
    const uint32_t blockBytes = uint32_t(blockFrames) * 4;
    constexpr uint32_t blocksPerStep = 50;
    constexpr uint32_t steps = 22;   // 1100 blocks
    for (uint32_t step = 1; step <= steps; ++step) {
        devicePosition.store(step * blocksPerStep * blockBytes, std::memory_order_release);
        ASSERT_TRUE(waitFor([&] { return blocksWritten.load(std::memory_order_acquire) >= step * blocksPerStep; }))
            << "the streaming thread stopped at " << blocksWritten.load() << " blocks";
    }
    // A few more whole polls after the last block, then read the count
    // before the thread is asked to end.
    uint32_t polls = devicePolls.load(std::memory_order_acquire);
    ASSERT_TRUE(waitFor([&] { return devicePolls.load(std::memory_order_acquire) >= polls + 3; }));
    int64_t allocations = countedAllocations();

    stopPlayback(&testPlayer);
    closeAudio(&testPlayer);
    installDefaultWaveOut();
    freeModule(&testPlayer);

    EXPECT_EQ(blocksWritten.load(), steps * blocksPerStep);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
