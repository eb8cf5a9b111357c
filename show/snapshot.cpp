#include "show/snapshot.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/failure.h"
#include "platform/gl.h"

std::string openSnapshotContext()
{
    clearFailure();
    if (!platformStartVideo(ScreenKind::Hidden))
        return failureReason();
    // The show asks for 32 depth bits; take what the driver offers.
    WindowResult made = WindowResult::NoPixelFormat;
    for (int depthBits : depthSizes) {
        made = platformCreateWindow("Fernhollow snapshot", ScreenKind::Hidden, frameWidth, frameHeight, depthBits);
        if (made != WindowResult::NoPixelFormat)
            break;
    }
    if (made != WindowResult::Created || !platformCreateContext() || !platformMakeCurrent() ||
        !lookUpCompiledArrays(platformGetProcAddress)) {
        std::string problem = failureReason();
        closeSnapshotContext();
        return problem;
    }
    platformEnableVertexArray();
    return {};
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
    for (int y = 0; y < frameHeight; ++y)
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                    topDown.begin() + static_cast<std::ptrdiff_t>((frameHeight - 1 - y) * rowBytes));
    return topDown;
}
