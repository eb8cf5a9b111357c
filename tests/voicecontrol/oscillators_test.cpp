/*
 * Checks the shared oscillator tables and the per-tick effect steps built on them: vibrato,
 * tremolo, tone portamento and tremor. Vibrato and tremolo each read a 64-entry table chosen by
 * one nibble of waveControl, at a signed position from -32 to 31. They scale it by depth and write
 * periodOffset or volumeOffset. applyVibrato leaves its position for moveVibratoPosition to move,
 * while applyTremolo moves its own. Each case starts from a default Channel and sets only the
 * fields it needs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "replayer/oscillators.h"

namespace {

TEST(Oscillators, TablesFollowTheirFormulas) {
    for (int p = -32; p < 32; ++p) {
        SCOPED_TRACE(p);
        // Position p is stored at index p + 32. The ramp falls on the negative side: p = -1 gives
        // 255 - 248 = 7, and p = -32 gives 255.
        int i = p + 32;
        int sine = static_cast<int>(std::fabs(std::sin(2 * p * static_cast<double>(0.049087375f))) * 256);
        int ramp = p >= 0 ? 8 * p : 255 - ((8 * p) & 255);
        EXPECT_EQ(oscillatorSine[i], sine);
        EXPECT_EQ(oscillatorRamp[i], ramp);
        EXPECT_EQ(oscillatorSquare[i], 255);
    }
    // The listed quarter wave, and its mirror beyond the peak.
    const int quarter[] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    // Entries 32 + k and 32 - k are equal, and from the peak at 48 the values fall back to 0 at
    // index 64 & 63 = 0.
    for (int k = 0; k <= 16; ++k) {
        EXPECT_EQ(oscillatorSine[32 + k], quarter[k]);
        EXPECT_EQ(oscillatorSine[32 - k], quarter[k]);
        EXPECT_EQ(oscillatorSine[(32 + 16 + k) & 63], quarter[16 - k]);
    }
}

TEST(Oscillators, VibratoOffsets) {
    struct Case {
        uint8_t waveControl, depth;
        int8_t position;
        int32_t offset;
    };
    // The vibrato size is table * depth >> 5, cut down to a multiple of 4. It is negative for
    // positions from 0 up: 255 * 15 >> 5 = 119 becomes -116 at position 16. The ramp at -1 gives 7
    // * 15 >> 5 = 3, which becomes 0. The low nibble picks the waveform: 0 and 4 are sine, 1 is
    // ramp, and 2 and 3 are square.
    const Case cases[] = {
        {0x00, 15, 16, -116}, {0x00, 15, -16, 116}, {0x00, 15, 0, 0}, {0x00, 15, -32, 0},
        {0x00, 15, 8, -84},   // 181 * 15 >> 5 = 84
        {0x00, 1, 16, -4},    // 255 >> 5 = 7, whole multiples of 4 only
        {0x00, 0, 16, 0},
        {0x02, 1, 5, -4},     {0x02, 1, -5, 4}, {0x02, 1, 0, -4},
        {0x01, 15, 0, 0},     {0x01, 15, 31, -116}, {0x01, 15, -32, 116}, {0x01, 15, -1, 0},
        {0x01, 15, 16, -60},  // 128 * 15 >> 5
        {0x03, 1, 5, -4},     // waveform 3 is a square for the vibrato
        {0x03, 15, -20, 116},
        {0x04, 15, 16, -116}, // nibble 4: a sine that keeps its phase
        {0x72, 1, 5, -4},     // the tremolo nibble plays no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveControl " << int(c.waveControl) << " depth "
                                        << int(c.depth) << " position " << int(c.position));
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoDepth = c.depth;
        channel.vibratoSpeed = 9;
        channel.vibratoPosition = c.position;
        channel.periodOffset = 999;  // replaced, not added to
        applyVibrato(&channel);
        EXPECT_EQ(channel.periodOffset, c.offset);
        EXPECT_EQ(channel.vibratoPosition, c.position);  // the caller moves it
        EXPECT_EQ(channel.updateFlags, UpdateFrequency);
    }
}

TEST(Oscillators, PositionsMoveAndWrap) {
    struct Case {
        int8_t position;
        uint8_t speed;
        int8_t next;
    };
    // The new position wraps into -32..31: 30 + 15 = 45 becomes -19, and 17 + 15 = 32 becomes -32.
    const Case cases[] = {
        {31, 1, -32}, {30, 15, -19}, {-32, 15, -17}, {0, 0, 0}, {16, 15, 31}, {-1, 1, 0}, {17, 15, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.position) << " + " << int(c.speed));
        Channel channel{};
        channel.vibratoPosition = c.position;
        channel.vibratoSpeed = c.speed;
        channel.tremoloPosition = c.position;
        channel.tremoloSpeed = c.speed;
        moveVibratoPosition(&channel);
        // applyTremolo is called here only for the position it moves; its volume offset is not
        // checked in this test.
        applyTremolo(&channel);
        EXPECT_EQ(channel.vibratoPosition, c.next);
        EXPECT_EQ(channel.tremoloPosition, c.next);
    }
}

TEST(Oscillators, TremoloOffsetsKeepTheVolumeInRange) {
    struct Case {
        uint8_t waveControl, depth;
        int8_t position;
        int32_t volume, offset;
    };
    // The tremolo is table * depth >> 6, positive for positions from 0 up. It is then clamped so
    // that volume plus offset stays within 0..64: +59 on 60 becomes +4, and -59 on 10 becomes -10.
    // On a volume of 100, even a zero offset becomes -36. The upper nibble picks the waveform, and
    // 3 is a sine here, not a square.
    const Case cases[] = {
        {0x00, 15, 16, 60, 4},    // 59, limited to 64 - 60
        {0x00, 15, -16, 10, -10}, // 59, limited to the volume
        {0x00, 4, 16, 32, 15},    // 255 * 4 >> 6
        {0x00, 4, -16, 32, -15},
        {0x00, 15, 0, 32, 0},
        {0x00, 0, 5, 100, -36},   // above 64 the positive half pulls down to 64
        {0x00, 8, -5, 100, -15},
        {0x10, 4, 31, 32, 15},    // ramp: 248 * 4 >> 6
        {0x10, 4, -32, 32, -15},  // ramp: 255 at -32
        {0x10, 4, -1, 32, 0},     // ramp: 7
        {0x20, 4, 5, 32, 15},     // square
        {0x30, 4, 5, 32, 7},      // waveform 3 is a sine for the tremolo: 120 * 4 >> 6
        {0x40, 4, 16, 32, 15},    // nibble 4: sine, phase kept
        {0x03, 4, 5, 32, 7},      // the vibrato nibble plays no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveControl " << int(c.waveControl) << " depth "
                                        << int(c.depth) << " position " << int(c.position));
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.tremoloDepth = c.depth;
        channel.tremoloPosition = c.position;
        channel.volume = c.volume;
        applyTremolo(&channel);
        EXPECT_EQ(channel.volumeOffset, c.offset);
        // Only the offset changes; the stored volume is left as it was.
        EXPECT_EQ(channel.volume, c.volume);
        EXPECT_EQ(channel.updateFlags, UpdateVolume);
    }
}

TEST(Oscillators, OutOfRangePositionsStayInsideTheTables) {
    // Speeds are nibbles in a song; a wider one must still not index past
    // the 64 positions.
    for (int position : {-128, -33, 32, 100, 127}) {
        SCOPED_TRACE(position);
        Channel channel{};
        channel.vibratoDepth = 15;
        channel.tremoloDepth = 15;
        channel.volume = 32;
        channel.vibratoPosition = static_cast<int8_t>(position);
        channel.tremoloPosition = static_cast<int8_t>(position);
        applyVibrato(&channel);
        applyTremolo(&channel);
        // 116 is the largest vibrato offset at depth 15. The volume of 32 caps the tremolo offset
        // at 32 either way.
        EXPECT_LE(std::abs(channel.periodOffset), 116);
        EXPECT_LE(std::abs(channel.volumeOffset), 32);
    }
}

TEST(Oscillators, TonePortamentoStopsAtItsTarget) {
    struct Case {
        int32_t period, target;
        uint8_t speed;
        std::vector<int32_t> periods;  // after each tick
    };
    // Each tick moves the period by speed * 4 toward the target and stops there. Speed 10 from
    // 1000 gives 960, 920, then 900 instead of 880. Speed 0 does not move at all.
    const Case cases[] = {
        {1000, 900, 30, {900, 900}},
        {1000, 900, 10, {960, 920, 900, 900}},
        {900, 1000, 10, {940, 980, 1000, 1000}},
        {900, 1000, 30, {1000}},
        {900, 900, 5, {900}},
        {900, 1000, 0, {900, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " toward " << c.target << " speed " << int(c.speed));
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        std::vector<int32_t> periods;
        for (size_t t = 0; t < c.periods.size(); ++t) {
            channel.updateFlags = 0;
            stepTonePortamento(&channel);
            // The frequency flag is set even on ticks that start at the target.
            EXPECT_EQ(channel.updateFlags, UpdateFrequency);
            periods.push_back(channel.period);
        }
        EXPECT_EQ(periods, c.periods);
        EXPECT_EQ(channel.portaTarget, c.target);
    }
}

TEST(Oscillators, TremorCycle) {
    struct Case {
        uint8_t on, off;
        std::vector<int> muted;  // 1 where the tick is silent
    };
    // The cycle plays the on ticks, then mutes the off ticks with volumeOffset = -volume. For 16
    // on and 16 off, the cycle is longer than the 8 ticks run, so every tick stays audible.
    const Case cases[] = {
        {2, 2, {0, 0, 1, 1, 0, 0, 1, 1}},
        {1, 3, {0, 1, 1, 1, 0, 1, 1, 1}},
        {3, 1, {0, 0, 0, 1, 0, 0, 0, 1}},
        {16, 16, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 0, {1, 1, 1, 1}},  // never set: silent, and the counter stays put
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << int(c.on) << " off " << int(c.off));
        Channel channel{};
        channel.volume = 48;
        channel.tremorOnTicks = c.on;
        channel.tremorOffTicks = c.off;
        std::vector<int> muted;
        for (size_t t = 0; t < c.muted.size(); ++t) {
            channel.volumeOffset = 0;
            channel.updateFlags = 0;
            applyTremor(&channel);
            EXPECT_EQ(channel.updateFlags, UpdateVolume);
            // The counter stays below the cycle length, or below 1 when both lengths are 0.
            EXPECT_LT(channel.tremorCounter, std::max(1, c.on + c.off));
            // Any offset other than 0 or a full mute is recorded as -1, so it cannot match the
            // expected pattern.
            muted.push_back(channel.volumeOffset == -48 ? 1 : channel.volumeOffset == 0 ? 0 : -1);
        }
        EXPECT_EQ(muted, c.muted);
    }
}

}  // namespace
