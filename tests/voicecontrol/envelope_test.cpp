/*
 * Checks advanceEnvelopes, which on each tick moves a channel's volume and panning envelopes from
 * point to point, applies sustain holds and loops, and counts the fadeout down after key-off. The
 * helpers turn an EnvelopeSpec into an Instrument whose volume or panning envelope holds those
 * points. freshChannel gives a reset Channel with its update flags cleared. Most cases step the
 * volume envelope for a fixed count of ticks through volumeOutputs and compare each tick's output,
 * then the done flag and the envelope tick. Values are carried in 16.16 fixed point, as the
 * first-step and wrap tests show.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "replayer/voicecontrol.h"

namespace {

struct EnvelopeSpec {
    std::initializer_list<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
    uint8_t flags = EnvelopeOn;
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    int pointCount = -1;                                          // -1: the points given
};

// Copies the points in order into volumeEnvelope. The count comes from pointCount, or from how
// many points were given when pointCount is negative. Flags, sustain and loop indices are copied
// unchanged, even when they lie past the points.
Instrument withVolumeEnvelope(const EnvelopeSpec& draft) {
    Instrument instrument{};
    int i = 0;
    for (auto [tick, value] : draft.points) instrument.volumeEnvelope[i++] = {tick, value};
    instrument.volumePointCount = static_cast<uint8_t>(draft.pointCount < 0 ? i : draft.pointCount);
    instrument.volumeEnvelopeFlags = draft.flags;
    instrument.volumeSustain = draft.sustain;
    instrument.volumeLoopStart = draft.loopStart;
    instrument.volumeLoopEnd = draft.loopEnd;
    return instrument;
}

// Builds the volume form first, then moves all storedEnvelopePoints entries and the settings into
// the panning fields. The returned instrument's own volume envelope therefore stays
// value-initialised, with its flags 0.
Instrument withPanningEnvelope(const EnvelopeSpec& draft) {
    Instrument volume = withVolumeEnvelope(draft);
    Instrument instrument{};
    for (int i = 0; i < storedEnvelopePoints; ++i) instrument.panningEnvelope[i] = volume.volumeEnvelope[i];
    instrument.panningPointCount = volume.volumePointCount;
    instrument.panningEnvelopeFlags = volume.volumeEnvelopeFlags;
    instrument.panningSustain = volume.volumeSustain;
    instrument.panningLoopStart = volume.volumeLoopStart;
    instrument.panningLoopEnd = volume.volumeLoopEnd;
    return instrument;
}

// Runs resetInstrument with a default Sample, then clears updateFlags so that a test sees only the
// bits set by its own steps.
Channel freshChannel(const Instrument&) {
    Channel channel{};
    Sample sample{};
    resetInstrument(&channel, &sample);
    channel.updateFlags = 0;
    return channel;
}

// The volume envelope's output after each of `ticks` ticks.
std::vector<int> volumeOutputs(Channel& channel, const Instrument& instrument, int ticks) {
    std::vector<int> outputs;
    for (int t = 0; t < ticks; ++t) {
        // Only the first call passes true for the first tick, which takes point 0 as the starting
        // value.
        advanceEnvelopes(&channel, &instrument, t == 0);
        outputs.push_back(channel.volumeEnvelopeOutput);
    }
    return outputs;
}

struct RunCase {
    const char* name;
    EnvelopeSpec envelope;
    std::vector<int> outputs;
    // Expected volumeEnvelopeDone after the run: 1 once the envelope has stopped at an end point.
    uint8_t done;
    int tick;  // envelope tick after the run
};

TEST(Envelope, RunsPointToPointLoopsAndFinishes) {
    // Rise-and-fall trace: 0 to 64 over 4 ticks is +16 per tick, and 64 to 32 over 4 ticks is -8
    // per tick. In the passed-point case the last slope is (10 - 64) / (2 - 4) = 27 per tick, so
    // the output climbs past 64 while the tick only grows. With loop 1..2 and sustain at 2, point
    // 2 jumps back to point 1, and the output swings between 32 and 64.
    const RunCase cases[] = {
        {"rise and fall, done at the last point",
         {{{0, 0}, {4, 64}, {8, 32}}},
         {0, 16, 32, 48, 64, 56, 48, 40, 32, 32, 32},
         1, 8},
        {"two points share a tick: the second is never reached and the envelope never ends",
         {{{0, 10}, {3, 20}, {3, 50}, {6, 0}}},
         {10, 13, 16, 20, 20, 20, 20, 20, 20, 20, 20},
         0, 11},
        {"a first point after tick 0 is waited for",
         {{{2, 0}, {4, 64}}},
         {0, 0, 0, 32, 64, 64},
         1, 4},
        {"a point whose tick has already passed is never reached",
         {{{0, 0}, {4, 64}, {2, 10}}},
         {0, 16, 32, 48, 64, 91, 118},
         0, 7},
        {"loop from the last point back to the first",
         {{{0, 0}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeLoop, 0, 0, 2},
         {0, 32, 64, 32, 0, 32, 64, 32, 0},
         0, 1},
        {"the loop is taken before the sustain at the same point",
         {{{0, 0}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeLoop | EnvelopeSustain, 2, 1, 2},
         {0, 32, 64, 32, 64, 32, 64},
         0, 3},
        {"a loop onto the last point ends the envelope there",
         {{{0, 0}, {2, 64}, {4, 16}}, EnvelopeOn | EnvelopeLoop, 0, 2, 1},
         {0, 32, 16, 16},
         1, 4},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument = withVolumeEnvelope(c.envelope);
        Channel channel = freshChannel(instrument);
        EXPECT_EQ(volumeOutputs(channel, instrument, static_cast<int>(c.outputs.size())), c.outputs);
        EXPECT_EQ(channel.volumeEnvelopeDone, c.done);
        EXPECT_EQ(channel.volumeEnvelopeTick, c.tick);
    }
}

TEST(Envelope, HoldsAtSustainUntilKeyRelease) {
    Instrument instrument = withVolumeEnvelope(
        {{{0, 64}, {2, 32}, {4, 0}}, EnvelopeOn | EnvelopeSustain, 1});
    // With sustain at point 1 the envelope stops at tick 2 with the value 32. Before key-off the
    // fadeout volume keeps its reset value of 65536.
    instrument.fadeout = 20000;
    Channel channel = freshChannel(instrument);

    EXPECT_EQ(volumeOutputs(channel, instrument, 6), (std::vector<int>{64, 48, 32, 32, 32, 32}));
    EXPECT_EQ(channel.volumeEnvelopeTick, 2);
    EXPECT_EQ(channel.fadeoutVolume, 65536);

    // After key-off the envelope leaves the hold and falls 16 per tick to 0. The fadeout drops by
    // 20000 each tick, from 65536 to 45536, 25536 and 5536, then stops at 0.
    channel.keyOff = 1;
    std::vector<int> released;
    std::vector<int> fadeout;
    for (int t = 0; t < 5; ++t) {
        channel.updateFlags = 0;
        advanceEnvelopes(&channel, &instrument, false);
        EXPECT_TRUE(channel.updateFlags & UpdateVolume);
        released.push_back(channel.volumeEnvelopeOutput);
        fadeout.push_back(channel.fadeoutVolume);
    }
    EXPECT_EQ(released, (std::vector<int>{32, 16, 0, 0, 0}));
    EXPECT_EQ(fadeout, (std::vector<int>{45536, 25536, 5536, 0, 0}));
    EXPECT_EQ(channel.volumeEnvelopeDone, 1);
}

TEST(Envelope, FirstStepAfterResetTakesThePointAtTickZero) {
    Instrument instrument = withVolumeEnvelope({{{0, 40}, {10, 0}}});
    Channel channel = freshChannel(instrument);
    // The stale value shows that the first tick reloads from point 0 instead of carrying on.
    channel.volumeEnvelopeValue = 0x7FFF0000;  // left over from an earlier note
    advanceEnvelopes(&channel, &instrument, true);
    EXPECT_EQ(channel.volumeEnvelopeOutput, 40);
    EXPECT_EQ(channel.volumeEnvelopeValue, 40 << 16);
    EXPECT_EQ(channel.volumeEnvelopePoint, 1);
    // The slope is the 16.16 difference to the next point over its span of ticks: (0 - 40) << 16
    // over 10 ticks.
    EXPECT_EQ(channel.volumeEnvelopeSlope, -(40 << 16) / 10);
    EXPECT_EQ(channel.updateFlags, UpdateVolume);
}

TEST(Envelope, PanningEnvelopeStepsWithItsOwnBit) {
    Instrument instrument = withPanningEnvelope({{{0, 0}, {2, 64}}});
    Channel channel = freshChannel(instrument);
    // This instrument's volume envelope is off, so only UpdatePanning may be set. The panning
    // output goes 0, 32, 64 at 32 per tick and is done at its last point.
    advanceEnvelopes(&channel, &instrument, true);
    EXPECT_EQ(channel.updateFlags, UpdatePanning);
    EXPECT_EQ(channel.panningEnvelopeOutput, 0);
    advanceEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.panningEnvelopeOutput, 32);
    advanceEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.panningEnvelopeOutput, 64);
    EXPECT_EQ(channel.panningEnvelopeDone, 1);
    // Neither envelope of the other kind was touched.
    EXPECT_EQ(channel.volumeEnvelopeOutput, 64);
    EXPECT_EQ(channel.volumeEnvelopeTick, 0);
}

TEST(Envelope, KeyOffWithoutVolumeEnvelopeSilencesOnTheFirstTickOnly) {
    struct Case {
        bool envelope;
        bool firstTick;
        uint8_t keyOff;
        int output;
    };
    // Without a volume envelope, key-off zeroes the output only on the first tick. With an
    // envelope, the envelope's own value of 50 is kept.
    const Case cases[] = {
        {false, true, 1, 0},
        {false, false, 1, 64},  // later ticks leave it to the row start
        {false, true, 0, 64},
        {true, true, 1, 50},    // the envelope's own value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "envelope " << c.envelope << " first " << c.firstTick
                                        << " keyOff " << int(c.keyOff));
        Instrument instrument = withVolumeEnvelope(
            {{{0, 50}, {5, 50}}, static_cast<uint8_t>(c.envelope ? EnvelopeOn : 0)});
        Channel channel = freshChannel(instrument);
        channel.keyOff = c.keyOff;
        advanceEnvelopes(&channel, &instrument, c.firstTick);
        EXPECT_EQ(channel.volumeEnvelopeOutput, c.output);
    }
}

TEST(Envelope, FadeoutOnlyAfterKeyOffAndNotBelowZero) {
    Instrument instrument{};
    instrument.fadeout = 40000;
    Channel channel = freshChannel(instrument);
    // Before key-off the fadeout neither moves nor raises a flag. After it, 65536 - 40000 = 25536,
    // and the next step would go below zero, so it stops at 0.
    advanceEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.updateFlags, 0);
    channel.keyOff = 1;
    advanceEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 25536);
    EXPECT_EQ(channel.updateFlags, UpdateVolume);
    advanceEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 0);
}

// Point counts, sustain and loop indices come straight from the file.
TEST(Envelope, IndicesBeyondThePointsInUseAreIgnored) {
    // Each index is checked against the point count in use. Sustain 3 with three points does not
    // hold, and loop end 200 or loop start 19 gives no loop. A count of 2 ends at tick 2 on the
    // second point, although four points are stored.
    const RunCase cases[] = {
        {"sustain index at the point count: no hold",
         {{{0, 0}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeSustain, 3},
         {0, 32, 64, 32, 0, 0},
         1, 4},
        {"loop end beyond the point count: no loop",
         {{{0, 0}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeLoop, 0, 0, 200},
         {0, 32, 64, 32, 0, 0},
         1, 4},
        {"loop start beyond the point count: no loop",
         {{{0, 0}, {2, 64}, {4, 0}}, EnvelopeOn | EnvelopeLoop, 0, 19, 1},
         {0, 32, 64, 32, 0, 0},
         1, 4},
        {"stored points behind the count are not used",
         {{{0, 0}, {2, 64}, {4, 0}, {6, 64}}, EnvelopeOn, 0, 0, 0, 2},
         {0, 32, 64, 64},
         1, 2},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument = withVolumeEnvelope(c.envelope);
        Channel channel = freshChannel(instrument);
        EXPECT_EQ(volumeOutputs(channel, instrument, static_cast<int>(c.outputs.size())), c.outputs);
        EXPECT_EQ(channel.volumeEnvelopeDone, c.done);
        EXPECT_EQ(channel.volumeEnvelopeTick, c.tick);
    }
}

TEST(Envelope, PointCountAboveTwelveEndsAtTheTwelfthPoint) {
    Instrument instrument{};
    // Point i sits at tick 2i with value 5i, so point 11 is at tick 22 with 55.
    for (int i = 0; i < storedEnvelopePoints; ++i) {
        // Points 12 and on were never in the file; give them values that
        // would show if the envelope went on to them.
        instrument.volumeEnvelope[i] = {static_cast<uint16_t>(2 * i),
                                        static_cast<uint16_t>(i < 12 ? 5 * i : 1000)};
    }
    instrument.volumeEnvelopeFlags = EnvelopeOn | EnvelopeSustain | EnvelopeLoop;
    // The count of 255, sustain 15 and loop end 14 all lie past the twelfth point. None of them
    // applies, and the envelope ends at point 11 from tick 22 on.
    instrument.volumePointCount = 255;
    instrument.volumeSustain = 15;
    instrument.volumeLoopStart = 2;
    instrument.volumeLoopEnd = 14;
    Channel channel = freshChannel(instrument);
    std::vector<int> outputs = volumeOutputs(channel, instrument, 40);
    EXPECT_EQ(outputs[22], 55);
    EXPECT_EQ(outputs.back(), 55);
    EXPECT_EQ(channel.volumeEnvelopeDone, 1);
    EXPECT_EQ(channel.volumeEnvelopePoint, 11);

    // volumeEnvelopeOf reports the capped count, fileEnvelopePoints, not the stored 255.
    EnvelopeShape shape = volumeEnvelopeOf(&instrument);
    EXPECT_EQ(shape.pointCount, fileEnvelopePoints);
}

TEST(Envelope, OutOfRangeValuesWrapWithoutTrapping) {
    // Values far above 64 only come from broken files; the 16.16 arithmetic
    // wraps at 32 bits and the output is the upper half read as signed.
    Instrument instrument = withVolumeEnvelope({{{0, 65535}, {1, 0}, {2, 32768}, {3, 0}}});
    Channel channel = freshChannel(instrument);
    // 65535 << 16 fills the upper half, which reads as -1. 32768 << 16 sets the sign bit and reads
    // as -32768.
    EXPECT_EQ(volumeOutputs(channel, instrument, 4), (std::vector<int>{-1, 0, -32768, 0}));

    // A segment running back in time with the largest rise: the slope is
    // the one quotient that does not fit 32 bits.
    instrument = withVolumeEnvelope({{{0, 0}, {2, 32768}, {1, 0}}});
    channel = freshChannel(instrument);
    // The rise of 32768 << 16 already reads as negative, so the first tick yields -16384 on its
    // way to -32768.
    EXPECT_EQ(volumeOutputs(channel, instrument, 5), (std::vector<int>{0, -16384, -32768, 0, -32768}));
}

}  // namespace
