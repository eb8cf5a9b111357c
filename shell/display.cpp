#include "shell/display.h"

#include <algorithm>
#include <cstdlib>

#include "platform/failure.h"

namespace {
constexpr const char* ShowTitle = "Fernhollow v0.2a";
constexpr int ShowBitsPerPixel = 32;

// The picture's own surface, where the display is not switched to its size.
ShowFramebuffer picture;

// Escape and a close request restore the display and end the process at
// once: the streaming thread, the wave output and the song go with the
// process, nothing is stopped or freed on this way out.
void closeAndExit()
{
    closeDisplay();
    std::_Exit(0);
}

void windowSize(const ScreenRequest& request, int& width, int& height)
{
    width = showWidth;
    height = showHeight;
    if (request.kind == ScreenKind::Window) {
        int scale = request.scale;
        if (scale <= 0) {
            int usableWidth = 0;
            int usableHeight = 0;
            platformUsableSize(usableWidth, usableHeight);
            scale = largestWindowScale(usableWidth, usableHeight);
        }
        width *= scale;
        height *= scale;
    }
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

    int width = 0;
    int height = 0;
    windowSize(request, width, height);
    WindowResult made = WindowResult::NoPixelFormat;
    for (int depthBits : depthSizes) {
        made = platformCreateWindow(ShowTitle, request.kind, width, height, depthBits);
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

    // Both are looked up even when the first is missing.
    if (!lookUpCompiledArrays(platformGetProcAddress)) {
        return DisplayNoCompiledArrays;
    }
    // Drawn into from here on, exactly as into a 640x480 screen: the
    // viewport, the shakes and every read of the picture stay in its 640x480.
    if (!switchesMode && !openShowFramebuffer(picture, showWidth, showHeight, platformGetProcAddress)) {
        return DisplayNoFramebuffer;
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
