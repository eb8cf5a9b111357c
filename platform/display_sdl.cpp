#include "platform/display.h"

#include <GL/gl.h>
#include <SDL.h>

namespace {
bool videoStarted = false;
SDL_DisplayMode showMode{};
SDL_Window* window = nullptr;
SDL_GLContext glContext = nullptr;

constexpr Uint32 ShowWindowFlags =
    SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;

void requestSurface(int depthBits)
{
    // 32 colour bits are 8 per channel plus padding: no alpha, stencil,
    // accumulation or auxiliary buffers are wanted.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // The pictures are drawn with the fixed-function pipeline of GL 1.1.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}
}

void platformStartVideo()
{
    if (videoStarted) {
        return;
    }
    // SDL holds the screen saver off by itself as soon as video starts; the
    // set-up does that as a step of its own, after the mode and the window.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The show keeps its mode until it ends, also while another window has
    // the focus; SDL would otherwise minimise it and give the desktop back.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    videoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void platformStopVideo()
{
    if (videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted = false;
    }
}

bool platformFindMode(int width, int height, int bitsPerPixel)
{
    if (!videoStarted) {
        return false;
    }
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0) {
            continue;
        }
        // A 24-bit colour format stored in 32-bit pixels counts as 32 bits,
        // as the colour depth of a display mode is usually given.
        if (mode.w == width && mode.h == height &&
            static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8 == bitsPerPixel) {
            showMode = mode;
            return true;
        }
    }
    return false;
}

void platformHideCursor()
{
    if (videoStarted) {
        SDL_ShowCursor(SDL_DISABLE);
    }
}

void platformShowCursor()
{
    if (videoStarted) {
        SDL_ShowCursor(SDL_ENABLE);
    }
}

WindowResult platformCreateWindow(const char* title, int width, int height, int depthBits)
{
    if (!videoStarted) {
        return WindowResult::NoWindow;
    }
    requestSurface(depthBits);
    window = SDL_CreateWindow(title, 0, 0, width, height, ShowWindowFlags);
    if (window != nullptr) {
        // The mode change itself happens when the fullscreen window is shown.
        SDL_SetWindowDisplayMode(window, &showMode);
        return WindowResult::Created;
    }
    // SDL picks the GL surface format while it makes the window, so a
    // failure here may be either; a plain window tells them apart.
    SDL_Window* probe = SDL_CreateWindow(title, 0, 0, width, height,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) {
        return WindowResult::NoWindow;
    }
    SDL_DestroyWindow(probe);
    return WindowResult::NoPixelFormat;
}

void platformDestroyWindow()
{
    if (window != nullptr) {
        // SDL leaves the fullscreen mode and restores the desktop's own mode
        // as its fullscreen window goes.
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

bool platformCreateContext()
{
    if (window == nullptr) {
        return false;
    }
    glContext = SDL_GL_CreateContext(window);
    return glContext != nullptr;
}

bool platformMakeCurrent()
{
    return glContext != nullptr && SDL_GL_MakeCurrent(window, glContext) == 0;
}

void platformDeleteContext()
{
    if (glContext != nullptr) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(glContext);
        glContext = nullptr;
    }
}

void platformDisableScreenSaver()
{
    if (videoStarted) {
        SDL_DisableScreenSaver();
    }
}

void platformEnableScreenSaver()
{
    if (videoStarted) {
        SDL_EnableScreenSaver();
    }
}

void platformShowWindow()
{
    if (window == nullptr) {
        return;
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    // Without a window manager nothing else hands the keyboard over.
    SDL_SetWindowInputFocus(window);
}

bool platformDisplayInMode()
{
    if (window == nullptr) {
        return false;
    }
    // SDL records the mode it managed to set as the display's current one;
    // a switch the server refused leaves the desktop's mode there.
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode current{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &current) != 0) {
        return false;
    }
    return current.w == showMode.w && current.h == showMode.h;
}

void* platformGetProcAddress(const char* name)
{
    return videoStarted ? SDL_GL_GetProcAddress(name) : nullptr;
}

void platformEnableVertexArray()
{
    if (glContext != nullptr && SDL_GL_GetCurrentContext() == glContext) {
        glEnableClientState(GL_VERTEX_ARRAY);
    }
}

void platformDisableVertexArray()
{
    if (glContext != nullptr && SDL_GL_GetCurrentContext() == glContext) {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

void platformSwapBuffers()
{
    if (window != nullptr) {
        SDL_GL_SwapWindow(window);
    }
}
