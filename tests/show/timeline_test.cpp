/*
 * Checks, without drawing anything, the per-time decisions the show makes: the overlay colours,
 * scales and light-bar values derived from a clock value, and the frame plan that `planFrame`
 * builds for a show time. The plan's phase restarts every period of about 6.22 seconds (ten
 * periods end at 62.2). The flags, viewport offsets and fade opacities in the plan follow from
 * that phase, and from the absolute time where whole periods count. Every test calls the functions
 * directly and shares no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "show/overlays.h"
#include "show/timeline.h"

// The cases fit n = alpha × 30 cut toward zero. For example, 0.97 gives 29.1, so n = 29, which is
// odd and flips; 0.95 gives 28.5, so n = 28, which keeps the colour.
TEST(Overlays, FadeFlipsToTheComplementOnOddThirtieths)
{
    struct Case {
        float alpha;
        bool complement;
    };
    const Case cases[] = {
        {1.0f, false},    // n = 30
        {0.97f, true},    // n = 29
        {0.95f, false},   // n = 28
        {0.0f, false},    // n = 0, invisible
        {-0.04f, true},   // n = -1: the sign is ignored
        {1e30f, false},   // far beyond any int, still no overflow
    };
    for (const Case& c : cases) {
        const Colour4 colour = fadeColour(c.alpha, 0.2f, 0.3f, 0.4f);
        // Whichever colour is chosen, the opacity is passed through unchanged.
        EXPECT_EQ(colour.alpha, c.alpha);
        if (c.complement) {
            EXPECT_EQ(colour.red, 1.0f - 0.2f) << c.alpha;
            EXPECT_EQ(colour.green, 1.0f - 0.3f) << c.alpha;
            EXPECT_EQ(colour.blue, 1.0f - 0.4f) << c.alpha;
        } else {
            EXPECT_EQ(colour.red, 0.2f) << c.alpha;
            EXPECT_EQ(colour.green, 0.3f) << c.alpha;
            EXPECT_EQ(colour.blue, 0.4f) << c.alpha;
        }
    }
}

// The expected values lie on 1 + 10 × |phase − 0.7775|, so phase 0 gives 8.775 and phase 1.5 gives
// 8.225; from 1.555, a quarter period, on there is no scale.
TEST(Overlays, RingTextureScaleInTheFirstQuarterOnly)
{
    EXPECT_FALSE(tunnelRingScale(1.555f).has_value());
    EXPECT_FALSE(tunnelRingScale(3.0f).has_value());
    EXPECT_EQ(tunnelRingScale(0.7775f), 1.0f);
    EXPECT_NEAR(*tunnelRingScale(0.0f), 8.775f, 1e-5);
    EXPECT_NEAR(*tunnelRingScale(1.5f), 8.225f, 1e-5);
    // One float step below the quarter still yields a scale, so the bound is exclusive; the looser
    // tolerance covers that inexact argument.
    EXPECT_NEAR(*tunnelRingScale(std::nextafter(1.555f, 0.0f)), 8.775f, 1e-4);
}

TEST(Overlays, LightBarsShareTheirWavesInRuns)
{
    // Bars 0–19 share s1, 0–14 share s2 and 0–4 share s3, and bars 20, 15 and 5 are the first to
    // differ: the run index is j div 20, j div 15 and 2j div 10.
    for (float t : {19.0f, 23.7f, 50.25f}) {
        const LightBarTerms first = lightBarTerms(t, 0);
        for (int j = 1; j < 20; ++j)
            EXPECT_EQ(lightBarTerms(t, j).s1, first.s1) << t << " bar " << j;
        for (int j = 1; j < 15; ++j)
            EXPECT_EQ(lightBarTerms(t, j).s2, first.s2) << t << " bar " << j;
        for (int j = 1; j < 5; ++j)
            EXPECT_EQ(lightBarTerms(t, j).s3, first.s3) << t << " bar " << j;
        EXPECT_NE(lightBarTerms(t, 20).s1, first.s1) << t;
        EXPECT_NE(lightBarTerms(t, 15).s2, first.s2) << t;
        EXPECT_NE(lightBarTerms(t, 5).s3, first.s3) << t;
        // The last bar: 199 div 20 = 9, div 15 = 13, 398 div 10 = 39.
        const LightBarTerms last = lightBarTerms(t, 199);
        EXPECT_DOUBLE_EQ(last.s1, std::sin(9 + 3.0 * t));
        EXPECT_DOUBLE_EQ(last.s2, std::sin(2.0 * t + 13));
        EXPECT_DOUBLE_EQ(last.s3, std::sin(t + 39.0));
    }
}

TEST(Overlays, LightBarLevels)
{
    for (float t = 0.0f; t < 200.0f; t += 0.37f) {
        const LightBarLevels levels = lightBarLevels(t);
        // The bound assumes the fast, middle and slow waves each reach ±1 inside a quantity
        // divided by 6.
        ASSERT_GE(levels.a, -1.3f / 6) << t; // (3 - 1.3 - 2 - 1) / 6
        ASSERT_LE(levels.a, 7.3f / 6) << t;
        ASSERT_FLOAT_EQ(levels.h, levels.a * 0.5f + 1.0f) << t;
        // The glow widens by 0.2 while the slow wave is above 0.7.
        const float base = static_cast<float>(levels.h * std::sin(2.0 * t) + 0.15);
        ASSERT_NEAR(levels.glow, levels.a > 0.7f ? base + 0.2f : base, 1e-6) << t;
        // Every seventh bar is sampled; the 1e-6 slack absorbs float rounding at the ends of the
        // −0.1…0.9 range.
        for (int j = 0; j < lightBarCount; j += 7) {
            const float y = lightBarCentre(lightBarTerms(t, j));
            ASSERT_GE(y, -0.1f - 1e-6f);
            ASSERT_LE(y, 0.9f + 1e-6f);
        }
    }
    // Both sides of the 0.7 switch occur.
    bool high = false, low = false;
    // Steps of 0.1 over 60 seconds are fine enough for the slow wave to cross 0.7 both ways.
    for (float t = 0.0f; t < 60.0f; t += 0.1f)
        (lightBarLevels(t).a > 0.7f ? high : low) = true;
    EXPECT_TRUE(high && low);
}

TEST(Timeline, PhaseRunsThroughEachPeriod)
{
    // About 29,000 samples over 400 seconds; the bound sits just above one period to allow for
    // float rounding.
    for (float t = 0.0f; t < 400.0f; t += 0.0137f) {
        const float phase = planFrame(t).phase;
        ASSERT_GE(phase, 0.0f) << t;
        ASSERT_LT(phase, 6.2201f) << t;
    }
    // 3.2 lies inside the first period, so the phase equals the time. 12.5 minus two periods
    // leaves 0.06, 20 minus three leaves 1.34, and 30 minus four leaves 5.12.
    EXPECT_NEAR(planFrame(3.2f).phase, 3.2f, 1e-6);
    EXPECT_NEAR(planFrame(12.5f).phase, 0.06f, 1e-5);
    EXPECT_NEAR(planFrame(20.0f).phase, 1.34f, 1e-5);
    EXPECT_NEAR(planFrame(30.0f).phase, 5.12f, 1e-5);
}

TEST(Timeline, ExampleFrames)
{
    struct Case {
        float t;
        int x, y;
        bool third, floor, bright, rings, bars, white, tint;
        float whiteAlpha, tintAlpha; // checked where the fade is drawn
    };
    const Case cases[] = {
        // t      x   y  third  floor  bright rings  bars   white  tint
        {3.2f,   33,  0, false, false, false, false, false, false, true, 0, 0.7106f},
        {8.0f,    0,  0, false, false, false, false, false, false, false, 0, 0},
        {12.5f,   0,  0, true,  true,  false, false, false, true,  false, 0.96f, 0},
        {20.0f,   0,  0, true,  true,  false, true,  false, true,  false, 0.1067f, 0},
        {30.0f,   0, 17, false, false, true,  true,  false, false, false, 0, 0},
        {40.0f,   0,  0, false, true,  false, true,  true,  false, false, 0, 0},
    };
    for (const Case& c : cases) {
        const FramePlan plan = planFrame(c.t);
        EXPECT_EQ(plan.viewportX, c.x) << c.t;
        EXPECT_EQ(plan.viewportY, c.y) << c.t;
        EXPECT_EQ(plan.thirdMesh, c.third) << c.t;
        EXPECT_EQ(plan.floor, c.floor) << c.t;
        EXPECT_EQ(plan.brightPanels, c.bright) << c.t;
        EXPECT_EQ(plan.rings, c.rings) << c.t;
        EXPECT_EQ(plan.lightBars, c.bars) << c.t;
        EXPECT_EQ(plan.whiteFade, c.white) << c.t;
        EXPECT_EQ(plan.tintFade, c.tint) << c.t;
        // The opacities are compared only where their fade is drawn; elsewhere the test places no
        // demand on them.
        if (c.white) {
            EXPECT_NEAR(plan.whiteFadeAlpha, c.whiteAlpha, 1e-3) << c.t;
        }
        if (c.tint) {
            EXPECT_NEAR(plan.tintFadeAlpha, c.tintAlpha, 1e-3) << c.t;
        }
    }
    EXPECT_NEAR(planFrame(3.2f).shakeAmount, 0.18f, 1e-5);
}

TEST(Timeline, ShakesStayWithinTheirWindows)
{
    // 200,000 plans at 1 ms steps. The shake window and the tint fade cover exactly the open phase
    // interval (3.11, 3.421). Vertical shake stays between 24.88 and 37.32, that is, four and six
    // periods.
    for (float t = 0.0f; t < 200.0f; t += 0.001f) {
        const FramePlan plan = planFrame(t);
        const bool inWindow = plan.phase > 3.11f && plan.phase < 3.421f;
        ASSERT_EQ(plan.shakeAmount > 0.0f, inWindow) << t;
        ASSERT_EQ(plan.tintFade, inWindow) << t;
        ASSERT_GE(plan.viewportX, 0) << t;
        ASSERT_LE(plan.viewportX, 497) << t;
        if (!(t > 24.88f && t < 37.32f)) {
            ASSERT_EQ(plan.viewportY, 0) << t;
        }
        ASSERT_LE(std::abs(plan.viewportY), 30) << t;
    }
}

TEST(Timeline, RingsAroundTenPeriodsAndOneHundredSeconds)
{
    // The float nearest 62.2, so this check and the next test the same value: rings stop exactly
    // at ten periods.
    const float tenPeriods = 62.199997f;
    EXPECT_TRUE(planFrame(std::nextafter(tenPeriods, 0.0f)).rings);
    EXPECT_FALSE(planFrame(tenPeriods).rings);
    EXPECT_FALSE(planFrame(62.2f).rings);
    EXPECT_FALSE(planFrame(80.0f).rings);
    EXPECT_FALSE(planFrame(100.0f).rings);
    // From 100 seconds on, rings show regardless of phase, but only strictly after 100.
    EXPECT_TRUE(planFrame(std::nextafter(100.0f, 200.0f)).rings);
    for (float t = 100.01f; t < 400.0f; t += 0.77f)
        EXPECT_TRUE(planFrame(t).rings) << t;
    // 18.66 is three periods; rings begin strictly after it.
    EXPECT_FALSE(planFrame(18.66f).rings);
    EXPECT_TRUE(planFrame(std::nextafter(18.66f, 100.0f)).rings);
}

TEST(Timeline, ThreeQuartersIsStrictForFloorAndBrightPanels)
{
    // A show time past two periods whose phase is exactly 4.665.
    float t = 17.105f;
    int tries = 0;
    // The search walks one float step at a time toward phase 4.665, three quarters of a period,
    // and gives up after 100,000 steps; the assertion below then fails.
    while (planFrame(t).phase != 4.665f && tries++ < 100000)
        t = planFrame(t).phase < 4.665f ? std::nextafter(t, 100.0f) : std::nextafter(t, 0.0f);
    ASSERT_EQ(planFrame(t).phase, 4.665f);
    EXPECT_FALSE(planFrame(t).floor);
    EXPECT_FALSE(planFrame(t).brightPanels);
    EXPECT_FALSE(planFrame(t).lightBars);
    // A step either side switches one of them on.
    EXPECT_TRUE(planFrame(std::nextafter(t, 0.0f)).floor);
    EXPECT_TRUE(planFrame(std::nextafter(t, 100.0f)).brightPanels);
}

TEST(Timeline, PanelColourFromThePreviousClockValue)
{
    // With a previous clock value of 1, red is sin 2t, blue is cos 6t and alpha is sin 4t + 0.5;
    // the bright form doubles red, green and blue but keeps alpha.
    const PanelColour plain = panelColour(1.0f, false);
    EXPECT_FLOAT_EQ(plain.red, std::sin(2.0f));
    EXPECT_FLOAT_EQ(plain.green, 0.4f);
    EXPECT_FLOAT_EQ(plain.blue, std::cos(6.0f));
    EXPECT_FLOAT_EQ(plain.alpha, std::sin(4.0f) + 0.5f);
    const PanelColour bright = panelColour(1.0f, true);
    EXPECT_FLOAT_EQ(bright.red, 2 * plain.red);
    EXPECT_FLOAT_EQ(bright.green, 0.8f);
    EXPECT_FLOAT_EQ(bright.blue, 2 * plain.blue);
    EXPECT_FLOAT_EQ(bright.alpha, plain.alpha);
}
