// The show clock's reading: seconds since the show clock started, a
// single-precision float. Kept here, below everything that draws, so that the
// mesh draw and the overlays can read it; the shell's clock (shell/clock.h)
// is the only writer.
#pragma once

inline float sceneTime = 0.0f;
