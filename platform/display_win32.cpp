#include "platform/display.h"

#include <windows.h>
#include <GL/gl.h>

#include "platform/failure.h"

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace {
constexpr const char* ShowClassName = "Fernhollow v0.2a";

bool classRegistered = false;
bool cursorHidden = false;
HWND window = nullptr;
HDC deviceContext = nullptr;
HGLRC glContext = nullptr;

PIXELFORMATDESCRIPTOR surfaceFormat(int depthBits)
{
    // Double-buffered RGBA, 32 colour bits; no alpha, accumulation, stencil
    // or auxiliary buffers. Everything not set here is zero.
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = BYTE(depthBits);
    format.iLayerType = PFD_MAIN_PLANE;
    return format;
}

void dropWindow()
{
    if (window) {
        ReleaseDC(window, deviceContext);
        DestroyWindow(window);
    }
    deviceContext = nullptr;
    window = nullptr;
}

bool contextIsCurrent()
{
    return glContext && wglGetCurrentContext() == glContext;
}
}  // namespace

// Escape and a close request go to the shell's close handler, which ends
// the show; the window is not destroyed here, the handler decides.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        if (closeHandler) closeHandler();
        return 0;
    case WM_KEYDOWN:
        if ((wParam & 0xFF) == VK_ESCAPE && closeHandler) {
            closeHandler();
        }
        // Other keys stop here: nothing is passed on.
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool platformStartVideo(ScreenKind)
{
    if (classRegistered) return true;
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = ShowClassName;
    // Not examined: a class that failed to register fails the window.
    classRegistered = RegisterClassA(&windowClass) != 0;
    return true;
}

void platformStopVideo() {}

bool platformFindMode(int width, int height, int bitsPerPixel)
{
    // A temporary mode: the user's stored settings are left as they are and
    // come back in platformDestroyWindow.
    DEVMODEA mode{};
    mode.dmSize = sizeof(DEVMODEA);
    mode.dmPelsWidth = DWORD(width);
    mode.dmPelsHeight = DWORD(height);
    mode.dmBitsPerPel = DWORD(bitsPerPixel);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    const LONG answer = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
    if (answer != DISP_CHANGE_SUCCESSFUL) {
        return failWith("the display refused %dx%d in %d-bit colour (ChangeDisplaySettings answered %ld)", width,
                        height, bitsPerPixel, static_cast<long>(answer));
    }
    return true;
}

// The Windows show always switches the display: its window is the mode's size.
void platformDesktopSize(int& width, int& height)
{
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

void platformUsableSize(int& width, int& height)
{
    platformDesktopSize(width, height);
}

void platformHideCursor()
{
    if (!cursorHidden) {
        ShowCursor(FALSE);
        cursorHidden = true;
    }
}

void platformShowCursor()
{
    // The display count is only given back what was taken from it.
    if (cursorHidden) {
        ShowCursor(TRUE);
        cursorHidden = false;
    }
}

WindowResult platformCreateWindow(const char* title, ScreenKind, int width, int height, int depthBits)
{
    window = CreateWindowExA(0, ShowClassName, title, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    if (!window) {
        failWith("the show window could not be made (error %lu)", static_cast<unsigned long>(GetLastError()));
        return WindowResult::NoWindow;
    }
    deviceContext = GetDC(window);

    const PIXELFORMATDESCRIPTOR format = surfaceFormat(depthBits);
    const int chosen = ChoosePixelFormat(deviceContext, &format);
    if (chosen != 0 && SetPixelFormat(deviceContext, chosen, &format)) {
        return WindowResult::Created;
    }
    // A window keeps the first pixel format set on it, so another try needs
    // a window of its own.
    dropWindow();
    failWith("no pixel format with 32-bit colour and %d depth bits", depthBits);
    return WindowResult::NoPixelFormat;
}

void platformDestroyWindow()
{
    dropWindow();
    ChangeDisplaySettingsA(nullptr, 0);
}

bool platformCreateContext()
{
    if (!deviceContext) return false;
    glContext = wglCreateContext(deviceContext);
    if (glContext == nullptr) {
        return failWith("no GL context (error %lu)", static_cast<unsigned long>(GetLastError()));
    }
    return true;
}

bool platformMakeCurrent()
{
    if (!glContext || !wglMakeCurrent(deviceContext, glContext)) {
        return failWith("the GL context cannot be made current (error %lu)",
                        static_cast<unsigned long>(GetLastError()));
    }
    return true;
}

// The swap interval stays the driver's, as it always has on Windows.
bool platformRequestVsync()
{
    return false;
}

void platformDeleteContext()
{
    if (glContext) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(glContext);
        glContext = nullptr;
    }
}

void platformDisableScreenSaver()
{
    // No update flags: the user profile is not written.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
}

void platformEnableScreenSaver()
{
    // On, whatever it was before the show: the show cannot know.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
}

void platformShowWindow()
{
    if (!window) return;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
}

bool platformDisplayInMode()
{
    // ChangeDisplaySettingsA switched the mode before the window was made,
    // and platformFindMode already reported whether it did.
    return window != nullptr;
}

void platformDrawableSize(int& width, int& height)
{
    RECT client{};
    GetClientRect(window, &client);
    width = client.right - client.left;
    height = client.bottom - client.top;
}

void* platformGetProcAddress(const char* name)
{
    return reinterpret_cast<void*>(wglGetProcAddress(name));
}

void platformEnableVertexArray()
{
    if (contextIsCurrent()) glEnableClientState(GL_VERTEX_ARRAY);
}

void platformDisableVertexArray()
{
    if (contextIsCurrent()) glDisableClientState(GL_VERTEX_ARRAY);
}

void platformSwapBuffers()
{
    if (deviceContext) SwapBuffers(deviceContext);
}

// The window is created at its size and never resized; the show switches the
// display and draws straight into it.
void platformWindowBorders(int& width, int& height)
{
    width = height = 0;
}
void platformResizeWindow(int, int) {}
bool platformPixelSurface(PixelSurface& surface)
{
    surface = PixelSurface{};
    return false;
}
void platformShowPixels(int, int, int, int) {}
void platformAwaitShownPixels() {}

// The show covers a display switched to its mode, and a show that loses it
// goes on drawing as it always has.
bool platformWindowHidden()
{
    return false;
}
