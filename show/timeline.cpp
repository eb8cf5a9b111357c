#include "show/timeline.h"

#include <cmath>

namespace {

// Whole periods of 6.22 s. The last is ten single-precision periods rounded
// to single precision, which falls just below 62.2.
constexpr float period = 6.22f;
constexpr float periodsPerSecond = 0.16077171f;
constexpr float twoPeriods = 12.44f;
constexpr float threePeriods = 18.66f;
constexpr float fourPeriods = 24.88f;
constexpr float sixPeriods = 37.32f;
constexpr float tenPeriods = 62.199997f;

// Fractions of the period.
constexpr float quarter = 1.555f;
constexpr float half = 3.11f;
constexpr float threeQuarters = 4.665f;
constexpr float shakeEnd = 3.421f; // a twentieth of the period after the half

} // namespace

FramePlan planFrame(float t)
{
    FramePlan plan{};
    const double periods = std::trunc(t * static_cast<double>(periodsPerSecond));
    plan.phase = static_cast<float>(t - periods * static_cast<double>(period));
    const float phase = plan.phase;

    const bool shaking = half < phase && phase < shakeEnd;
    plan.shakeAmount = shaking ? static_cast<float>((phase - static_cast<double>(half)) * 2.0) : 0.0f;
    const double v = (fourPeriods < t && t < sixPeriods) ? std::sin(4.0 * t + plan.shakeAmount) * 30.0 : 0.0;
    // At most 497 and 30 pixels: the conversions cannot overflow.
    plan.viewportX = static_cast<int>(std::fabs(std::sin(4.0 * t)) * plan.shakeAmount * 800.0);
    plan.viewportY = static_cast<int>(v);

    plan.thirdMesh = t > 10.0f && phase < 2.0f;
    plan.floor = t > twoPeriods && phase < threeQuarters;
    plan.brightPanels = phase > threeQuarters;
    plan.rings = (threePeriods < t && t < tenPeriods) || t > 100.0f;
    plan.lightBars = t > threePeriods && quarter < phase && phase < threeQuarters;
    plan.whiteFade = phase < 1.5f;
    plan.whiteFadeAlpha = static_cast<float>(1.0 - phase * static_cast<double>(0.6666667f));
    plan.tintFade = shaking;
    // 3.215434 is one over the window's length, 0.311.
    plan.tintFadeAlpha = static_cast<float>(1.0 - (phase - static_cast<double>(half)) * static_cast<double>(3.215434f));
    return plan;
}

PanelColour panelColour(float previousTime, bool bright)
{
    const double t0 = previousTime;
    PanelColour c{static_cast<float>(std::sin(2.0 * t0)), 0.4f, static_cast<float>(std::cos(6.0 * t0)),
                  static_cast<float>(std::sin(4.0 * t0) + 0.5)};
    if (bright) {
        c.green = 0.8f;
        c.red *= 2.0f;
        c.blue *= 2.0f;
    }
    return c;
}
