// The block mixer: sizes, tempo, tick scheduling across blocks, and the
// conversion to 16-bit PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "audio/ring.h"
#include "replayer/state.h"
#include "audio/voice.h"
#include "module/xmloader.h"
#include "replayer/channel.h"
#include "tests/common/testplayer.h"

namespace {

// In every row the ring is blockCount blocks of blockFrames, e.g. 100 × 884 = 88400 at 44100, and
// rampScale must be the reciprocal of rampLength.
TEST(BlockMix, SizesFollowTheRate)
{
    struct Case {
        int32_t rate, blockFrames, ringFrames, blockCount, rampLength;
    };
    for (Case c : {Case{44100, 884, 88400, 100, 128}, Case{48000, 960, 96000, 100, 139},
                   Case{22050, 444, 44400, 100, 64}}) {
        SCOPED_TRACE(c.rate);
        configureOutput(&testPlayer, c.rate);
        EXPECT_EQ(outputRate, c.rate);
        EXPECT_EQ(blockFrames, c.blockFrames);
        EXPECT_EQ(ringFrames, c.ringFrames);
        EXPECT_EQ(blockCount(&testPlayer), c.blockCount);
        EXPECT_EQ(rampLength, c.rampLength);
        EXPECT_FLOAT_EQ(rampScale, 1.0f / float(c.rampLength));
    }
}

// Voices dirtied beforehand must come back with their own index, a step of 1, volume 0 and no
// sample, whatever a previous song left in the table.
TEST(BlockMix, ConfigureClearsTheVoiceTable)
{
    voices[5].volume = 99;
    voices[40].sample = &silentSample;
    configureOutput(&testPlayer, 44100);
    for (int i = 0; i < voiceCount; ++i) {
        EXPECT_EQ(voices[i].index, i);
        EXPECT_EQ(voices[i].stepInteger, 1);
        EXPECT_EQ(voices[i].volume, 0);
        EXPECT_EQ(voices[i].sample, nullptr);
    }
}

TEST(BlockMix, TickLengthForEveryTempo)
{
    configureOutput(&testPlayer, 44100);
    for (int32_t bpm = 1; bpm <= 255; ++bpm) {
        setBpm(&testReplayer, bpm);
        // 110250 is 44100 × 2.5, so the default tempo 125 gives 882 frames a tick and 255 gives
        // 432, the quotient truncated.
        ASSERT_EQ(testReplayer.songState.samplesPerTick, 110250 / bpm) << bpm;
        ASSERT_EQ(testReplayer.songState.bpm, bpm);
    }
}

// A tempo of 0 from a song header would make a tick endless.
TEST(BlockMix, TempoZeroStillGivesTicks)
{
    configureOutput(&testPlayer, 44100);
    setBpm(&testReplayer, 0);
    EXPECT_GE(testReplayer.songState.samplesPerTick, 1);
    // Tempo 0 gets the length of tempo 1, 110250 frames.
    EXPECT_EQ(testReplayer.songState.samplesPerTick, 110250);
}

TEST(BlockMix, ConversionRoundsToEvenAndClamps)
{
    const float in[] = {0.5f, 1.5f, -2.5f, 2.5f, -0.5f, 0.49f, 32767.6f, 40000.0f, -40000.0f, -32768.4f,
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const int16_t expected[] = {0, 2, -2, 2, 0, 0, 32767, 32767, -32768, -32768, 32767, -32768};
    int16_t out[12] = {};
    // Six stereo frames are the twelve samples; halves round to even (0.5 to 0, 1.5 to 2, -2.5 to
    // -2) and values past the 16-bit range, infinities included, clamp to its ends.
    convertToPcm16(out, in, 6);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(BlockMix, ConversionOfNothingWritesNothing)
{
    const float in[2] = {100.0f, 100.0f};
    int16_t out[2] = {7, 7};
    // A zero or negative frame count, a null source or a null destination each leave the output
    // untouched.
    convertToPcm16(out, in, 0);
    convertToPcm16(out, in, -1);
    convertToPcm16(out, nullptr, 1);
    convertToPcm16(nullptr, in, 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

// A song whose ticks only count themselves and set their own length.
int tickCalls = 0;
int32_t nextTickLength = 882;

// Takes the place of the replayer's tick: it counts its call and sets the next tick's length, so
// each test chooses how many frames a tick lasts.
void countingTick(Replayer* replayer, const Module*)
{
    ++tickCalls;
    replayer->songState.samplesPerTick = nextTickLength;
}

struct CountingSong {
    Module song{};
    // configureOutput comes first since the tick length resetPlayState sets depends on the output
    // rate; the handler and nextTickLength are set after the reset, so the tick run at frame 0 of
    // the first block already takes the chosen length.
    CountingSong(int32_t tickLength)
    {
        configureOutput(&testPlayer, 44100);
        song.defaultSpeed = 6;
        song.defaultBpm = 125;
        song.initialGlobalVolume = 64;
        song.channelCount = 1;
        resetPlayState(&testReplayer, &song);
        testPlayer.tickHandler = countingTick;
        tickCalls = 0;
        nextTickLength = tickLength;
        playingSong = &song;
        nextBlock = 0;
        EXPECT_TRUE(allocateRings(&testPlayer));
    }
    // Releases the ring and unhooks song and handler, since these globals are shared with later
    // tests.
    ~CountingSong()
    {
        releaseMixRing(&testPlayer);
        playingSong = nullptr;
        testPlayer.tickHandler = nullptr;
    }
    // Mixes one block; returns the ticks it ran.
    int mix()
    {
        int before = tickCalls;
        mixBlock(&testPlayer);
        return tickCalls - before;
    }
};

TEST(BlockMix, TicksRunBeforeTheirFirstFrameAndCarryOverBlocks)
{
    struct Case {
        int32_t tickLength;
        std::vector<int> ticksPerBlock;
        int32_t leftAfterFirst;
    };
    // Blocks are 884 frames. Ticks of 882 run at frames 0 and 882 of the first block, leaving 880,
    // then one tick starts in each block. Ticks of 3445 leave 2561, 1677 and 793 after the first
    // three blocks, so block four starts one at its frame 793. Ticks of 100 start at 0, 100, up to
    // 800, nine a block, carrying 16 frames.
    for (const Case& c : {Case{882, {2, 1, 1, 1}, 880},
                          // A tick that ends exactly at a block's end runs at the next block's start.
                          Case{884, {1, 1, 1, 1}, 0},
                          // Longer than a block: some blocks begin no tick.
                          Case{3445, {1, 0, 0, 1, 0}, 3445 - 884},
                          Case{100, {9, 9, 9, 9}, 16}}) {
        SCOPED_TRACE(c.tickLength);
        CountingSong counting(c.tickLength);
        std::vector<int> ticks;
        for (size_t b = 0; b < c.ticksPerBlock.size(); ++b) {
            ticks.push_back(counting.mix());
            if (b == 0) {
                EXPECT_EQ(testReplayer.songState.samplesLeftInTick, c.leftAfterFirst);
            }
        }
        EXPECT_EQ(ticks, c.ticksPerBlock);
    }
}

TEST(BlockMix, BlocksGoRoundTheRingAndWriteOnlyTheirOwnFrames)
{
    CountingSong counting(882);
    // The ring is filled with a marker first so the checks can tell which samples a block wrote;
    // this song's blocks write zeros.
    for (int i = 0; i < ringFrames * 2; ++i) pcmRing[i] = 0x1234;
    counting.mix();
    EXPECT_EQ(nextBlock, 1);
    EXPECT_EQ(pcmRing[0], 0);
    EXPECT_EQ(pcmRing[2 * blockFrames - 1], 0);
    EXPECT_EQ(pcmRing[2 * blockFrames], 0x1234);
    // After blockCount blocks in all, nextBlock wraps to 0 and the ring's very last sample has
    // been written.
    for (int b = 1; b < blockCount(&testPlayer); ++b) counting.mix();
    EXPECT_EQ(nextBlock, 0);
    EXPECT_EQ(pcmRing[2 * ringFrames - 1], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mixRing) % 16, 0u);
}

TEST(BlockMix, NothingToMixWithoutSizesOrSong)
{
    CountingSong counting(882);
    playingSong = nullptr;
    EXPECT_EQ(counting.mix(), 0);
    playingSong = &counting.song;
    int32_t keptBlockFrames = blockFrames, keptRingFrames = ringFrames;
    blockFrames = 0;
    ringFrames = 0;
    // Zero sizes make allocateRings fail, and mixBlock then neither ticks nor advances nextBlock;
    // the kept sizes go back afterwards because other tests read these globals.
    EXPECT_FALSE(allocateRings(&testPlayer));
    EXPECT_EQ(counting.mix(), 0);
    EXPECT_EQ(nextBlock, 0);
    blockFrames = keptBlockFrames;
    ringFrames = keptRingFrames;
}

TEST(BlockMix, ResetPlayStateStartsTheSongOver)
{
    configureOutput(&testPlayer, 44100);
    Module song{};
    song.defaultSpeed = 4;
    song.defaultBpm = 150;
    song.initialGlobalVolume = 64;
    song.channelCount = 3;
    SongState& state = testReplayer.songState;
    state.row = 7;
    state.orderPosition = 2;
    state.tick = 3;
    state.nextRow = 5;
    state.nextOrder = 1;
    state.patternDelayTicks = 12;
    state.samplesLeftInTick = 100;
    state.globalVolume = 10;
    state.globalVolumeSlideMemory = 0x21;
    channels[2].volume = 50;
    channels[3].volume = 51;
    // Positions, delays and memories go back to their starts, speed and tempo come from the song
    // (110250 / 150 = 735 frames a tick), and only channels below channelCount are reset: channel
    // 3 keeps its volume.
    resetPlayState(&testReplayer, &song);
    EXPECT_EQ(testReplayer.songState.speed, 4);
    EXPECT_EQ(testReplayer.songState.bpm, 150);
    EXPECT_EQ(testReplayer.songState.samplesPerTick, 735);
    EXPECT_EQ(testReplayer.songState.globalVolume, 64);
    EXPECT_EQ(testReplayer.songState.row, 0);
    EXPECT_EQ(testReplayer.songState.orderPosition, 0);
    EXPECT_EQ(testReplayer.songState.tick, 0);
    EXPECT_EQ(testReplayer.songState.nextRow, -1);
    EXPECT_EQ(testReplayer.songState.nextOrder, -1);
    EXPECT_EQ(testReplayer.songState.patternDelayTicks, 0);
    EXPECT_EQ(testReplayer.songState.samplesLeftInTick, 0);
    EXPECT_EQ(testReplayer.songState.globalVolumeSlideMemory, 0);
    EXPECT_EQ(channels[2].volume, 0);
    EXPECT_EQ(channels[2].voice, 2);
    EXPECT_EQ(channels[3].volume, 51);   // beyond the song's channels
}

// Tick lengths below one frame: a tempo no effect sets but a header can, at
// a low output rate, and a tick handler that leaves 0. Every frame then gets
// its own tick, and the block still ends.
int blockTicks = 0;

void zeroLengthTick(Replayer* replayer, const Module*)
{
    ++blockTicks;
    // Were ticks of no frames taken as they stand, the block would never end;
    // this ends it so that the count tells.
    replayer->songState.samplesPerTick = blockTicks > 100000 ? 1000000 : 0;
}

TEST(HostileBounds, TicksShorterThanAFrameStillLastAFrame)
{
    Module song{};
    configureOutput(&testPlayer, 8000);
    // At 8000 frames a second, tempo 65535 gives a tick shorter than one frame; it must be raised
    // to 1.
    setBpm(&testReplayer, 65535);
    EXPECT_EQ(testReplayer.songState.samplesPerTick, 1);

    configureOutput(&testPlayer, 44100);
    song.channelCount = 1;
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.initialGlobalVolume = 64;
    testPlayer.tickHandler = zeroLengthTick;
    resetPlayState(&testReplayer, &song);
    ASSERT_TRUE(allocateRings(&testPlayer));
    playingSong = &song;
    nextBlock = 0;
    blockTicks = 0;
    mixBlock(&testPlayer);
    // Each of the 884 frames gets its own tick, so blockTicks ends equal to blockFrames and the
    // 100000 escape in zeroLengthTick is never reached.
    EXPECT_EQ(blockTicks, blockFrames);
    EXPECT_EQ(nextBlock, 1);
    playingSong = nullptr;
    testPlayer.tickHandler = nullptr;
    releaseMixRing(&testPlayer);
}

}  // namespace
