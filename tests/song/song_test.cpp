// Plays the show's song through a player, block by block as the output stream
// does, from the start until it goes back to its restart position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <memory>

#include "audio/engine.h"
#include "platform/failure.h"
#include "tests/common/playerptr.h"

namespace {

std::vector<uint8_t> readSong()
{
    std::ifstream in(FH_SONG_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rendering {
    double seconds = 0;
    int64_t samples = 0;
    int64_t clamped = 0;            // mixed values outside the 16-bit range
    std::vector<double> rmsPerSecond;
};

// Mixes until the order position, having reached the last entry, goes back
// to the restart position (or a safety limit of five minutes).
Rendering renderUntilRestart(Player* player)
{
    constexpr int rate = 44100;
    RenderPlan plan;
    plan.limitFrames = int64_t(rate) * 300;
    plan.endAtRepeat = false;
    Rendering r;
    EXPECT_TRUE(startRender(player, plan)) << failureReason();
    const Module* song = songOf(player);
    const int32_t blockFrames = renderBlockFrames(player);
    std::vector<float> floatStore(2 * size_t(blockFrames) + 4);
    float* block = alignMixBlock(floatStore.data());

    bool reachedEnd = false;
    double sum = 0;
    int64_t inSecond = 0;
    for (int64_t frames = 0; frames < plan.limitFrames; frames += blockFrames) {
        std::fill(block, block + 2 * size_t(blockFrames), 0.0f);
        if (renderBlockFloats(player, block) <= 0) break;
        const int32_t order = player->replayer.songState.orderPosition;
        if (reachedEnd && order == song->restartPosition) break;
        if (order == song->songLength - 1) reachedEnd = true;
        for (int32_t i = 0; i < 2 * blockFrames; ++i) {
            float v = block[i];
            if (v > 32767.0f || v < -32768.0f) ++r.clamped;
            sum += double(v) * v;
            if (++inSecond == 2 * rate) {
                r.rmsPerSecond.push_back(std::sqrt(sum / inSecond));
                sum = 0;
                inSecond = 0;
            }
        }
        r.samples += 2 * blockFrames;
    }
    r.seconds = double(r.samples) / 2 / rate;
    endRender(player);
    return r;
}

TEST(ShowSong, PlaysOverTwoMinutesWithoutClampingOrSilence)
{
    std::vector<uint8_t> bytes = readSong();
    ASSERT_FALSE(bytes.empty()) << FH_SONG_PATH;
    EXPECT_LT(bytes.size(), 65536u);
    PlayerPtr player = makePlayer();
    ASSERT_TRUE(openSong(player.get(), bytes.data(), bytes.size())) << failureReason();
    const Module* song = songOf(player.get());
    EXPECT_GE(song->channelCount, 8);
    EXPECT_LE(song->channelCount, maxChannels);
    EXPECT_EQ(song->flags & LinearFrequencies, LinearFrequencies);
    EXPECT_EQ(song->defaultSpeed, 6);
    EXPECT_EQ(song->defaultBpm, 154);

    Rendering r = renderUntilRestart(player.get());
    EXPECT_GE(r.seconds, 120.0);
    EXPECT_LT(r.seconds, 300.0) << "never went back to the restart position";
    EXPECT_LT(double(r.clamped), double(r.samples) / 10000) << r.clamped << " of " << r.samples;
    // The music is meant to run without gaps from the first second to the last.
    for (size_t s = 0; s < r.rmsPerSecond.size(); ++s)
        EXPECT_GT(r.rmsPerSecond[s], 300.0) << "second " << s;
}

}  // namespace
