// The voice mixer: segments, ramps, loops and stops, checked on small
// samples built here, against a frame-by-frame model written independently
// of the mixer, and on voice states the mixer must survive without reading
// outside a sample's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "audio/voice.h"
#include "tests/common/testplayer.h"

namespace {

constexpr double unitsPerFrame = 4294967296.0;

// A sample with frames from allocateSampleFrames and the loop guard frame
// the loader writes behind the loop.
struct TestSample {
    Sample sample{};
    TestSample(const std::vector<int16_t>& frames, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength)
    {
        sample.length = uint32_t(frames.size());
        sample.data = allocateSampleFrames(sample.length);
        if (!frames.empty()) std::copy(frames.begin(), frames.end(), sample.data);
        sample.loopMode = loopMode;
        sample.bits = 16;
        if (loopMode == LoopNone) {
            sample.loopStart = 0;
            sample.loopLength = sample.length;
        } else {
            sample.loopStart = loopStart;
            sample.loopLength = loopLength;
            uint32_t end = loopStart + loopLength;
            if (loopLength != 0 && end <= sample.length) {
                sample.data[end] = loopMode == LoopForward ? sample.data[loopStart] : sample.data[end - 1];
            }
        }
    }
    ~TestSample() { releaseSampleFrames(sample.data); }
    TestSample(const TestSample&) = delete;
    TestSample& operator=(const TestSample&) = delete;
};

std::vector<int16_t> constantFrames(size_t count, int16_t value)
{
    return std::vector<int16_t>(count, value);
}

// Frames 0, 1000, 2000, ... so that interpolated values show the position.
std::vector<int16_t> rampFrames(size_t count)
{
    std::vector<int16_t> frames(count);
    for (size_t i = 0; i < count; ++i) frames[i] = int16_t(i * 1000);
    return frames;
}

void setStep(Voice& voice, double frames)
{
    uint64_t step = uint64_t(std::llround(frames * unitsPerFrame));
    voice.stepInteger = int32_t(step >> 32);
    voice.stepFraction = uint32_t(step);
}

void setPosition(Voice& voice, double frame)
{
    int64_t position = std::llround(frame * unitsPerFrame);
    voice.position = int32_t(position >> 32);
    voice.positionFraction = uint32_t(uint64_t(position));
}

double positionOf(const Voice& voice)
{
    return double(voice.position) + double(voice.positionFraction) / unitsPerFrame;
}

// Gains in float arithmetic (GCC 12 at -O2 loses the rounding of paired
// double(float(double expression)) conversions when it vectorises them).
float gainOf(int32_t volume)
{
    return float(volume) * 0.003921569f;
}

// A voice as a trigger leaves it, at constant gains unless `fadeIn`.
Voice voiceFor(Sample* sample, int32_t volumeA, int32_t volumeB, double step, bool fadeIn = false)
{
    Voice voice{};
    voice.sample = sample;
    voice.volumeA = volumeA;
    voice.volumeB = volumeB;
    voice.direction = 1;
    setStep(voice, step);
    if (!fadeIn) {
        voice.rampFromA = volumeA;
        voice.rampFromB = volumeB;
        voice.currentA = volumeA * 256;
        voice.currentB = volumeB * 256;
    }
    return voice;
}

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(voices, 0, sizeof voices);
        for (int i = 0; i < voiceCount; ++i) {
            voices[i].index = i;
            voices[i].stepInteger = 1;
        }
        outputRate = 44100;
        rampLength = 128;
        rampScale = 0.0078125f;
    }
    void TearDown() override { std::memset(voices, 0, sizeof voices); }

    // Mixes into a buffer prefilled with `base` and returns it.
    std::vector<float> mix(int frames, float base = 0.0f)
    {
        std::vector<float> out(size_t(std::max(frames, 0)) * 2 + 8, base);
        mixVoices(&testPlayer, out.data(), frames);
        return out;
    }
};

TEST_F(MixerTest, FrameCountOfZeroOrLessChangesNothing)
{
    TestSample sample(rampFrames(16), LoopNone, 0, 0);
    voices[3] = voiceFor(&sample.sample, 200, 100, 0.75, true);
    voices[3].index = 3;
    Voice before[voiceCount];
    std::memcpy(before, voices, sizeof voices);
    for (int frames : {0, -1, -884, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(frames);
        std::vector<float> out(64, 7.0f);
        mixVoices(&testPlayer, out.data(), frames);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; }));
        EXPECT_EQ(std::memcmp(before, voices, sizeof voices), 0);
    }
}

TEST_F(MixerTest, SteadyGainsAddInterpolatedFramesToBothSides)
{
    // Half steps between frames 0, 1000, 2000, ...: 0, 500, 1000, ...
    TestSample sample(rampFrames(64), LoopNone, 0, 0);
    voices[0] = voiceFor(&sample.sample, 200, 51, 0.5);
    Voice before = voices[0];
    std::vector<float> out = mix(40, 1.5f);
    for (int k = 0; k < 40; ++k) {
        double value = 500.0 * k;
        ASSERT_EQ(out[2 * k], 1.5f + float(value) * gainOf(200)) << k;
        ASSERT_EQ(out[2 * k + 1], 1.5f + float(value) * gainOf(51)) << k;
    }
    EXPECT_EQ(out[80], 1.5f);  // nothing beyond the call
    EXPECT_EQ(voices[0].position, 20);
    EXPECT_EQ(voices[0].positionFraction, 0u);
    EXPECT_EQ(voices[0].currentA, before.currentA);
    EXPECT_EQ(voices[0].currentB, before.currentB);
    EXPECT_EQ(voices[0].rampRemaining, 0);
    EXPECT_EQ(voices[0].rampStepA, 0.0f);
}

// The interpolation runs in single precision; against exact linear
// interpolation it must stay well inside one step of the 16-bit output, on
// the largest differences between neighbouring frames and on fractions that
// use every bit.
TEST_F(MixerTest, InterpolationStaysWithinAFractionOfAnOutputStep)
{
    std::mt19937 random(17);
    std::vector<int16_t> frames(4096);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = i % 3 == 0 ? int16_t(-32768) : i % 3 == 1 ? int16_t(32767) : int16_t(random());
    }
    TestSample sample(frames, LoopNone, 0, 0);
    const double step = 0.7071067811865476;
    voices[0] = voiceFor(&sample.sample, 255, 255, step);
    setPosition(voices[0], 0.123456789);
    const int count = 5000;
    uint64_t position = (uint64_t(voices[0].position) << 32) | voices[0].positionFraction;
    const uint64_t stride = (uint64_t(voices[0].stepInteger) << 32) | voices[0].stepFraction;
    std::vector<float> out = mix(count);
    double worst = 0.0;
    for (int k = 0; k < count; ++k, position += stride) {
        size_t i = size_t(position >> 32);
        double t = double(uint32_t(position)) / unitsPerFrame;
        double exact = (double(frames[i]) + (double(frames[i + 1]) - double(frames[i])) * t) * double(gainOf(255));
        worst = std::max(worst, std::abs(double(out[2 * k]) - exact));
        ASSERT_NEAR(out[2 * k], exact, 1.0 / 64) << k;
        ASSERT_EQ(out[2 * k], out[2 * k + 1]) << k;
    }
    // A weight of fewer bits (16, say) would be off by up to a whole step.
    EXPECT_GT(worst, 0.0);
    RecordProperty("worstDifference", std::to_string(worst));
}

TEST_F(MixerTest, VoicesAddUpAndNullSamplesAreSkipped)
{
    TestSample first(constantFrames(100, 1000), LoopNone, 0, 0);
    TestSample second(constantFrames(100, -300), LoopNone, 0, 0);
    voices[5] = voiceFor(&first.sample, 255, 0, 1.0);
    voices[40] = voiceFor(&second.sample, 0, 255, 1.0);
    voices[41] = voiceFor(nullptr, 255, 255, 1.0);
    voices[41].position = 12345;
    std::vector<float> out = mix(10);
    for (int k = 0; k < 10; ++k) {
        ASSERT_FLOAT_EQ(out[2 * k], 1000.0f);
        ASSERT_FLOAT_EQ(out[2 * k + 1], -300.0f);
    }
    EXPECT_EQ(voices[41].position, 12345);
}

TEST_F(MixerTest, TriggerFadesInOverExactlyRampLength)
{
    TestSample sample(constantFrames(1000, 1024), LoopForward, 0, 1000);
    voices[0] = voiceFor(&sample.sample, 255, 0, 1.0, true);
    // Calls of odd sizes: the ramp runs across them without restarting.
    std::vector<float> out;
    for (int frames : {1, 30, 64, 32, 73}) {
        std::vector<float> part = mix(frames);
        out.insert(out.end(), part.begin(), part.begin() + 2 * frames);
        if (out.size() / 2 < 128) {
            EXPECT_EQ(voices[0].rampRemaining, 128 - int(out.size() / 2));
            EXPECT_NEAR(voices[0].currentA, 65280.0 * double(out.size() / 2) / 128.0, 2.0);
        }
    }
    ASSERT_EQ(out.size(), 400u);
    for (int k = 0; k < 200; ++k) {
        // Frame k of the ramp is scaled by k/128: the first frame is silent.
        double expected = k < 128 ? 1024.0 * k / 128.0 : 1024.0 * gainOf(255);
        ASSERT_NEAR(out[2 * k], expected, 0.01) << k;
        ASSERT_EQ(out[2 * k + 1], 0.0f) << k;
    }
    EXPECT_EQ(voices[0].rampRemaining, 0);
    EXPECT_EQ(voices[0].currentA, 255 * 256);
    EXPECT_EQ(voices[0].currentB, 0);
    EXPECT_EQ(voices[0].rampStepA, 0.0f);
    EXPECT_EQ(voices[0].rampFromA, 255);
}

TEST_F(MixerTest, RampLengthFollowsTheSetting)
{
    rampLength = 64;
    rampScale = 1.0f / 64.0f;
    TestSample sample(constantFrames(1000, 640), LoopForward, 0, 1000);
    voices[0] = voiceFor(&sample.sample, 0, 255, 1.0, true);
    std::vector<float> out = mix(100);
    for (int k = 0; k < 100; ++k) {
        ASSERT_NEAR(out[2 * k + 1], k < 64 ? 640.0 * k / 64.0 : 640.0 * gainOf(255), 0.01) << k;
    }
    EXPECT_EQ(voices[0].currentB, 255 * 256);
}

TEST_F(MixerTest, TargetsChangedMidRampStartANewRampFromTheGainsReached)
{
    TestSample sample(constantFrames(1000, 1000), LoopForward, 0, 1000);
    voices[0] = voiceFor(&sample.sample, 255, 0, 1.0, true);
    mix(64);
    ASSERT_EQ(voices[0].rampRemaining, 64);
    int32_t reachedA = voices[0].currentA;
    ASSERT_NEAR(reachedA, 32640, 2);

    struct Case {
        int32_t volumeA, volumeB;
        bool ramps;
    };
    const Case cases[] = {
        {100, 50, true},               // both sides move
        {255, 50, true},               // only the right-hand target moves
        {100, 0, true},                // only the left-hand target moves
        {reachedA >> 8, 50, true},     // side A stays at its integer part
        {reachedA >> 8, 0, false},     // both at their integer parts: no ramp
    };
    Voice saved = voices[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volumeA * 1000 + c.volumeB);
        voices[0] = saved;
        voices[0].volumeA = c.volumeA;
        voices[0].volumeB = c.volumeB;
        std::vector<float> out = mix(10);
        float gainA = float(reachedA) * 0.00390625f * 0.003921569f;
        float stepA = float(double(c.volumeA - (reachedA >> 8)) * double(0.003921569f) * 0.0078125);
        float stepB = float(double(c.volumeB) * double(0.003921569f) * 0.0078125);
        if (c.ramps) {
            EXPECT_EQ(voices[0].rampRemaining, 128 - 10);
            EXPECT_EQ(voices[0].rampFromA, c.volumeA);
            EXPECT_EQ(voices[0].rampFromB, c.volumeB);
            EXPECT_EQ(voices[0].rampStepA, c.volumeA == reachedA >> 8 ? 0.0f : stepA);
            EXPECT_EQ(voices[0].rampStepB, stepB);
            for (int k = 0; k < 10; ++k) {
                ASSERT_NEAR(out[2 * k], 1000.0 * (gainA + k * stepA), 0.01) << k;
                ASSERT_NEAR(out[2 * k + 1], 1000.0 * k * stepB, 0.01) << k;
            }
        } else {
            EXPECT_EQ(voices[0].rampRemaining, 0);
            EXPECT_EQ(voices[0].currentA, reachedA);
            for (int k = 0; k < 10; ++k) ASSERT_FLOAT_EQ(out[2 * k], 1000.0f * gainOf(c.volumeA)) << k;
        }
    }
}

TEST_F(MixerTest, SampleEndingMidCallFreesTheVoice)
{
    // Positions 0, 0.75, ..., 9.75 lie before the end at 10: 14 frames.
    TestSample sample(constantFrames(10, 2000), LoopNone, 0, 0);
    voices[0] = voiceFor(&sample.sample, 255, 255, 0.75);
    std::vector<float> out = mix(30, 1.0f);
    for (int k = 0; k < 30; ++k) {
        float expected = k < 13 ? 1.0f + 2000.0f * gainOf(255) : 1.0f;
        if (k == 13) expected = 1.0f + 500.0f * gainOf(255);  // towards the zero frame behind
        ASSERT_EQ(out[2 * k], expected) << k;
        ASSERT_EQ(out[2 * k + 1], expected) << k;
    }
    EXPECT_EQ(voices[0].sample, nullptr);
    EXPECT_EQ(voices[0].position, 0);
    EXPECT_EQ(voices[0].positionFraction, 0u);
    // A freed voice stays silent.
    std::vector<float> next = mix(10);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(MixerTest, BoundaryAfterTheCallsLastFrameIsTakenInTheSameCall)
{
    // Loop over frames 2..9 (end 10), step 1: the call's last step lands on the boundary.
    struct Case {
        const char* name;
        uint8_t loopMode;
        double start;
        int32_t direction;
        int frames;
        bool freed;
        int32_t position;
        uint32_t fraction;
        int32_t directionAfter;
    };
    const Case cases[] = {
        {"no loop", LoopNone, 0.0, 1, 10, true, 0, 0u, 1},
        {"forward loop wraps to its start", LoopForward, 0.0, 1, 10, false, 2, 0u, 1},
        {"ping-pong turns just inside the end", LoopPingPong, 0.0, 1, 10, false, 9, 0xffffffffu, 2},
        // Backward, the frame on loopStart itself counts as the boundary.
        {"ping-pong turns just before the start", LoopPingPong, 9.0, 2, 7, false, 1, 0xffffffffu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestSample sample(rampFrames(10), c.loopMode, 2, 8);
        voices[0] = voiceFor(&sample.sample, 255, 255, 1.0);
        voices[0].direction = c.direction;
        setPosition(voices[0], c.start);
        std::vector<float> out = mix(c.frames, 0.5f);
        EXPECT_EQ(voices[0].sample == nullptr, c.freed);
        EXPECT_EQ(voices[0].position, c.position);
        EXPECT_EQ(voices[0].positionFraction, c.fraction);
        if (!c.freed) {
            EXPECT_EQ(voices[0].direction, c.directionAfter);
        }
        // Every frame of the call was mixed, the last one included.
        double last = c.direction == 1 ? c.start + c.frames - 1 : c.start - (c.frames - 1);
        EXPECT_EQ(out[2 * c.frames - 2], 0.5f + float(1000.0 * last) * gainOf(255));
        EXPECT_EQ(out[2 * c.frames], 0.5f);
    }
}

// The frames before a sample's end come from a quotient of distance and
// step; distances that are exact multiples of the step, or one 24.8 unit
// either side of one, are where a quotient off by one shows: the voice must
// sound for exactly ceil(distance / step) frames.
TEST_F(MixerTest, SampleEndsAfterExactlyTheStepsThatReachIt)
{
    struct Case {
        double step;
        double start;
        int frames;  // positions before the end at 100
    };
    const Case cases[] = {
        {1.0, 0.0, 100},
        {0.75, 25.0, 100},                   // 75 / 0.75 exactly
        {0.75, 25.0 + 1.0 / 256.0, 100},     // a unit past a multiple: still 100 positions
        {0.75, 25.0 - 1.0 / 256.0, 101},     // a unit short of one: one more
        {2.5, 0.0, 40},
        {3.0, 1.0, 33},
        {1.0 / 256.0, 99.0, 256},            // the smallest 24.8 step
        {7.0 / 3.0, 0.0, 43},                // a step no binary fraction holds
        {60.0, 0.0, 2},
        {150.0, 0.0, 1},                     // past the end in one step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.start);
        SetUp();
        TestSample sample(constantFrames(100, 1000), LoopNone, 0, 0);
        voices[0] = voiceFor(&sample.sample, 255, 255, c.step);
        setPosition(voices[0], c.start);
        // Mixed in calls of 7 frames, so that segments end both on the call
        // and on the sample's end: the voice sounds through c.frames - 1
        // frames and is freed by the next one.
        std::vector<float> out(2 * 400, 0.0f);
        int mixed = 0;
        while (mixed < c.frames - 1) {
            int frames = std::min(7, c.frames - 1 - mixed);
            mixVoices(&testPlayer, out.data() + 2 * mixed, frames);
            mixed += frames;
        }
        ASSERT_NE(voices[0].sample, nullptr);
        mixVoices(&testPlayer, out.data() + 2 * mixed, 1);
        ASSERT_EQ(voices[0].sample, nullptr);
        int sounding = 0;
        for (int k = 0; k < 400; ++k) sounding += out[2 * k] != 0.0f;
        EXPECT_EQ(sounding, c.frames);
        EXPECT_NE(out[2 * (c.frames - 1)], 0.0f);
    }
}

TEST_F(MixerTest, ForwardLoopShorterThanTheStepWrapsSeveralLengthsAtOnce)
{
    // Loop over frames 4, 5, 6; the loop end is 7.
    TestSample sample(rampFrames(10), LoopForward, 4, 3);
    struct Case {
        double start, step;
        double after1, after2;
    };
    const Case cases[] = {
        {6.5, 5.25, 5.75, 5.0},    // 11.75 - 2 x 3; 11.0 - 2 x 3
        {0.0, 7.0, 4.0, 5.0},      // 7 - 3; 11 - 2 x 3
        {6.0, 30.5, 6.5, 4.0},     // 36.5 - 10 x 3; 37.0 - 11 x 3
        {4.0, 3.0, 4.0, 4.0},      // exactly one loop per step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        voices[0] = voiceFor(&sample.sample, 255, 0, c.step);
        setPosition(voices[0], c.start);
        mix(1);
        EXPECT_DOUBLE_EQ(positionOf(voices[0]), c.after1);
        mix(1);
        EXPECT_DOUBLE_EQ(positionOf(voices[0]), c.after2);
        EXPECT_EQ(voices[0].direction, 1);
    }
}

TEST_F(MixerTest, PingPongShorterThanTheStepReflectsUntilInside)
{
    // Loop over frames 4, 5, 6 (end 7). One unit of 2^-32 is lost per reflection.
    TestSample sample(rampFrames(10), LoopPingPong, 4, 3);
    constexpr uint64_t unit = 1;
    auto at = [](double frame) { return uint64_t(frame * unitsPerFrame); };
    struct Case {
        double start;
        int32_t direction;
        double step;
        uint64_t after;
        int32_t directionAfter;
    };
    const Case cases[] = {
        // 13 reflects at 7 to 1 - u, at 4 to 7, at 7 to 7 - u: three reflections.
        {6.0, 1, 7.0, at(7.0) - unit, 2},
        // 11.5 reflects at 7 to 2.5 - u, at 4 to 5.5: two reflections.
        {6.0, 1, 5.5, at(5.5), 1},
        // 4.5 - 1.75 = 2.75 reflects at 4 to 5.25 - u: one reflection.
        {4.5, 2, 1.75, at(5.25) - unit, 1},
        // 5 - 9.5 = -4.5 reflects at 4 to 12.5 - u, at 7 to 1.5, at 4 to 6.5 - u.
        {5.0, 2, 9.5, at(6.5) - unit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        voices[0] = voiceFor(&sample.sample, 255, 0, c.step);
        setPosition(voices[0], c.start);
        voices[0].direction = c.direction;
        mix(1);
        uint64_t position = (uint64_t(uint32_t(voices[0].position)) << 32) | voices[0].positionFraction;
        EXPECT_EQ(position, c.after);
        EXPECT_EQ(voices[0].direction, c.directionAfter);
    }
}

TEST_F(MixerTest, SampleWithoutFramesStopsAtOnce)
{
    for (uint8_t loopMode : {LoopNone, LoopForward, LoopPingPong}) {
        SCOPED_TRACE(int(loopMode));
        Sample empty{};
        empty.loopMode = loopMode;
        empty.loopStart = 0;
        empty.loopLength = loopMode == LoopNone ? 0 : 16;
        voices[7] = voiceFor(&empty, 255, 255, 1.0, true);
        setPosition(voices[7], -0.5);
        std::vector<float> out = mix(20, 3.0f);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 3.0f; }));
        EXPECT_EQ(voices[7].sample, nullptr);
        EXPECT_EQ(voices[7].position, 0);
    }
}

TEST_F(MixerTest, LoopReachingPastTheSampleIsCutAtItsLastFrame)
{
    // A forward loop from frame 5 said to run 100 frames in a 10-frame sample
    // plays frames 0..9, then 5, 6, ...
    TestSample sample(rampFrames(10), LoopNone, 0, 0);
    sample.sample.loopMode = LoopForward;
    sample.sample.loopStart = 5;
    sample.sample.loopLength = 100;
    voices[0] = voiceFor(&sample.sample, 255, 0, 1.0);
    std::vector<float> out = mix(13);
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 7};
    for (int k = 0; k < 13; ++k) ASSERT_FLOAT_EQ(out[2 * k], 1000.0f * expected[k] * gainOf(255)) << k;
    EXPECT_EQ(voices[0].position, 8);

    // A loop start beyond the sample leaves no loop: the voice stops at the end.
    sample.sample.loopStart = 0xfffffff0u;
    sample.sample.loopLength = 0x20u;  // the end wraps around 32 bits
    voices[0] = voiceFor(&sample.sample, 255, 0, 1.0);
    mix(13);
    EXPECT_EQ(voices[0].sample, nullptr);
}

TEST_F(MixerTest, SilentVoiceMovesLikeAMixedOne)
{
    // Targets and applied gains at 0 and no ramp: nothing is added, but the
    // voice loops and stops exactly as if it had been mixed.
    TestSample pingPong(rampFrames(50), LoopPingPong, 10, 7);
    TestSample oneShot(rampFrames(50), LoopNone, 0, 0);
    for (Sample* sample : {&pingPong.sample, &oneShot.sample}) {
        voices[0] = voiceFor(sample, 0, 0, 1.37);
        voices[1] = voiceFor(sample, 1, 0, 1.37);
        for (int call = 0; call < 5; ++call) {
            std::vector<float> out(2 * 17);
            mixVoices(&testPlayer, out.data(), 17);
            ASSERT_EQ(voices[0].sample, voices[1].sample) << call;
            ASSERT_EQ(voices[0].position, voices[1].position) << call;
            ASSERT_EQ(voices[0].positionFraction, voices[1].positionFraction) << call;
            ASSERT_EQ(voices[0].direction, voices[1].direction) << call;
        }
        EXPECT_EQ(voices[0].sample == nullptr, sample == &oneShot.sample);
    }
}

// States the replayer should never hand over. Whatever they are, the mixer
// reads only frames -1 .. length + 7 (AddressSanitizer checks the reads
// against the exact allocation) and leaves the voice either freed or at a
// position it can play from.
TEST_F(MixerTest, OddVoiceStatesStayInsideTheSample)
{
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    constexpr int32_t small = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        uint8_t loopMode;
        uint32_t loopStart, loopLength;
        int32_t position;
        int32_t direction;
        int32_t stepInteger;
        uint32_t stepFraction;
    };
    const Case cases[] = {
        {"beyond a forward loop's end", LoopForward, 4, 8, 500, 1, 1, 0},
        {"beyond a ping-pong loop's end", LoopPingPong, 4, 8, 500, 1, 1, 0},
        {"beyond a ping-pong loop's end going backward", LoopPingPong, 4, 8, 500, 2, 1, 0},
        {"beyond the end of a one-shot", LoopNone, 0, 0, 500, 1, 1, 0},
        {"far beyond the end", LoopPingPong, 4, 8, big, 1, 1, 0},
        {"before the start of a ping-pong loop going backward", LoopPingPong, 4, 8, 1, 2, 1, 0},
        {"negative, forward loop", LoopForward, 0, 8, -5, 1, 1, 0},
        {"negative, ping-pong", LoopPingPong, 0, 8, -5, 1, 1, 0},
        {"most negative", LoopForward, 2, 8, small, 1, 1, 0},
        {"negative, one-shot", LoopNone, 0, 0, -2, 1, 1, 0},
        {"backward on a forward loop", LoopForward, 4, 8, 6, 2, 1, 0},
        {"backward on a one-shot", LoopNone, 0, 0, 6, 2, 1, 0},
        {"direction 0 on a ping-pong loop", LoopPingPong, 4, 8, 6, 0, 1, 0},
        {"step 0", LoopNone, 0, 0, 15, 1, 0, 0},
        {"step below 2^-24 frames", LoopForward, 4, 8, 11, 1, 0, 255},
        {"step of one unit", LoopPingPong, 4, 8, 11, 1, 0, 1},
        {"largest step", LoopPingPong, 4, 8, 6, 1, big, 0xffffffffu},
        {"largest step, forward loop", LoopForward, 4, 8, 6, 1, big, 0xffffffffu},
        {"negative step", LoopForward, 4, 8, 6, 1, -3, 0},
        {"negative step, ping-pong", LoopPingPong, 4, 8, 6, 1, small, 0},
        {"loop end past the sample", LoopPingPong, 10, 1000, 12, 1, 2, 0x12345678u},
        {"loop start past the sample", LoopForward, 100, 8, 3, 1, 1, 0},
        {"loop end wrapping 32 bits", LoopForward, 8, 0xfffffffcu, 3, 1, 1, 0},
        {"loop of no length", LoopForward, 5, 0, 3, 1, 1, 0},
        {"ping-pong loop of no length", LoopPingPong, 5, 0, 3, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestSample sample(rampFrames(16), LoopNone, 0, 0);
        sample.sample.loopMode = c.loopMode;
        if (c.loopMode != LoopNone || c.loopLength != 0) {
            sample.sample.loopStart = c.loopStart;
            sample.sample.loopLength = c.loopLength;
        }
        for (int32_t remaining : {0, -7}) {
            voices[0] = voiceFor(&sample.sample, 255, 255, 1.0, remaining != 0);
            voices[0].rampRemaining = remaining;
            voices[0].position = c.position;
            voices[0].positionFraction = 0x80000000u;
            voices[0].direction = c.direction;
            voices[0].stepInteger = c.stepInteger;
            voices[0].stepFraction = c.stepFraction;
            for (int frames : {1, 3, 884, 5000}) {
                std::vector<float> out = mix(frames);
                for (float v : out) ASSERT_TRUE(std::abs(v) <= 16000.0f) << v;
                if (voices[0].sample) {
                    ASSERT_GE(voices[0].position, -1);
                    ASSERT_LE(voices[0].position, 16);
                } else {
                    ASSERT_EQ(voices[0].position, 0);
                }
            }
        }
    }
}

// An independent model: one frame at a time, the boundary tested exactly
// after every step, reflections and loop wraps taken one at a time. Gains
// held as floats are rounded to 8.8 wherever a segment of the mixer ends: at
// a boundary, at the end of a call and when the ramp ends. (The mixer finds
// boundaries by a division in 24.8, which can place one a frame early or late
// when a position comes within 2^-24 frames of it; the cases below never do.)
struct Model {
    static int32_t rounded(float gain) { return int32_t(std::lround(double(gain) * 65280.0)); }
    static float applied(int32_t current) { return float(current) / 256.0f * 0.003921569f; }

    static void mixVoice(Voice& v, float* out, int frames)
    {
        const Sample& s = *v.sample;
        const int64_t start = int64_t(s.loopStart) << 32;
        const int64_t end = int64_t(s.loopStart + s.loopLength) << 32;
        const int64_t length = int64_t(s.loopLength) << 32;
        const bool forwardLoop = s.loopMode & LoopForward;
        const bool pingPong = !forwardLoop && (s.loopMode & LoopPingPong);
        int64_t p = (int64_t(v.position) << 32) + int64_t(v.positionFraction);
        const int64_t step = (int64_t(v.stepInteger) << 32) + int64_t(v.stepFraction);

        if (!(v.rampRemaining != 0 && v.volumeA == v.rampFromA && v.volumeB == v.rampFromB)) {
            v.rampFromA = v.volumeA;
            v.rampFromB = v.volumeB;
            int dA = v.volumeA - (v.currentA >> 8);
            int dB = v.volumeB - (v.currentB >> 8);
            v.rampStepA = float(dA * double(0.003921569f) * double(rampScale));
            v.rampStepB = float(dB * double(0.003921569f) * double(rampScale));
            v.rampRemaining = (dA != 0 || dB != 0) ? rampLength : 0;
        }
        float gA = applied(v.currentA);
        float gB = applied(v.currentB);
        bool unrounded = false;
        auto roundGains = [&] {
            if (v.rampRemaining == 0 || !unrounded) return;
            v.currentA = rounded(gA);
            v.currentB = rounded(gB);
            gA = applied(v.currentA);
            gB = applied(v.currentB);
            unrounded = false;
        };
        // Returns false when the voice stops. Going backward, a position
        // exactly on loopStart has reached it.
        auto takeBoundaries = [&] {
            for (;;) {
                bool forward = v.direction == 1;
                if (forward ? p < end : p > start) return true;
                roundGains();
                if (forwardLoop) {
                    p -= length;
                    while (p >= end) p -= length;
                    return true;
                }
                if (!pingPong) return false;
                if (forward) {
                    p = 2 * end - p - 1;
                    v.direction = 2;
                } else {
                    p = 2 * start - p - 1;
                    v.direction = 1;
                }
            }
        };

        bool sounding = s.length != 0 && takeBoundaries();
        for (int k = 0; sounding && k < frames; ++k) {
            int32_t i = int32_t(p >> 32);
            // The mixer's single-precision interpolation: a 24-bit weight,
            // one rounded product, one rounded sum.
            float t = float(uint32_t(p) >> 8) / 16777216.0f;
            float value = float(s.data[i]) + float(int32_t(s.data[i + 1]) - int32_t(s.data[i])) * t;
            float a = v.rampRemaining ? gA : gainOf(v.volumeA);
            float b = v.rampRemaining ? gB : gainOf(v.volumeB);
            out[2 * k] += value * a;
            out[2 * k + 1] += value * b;
            p += v.direction == 1 ? step : -step;
            if (v.rampRemaining) {
                gA += v.rampStepA;
                gB += v.rampStepB;
                unrounded = true;
                if (--v.rampRemaining == 0) {
                    v.rampStepA = v.rampStepB = 0.0f;
                    v.currentA = v.volumeA * 256;
                    v.currentB = v.volumeB * 256;
                }
            }
            sounding = takeBoundaries();
        }
        roundGains();
        if (!sounding) {
            v.sample = nullptr;
            p = 0;
        }
        v.position = int32_t(p >> 32);
        v.positionFraction = uint32_t(p);
    }

    static void mix(Voice* table, float* out, int frames)
    {
        if (frames <= 0) return;
        for (int i = 0; i < voiceCount; ++i) {
            if (table[i].sample) mixVoice(table[i], out, frames);
        }
    }
};

TEST_F(MixerTest, AgreesWithFrameByFrameModelOnRandomVoices)
{
    std::mt19937 random(20261216);
    auto uniform = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    double worst = 0.0;
    int boundaryRuns = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        if (round % 4 == 3) {
            rampLength = int32_t(uniform(1, 300));
            rampScale = 1.0f / float(rampLength);
        }
        // Four voices at random places in the table, each with its own sample.
        std::vector<std::unique_ptr<TestSample>> samples;
        Voice model[voiceCount];
        std::memcpy(model, voices, sizeof voices);
        for (int n = 0; n < 4; ++n) {
            int32_t length = int32_t(uniform(1, 200));
            std::vector<int16_t> frames(size_t(length), 0);
            for (auto& f : frames) f = int16_t(uniform(-32768, 32767));
            uint8_t kind = std::array<uint8_t, 3>{LoopNone, LoopForward, LoopPingPong}[uniform(0, 2)];
            uint32_t loopStart = uint32_t(uniform(0, length - 1));
            uint32_t loopLength = uint32_t(uniform(1, std::min<int64_t>(length - loopStart, uniform(0, 1) ? 4 : 200)));
            samples.push_back(std::make_unique<TestSample>(frames, kind, loopStart, loopLength));
            const Sample& s = samples.back()->sample;
            uint32_t end = s.loopStart + s.loopLength;

            Voice voice{};
            int index = int(uniform(0, voiceCount - 1));
            voice.index = index;
            voice.sample = &samples.back()->sample;
            // Steps from the 100 Hz floor to some 40 frames a step, spread evenly in octaves.
            double step = 0.00227 * std::exp2(double(uniform(0, 14000)) / 1000.0);
            setStep(voice, step);
            voice.direction = 1;
            if (kind == LoopPingPong && uniform(0, 1)) {
                voice.direction = 2;
                voice.position = int32_t(uniform(s.loopStart, end - 1));
            } else {
                voice.position = int32_t(uniform(0, end - 1));
            }
            voice.positionFraction = uint32_t(uniform(0, 0xffffffff));
            voice.volumeA = int32_t(uniform(0, 3) ? uniform(0, 255) : 0);
            voice.volumeB = int32_t(uniform(0, 3) ? uniform(0, 255) : 0);
            switch (uniform(0, 3)) {
            case 0:  // a trigger
                break;
            case 1:  // steady
                voice.currentA = voice.volumeA * 256;
                voice.currentB = voice.volumeB * 256;
                voice.rampFromA = voice.volumeA;
                voice.rampFromB = voice.volumeB;
                break;
            default:  // a ramp somewhere along its way, to these targets or old ones
                voice.currentA = int32_t(uniform(0, 65280));
                voice.currentB = int32_t(uniform(0, 65280));
                voice.rampRemaining = int32_t(uniform(1, rampLength));
                voice.rampFromA = uniform(0, 1) ? voice.volumeA : int32_t(uniform(0, 255));
                voice.rampFromB = voice.volumeB;
                voice.rampStepA = float(double(voice.volumeA - (voice.currentA >> 8)) / 255.0 / rampLength);
                voice.rampStepB = float(double(voice.volumeB - (voice.currentB >> 8)) / 255.0 / rampLength);
                break;
            }
            voices[index] = voice;
            model[index] = voice;
        }

        for (int call = 0; call < 6; ++call) {
            int frames = int(uniform(-2, 1200));
            if (call == 2) frames = int(uniform(1, 3));
            std::vector<float> actual(size_t(std::max(frames, 0)) * 2, 0.25f);
            std::vector<float> expected = actual;
            mixVoices(&testPlayer, actual.data(), frames);
            Model::mix(model, expected.data(), frames);
            for (size_t j = 0; j < actual.size(); ++j) {
                double diff = std::abs(double(actual[j]) - double(expected[j]));
                worst = std::max(worst, diff);
                ASSERT_LE(diff, 1e-6 * std::abs(expected[j]) + 1e-3) << "call " << call << " sample " << j;
            }
            for (int i = 0; i < voiceCount; ++i) {
                const Voice& a = voices[i];
                const Voice& e = model[i];
                ASSERT_EQ(a.sample, e.sample) << i;
                ASSERT_EQ(a.position, e.position) << i;
                ASSERT_EQ(a.positionFraction, e.positionFraction) << i;
                ASSERT_EQ(a.currentA, e.currentA) << i;
                ASSERT_EQ(a.currentB, e.currentB) << i;
                ASSERT_EQ(a.rampRemaining, e.rampRemaining) << i;
                if (a.sample) {
                    ASSERT_EQ(a.direction, e.direction) << i;
                    boundaryRuns += a.direction == 2;
                }
            }
            // Now and then the targets move, as a volume effect would move them.
            if (uniform(0, 2) == 0) {
                int i = int(uniform(0, voiceCount - 1));
                int32_t a = int32_t(uniform(0, 255));
                voices[i].volumeA = model[i].volumeA = a;
            }
        }
    }
    EXPECT_GT(boundaryRuns, 0);
    RecordProperty("worstDifference", std::to_string(worst));
}

// The listener's controls as the mixer sees them: a muted channel's targets
// are silence, a channel's volume scales them, and targets of any size an
// out-of-range volume effect can make saturate instead of overflowing.
TEST(MixControls, HeardTargets)
{
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    MixControls even;
    MixControls shaped;
    shaped.shaped = true;
    shaped.muted[3] = true;
    shaped.channelPercent[5] = 50;
    shaped.channelPercent[6] = 200;
    shaped.channelPercent[7] = 0;
    struct Case {
        const MixControls* controls;
        int32_t channel;
        VoiceTargets in, out;
    } cases[] = {
        {&even, 3, {127, 64}, {127, 64}},
        {&shaped, 3, {127, 64}, {0, 0}},
        {&shaped, 4, {127, 64}, {127, 64}},
        {&shaped, 5, {127, 63}, {63, 31}},
        {&shaped, 6, {127, 64}, {254, 128}},
        {&shaped, 7, {127, 64}, {0, 0}},
        {&shaped, 6, {most, least}, {most, least}},
        {&shaped, 6, {most / 2 + 1, -(most / 2) - 1}, {most, least}},
        {&shaped, 5, {least, most}, {least / 2, most / 2}},
        {&shaped, -1, {127, 64}, {127, 64}},
        {&shaped, maxChannels, {127, 64}, {127, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        const VoiceTargets heard = heardTargets(*c.controls, c.channel, c.in);
        EXPECT_EQ(heard.a, c.out.a);
        EXPECT_EQ(heard.b, c.out.b);
    }
}

}  // namespace
