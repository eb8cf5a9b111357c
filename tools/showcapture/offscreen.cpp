#include "tools/showcapture/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/gl.h"
#include "show/snapshot.h"

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
EGLContext context = EGL_NO_CONTEXT;
ShowFramebuffer picture;
std::vector<uint8_t> bottomUp;

bool eglFailed(const char* what)
{
    return failWith("%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
}

bool openContext()
{
    // Mesa's EGL warns on stderr about each driver it fails to load on its
    // way to one it can; a failure is reported by the caller, in one line.
    // A level the user set is left alone.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    // The surfaceless platform is asked for by name: the default display
    // would go looking for X or Wayland.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions == nullptr || std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") == nullptr)
        return failWith("no EGL with Mesa's surfaceless platform");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return failWith("no eglGetPlatformDisplayEXT");
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return eglFailed("no surfaceless EGL display");
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        display = EGL_NO_DISPLAY;
        return eglFailed("EGL did not initialise");
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (extensions == nullptr || std::strstr(extensions, "EGL_KHR_surfaceless_context") == nullptr ||
        std::strstr(extensions, "EGL_KHR_no_config_context") == nullptr)
        return failWith("EGL cannot make a context without a surface");
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
        return eglFailed("EGL offers no desktop OpenGL");
    // The show's own request: GL 1.4, which the driver answers with its
    // compatibility profile.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 1, EGL_CONTEXT_MINOR_VERSION, 4, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return eglFailed("no GL 1.4 context");
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
        return eglFailed("the context cannot be made current");
    return true;
}

void* lookUpEgl(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

} // namespace

bool openOffscreenContext()
{
    if (!openContext() || !openShowFramebuffer(picture, frameWidth, frameHeight, lookUpEgl) ||
        !lookUpCompiledArrays(lookUpEgl)) {
        // The reason first: closing may touch what the failing step set.
        const std::string reason = failureReason();
        closeOffscreenContext();
        return failWith("%s", reason.c_str());
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    bottomUp.resize(static_cast<size_t>(frameWidth) * frameHeight * 3);
    return true;
}

void closeOffscreenContext()
{
    if (context != EGL_NO_CONTEXT && picture.framebuffer != 0) {
        glDisableClientState(GL_VERTEX_ARRAY);
        closeShowFramebuffer(picture);
    }
    picture = ShowFramebuffer{};
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        eglTerminate(display);
    }
    context = EGL_NO_CONTEXT;
    display = EGL_NO_DISPLAY;
    eglReleaseThread();
    forgetCompiledArrays();
}

int offscreenDepthBits()
{
    return picture.depthBits;
}

void readOffscreenPixels(uint8_t* rgb)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    const size_t rowBytes = static_cast<size_t>(frameWidth) * 3;
    for (int y = 0; y < frameHeight; ++y)
        std::memcpy(rgb + static_cast<size_t>(frameHeight - 1 - y) * rowBytes,
                    bottomUp.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
}
