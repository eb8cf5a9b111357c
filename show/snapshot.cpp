#include "show/snapshot.h"

#include <SDL.h>

#include <algorithm>

#include "shell/display.h"

namespace {

SDL_Window* snapshotWindow = nullptr;
SDL_GLContext snapshotContext = nullptr;

} // namespace

std::string openSnapshotContext()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string("no video: ") + SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 4);
    // The show asks for 32 depth bits; take what the driver offers.
    for (int depthBits : {32, 24, 16}) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
        snapshotWindow = SDL_CreateWindow("Fernhollow snapshot", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          frameWidth, frameHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (snapshotWindow == nullptr)
            continue;
        snapshotContext = SDL_GL_CreateContext(snapshotWindow);
        if (snapshotContext != nullptr)
            break;
        SDL_DestroyWindow(snapshotWindow);
        snapshotWindow = nullptr;
    }
    if (snapshotContext == nullptr) {
        std::string error = std::string("no GL context: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return error;
    }
    lockArrays = reinterpret_cast<PFNGLLOCKARRAYSEXTPROC>(SDL_GL_GetProcAddress("glLockArraysEXT"));
    unlockArrays = reinterpret_cast<PFNGLUNLOCKARRAYSEXTPROC>(SDL_GL_GetProcAddress("glUnlockArraysEXT"));
    if (lockArrays == nullptr || unlockArrays == nullptr) {
        closeSnapshotContext();
        return "no compiled vertex arrays";
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    return {};
}

void closeSnapshotContext()
{
    if (snapshotContext != nullptr) {
        glDisableClientState(GL_VERTEX_ARRAY);
        SDL_GL_DeleteContext(snapshotContext);
        snapshotContext = nullptr;
    }
    if (snapshotWindow != nullptr) {
        SDL_DestroyWindow(snapshotWindow);
        snapshotWindow = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
