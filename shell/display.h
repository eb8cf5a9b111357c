// The show's screen: a 640x480 picture with its double-buffered GL context,
// either on a display switched to 640x480 or drawn off-screen and scaled onto
// the desktop or a window, kept 4:3 with black bars.
#pragma once
#include "platform/display.h"
#include "platform/gl.h"

// Failure codes of openDisplay, in the order its steps run. Each failure
// also leaves its reason (platform/failure.h).
constexpr int DisplayOk = 0;
constexpr int DisplayModeRefused = 1;
constexpr int DisplayNoWindow = 2;
constexpr int DisplayNoPixelFormat = 4;
constexpr int DisplayNoContext = 8;
constexpr int DisplayNoFramebuffer = 16;
constexpr int DisplayNoCompiledArrays = -1;
// A window of the factor asked for would not fit the desktop: a refused
// option, which the entry answers with code 2 as any other.
constexpr int DisplayWindowTooLarge = 32;

constexpr int showWidth = 640;
constexpr int showHeight = 480;

struct ScreenRequest {
    // What the Windows build and the page always do.
    ScreenKind kind = ScreenKind::ModeSwitch;
    // For a window: 640K x 480K; 0 for the largest K that fits the desktop.
    int scale = 0;
};

int openDisplay(const ScreenRequest& request = {});
void closeDisplay();
// Shows the frame drawn since the last present: swaps the buffers, after
// scaling the off-screen picture onto the window where there is one; where
// GL draws in software and the window has pixels of its own, scales it on
// the CPU into those instead, with no swap.
void presentFrame();

// Where the picture goes on a surface of that size: the largest centred 4:3
// rectangle, copied with nearest filtering where it is a whole multiple of
// 640x480 (every pixel an even block) and linear filtering elsewhere.
struct Letterbox {
    ScreenRect rect;
    bool nearest;
};
Letterbox letterbox(int surfaceWidth, int surfaceHeight);

// The largest K for which a 640K x 480K window fits in width x height; at least 1.
int largestWindowScale(int width, int height);
