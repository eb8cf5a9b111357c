// A GL context that needs no display and no window system: Mesa's
// surfaceless EGL platform, drawing into a 640x480 framebuffer object set up
// the way the show's own display is (compatibility context, depth buffer,
// compiled vertex arrays, the vertex-array client state on).
#pragma once
#include <cstdint>

// False with the reason in failureReason(). Leaves the context current and
// the framebuffer object bound for drawing and reading.
bool openOffscreenContext();
void closeOffscreenContext();

// Depth bits of the framebuffer object's depth buffer, once open.
int offscreenDepthBits();

// The frame as RGB bytes, top row first, into 640 * 480 * 3 bytes.
void readOffscreenPixels(uint8_t* rgb);
