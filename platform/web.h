// What only the page's backend offers the shell: the browser calls back
// into the program, so the shell hands the backend what to call.
#pragma once

// Called after each block of sound the page handed the browser, on the page's
// own thread: the shell refills the ring from here, as the streaming thread
// does elsewhere. Null: nothing is refilled.
using AudioPulledHandler = void (*)();
inline AudioPulledHandler audioPulledHandler = nullptr;

// Shows the page's closing message in place of the show's canvas.
void platformShowEnded();
