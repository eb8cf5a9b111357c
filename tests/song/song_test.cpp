// Plays the show's song through the project's own replayer and mixer, block by
// block as the output stream does, from the start until it goes back to its
// restart position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/ring.h"
#include "replayer/state.h"
#include "module/memorystream.h"
#include "module/xmloader.h"
#include "tests/common/testplayer.h"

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
Rendering renderUntilRestart(Module* song)
{
    constexpr int rate = 44100;
    configureOutput(&testPlayer, rate);
    EXPECT_TRUE(allocateRings(&testPlayer));
    playingSong = song;
    resetPlayState(&testReplayer, song);
    nextBlock = 0;

    Rendering r;
    bool reachedEnd = false;
    double sum = 0;
    int64_t inSecond = 0;
    for (int64_t frames = 0; frames < int64_t(rate) * 300; frames += blockFrames) {
        int32_t first = nextBlock * blockFrames;
        mixBlock(&testPlayer);
        if (reachedEnd && song->orderPosition == song->restartPosition) break;
        if (song->orderPosition == song->songLength - 1) reachedEnd = true;
        const float* block = mixRing + 2 * size_t(first);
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
    playingSong = nullptr;
    releaseMixRing(&testPlayer);
    return r;
}

TEST(ShowSong, PlaysOverTwoMinutesWithoutClampingOrSilence)
{
    std::vector<uint8_t> bytes = readSong();
    ASSERT_FALSE(bytes.empty()) << FH_SONG_PATH;
    EXPECT_LT(bytes.size(), 65536u);
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    EXPECT_GE(song->channelCount, 8);
    EXPECT_LE(song->channelCount, maxChannels);
    EXPECT_EQ(song->flags & LinearFrequencies, LinearFrequencies);
    EXPECT_EQ(song->defaultSpeed, 6);
    EXPECT_EQ(song->defaultBpm, 154);

    Rendering r = renderUntilRestart(song);
    EXPECT_GE(r.seconds, 120.0);
    EXPECT_LT(r.seconds, 300.0) << "never went back to the restart position";
    EXPECT_LT(double(r.clamped), double(r.samples) / 10000) << r.clamped << " of " << r.samples;
    // The music is meant to run without gaps from the first second to the last.
    for (size_t s = 0; s < r.rmsPerSecond.size(); ++s)
        EXPECT_GT(r.rmsPerSecond[s], 300.0) << "second " << s;
    releaseTestSong(song);
}

}  // namespace
