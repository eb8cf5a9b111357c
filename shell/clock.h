// The show clock: seconds since the scene was set up, advanced once a frame.
#pragma once

extern float sceneTime;

void startClock();
void advanceClock();
