// Overlays laid over the 3D scene: the tunnel ring, the strobe fade and the
// light bars. Each reads sceneTime and needs a current GL context; the
// helpers below them are pure, so their numbers can be checked without one.
#pragma once
#include <optional>

// Draws one textured open cylinder in the current colour and model-view
// frame. Leaves the texture matrix moved one step further (and scaled in the
// first quarter of the period), blend factors source alpha / one minus
// source alpha, 2D texturing off and the dot texture bound.
void drawTunnelRing(float phase);
// Full-screen quad; leaves the current colour at the fade colour and the
// blend factors at source alpha / one minus source alpha.
void drawFade(float alpha, float red, float green, float blue);
// 200 line strips; leaves the blend factors at source alpha / one and the
// current colour at the last vertex colour.
void drawLightBars();

// The texture scale of a ring during the first quarter of the period, none after.
std::optional<float> tunnelRingScale(float phase);

struct Colour4 {
    float red, green, blue, alpha;
};
// The strobe: the base colour on even steps of 1/30 in alpha, its complement on odd ones.
Colour4 fadeColour(float alpha, float red, float green, float blue);

constexpr int lightBarCount = 200;
// The terms every bar of one frame shares.
struct LightBarLevels {
    float a;    // slow wave, 0..1
    float h;    // A / 2 + 1
    float glow; // L, the half-height of each bar's tinted glow
};
LightBarLevels lightBarLevels(float t);
// The three waves that place bar j's white core; each changes only every
// 20, 15 and 5 bars.
struct LightBarTerms {
    double s1, s2, s3;
};
LightBarTerms lightBarTerms(float t, int bar);
// Height of the white core, -0.1..0.9.
float lightBarCentre(const LightBarTerms& terms);
