// The show from start to end, as the process entry runs it.
#pragma once

// Brings the show up, runs the main loop and ends in order on a quit request
// from outside; returns the exit code (0, or 1 when the display could not be
// set up or the song could not be loaded). Escape and a close request end the
// process from inside and never return here.
int runShow();
