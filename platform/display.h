// The window, display-mode, cursor, screen-saver and GL services that the
// show's display set-up is made of, one call per step. The set-up decides the
// order and the failure codes; these calls only do what they are told. Every
// teardown call is harmless when the matching set-up call never ran or failed.
#pragma once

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

void platformStartVideo();
void platformStopVideo();

// Whether the first display offers exactly width x height with pixels of
// bitsPerPixel bits of storage; remembers that mode for the window.
bool platformFindMode(int width, int height, int bitsPerPixel);

void platformHideCursor();
void platformShowCursor();

// A borderless window covering the display in the mode found above, with a
// double-buffered RGBA GL surface of depthBits depth bits and no stencil.
// The window stays hidden until platformShowWindow.
WindowResult platformCreateWindow(const char* title, int width, int height, int depthBits);
// Also gives the desktop its own mode back.
void platformDestroyWindow();

bool platformCreateContext();
bool platformMakeCurrent();
// Releases and deletes the context, if there is one.
void platformDeleteContext();

void platformDisableScreenSaver();
void platformEnableScreenSaver();

// Shows the window, raises it and gives it the keyboard.
void platformShowWindow();
// Whether the display, with the window shown, really runs at the size of
// the mode found: a display may list a mode and then not switch to it.
bool platformDisplayInMode();

void* platformGetProcAddress(const char* name);

// The vertex-array client state, touched only while a context is current.
void platformEnableVertexArray();
void platformDisableVertexArray();

void platformSwapBuffers();
