// Bringing the show up, shared by the desktop entry and the page's entry so
// that both keep the one order the show starts in.
#pragma once
#include "shell/display.h"

struct Player;

// Opens the display, sets up the scene and starts the show clock right after
// it, makes the show's one player, opens its output and loads and starts the
// embedded song. Returns the player, owned by the caller from here on; or null when the display could not
// be set up or the song could not be loaded, with everything this opened
// closed again and the reason left for the caller to show
// (platform/failure.h). Without a sound device the player still comes back:
// the pictures run silently from the clock, after one line on stderr,
// "fernhollow: no sound: " and the reason. displayResult, where given,
// receives openDisplay's code.
Player* bringUpShow(const ScreenRequest& screen = {}, int* displayResult = nullptr);

// One frame of the running show: advances the show clock and draws the frame
// at its new reading, the panel colour following the reading before.
void drawShowFrame();

// A frame at a chosen show time, for the tools, the page's frozen frames and
// tests: sets the clock's reading to t and draws the frame there, with
// previousTime standing for the reading before it.
void drawFrameAt(float previousTime, float t);
