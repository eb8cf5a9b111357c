// The GL every drawing folder uses, in one place: the headers, the
// compiled-vertex-array entry points the mesh draw locks its arrays with, the
// depth buffers a context opener asks for in turn, and the off-screen 640x480
// framebuffer that the desktop show draws into and scales onto the screen.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// 32 depth bits are asked for first; drivers that stop at 24 (most do) or 16
// still get the show going with the best they have.
inline constexpr int depthSizes[] = {32, 24, 16};

// Looked up by whoever makes the context; the mesh draw calls them.
inline PFNGLLOCKARRAYSEXTPROC lockArrays = nullptr;
inline PFNGLUNLOCKARRAYSEXTPROC unlockArrays = nullptr;

// The context's own lookup of an entry point by name.
using GlLookUp = void* (*)(const char* name);

// Looks up glLockArraysEXT and then glUnlockArraysEXT, always both. False,
// with the reason set (platform/failure.h), when either is missing.
bool lookUpCompiledArrays(GlLookUp lookUp);
// Forgets both, for a context that is going away.
void forgetCompiledArrays();

// A framebuffer object with a 32-bit colour buffer and the deepest depth
// buffer of depthSizes the driver takes.
struct ShowFramebuffer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    int depthBits = 0;
};

// Makes it on the current context and leaves it bound for drawing and
// reading. False, with the reason set, when the driver has no framebuffer
// objects or completes none; what was made is deleted again.
bool openShowFramebuffer(ShowFramebuffer& target, int width, int height, GlLookUp lookUp);
// Deletes it and binds the window's own framebuffer; harmless on one never made.
void closeShowFramebuffer(ShowFramebuffer& target);

// Where on the window the picture goes, in the window's pixels with the
// origin at the bottom left as GL counts.
struct ScreenRect {
    int x, y, width, height;
};

// Clears the window's framebuffer to the clear colour (black for the whole
// show), copies the picture into rect with nearest or linear filtering, and
// binds the picture's framebuffer again for the next frame.
void copyShowFramebuffer(const ShowFramebuffer& source, const ScreenRect& rect, bool nearest);
// Reads the picture into width x height 32-bit pixels, 0xAARRGGBB, rows
// bottom first as GL counts them; it stays bound for the next frame.
void readShowFramebuffer(const ShowFramebuffer& source, uint32_t* pixels);
