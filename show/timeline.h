// What one frame of the show draws at show time t: the period position, the
// shakes and which elements are on. Pure, so the timeline can be checked
// without a GL context.
#pragma once

struct FramePlan {
    float phase;        // position in the 6.22-second period, 0..6.22
    float shakeAmount;  // 0, or 0..0.622 in the middle of the period
    int viewportX;      // horizontal shake, pixels
    int viewportY;      // vertical shake, pixels
    bool thirdMesh;     // inside the mirror image
    bool floor;
    bool brightPanels;
    bool rings;
    bool lightBars;
    bool whiteFade;     // white-and-black strobe at the start of the period
    float whiteFadeAlpha;
    bool tintFade;      // tinted strobe with the horizontal shake
    float tintFadeAlpha;
};

FramePlan planFrame(float t);

// Colour of the translucent panels and of the tunnel rings, from the clock
// value before the frame's advance; brighter in the last quarter of the period.
struct PanelColour {
    float red, green, blue, alpha;
};
PanelColour panelColour(float previousTime, bool bright);
