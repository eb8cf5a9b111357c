// Hours of song time rendered offline from the stress songs, through the
// replayer and the block mixer: no sanitizer report, no hang, every mix
// value finite and every PCM value the clamped mix. The length comes from
// the command line (--song-minutes=N), so the same test runs briefly under
// the sanitizers and for hours of song time in the plain build; --part=K/N
// plays only the K-th of N shares of the songs, so that the long run can be
// spread over several processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/soak/hostileplay.h"
#include "tests/soak/stresssongs.h"
#include "tests/common/playerptr.h"

namespace {

double songMinutes = 10.0;
int part = 1;
int parts = 1;

struct SoakSong {
    std::string name;
    SongDraft draft;
    double share;   // of the whole song time
};

std::vector<SoakSong> soakSongs()
{
    std::vector<SoakSong> songs;
    songs.push_back({"wide", stress::wideSong(), 0.10});
    songs.push_back({"loops", stress::loopSong(), 0.10});
    songs.push_back({"offsets", stress::offsetSong(), 0.10});
    // Random songs of 1 to 32 channels share the rest.
    const uint16_t widths[] = {1, 4, 13, 32, 2, 32, 7, 16};
    for (uint32_t seed = 1; seed <= 8; ++seed)
        songs.push_back({"random " + std::to_string(seed), stress::randomSong(seed, widths[seed - 1]), 0.70 / 8});
    return songs;
}

// Which process plays each song: the mixing work grows with the channels
// sounding, so the songs go, widest share first, to the part with the least
// work so far.
std::vector<int> shareOut(const std::vector<SoakSong>& songs, int parts)
{
    std::vector<size_t> order(songs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto work = [&](size_t i) { return songs[i].share * songs[i].draft.channels; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return work(a) > work(b); });
    std::vector<double> load(size_t(parts), 0.0);
    std::vector<int> partOfSong(songs.size(), 0);
    for (size_t i : order) {
        const size_t lightest = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        partOfSong[i] = int(lightest);
        load[lightest] += work(i);
    }
    return partOfSong;
}

struct VoiceCensus {
    int mostWithSample = 0;
};

void countVoices(const Player& player, void* context)
{
    auto* census = static_cast<VoiceCensus*>(context);
    int withSample = 0;
    for (const Voice& voice : player.replayer.voices) withSample += voice.sample != nullptr;
    if (withSample > census->mostWithSample) census->mostWithSample = withSample;
}

TEST(Soak, StressSongsPlayForHoursOfSongTime)
{
    int64_t totalFrames = int64_t(songMinutes * 60.0 * 44100.0);
    int64_t rendered = 0;
    int64_t expected = 0;
    const std::vector<SoakSong> songs = soakSongs();
    const std::vector<int> partOfSong = shareOut(songs, parts);
    for (size_t i = 0; i < songs.size(); ++i) {
        if (partOfSong[i] != part - 1) continue;
        const SoakSong& entry = songs[i];
        SCOPED_TRACE(entry.name);
        std::vector<uint8_t> bytes = buildXm(entry.draft);
        PlayerPtr player = makePlayer();
        ASSERT_TRUE(openSong(player.get(), bytes.data(), bytes.size())) << failureReason();
        VoiceCensus census;
        hostile::PlayLength length;
        length.frames = int64_t(double(totalFrames) * entry.share);
        expected += length.frames;
        length.afterBlock = countVoices;
        length.context = &census;
        hostile::PlayReport report = hostile::playSong(*player, length);
        EXPECT_EQ(report.problem, "");
        EXPECT_GE(report.frames, length.frames);
        EXPECT_GT(report.ticks, 0);
        // The songs made to sound are loud somewhere: the mix was made, not
        // skipped. (A random song may well jump, delay or cut itself silent.)
        if (entry.name.rfind("random", 0) != 0) {
            EXPECT_GT(report.peak, 1000.0f);
        }
        if (entry.name == "wide") {
            // All 32 channels with both voices of every pair in use, loud
            // enough that the conversion has to clamp.
            EXPECT_EQ(census.mostWithSample, voiceCount);
            EXPECT_GT(report.clippedValues, 0);
        }
        rendered += report.frames;
        std::printf("%-10s %10.1f s of song time, %9lld ticks, peak %.0f\n", entry.name.c_str(),
                    double(report.frames) / 44100.0, static_cast<long long>(report.ticks), report.peak);
    }
    EXPECT_GT(expected, 0);
    EXPECT_GE(rendered, expected);
    if (parts == 1) {
        EXPECT_GE(rendered, totalFrames - int64_t(songs.size()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char prefix[] = "--song-minutes=";
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0) songMinutes = std::atof(argv[i] + sizeof prefix - 1);
        const char partPrefix[] = "--part=";
        if (std::strncmp(argv[i], partPrefix, sizeof partPrefix - 1) != 0) continue;
        if (std::sscanf(argv[i] + sizeof partPrefix - 1, "%d/%d", &part, &parts) != 2 || parts < 1 || part < 1 ||
            part > parts) {
            std::fprintf(stderr, "--part wants K/N with 1 <= K <= N\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
