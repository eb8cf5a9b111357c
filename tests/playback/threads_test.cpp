// Two players, two different songs, two threads at once: each renders what
// it renders alone, byte for byte. Nothing that plays is shared between
// players; under ThreadSanitizer this also shows no shared write. (A program
// of its own, so that the ThreadSanitizer build compiles no more than this.)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "platform/failure.h"
#include "tests/common/playerptr.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first `frames` frames of a song rendered on a player of its own.
std::vector<int16_t> renderedAlone(const std::vector<uint8_t>& bytes, int64_t frames)
{
    std::vector<int16_t> pcm;
    PlayerPtr player = makePlayer();
    if (!player || !openSong(player.get(), bytes.data(), bytes.size())) {
        ADD_FAILURE() << failureReason();
        return pcm;
    }
    RenderPlan plan;
    plan.limitFrames = frames;
    plan.endAtRepeat = false;
    if (!startRender(player.get(), plan)) ADD_FAILURE() << failureReason();
    std::vector<int16_t> block(2 * size_t(renderBlockFrames(player.get())));
    for (int32_t got; (got = renderBlock(player.get(), block.data())) > 0;)
        pcm.insert(pcm.end(), block.begin(), block.begin() + 2 * got);
    endRender(player.get());
    return pcm;
}

TEST(EngineThreads, TwoSongsRenderedAtOnceAreEachAsRenderedAlone)
{
    const std::vector<uint8_t> first = fileBytes(std::string(TESTDATA) + "/milky-theday.xm");
    const std::vector<uint8_t> second = fileBytes(std::string(TESTDATA) + "/mzx-bit_loader.xm");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const int64_t frames = int64_t(8) * engineRate;
    const std::vector<int16_t> firstAlone = renderedAlone(first, frames);
    const std::vector<int16_t> secondAlone = renderedAlone(second, frames);
    ASSERT_EQ(firstAlone.size(), size_t(2 * frames));
    ASSERT_EQ(secondAlone.size(), size_t(2 * frames));
    ASSERT_NE(firstAlone, secondAlone);

    std::vector<int16_t> firstTogether, secondTogether;
    std::thread a([&] { firstTogether = renderedAlone(first, frames); });
    std::thread b([&] { secondTogether = renderedAlone(second, frames); });
    a.join();
    b.join();
    EXPECT_TRUE(firstTogether == firstAlone);
    EXPECT_TRUE(secondTogether == secondAlone);
}

}  // namespace
