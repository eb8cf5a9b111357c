// Releasing a song: the player's freeModule waits for the block being mixed
// and stops playback first; a refused load touches no playback at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/engine.h"
#include "platform/failure.h"
#include "tests/common/xmbuilder.h"
#include "tests/module/loadhelpers.h"
#include "tests/module/songs.h"
#include "tests/common/playerptr.h"

TEST(FreeModule, WaitsForTheBlockBeingMixedThenStopsPlayback)
{
    std::vector<uint8_t> bytes = buildXm(richSong());
    PlayerPtr player = makePlayer();
    ASSERT_TRUE(openSong(player.get(), bytes.data(), bytes.size())) << failureReason();
    Module* song = player->song;

    player->playingSong = song;
    player->mixing.store(true);
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        EXPECT_TRUE(freeModule(player.get()));
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "released while a block was being mixed";
    EXPECT_EQ(player->playingSong, song);
    player->mixing.store(false);
    releaser.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(player->playingSong, nullptr);
    EXPECT_EQ(player->song, nullptr);
    EXPECT_FALSE(freeModule(player.get())) << "a player without a song has nothing to free";
}

TEST(FreeModule, RefusedLoadLeavesPlaybackAlone)
{
    PlayerPtr player = makePlayer();
    Module playing{};
    player->playingSong = &playing;
    std::vector<uint8_t> bytes = buildXm(richSong());
    bytes[9] = 'm';   // not an XM file
    EXPECT_EQ(loadModuleFromMemory(bytes.data(), bytes.size()), nullptr);
    bytes = buildXm(richSong());
    bytes.resize(400);   // cut inside the first pattern
    EXPECT_EQ(loadModuleFromMemory(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(player->playingSong, &playing);
    EXPECT_FALSE(player->stopRequested.load());
    player->playingSong = nullptr;
}
