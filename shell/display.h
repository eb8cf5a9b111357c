// The fullscreen 640x480 display with its double-buffered GL context.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// Failure codes of openDisplay, in the order its steps run.
constexpr int DisplayOk = 0;
constexpr int DisplayModeRefused = 1;
constexpr int DisplayNoWindow = 2;
constexpr int DisplayNoPixelFormat = 4;
constexpr int DisplayNoContext = 8;
constexpr int DisplayNoCompiledArrays = -1;

// The compiled-vertex-array entry points, looked up when the context is made.
extern PFNGLLOCKARRAYSEXTPROC lockArrays;
extern PFNGLUNLOCKARRAYSEXTPROC unlockArrays;

int openDisplay();
void closeDisplay();
void presentFrame();
