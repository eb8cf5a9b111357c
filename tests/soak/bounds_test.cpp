// Bounds that a hostile song reaches and that no other test pins down on its
// own: each case here fails when its guard is taken out, even where a second
// guard further on would keep memory safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/common/xmbuilder.h"
#include "tests/soak/hostileplay.h"

namespace {

XmSongSpec songOfWidth(uint16_t channels)
{
    XmSongSpec song;
    song.channels = channels;
    XmPatternSpec pattern;
    pattern.rows = 4;
    for (int c = 0; c < channels; ++c) cellAt(pattern, 0, c, channels) = XmCell{49, 1, 0, 0, 0};
    song.patterns = {pattern};
    song.instruments.push_back(simpleInstrument(loopedSample(64)));
    return song;
}

TEST(HostileBounds, WellFormedSongsWiderThanTheChannelArrayAreRefused)
{
    // Patterns really 33 or 64 channels wide, so that only the width itself
    // can be the reason to refuse them.
    for (uint16_t channels : {uint16_t(32), uint16_t(33), uint16_t(64)}) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> bytes = buildXm(songOfWidth(channels));
        bool loaded = false;
        hostile::PlayReport report = hostile::loadAndPlay(bytes.data(), bytes.size(), {200}, &loaded);
        EXPECT_EQ(loaded, channels <= maxChannels);
        EXPECT_EQ(report.problem, "");
    }
}

// The loader keeps songLength within the 256 entries of the order table;
// the sequencer must not step past them either when a song model says more.
// The bytes after the table (the global volume, 64) would name pattern 64.
TEST(HostileBounds, OrderPositionsPastTheTablePlayNothing)
{
    XmSongSpec spec;
    spec.channels = 1;
    spec.speed = 1;
    spec.patterns.assign(65, XmPatternSpec{});
    for (XmPatternSpec& pattern : spec.patterns) pattern.rows = 1;
    spec.patterns[64].rows = 3;
    cellAt(spec.patterns[64], 0, 0, 1) = XmCell{49, 1, 0, 0, 0};
    spec.orders.assign(256, 0);
    spec.instruments.push_back(simpleInstrument(loopedSample(64)));
    std::vector<uint8_t> bytes = buildXm(spec);
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->patternSlotCount, 65);
    configureOutput(44100);
    resetPlayState(song);
    song->songLength = 300;
    int highestRow = 0;
    for (int tick = 0; tick < 320; ++tick) {
        playerTick(song);
        highestRow = std::max(highestRow, song->row);
        ASSERT_EQ(channels[0].voice->sample, nullptr) << "a note played at order " << song->orderPosition;
    }
    EXPECT_EQ(highestRow, 0);
    freeModule(song);
}

// Wider than the 32 channel records: a song model that says 40 channels, its
// cells 40 wide, plays its first 32 and leaves the records beyond alone.
TEST(HostileBounds, ChannelsPastTheChannelArrayAreNotPlayed)
{
    std::vector<uint8_t> bytes = buildXm(songOfWidth(32));
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    Pattern& pattern = song->patterns[0];
    std::vector<PatternCell> wide(size_t(pattern.rowCount) * 40, PatternCell{49, 1, 0, 0, 0});
    PatternCell* kept = pattern.cells;
    pattern.cells = wide.data();
    song->channelCount = 40;
    configureOutput(44100);
    resetPlayState(song);
    for (int tick = 0; tick < 30; ++tick) playerTick(song);
    for (int c = 0; c < maxChannels; ++c) EXPECT_NE(channels[c].voice->sample, nullptr) << c;
    song->channelCount = 32;
    pattern.cells = kept;
    freeModule(song);
}

}  // namespace
