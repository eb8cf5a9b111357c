// Bringing the show up, shared by the desktop entry and the page's entry so
// that both keep the one order the show starts in.
#pragma once
#include "module/song.h"

// Opens the display, sets up the scene (which starts the show clock), opens
// the output and loads and starts the embedded song. Returns the song, owned
// by the caller from here on; or null when the display could not be set up or
// the song could not be loaded, with everything this opened closed again.
// Without a sound device the song still comes back: the pictures run
// silently from the clock.
Module* bringUpShow();
