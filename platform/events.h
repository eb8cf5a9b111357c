// The window system's events, taken one at a time by the show's main loop,
// and the quit requests that come from outside the window system.
#pragma once

enum class PendingEvent {
    None,     // nothing was waiting
    Quit,     // a quit request from outside (SIGINT, SIGTERM, WM_QUIT): the loop ends in order
    Handled,  // anything else, dealt with here
};

// Takes one waiting event without blocking. Escape and a close request go to
// the close handler the display installed (platform/display.h); other keys
// and events are dropped.
PendingEvent platformTakeEvent();

// Returns once an event is waiting, or after one frame of the display at
// most: for a show that has nothing to draw but must keep its clock going.
void platformAwaitEvent();

// Takes SIGINT and SIGTERM over from the window system's library, for the
// show alone (a tool keeps the usual end on Ctrl+C): the first asks the main
// loop to end in order (platformTakeEvent answers Quit, also for a signal
// that came during the start-up); a second, or one that comes once the end
// is under way, ends the process at once with code 0.
void platformCatchQuitSignals();
// The end is under way: from here a quit signal ends the process at once
// with code 0, and so does the end itself once it has taken two seconds,
// whatever it waits for. platformEndDone disarms that bound once the end
// has done its part, so that what runs at the process's exit is not cut.
void platformBeginEnd();
void platformEndDone();
