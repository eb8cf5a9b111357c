// The window system's events, taken one at a time by the show's main loop.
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
