#include "show/scene.h"

#include <GL/gl.h>

#include "shell/clock.h"

// Placeholder until the picture lands: a cleared screen along the clock.
int setupScene()
{
    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 0);
    startClock();
    return 0;
}

void drawFrame()
{
    advanceClock();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
