#include "shell/display.h"

#include <cstdlib>

#include "platform/display.h"

PFNGLLOCKARRAYSEXTPROC lockArrays = nullptr;
PFNGLUNLOCKARRAYSEXTPROC unlockArrays = nullptr;

namespace {
constexpr const char* ShowTitle = "Fernhollow v0.2a";
constexpr int ShowWidth = 640;
constexpr int ShowHeight = 480;
constexpr int ShowBitsPerPixel = 32;
// 32 depth bits are asked for first; drivers that stop at 24 (most do) or 16
// still get the show going with the best they have.
constexpr int DepthSizes[] = {32, 24, 16};

// Escape and a close request restore the display and end the process at
// once: the streaming thread, the wave output and the song go with the
// process, nothing is stopped or freed on this way out.
void closeAndExit()
{
    closeDisplay();
    std::_Exit(0);
}
}

int openDisplay()
{
    // Installed first: a backend may pass on a request while the window is
    // being made.
    closeHandler = closeAndExit;
    platformStartVideo();
    if (!platformFindMode(ShowWidth, ShowHeight, ShowBitsPerPixel)) {
        return DisplayModeRefused;
    }
    platformHideCursor();

    WindowResult made = WindowResult::NoPixelFormat;
    for (int depthBits : DepthSizes) {
        made = platformCreateWindow(ShowTitle, ShowWidth, ShowHeight, depthBits);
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
    platformDisableScreenSaver();
    platformShowWindow();
    // Where the mode change happens only as the window is shown, this is the
    // first moment a refusal can be seen; the show must not run in a corner
    // of a larger screen while reporting success.
    if (!platformDisplayInMode()) {
        return DisplayModeRefused;
    }

    // Both are looked up even when the first is missing.
    lockArrays = reinterpret_cast<PFNGLLOCKARRAYSEXTPROC>(platformGetProcAddress("glLockArraysEXT"));
    unlockArrays =
        reinterpret_cast<PFNGLUNLOCKARRAYSEXTPROC>(platformGetProcAddress("glUnlockArraysEXT"));
    if (lockArrays == nullptr || unlockArrays == nullptr) {
        return DisplayNoCompiledArrays;
    }

    // The mesh draw relies on this staying on for the whole show.
    platformEnableVertexArray();
    return DisplayOk;
}

void closeDisplay()
{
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
    platformSwapBuffers();
}
