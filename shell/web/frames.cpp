/*
 * Draws each page frame as the running show, with nothing to set up.
 */
#include "shell/web/frames.h"

#include "shell/startup.h"

void startPageFrames() {}

void drawPageFrame() { drawShowFrame(); }
