// Bounds that a hostile song reaches and that no other test pins down on its
// own: each case here fails when its guard is taken out, even where a second
// guard further on would keep memory safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "module/memorystream.h"
#include "replayer/sequencer.h"
#include "replayer/voicecontrol.h"
#include "tests/common/xmbuilder.h"
#include "tests/soak/hostileplay.h"
#include "tests/common/testplayer.h"

namespace {

SongDraft songOfWidth(uint16_t channels)
{
    SongDraft song;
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
    SongDraft draft;
    draft.channels = 1;
    draft.speed = 1;
    draft.patterns.assign(65, XmPatternSpec{});
    for (XmPatternSpec& pattern : draft.patterns) pattern.rows = 1;
    draft.patterns[64].rows = 3;
    cellAt(draft.patterns[64], 0, 0, 1) = XmCell{49, 1, 0, 0, 0};
    draft.orders.assign(256, 0);
    draft.instruments.push_back(simpleInstrument(loopedSample(64)));
    std::vector<uint8_t> bytes = buildXm(draft);
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->patternSlotCount, 65);
    startTestReplayer(44100);
    resetPlayState(&testReplayer, song);
    song->songLength = 300;
    int highestRow = 0;
    for (int tick = 0; tick < 320; ++tick) {
        playerTick(&testReplayer, song);
        highestRow = std::max(highestRow, testReplayer.songState.row);
        ASSERT_EQ(voices[channels[0].voice].sample, nullptr) << "a note played at order " << testReplayer.songState.orderPosition;
    }
    EXPECT_EQ(highestRow, 0);
    releaseTestSong(song);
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
    startTestReplayer(44100);
    resetPlayState(&testReplayer, song);
    for (int tick = 0; tick < 30; ++tick) playerTick(&testReplayer, song);
    for (int c = 0; c < maxChannels; ++c) EXPECT_NE(voices[channels[c].voice].sample, nullptr) << c;
    song->channelCount = 32;
    pattern.cells = kept;
    releaseTestSong(song);
}

// A break names its row in two decimal digits; anything past 63 is no row a
// pattern of the format can have, and starts the next pattern at its top even
// when that pattern is long enough to hold it.
TEST(HostileBounds, BreakToARowPastSixtyThreeStartsTheNextPatternAtItsTop)
{
    SongDraft draft;
    draft.channels = 1;
    draft.speed = 1;
    draft.patterns.assign(2, XmPatternSpec{});
    draft.patterns[0].rows = 1;
    draft.patterns[1].rows = 128;
    draft.orders = {0, 1};
    draft.instruments.push_back(simpleInstrument(loopedSample(64)));
    for (uint8_t param : {uint8_t(0x63), uint8_t(0x64), uint8_t(0x70), uint8_t(0x99)}) {
        SCOPED_TRACE(int(param));
        cellAt(draft.patterns[0], 0, 0, 1) = XmCell{0, 0, 0, 0xD, param};
        std::vector<uint8_t> bytes = buildXm(draft);
        Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
        ASSERT_NE(song, nullptr);
        startTestReplayer(44100);
        resetPlayState(&testReplayer, song);
        playerTick(&testReplayer, song);
        playerTick(&testReplayer, song);
        EXPECT_EQ(testReplayer.songState.orderPosition, 1);
        EXPECT_EQ(testReplayer.songState.row, param == 0x63 ? 63 : 0);
        releaseTestSong(song);
    }
}

// An envelope whose next point lies past the points in use holds its value
// and only counts ticks: no point there is read, however its tick happens to
// match.
TEST(HostileBounds, EnvelopeStepPastThePointsInUseReadsNoPoint)
{
    EnvelopePoint points[storedEnvelopePoints]{};
    points[0] = {0, 64};
    points[1] = {10, 0};
    points[3] = {20, 50};   // beyond the two in use, at the tick the envelope is at
    Channel channel{};
    channel.volumeEnvelopePoint = 3;
    channel.volumeEnvelopeTick = 20;
    channel.volumeEnvelopeValue = 12 << 16;
    channel.volumeEnvelopeSlope = 1 << 16;
    EnvelopeShape shape{points, 2, EnvelopeOn, 0, 0, 0};
    stepEnvelope(&channel, shape, volumeEnvelopeState(&channel), UpdateVolume);
    EXPECT_EQ(channel.volumeEnvelopeOutput, 12);
    EXPECT_EQ(channel.volumeEnvelopePoint, 3);
    EXPECT_EQ(channel.volumeEnvelopeTick, 21);
    EXPECT_EQ(channel.volumeEnvelopeDone, 0);
}

}  // namespace
