/*
 * Checks stepAutoVibrato, which adds an instrument's vibrato waveform, scaled by depth and sweep,
 * to a channel's period offset and then moves the channel's position on by the rate. Each test
 * builds a default Instrument and Channel and sets only the fields it needs. It then makes one or
 * more calls and reads back periodOffset, autoVibratoPosition, autoVibratoSweepCounter and
 * updateFlags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "replayer/voicecontrol.h"

namespace {

// One single-call case: a waveform type, position and depth in, and the expected change to
// periodOffset out.
struct WaveCase {
    uint8_t type;
    int32_t position;
    uint8_t depth;
    int32_t offset;  // added to the period offset
};

TEST(AutoVibrato, WaveformsAtTheirCornerPositions) {
    // Each waveform is sampled where it turns or jumps. Type 1 is +64 for positions 0..127 and -64
    // for 128..255, and types 2 and 3 run as ramps through ±64. A rounding example: -63 * 1 >> 6
    // gives -1, not 0, and -64 * 15 >> 6 gives -15.
    const WaveCase cases[] = {
        // With depth 64 the offset is the waveform value itself.
        {0, 0, 64, 0},   {0, 32, 64, 45},  {0, 64, 64, 63},  {0, 128, 64, 0},
        {0, 192, 64, -63},
        {1, 0, 64, 64},  {1, 127, 64, 64}, {1, 128, 64, -64}, {1, 255, 64, -64},
        {2, 0, 64, 0},   {2, 1, 64, -1},   {2, 127, 64, -64}, {2, 128, 64, 64},
        {2, 255, 64, 0},
        {3, 0, 64, 0},   {3, 1, 64, 0},    {3, 127, 64, 63},  {3, 128, 64, 64},
        {3, 129, 64, -64}, {3, 255, 64, -1},
        // The shift by 6 rounds toward minus infinity.
        {0, 64, 1, 0},   {0, 192, 1, -1},  {1, 0, 15, 15},    {1, 200, 15, -15},
        // Types without a waveform add nothing.
        {4, 64, 64, 0},  {7, 200, 64, 0},  {255, 0, 64, 0},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " position " << c.position
                                        << " depth " << int(c.depth));
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = c.depth;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        // The nonzero start shows the vibrato adds to the offset instead of replacing it.
        channel.periodOffset = 1000;  // from the effect of the same tick
        stepAutoVibrato(&channel, &instrument);
        EXPECT_EQ(channel.periodOffset, 1000 + c.offset);
        EXPECT_EQ(channel.updateFlags, UpdateFrequency);
    }
}

TEST(AutoVibrato, SineAtEveryPosition) {
    Instrument instrument{};
    instrument.vibratoType = 0;
    instrument.vibratoDepth = 64;
    for (int32_t position = 0; position < 256; ++position) {
        Channel channel{};
        channel.autoVibratoPosition = position;
        stepAutoVibrato(&channel, &instrument);
        // The reference truncates toward zero through the int cast, so every one of the 256
        // positions must match it exactly.
        EXPECT_EQ(channel.periodOffset,
                  static_cast<int32_t>(std::sin(position * static_cast<double>(0.0245436877f)) * 64))
            << position;
    }
}

TEST(AutoVibrato, SweepGrowsTheDepthFromNothing) {
    Instrument instrument{};
    instrument.vibratoType = 1;  // square: +64 over the first half
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 4;
    Channel channel{};
    std::vector<int> offsets;
    std::vector<int> counters;
    // The rate is 0, so the position stays at 0, where the square reads +64, and only the sweep
    // changes. The offsets trail the counter by one tick: 64 * 0 / 4 = 0, then 64 * 1 / 4 = 16, up
    // to 64. The counter then stops at the sweep value of 4.
    for (int t = 0; t < 7; ++t) {
        channel.periodOffset = 0;
        stepAutoVibrato(&channel, &instrument);
        offsets.push_back(channel.periodOffset);
        counters.push_back(channel.autoVibratoSweepCounter);
    }
    EXPECT_EQ(offsets, (std::vector<int>{0, 16, 32, 48, 64, 64, 64}));
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 4, 4, 4}));
}

TEST(AutoVibrato, PositionAdvancesByTheRateAndWraps) {
    struct Case {
        int32_t position;
        uint8_t rate;
        int32_t next;
    };
    // Positions wrap modulo 256: 250 + 6 gives 0, 100 + 200 gives 44 and 255 + 255 gives 254.
    const Case cases[] = {{0, 0, 0}, {0, 17, 17}, {250, 5, 255}, {250, 6, 0}, {100, 200, 44}, {255, 255, 254}};
    Instrument instrument{};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " + " << int(c.rate));
        instrument.vibratoRate = c.rate;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        stepAutoVibrato(&channel, &instrument);
        EXPECT_EQ(channel.autoVibratoPosition, c.next);
    }
}

TEST(AutoVibrato, EmptyInstrumentStillRequestsAFrequencyUpdate) {
    Channel channel{};
    channel.periodOffset = -12;
    // emptyInstrument adds no waveform, so the offset is kept and the sweep counter stays 0, yet
    // the frequency flag is still set.
    stepAutoVibrato(&channel, &emptyInstrument);
    EXPECT_EQ(channel.periodOffset, -12);
    EXPECT_EQ(channel.autoVibratoSweepCounter, 0);
    EXPECT_EQ(channel.updateFlags, UpdateFrequency);
}

}  // namespace
