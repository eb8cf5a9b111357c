// The show clock against a counter the test drives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/counter.h"
#include "shell/clock.h"

namespace {
int64_t fakeFrequency = 1'000'000'000;
int64_t fakeCounter = 0;
}

int64_t readCounterFrequency() { return fakeFrequency; }
int64_t readCounter() { return fakeCounter; }

namespace {
void startAt(int64_t frequency, int64_t counter)
{
    fakeFrequency = frequency;
    fakeCounter = counter;
    startClock();
}

float advanceTo(int64_t counter)
{
    fakeCounter = counter;
    advanceClock();
    return sceneTime;
}
}

TEST(Clock, StartReadingIsTheCounterInSeconds)
{
    // Before the first advance the clock shows when, not how long.
    startAt(1'000'000'000, 86'400'123'456'789);   // a day and a bit since boot
    EXPECT_EQ(sceneTime, static_cast<float>(86400.123456789));
    EXPECT_EQ(advanceTo(86'400'123'456'789), 0.0f);
}

TEST(Clock, MeasuresFromTheStartWithoutLosingTheFraction)
{
    // Long after boot the start reading alone has no fraction left as a float;
    // the elapsed time must still come out to the tick.
    struct Case {
        int64_t frequency;
        int64_t start;
        int64_t elapsedTicks;
        double elapsedSeconds;
    };
    const Case cases[] = {
        {1'000'000'000, 3'000'000'000'000'000, 1'000'000, 0.001},   // ns counter, ~35 days up
        {3'579'545, 3'579'545LL * 5'000'000, 3'579'545 / 2, 0.4999998603},
        {10'000'000, 10'000'000LL * 90'000, 166'667, 0.0166667},
        {1'000, 1'000LL * 4'000'000'000LL, 62'200, 62.2},
    };
    for (const Case& c : cases) {
        startAt(c.frequency, c.start);
        EXPECT_NEAR(advanceTo(c.start + c.elapsedTicks), c.elapsedSeconds, 1e-6)
            << "frequency " << c.frequency;
    }
}

TEST(Clock, TwoAdvancesInOneTickAgree)
{
    startAt(1'000'000'000, 5'000'000'000);
    const float first = advanceTo(7'345'678'901);
    EXPECT_EQ(advanceTo(7'345'678'901), first);
    EXPECT_NEAR(first, 2.345678901, 1e-6);
}

TEST(Clock, NeverDecreasesWhileTheCounterRunsForward)
{
    // Steps of a few ticks around a float rounding boundary of the elapsed
    // time, at several counter rates.
    for (int64_t frequency : {1'000LL, 3'579'545LL, 10'000'000LL, 1'000'000'000LL}) {
        const int64_t start = frequency * 1'000'003;
        startAt(frequency, start);
        float previous = advanceTo(start);
        int64_t counter = start + frequency * 1024 - 2'000;
        for (int step = 0; step < 20'000; ++step) {
            counter += 1 + step % 7;
            const float now = advanceTo(counter);
            ASSERT_GE(now, previous) << "frequency " << frequency << " step " << step;
            previous = now;
        }
    }
}

TEST(Clock, AfterEighteenHoursStepsAreOneHundredTwentyEighthsOfASecond)
{
    const int64_t frequency = 1'000'000'000;
    startAt(frequency, 12'345);
    const int64_t at65536 = 65'536 * frequency + 12'345;
    float previous = advanceTo(at65536);
    EXPECT_EQ(previous, 65536.0f);
    // A thousand frames a second for five seconds: every frame shows either
    // the same time or a time at least 1/128 s later.
    int changes = 0;
    for (int frame = 1; frame <= 5'000; ++frame) {
        const float now = advanceTo(at65536 + frame * frequency / 1'000);
        if (now != previous) {
            EXPECT_GE(now - previous, 1.0f / 128.0f);
            ++changes;
        }
        EXPECT_EQ(std::fmod(now, 1.0f / 128.0f), 0.0f);
        previous = now;
    }
    // Still moving: about 128 distinct values over five seconds.
    EXPECT_GE(changes, 5 * 128 - 1);
    EXPECT_LE(changes, 5 * 128);
    EXPECT_NEAR(previous, 65541.0, 1.0 / 128.0);
}
