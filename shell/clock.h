// The show clock: seconds since the start-up started it, advanced once a
// frame by the main loop. Its reading, sceneTime, lives in
// platform/showclock.h, where the show and the mesh draw read it.
#pragma once
#include "platform/showclock.h"

void startClock();
void advanceClock();
// Sets the reading to t: for frames drawn at a chosen show time (the tools,
// the page's frozen frames, tests), in place of an advance.
void setClock(float t);
