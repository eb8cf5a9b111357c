// The one message the program can show: a plain box with an OK button.
#pragma once

// Shows the box and waits for it to be dismissed; returns at once, with
// false, when no display is available.
bool showMessageBox(const char* text, const char* caption);
