// Releasing a song: freeModule waits for the block being mixed and stops
// playback first; a refused load touches no playback at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/ring.h"
#include "replayer/state.h"
#include "tests/common/xmbuilder.h"
#include "tests/module/loadhelpers.h"
#include "tests/module/songs.h"

TEST(FreeModule, WaitsForTheBlockBeingMixedThenStopsPlayback)
{
    std::vector<uint8_t> bytes = buildXm(richSong());
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);

    playingSong = song;
    mixing.store(true);
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        EXPECT_TRUE(freeModule(song));
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "released while a block was being mixed";
    EXPECT_EQ(playingSong, song);
    mixing.store(false);
    releaser.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(playingSong, nullptr);
}

TEST(FreeModule, RefusedLoadLeavesPlaybackAlone)
{
    Module playing{};
    playingSong = &playing;
    stopRequested.store(false);
    std::vector<uint8_t> bytes = buildXm(richSong());
    bytes[9] = 'm';   // not an XM file
    EXPECT_EQ(loadModuleFromMemory(bytes.data(), bytes.size()), nullptr);
    bytes = buildXm(richSong());
    bytes.resize(400);   // cut inside the first pattern
    EXPECT_EQ(loadModuleFromMemory(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(playingSong, &playing);
    EXPECT_FALSE(stopRequested.load());
    playingSong = nullptr;
}
