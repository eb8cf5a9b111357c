/*
 * Opens a hidden GL window and context for drawing the show off-screen, closes it, and reads back
 * the drawn frame. Opening starts video, tries each depth size, then makes the context current and
 * looks up the compiled-array entry points; any failure tears everything down through
 * closeSnapshotContext and keeps the first reason. readFramePixels needs that context current.
 */
#include "show/snapshot.h"

#include <algorithm>
#include <string>

#include "platform/display.h"
#include "platform/failure.h"
#include "platform/gl.h"

namespace {

// The reason of the step that failed; a step that gave none still leaves one.
bool failed()
{
    // A reason left by the failed step stands; only an empty one gets the generic reason.
    return failureReason()[0] != '\0' ? false : failWith("no off-screen GL context");
}

}  // namespace

bool openSnapshotContext()
{
    clearFailure();
    if (!platformStartVideo(ScreenKind::Hidden))
        return failed();
    // The show asks for 32 depth bits; take what the driver offers.
    WindowResult made = WindowResult::NoPixelFormat;
    for (int depthBits : depthSizes) {
        made = platformCreateWindow("Fernhollow snapshot", ScreenKind::Hidden, frameWidth, frameHeight, depthBits);
        // Only a missing pixel format moves on to the next depth size; any other result ends the
        // search.
        if (made != WindowResult::NoPixelFormat)
            break;
    }
    if (made != WindowResult::Created || !platformCreateContext() || !platformMakeCurrent() ||
        !lookUpCompiledArrays(platformGetProcAddress)) {
        // The teardown's own calls must not replace the reason.
        const std::string reason = failureReason();
        closeSnapshotContext();
        if (!reason.empty()) return failWith("%s", reason.c_str());
        return failed();
    }
    platformEnableVertexArray();
    return true;
}

void closeSnapshotContext()
{
    platformDisableVertexArray();
    platformDeleteContext();
    platformDestroyWindow();
    platformStopVideo();
    forgetCompiledArrays();
}

std::vector<uint8_t> readFramePixels()
{
    std::vector<uint8_t> bottomUp(static_cast<size_t>(frameWidth) * frameHeight * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    const size_t rowBytes = static_cast<size_t>(frameWidth) * 3;
    // glReadPixels fills the bottom row first, so row y lands at row 479 - y.
    for (int y = 0; y < frameHeight; ++y)
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                    topDown.begin() + static_cast<std::ptrdiff_t>((frameHeight - 1 - y) * rowBytes));
    return topDown;
}
