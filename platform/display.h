// The window, display-mode, cursor, screen-saver and GL services that the
// show's display set-up is made of, one call per step. The set-up decides the
// order and the failure codes; these calls only do what they are told. Every
// teardown call is harmless when the matching set-up call never ran or failed.
#pragma once
#include <cstdint>

// What the show's window is on the screen.
enum class ScreenKind {
    ModeSwitch,  // the display switched to the show's mode, a borderless window covering it
    Desktop,     // a borderless window covering the display in the desktop's own mode
    Window,      // an ordinary window of the size asked, which the user may resize
    Hidden,      // never shown: an off-screen stand-in for tools and tests
};

enum class WindowResult {
    Created,
    NoWindow,        // not even a window without GL could be made
    NoPixelFormat,   // a window could be made, but not with this GL surface format
};

// What the backend calls when the user asks the show to end: Escape, or the
// window system's close request (Alt+F4, the close button, the page being
// left). The shell installs it when it opens the display and decides what
// ending means (the desktop ends the process, a page ends the show in order);
// the platform only passes the request on. While it is null the request is
// ignored.
using CloseHandler = void (*)();
inline CloseHandler closeHandler = nullptr;

// For a window of that kind. False, with the reason set
// (platform/failure.h), when there is no screen to show anything on.
bool platformStartVideo(ScreenKind kind);
void platformStopVideo();

// Whether the first display offers exactly width x height with pixels of
// bitsPerPixel bits of storage; remembers that mode for the window. When it
// does not, the reason names the modes it offers.
bool platformFindMode(int width, int height, int bitsPerPixel);

// The desktop's size, and the part of it a window may cover (without panels
// and docks), in screen coordinates.
void platformDesktopSize(int& width, int& height);
void platformUsableSize(int& width, int& height);

void platformHideCursor();
void platformShowCursor();

// A window of the kind asked, with a double-buffered RGBA GL surface of
// depthBits depth bits and no stencil: for ModeSwitch a borderless one of
// width x height covering the display in the mode found above, for Desktop a
// borderless one covering the display (width and height are not used), for
// Window and Hidden one of width x height. It stays hidden until
// platformShowWindow. On failure the reason says what the system answered.
WindowResult platformCreateWindow(const char* title, ScreenKind kind, int width, int height, int depthBits);
// Also gives the desktop its own mode back.
void platformDestroyWindow();

// Both false with the reason set.
bool platformCreateContext();
bool platformMakeCurrent();
// Asks for buffer swaps in step with the display's refresh, adaptive (a late
// frame is shown at once) where the driver offers it; false when the driver
// refuses both, which the show lives with.
bool platformRequestVsync();
// Releases and deletes the context, if there is one.
void platformDeleteContext();

void platformDisableScreenSaver();
void platformEnableScreenSaver();

// Shows the window, raises it and gives it the keyboard.
void platformShowWindow();
// What the window manager adds around an ordinary window (title bar and
// borders), in pixels: width and height together, 0 where nothing is added
// or it cannot be told. Known once the window is shown.
void platformWindowBorders(int& width, int& height);
// Gives the window a new size in pixels, without its borders.
void platformResizeWindow(int width, int height);
// Whether the display, with the window shown, really runs at the size of
// the mode found: a display may list a mode and then not switch to it. The
// reason gives the size it runs at.
bool platformDisplayInMode();

// The size in pixels of the window's GL surface, which follows the window
// as it is resized.
void platformDrawableSize(int& width, int& height);

void* platformGetProcAddress(const char* name);

// The vertex-array client state, touched only while a context is current.
void platformEnableVertexArray();
void platformDisableVertexArray();

void platformSwapBuffers();

// The window's own pixels in memory: 32-bit pixels, 0x00RRGGBB, rows top
// first, pitch in pixels.
struct PixelSurface {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    // Which of the surface's buffers (0 or 1): where there are two, the
    // window shows one while the next frame is written into the other.
    int buffer = 0;
};
// Where GL draws in software (its renderer says so) and the window can show
// pixels from memory directly (SDL's window surface, on X11 in memory shared
// with the server), the window's surface at its size as it is now: the show
// then scales its picture there on the CPU, cheaper than a software GL's
// scaled copy and swap. False anywhere else, and from then on. May wait for
// the window to be done showing that buffer's last frame.
bool platformPixelSurface(PixelSurface& surface);
// Shows what was written into that surface within the rectangle (top-left
// origin); all of the surface where the window was covered or resized since.
void platformShowPixels(int x, int y, int width, int height);
// Returns once the window shows what was handed to platformShowPixels: the
// show goes on drawing meanwhile, a reader of the screen must wait.
void platformAwaitShownPixels();

// On the SDL backend: whether the window was destroyed from outside (every
// call drawing on it now fails), which the event loop answers as a close
// request.
bool platformWindowLost();

// Whether nothing drawn now would be seen: the window minimised, unmapped
// (on another workspace) or, where the window system tells, wholly covered
// by other windows. The show then draws nothing until it is seen again.
bool platformWindowHidden();
// One refresh of the window's display in whole milliseconds, rounded down;
// that of a 60 Hz display where it cannot be told.
int platformFrameMilliseconds();
