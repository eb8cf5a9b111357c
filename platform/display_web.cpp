// The page's canvas as the show's display: GLFW makes the GL context on it
// (a context made any other way breaks the fixed-function emulation), and the
// page itself stands in for the display mode, the cursor and the screen saver.
#include "platform/display.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <string_view>
#include <emscripten.h>

#include "platform/failure.h"
#include "platform/gl_web.h"
#include "platform/web.h"

namespace {
bool videoStarted = false;
GLFWwindow* window = nullptr;
int wantedDepthBits = 24;

// The page has no compiled vertex arrays; locking is only a hint anyway.
void lockNothing(GLint, GLsizei) {}
void unlockNothing() {}

void onKey(GLFWwindow*, int key, int, int action, int)
{
    if (key == GLFW_KEY_ESCAPE && action != GLFW_RELEASE && closeHandler) closeHandler();
}

EM_JS(void, setCanvasCursor, (int hidden), {
    if (Module.canvas) Module.canvas.style.cursor = hidden ? "none" : "auto";
});

EM_JS(void, watchPageLeft, (), {
    // Leaving the page, or leaving fullscreen (where the browser keeps
    // Escape for itself), ends the show as Escape does.
    if (Module.fhWatching) return;
    Module.fhWatching = true;
    window.addEventListener('pagehide', () => Module._webCloseRequested());
    document.addEventListener('fullscreenchange', () => {
        if (!document.fullscreenElement && Module.fhWasFullscreen) Module._webCloseRequested();
        Module.fhWasFullscreen = !!document.fullscreenElement;
    });
});
}

// Called by the page's listeners above.
extern "C" EMSCRIPTEN_KEEPALIVE void webCloseRequested()
{
    if (closeHandler) closeHandler();
}

namespace {
EM_JS(void, showEndedOnPage, (), {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    if (Module.fhShowEnded) Module.fhShowEnded();
});
}

void platformShowEnded()
{
    showEndedOnPage();
}

bool platformStartVideo(ScreenKind)
{
    if (!videoStarted) videoStarted = glfwInit() == GLFW_TRUE;
    if (!videoStarted) return failWith("the page's canvas could not be set up (GLFW did not start)");
    watchPageLeft();
    return true;
}

void platformStopVideo()
{
    if (videoStarted) {
        glfwTerminate();
        videoStarted = false;
    }
}

// The canvas takes whatever size the show asks for; the page scales it.
bool platformFindMode(int, int, int)
{
    return videoStarted;
}

// Never asked for: the page always draws at the show's size.
void platformDesktopSize(int& width, int& height)
{
    width = 640;
    height = 480;
}

void platformUsableSize(int& width, int& height)
{
    platformDesktopSize(width, height);
}

void platformHideCursor()
{
    setCanvasCursor(1);
}

void platformShowCursor()
{
    setCanvasCursor(0);
}

WindowResult platformCreateWindow(const char* title, ScreenKind, int width, int height, int depthBits)
{
    if (!videoStarted) return WindowResult::NoWindow;
    // WebGL offers a depth buffer of at least 16 bits, never a choice of size:
    // any request is met with what the browser has.
    wantedDepthBits = depthBits;
    glfwWindowHint(GLFW_DEPTH_BITS, wantedDepthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) {
        // GLFW makes the canvas's WebGL context with the window; the browser
        // refused it (WebGL switched off, or no GPU it will use).
        failWith("This browser gives the page no WebGL, which the show draws with.");
        return WindowResult::NoWindow;
    }
    webUseHighPrecision();
    glfwSetKeyCallback(window, onKey);
    return WindowResult::Created;
}

void platformDestroyWindow()
{
    if (window) glfwDestroyWindow(window);
    window = nullptr;
}

// The context comes with the window.
bool platformCreateContext()
{
    return window != nullptr;
}

bool platformMakeCurrent()
{
    if (!window) return false;
    glfwMakeContextCurrent(window);
    return true;
}

// The browser paces the frames with the display's refresh itself.
bool platformRequestVsync()
{
    return true;
}

void platformDeleteContext()
{
    if (window) glfwMakeContextCurrent(nullptr);
}

void platformDisableScreenSaver() {}
void platformEnableScreenSaver() {}
void platformShowWindow() {}

bool platformDisplayInMode()
{
    return window != nullptr;
}

void platformDrawableSize(int& width, int& height)
{
    width = height = 0;
    if (window) glfwGetFramebufferSize(window, &width, &height);
}

void* platformGetProcAddress(const char* name)
{
    const std::string_view wanted = name;
    if (wanted == "glLockArraysEXT") return reinterpret_cast<void*>(&lockNothing);
    if (wanted == "glUnlockArraysEXT") return reinterpret_cast<void*>(&unlockNothing);
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

void platformEnableVertexArray()
{
    glEnableClientState(GL_VERTEX_ARRAY);
}

void platformDisableVertexArray()
{
    if (window) glDisableClientState(GL_VERTEX_ARRAY);
}

// The browser presents the canvas when the frame's callback returns.
void platformSwapBuffers()
{
    if (window) glfwSwapBuffers(window);
}

// The canvas is sized by the page, and the browser draws it on its GPU.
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
