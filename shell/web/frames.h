// What the page draws in each of its frames. The page draws the show along
// its clock (shell/web/frames.cpp); the test page links its own frames in
// place of these (tests/web/frozenframes.cpp).
#pragma once

// Once the show is set up, before its first frame.
void startPageFrames();
void drawPageFrame();
