#include "platform/gl.h"

#include <cstring>

#include "platform/failure.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_FRAMEBUFFER_FLIP_Y_MESA
#define GL_FRAMEBUFFER_FLIP_Y_MESA 0x8BBB
#endif

namespace {
// Framebuffer objects are GL 3.0 (or ARB_framebuffer_object); the GL 1.x
// headers the show builds against do not declare them as functions, so they
// are looked up like the compiled-array entry points.
PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;

template <typename Function>
bool lookUpAs(Function& function, GlLookUp lookUp, const char* name)
{
    function = reinterpret_cast<Function>(lookUp(name));
    return function != nullptr;
}

// Mesa keeps a window's pixels top row first and rasterizes into it
// upside down, which decides the few pixels whose centre lies exactly on a
// triangle's edge the other way than in a framebuffer object. Where Mesa
// offers it, the picture's framebuffer is laid out as a window is, so that
// it holds the very pixels the show drew into its window.
void layOutAsAWindow(GlLookUp lookUp)
{
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    auto framebufferParameter = reinterpret_cast<PFNGLFRAMEBUFFERPARAMETERIPROC>(lookUp("glFramebufferParameteri"));
    if (extensions != nullptr && std::strstr(extensions, "GL_MESA_framebuffer_flip_y") != nullptr &&
        framebufferParameter != nullptr) {
        framebufferParameter(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    }
}

GLenum depthFormat(int bits)
{
    return bits == 32 ? GL_DEPTH_COMPONENT32 : bits == 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}
}  // namespace

bool openShowFramebuffer(ShowFramebuffer& target, int width, int height, GlLookUp lookUp)
{
    target = ShowFramebuffer{};
    if (!lookUpAs(genFramebuffers, lookUp, "glGenFramebuffers") ||
        !lookUpAs(deleteFramebuffers, lookUp, "glDeleteFramebuffers") ||
        !lookUpAs(bindFramebuffer, lookUp, "glBindFramebuffer") ||
        !lookUpAs(genRenderbuffers, lookUp, "glGenRenderbuffers") ||
        !lookUpAs(deleteRenderbuffers, lookUp, "glDeleteRenderbuffers") ||
        !lookUpAs(bindRenderbuffer, lookUp, "glBindRenderbuffer") ||
        !lookUpAs(renderbufferStorage, lookUp, "glRenderbufferStorage") ||
        !lookUpAs(framebufferRenderbuffer, lookUp, "glFramebufferRenderbuffer") ||
        !lookUpAs(checkFramebufferStatus, lookUp, "glCheckFramebufferStatus") ||
        !lookUpAs(blitFramebuffer, lookUp, "glBlitFramebuffer")) {
        return failWith("the GL driver has no framebuffer objects, which the %dx%d picture is drawn into",
                        width, height);
    }
    target.width = width;
    target.height = height;
    genFramebuffers(1, &target.framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    layOutAsAWindow(lookUp);
    genRenderbuffers(1, &target.colour);
    bindRenderbuffer(GL_RENDERBUFFER, target.colour);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
    genRenderbuffers(1, &target.depth);
    bindRenderbuffer(GL_RENDERBUFFER, target.depth);
    for (int bits : depthSizes) {
        while (glGetError() != GL_NO_ERROR) {
        }
        renderbufferStorage(GL_RENDERBUFFER, depthFormat(bits), width, height);
        if (glGetError() != GL_NO_ERROR) {
            continue;
        }
        framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth);
        if (checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            target.depthBits = bits;
            return true;
        }
    }
    closeShowFramebuffer(target);
    return failWith("the GL driver completes no %dx%d framebuffer with 32-bit colour and a 16-bit or deeper "
                    "depth buffer", width, height);
}

void closeShowFramebuffer(ShowFramebuffer& target)
{
    if (target.framebuffer != 0) {
        bindFramebuffer(GL_FRAMEBUFFER, 0);
        deleteRenderbuffers(1, &target.depth);
        deleteRenderbuffers(1, &target.colour);
        deleteFramebuffers(1, &target.framebuffer);
    }
    target = ShowFramebuffer{};
}

void copyShowFramebuffer(const ShowFramebuffer& source, const ScreenRect& rect, bool nearest)
{
    bindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The whole window, bars and all: what lies under the picture is
    // overwritten by the copy anyway, and one clear is cheaper than four.
    glClear(GL_COLOR_BUFFER_BIT);
    blitFramebuffer(0, 0, source.width, source.height, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height,
                    GL_COLOR_BUFFER_BIT, nearest ? GL_NEAREST : GL_LINEAR);
    bindFramebuffer(GL_FRAMEBUFFER, source.framebuffer);
}

void readShowFramebuffer(const ShowFramebuffer& source, uint32_t* pixels)
{
    // Blue, green, red, alpha in memory is the 32-bit pixel of a window's
    // surface on a little-endian machine, and what a software renderer holds
    // already: the read is a plain copy.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, source.width, source.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}
