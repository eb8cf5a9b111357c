/*
 * Checks the period formulas and the conversion from period to step. amigaPeriod and linearPeriod
 * turn a note and a signed finetune into a period. When UpdateFrequency is set, updateVoice turns
 * the channel's period plus periodOffset into a 32.32 step for its voice at outputRate. The step
 * tests run on the VoiceControlTest fixture, whose channel drives voice 3.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "replayer/voicecontrol.h"
#include "tests/common/testplayer.h"

namespace {

TEST(Pitch, AmigaPeriods) {
    struct Case {
        int32_t note, finetune, period;
    };
    // Finetune moves part of the way to the neighbouring note: 64 on note 48 gives 1712 - 64 *
    // (1712 - 1615) / 128 = 1664.
    const Case cases[] = {
        {48, 0, 1712},  {0, 0, 27392},   {49, 0, 1615},  {47, 0, 1813},
        {48, 64, 1664}, {48, 127, 1616}, {48, -128, 1813},
        {48, -1, 1712},  // less than one period unit up: truncated away
        {0, -64, 28161},  // note 0 extrapolates from the interval above it
        {95, 0, 113},   {119, 127, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << c.finetune);
        EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period);
    }
}

TEST(Pitch, AmigaPeriodFormulaForEveryNoteAndFinetune) {
    // The reference for every input, not only the corners above.
    auto noteOnly = [](int k) {
        return static_cast<int>(13.375 * std::pow(2.0, (132 - k) * static_cast<double>(0.0833333358f)));
    };
    for (int note = 0; note < 120; ++note) {
        for (int finetune = -128; finetune < 128; finetune += 3) {
            int a = noteOnly(note);
            // noteOnly gives the period without finetune. Positive finetune interpolates toward
            // note + 1 and negative toward note - 1, except at note 0, which has no note below and
            // uses the interval above.
            int expected = finetune < 0 && note != 0 ? a - (-finetune) * (a - noteOnly(note - 1)) / 128
                                                     : a - finetune * (a - noteOnly(note + 1)) / 128;
            ASSERT_EQ(amigaPeriod(note, finetune), expected) << note << " " << finetune;
        }
    }
}

TEST(Pitch, LinearPeriods) {
    struct Case {
        int32_t note, finetune, period;
    };
    // Linear periods are 7680 - 64 * note - finetune / 2, with truncating division. Note 48 gives
    // 4608, and finetune -3 adds 1 to give 4609.
    const Case cases[] = {
        {48, 0, 4608}, {0, 0, 7680}, {95, 0, 1600}, {49, 0, 4544},
        {48, 127, 4545},   // 127 / 2 = 63
        {48, -128, 4672},  // one semitone down
        {48, -3, 4609},    // -3 / 2 truncates to -1
        {48, 3, 4607},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << c.finetune);
        EXPECT_EQ(linearPeriod(c.note, c.finetune), c.period);
    }
}

struct StepCase {
    const char* name;
    bool linear;
    int32_t period;
    int32_t periodOffset;
    int32_t rate;
    int32_t stepInteger;
    uint32_t stepFraction;
};

// The step a frequency gives at `rate`, 32.32.
StepCase stepOf(const char* name, bool linear, int32_t period, int32_t offset, uint32_t hertz,
                uint32_t rate = 44100) {
    // Splits hertz / rate into whole steps and a 32-bit fraction. For example, 16726 Hz at 44100
    // gives integer 0 and fraction (16726 << 32) / 44100.
    return {name, linear, period, offset, static_cast<int32_t>(rate), static_cast<int32_t>(hertz / rate),
            static_cast<uint32_t>((uint64_t{hertz % rate} << 32) / rate)};
}

using VoiceFrequency = VoiceControlTest;

TEST_F(VoiceFrequency, PeriodsBecomeSteps) {
    // An Amiga frequency is 14317056 divided by period plus offset, so a larger offset lowers the
    // pitch; a linear pitch rises with the offset. Anything under 100 Hz, a negative period, or a
    // sum past 32 bits gives the 100 Hz step.
    const StepCase cases[] = {
        {"8363 Hz at 44100", true, 4608, 0, 44100, 0, 814485521},
        {"100 Hz floor for 50 Hz", false, 14317056 / 50, 0, 44100, 0, 9739154},
        {"one frame per frame", false, 1712, 0, 8362, 1, 0},
        stepOf("linear octave up: 16726 Hz", true, 3840, 0, 16726),
        stepOf("linear octave down: 4181 Hz", true, 5376, 0, 4181),
        stepOf("linear, offset +64 raises: 8860 Hz", true, 4608, 64, 8860),
        stepOf("linear, period 4544: 8860 Hz", true, 4544, 0, 8860),
        stepOf("amiga 1712: 8362 Hz", false, 1712, 0, 8362),
        stepOf("amiga, offset +10 lowers: 8314 Hz", false, 1712, 10, 8314),
        stepOf("amiga, vibrato offset -116", false, 1712, -116, 14317056 / 1596),
        stepOf("above the output rate: 133808 Hz", true, 1536, 0, 133808),
        stepOf("very high amiga pitch", false, 56, 0, 14317056 / 56),
        stepOf("linear far below: floor", true, 40000, 0, 100),
        stepOf("linear pitch past 32 bits: floor", true, -20000, 0, 100),
        stepOf("negative amiga period: floor", false, -300, 0, 100),
        stepOf("amiga period past 32 bits with its offset: floor", false, INT32_MAX, 100, 100),
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves every case, so SetUp restores the voices and records before each one.
        SetUp();
        outputRate = c.rate;
        module.flags = c.linear ? LinearFrequencies : 0;
        channel.period = c.period;
        channel.periodOffset = c.periodOffset;
        channel.updateFlags = UpdateFrequency;
        updateVoice(&testReplayer, &channel, &sample, &module);
        EXPECT_EQ(voices[3].stepInteger, c.stepInteger);
        EXPECT_EQ(voices[3].stepFraction, c.stepFraction);
    }
}

// Linear frequencies are remembered between ticks; pitches that come back,
// or that share a place in what is remembered, still give the formula's step.
TEST_F(VoiceFrequency, LinearStepsFollowTheFormulaAsPitchesComeAndGo) {
    module.flags = LinearFrequencies;
    uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        // The fixed seed makes the 3000 pitches the same on every run.
        state = state * 1103515245u + 12345u;
        // Periods a multiple of 64 apart land on the same place; offsets as vibratos make them.
        int32_t period = 4608 - 64 * static_cast<int32_t>((state >> 16) % 40) + static_cast<int32_t>((state >> 8) % 3);
        int32_t offset = static_cast<int32_t>(state % 33) - 16;
        SCOPED_TRACE(testing::Message() << "period " << period << " offset " << offset);
        // Reference step: 8363 Hz times two raised to the scaled distance from period 4608,
        // truncated to whole hertz before it is split.
        double exponent = (4608.0 - period + offset) * static_cast<double>(0.00130208337f);
        uint32_t hertz = static_cast<uint32_t>(8363.0 * std::pow(2.0, exponent));
        StepCase expected = stepOf("", true, period, offset, hertz);
        channel.period = period;
        channel.periodOffset = offset;
        channel.updateFlags = UpdateFrequency;
        updateVoice(&testReplayer, &channel, &sample, &module);
        ASSERT_EQ(voices[3].stepInteger, expected.stepInteger);
        ASSERT_EQ(voices[3].stepFraction, expected.stepFraction);
    }
}

TEST_F(VoiceFrequency, ZeroPeriodLeavesTheStepAlone) {
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "amiga");
        module.flags = linear ? LinearFrequencies : 0;
        voices[3].stepInteger = 7;
        voices[3].stepFraction = 12345;
        channel.period = 300;
        // Period plus offset is 0 here. The conversion skips it but still clears the frequency
        // bit.
        channel.periodOffset = -300;
        channel.updateFlags = UpdateFrequency | UpdateVolume;
        updateVoice(&testReplayer, &channel, &sample, &module);
        EXPECT_EQ(voices[3].stepInteger, 7);
        EXPECT_EQ(voices[3].stepFraction, 12345u);
        EXPECT_EQ(channel.updateFlags, UpdateVolume);
        EXPECT_EQ(voices[3].volume, 127);  // the other stages still run
    }
}

TEST_F(VoiceFrequency, NoRequestNoChange) {
    voices[3].stepInteger = 7;
    channel.period = 1712;
    // Without UpdateFrequency the period is not converted, so the step set above survives.
    channel.updateFlags = 0;
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(voices[3].stepInteger, 7);
}

}  // namespace
