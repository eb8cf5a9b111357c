// What the show window does with the events SDL hands the main loop.
#pragma once
#include <SDL.h>

// Escape and a close request go to the close handler the display installed,
// which restores the display and ends the process at once with exit code 0;
// everything else is ignored. A quit request from outside
// (SDL_QUIT) is not for this function: the main loop ends in order on it.
void windowProc(const SDL_Event& event);
