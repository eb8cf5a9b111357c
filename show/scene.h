// The show: scene set-up once, then one frame composed from the show clock.
#pragma once

int setupScene();
void drawFrame();
