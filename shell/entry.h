// The show from start to end, as the process entry runs it.
#pragma once
#include "shell/display.h"

// Brings the show up on the screen asked for, runs the main loop and ends in
// order on a quit request from outside; returns the exit code: 0, or 1 when
// the display could not be set up or the song could not be loaded, or 2 for
// a window too large for the desktop, after one line on stderr saying why. Escape and a close request end the process from
// inside and never return here.
int runShow(const ScreenRequest& screen = {});
