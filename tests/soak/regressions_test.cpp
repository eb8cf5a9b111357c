// The inputs in tests/fuzz/regressions, loaded and, when they load, played
// through the replayer and the block mixer: every input that ever made a
// fuzz target or this test fail (some with one of the guards taken out on
// purpose), and a hostile song aimed at each bound the loader and the
// replayer keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/soak/hostileplay.h"

namespace {

std::vector<std::filesystem::path> regressionInputs()
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(FH_REGRESSIONS))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(FuzzRegressions, EveryInputLoadsOrIsRefusedAndPlaysCleanly)
{
    std::vector<std::filesystem::path> paths = regressionInputs();
    ASSERT_FALSE(paths.empty()) << "no inputs in " << FH_REGRESSIONS;
    int played = 0;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // At the song's own tempo, and with the short ticks of the fuzz target.
        for (int32_t longestTick : {0, 64}) {
            bool loaded = false;
            hostile::PlayReport report =
                hostile::loadAndPlay(bytes.data(), bytes.size(), {3000, 0, longestTick}, &loaded);
            EXPECT_EQ(report.problem, "") << "ticks of at most " << longestTick << " frames";
            if (!loaded) continue;
            EXPECT_GE(report.ticks, 3000);
            ++played;
        }
    }
    // Most of these are songs the loader accepts in some form; were none of
    // them loaded, the replayer and the mixer would be tested on nothing.
    EXPECT_GT(played, 0);
}

}  // namespace
