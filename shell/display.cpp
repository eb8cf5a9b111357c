#include "shell/display.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/failure.h"
#include "shell/present.h"
#include "version.h"

namespace {
constexpr int ShowBitsPerPixel = 32;

// The product's name and version, as --version gives it.
std::string showTitle()
{
    return std::string("Fernhollow ") + fernhollowVersion;
}

// The picture's own surface, where the display is not switched to its size.
ShowFramebuffer picture;

// Where GL draws in software: the picture read back and scaled on the CPU
// into the window's own pixels (shell/present.h), made once at set-up so
// that a frame allocates nothing.
bool presentsOnCpu = false;
std::vector<uint32_t> pictureCopy;
PictureScaler scaler;
// The surfaces the bars were last cleared on, one per buffer, to clear a
// new one once.
PixelSurface lastSurfaces[2];

// Escape and a close request restore the display and end the process at
// once: the streaming thread, the wave output and the song go with the
// process, nothing is stopped or freed on this way out. Bounded as the
// orderly end is (platformBeginEnd).
void closeAndExit()
{
    platformBeginEnd();
    closeDisplay();
    std::_Exit(0);
}

// The window's factor: the one asked for, or the largest that fits the
// part of the desktop windows may cover. Zero, with the reason, for a factor
// asked for that does not fit there.
int windowScale(const ScreenRequest& request)
{
    if (request.kind != ScreenKind::Window) {
        return 1;
    }
    int usableWidth = 0;
    int usableHeight = 0;
    platformUsableSize(usableWidth, usableHeight);
    const int largest = largestWindowScale(usableWidth, usableHeight);
    if (request.scale <= 0) {
        return largest;
    }
    // A window far larger than the screen shows only its corner and may
    // take hundreds of megabytes: refused. Only a desktop whose size cannot
    // be read lets any factor through.
    if (usableWidth > 0 && usableHeight > 0 &&
        (showWidth * request.scale > usableWidth || showHeight * request.scale > usableHeight)) {
        failWith("--window %d makes a %dx%d window, larger than the %dx%d of the desktop a window may cover; "
                 "the largest that fits is --window %d", request.scale, showWidth * request.scale,
                 showHeight * request.scale, usableWidth, usableHeight, largest);
        return 0;
    }
    return request.scale;
}

// With the window shown its title bar and borders are known: a factor
// chosen without them may not fit, and the window manager would shrink the
// window to an uneven size, so the largest factor that fits with them is
// taken instead.
void fitWindowWithBorders(int scale)
{
    int usableWidth = 0;
    int usableHeight = 0;
    platformUsableSize(usableWidth, usableHeight);
    int bordersWidth = 0;
    int bordersHeight = 0;
    platformWindowBorders(bordersWidth, bordersHeight);
    if (bordersWidth <= 0 && bordersHeight <= 0) {
        return;
    }
    const int fitting = largestWindowScale(usableWidth - bordersWidth, usableHeight - bordersHeight);
    if (fitting < scale) {
        platformResizeWindow(showWidth * fitting, showHeight * fitting);
    }
}

// The picture scaled on the CPU into the window's pixels; false where the
// window has no such surface, for the GL copy to do it.
bool presentThroughPixels()
{
    PixelSurface surface;
    if (!presentsOnCpu || !platformPixelSurface(surface)) {
        presentsOnCpu = false;
        return false;
    }
    const Letterbox box = letterbox(surface.width, surface.height);
    // In the surface's rows, top first.
    const int top = surface.height - box.rect.y - box.rect.height;
    PixelSurface& lastSurface = lastSurfaces[surface.buffer & 1];
    const bool fresh = surface.pixels != lastSurface.pixels || surface.width != lastSurface.width ||
                       surface.height != lastSurface.height || surface.pitch != lastSurface.pitch;
    if (fresh) {
        // The bars, once per surface: only the picture is written after.
        for (int y = 0; y < surface.height; ++y) {
            std::fill_n(surface.pixels + static_cast<long long>(y) * surface.pitch, surface.width, 0u);
        }
        lastSurface = surface;
    }
    readShowFramebuffer(picture, pictureCopy.data());
    // GL's rows are bottom first: the source is walked from its last row up.
    scalePicture(scaler, pictureCopy.data() + static_cast<long long>(showHeight - 1) * showWidth, -showWidth,
                 showWidth, showHeight, surface.pixels + static_cast<long long>(top) * surface.pitch + box.rect.x,
                 surface.pitch, box.rect.width, box.rect.height, box.nearest);
    if (fresh) {
        platformShowPixels(0, 0, surface.width, surface.height);
    } else {
        platformShowPixels(box.rect.x, top, box.rect.width, box.rect.height);
    }
    return true;
}
}  // namespace

Letterbox letterbox(int surfaceWidth, int surfaceHeight)
{
    Letterbox box{};
    if (surfaceWidth <= 0 || surfaceHeight <= 0) {
        return box;
    }
    // In 64 bits: a surface of any size GL can report multiplies safely.
    const long long width = surfaceWidth;
    const long long height = surfaceHeight;
    if (width * 3 >= height * 4) {
        box.rect.height = surfaceHeight;
        box.rect.width = static_cast<int>(height * 4 / 3);
    } else {
        box.rect.width = surfaceWidth;
        box.rect.height = static_cast<int>(width * 3 / 4);
    }
    box.rect.x = (surfaceWidth - box.rect.width) / 2;
    box.rect.y = (surfaceHeight - box.rect.height) / 2;
    box.nearest = box.rect.width % showWidth == 0 && box.rect.height % showHeight == 0;
    return box;
}

int largestWindowScale(int width, int height)
{
    return std::max(1, std::min(width / showWidth, height / showHeight));
}

int openDisplay(const ScreenRequest& request)
{
    // Installed first: a backend may pass on a request while the window is
    // being made.
    closeHandler = closeAndExit;
    if (!platformStartVideo(request.kind)) {
        return DisplayNoWindow;
    }
    const bool switchesMode = request.kind == ScreenKind::ModeSwitch;
    if (switchesMode && !platformFindMode(showWidth, showHeight, ShowBitsPerPixel)) {
        return DisplayModeRefused;
    }
    platformHideCursor();

    const int scale = windowScale(request);
    if (scale == 0) {
        return DisplayWindowTooLarge;
    }
    const std::string title = showTitle();
    WindowResult made = WindowResult::NoPixelFormat;
    for (int depthBits : depthSizes) {
        made = platformCreateWindow(title.c_str(), request.kind, showWidth * scale, showHeight * scale, depthBits);
        if (made != WindowResult::NoPixelFormat) {
            break;
        }
    }
    if (made == WindowResult::NoWindow) {
        return DisplayNoWindow;
    }
    if (made == WindowResult::NoPixelFormat) {
        return DisplayNoPixelFormat;
    }

    if (!platformCreateContext() || !platformMakeCurrent()) {
        return DisplayNoContext;
    }
    // The clock drives the pictures whatever the pace, so a driver that
    // refuses is simply left at its own swap interval.
    platformRequestVsync();
    platformDisableScreenSaver();
    platformShowWindow();
    // Where the mode change happens only as the window is shown, this is the
    // first moment a refusal can be seen; the show must not run in a corner
    // of a larger screen while reporting success.
    if (switchesMode && !platformDisplayInMode()) {
        return DisplayModeRefused;
    }
    if (request.kind == ScreenKind::Window && request.scale <= 0) {
        fitWindowWithBorders(scale);
    }
    // A server may also report the mode while it only scales the show's
    // window, keeping it at the output's size: the picture then goes through
    // the same letterboxed copy as on the desktop, never into a corner.
    bool drawsOffScreen = !switchesMode;
    if (switchesMode) {
        int width = 0;
        int height = 0;
        platformDrawableSize(width, height);
        drawsOffScreen = width > showWidth || height > showHeight;
    }

    // Both are looked up even when the first is missing.
    if (!lookUpCompiledArrays(platformGetProcAddress)) {
        return DisplayNoCompiledArrays;
    }
    // Drawn into from here on, exactly as into a 640x480 screen: the
    // viewport, the shakes and every read of the picture stay in its 640x480.
    if (drawsOffScreen) {
        if (!openShowFramebuffer(picture, showWidth, showHeight, platformGetProcAddress)) {
            return DisplayNoFramebuffer;
        }
        PixelSurface surface;
        presentsOnCpu = platformPixelSurface(surface);
        if (presentsOnCpu) {
            // One thread: a second one for the copy was slower on the 2-core
            // machine measured, where the X server and the renderer's
            // threads want the other core (bench/present.sh).
            pictureCopy.assign(static_cast<size_t>(showWidth) * showHeight, 0);
        }
    }

    // The mesh draw relies on this staying on for the whole show.
    platformEnableVertexArray();
    return DisplayOk;
}

void closeDisplay()
{
    if (picture.framebuffer != 0) {
        closeShowFramebuffer(picture);
    }
    presentsOnCpu = false;
    lastSurfaces[0] = PixelSurface{};
    lastSurfaces[1] = PixelSurface{};
    platformDisableVertexArray();
    platformDeleteContext();
    platformDestroyWindow();
    platformShowCursor();
    // Switched on whatever it was before the show: the show cannot know.
    platformEnableScreenSaver();
    platformStopVideo();
}

void presentFrame()
{
    if (picture.framebuffer != 0 && presentThroughPixels()) {
        return;
    }
    if (picture.framebuffer != 0) {
        // Read every frame: a window may have been resized since the last.
        int width = 0;
        int height = 0;
        platformDrawableSize(width, height);
        const Letterbox box = letterbox(width, height);
        copyShowFramebuffer(picture, box.rect, box.nearest);
    }
    platformSwapBuffers();
}
