// The platform as a program that only renders to files sees it: no sound
// device and no display. Linked into such a program ahead of fhaudio, these
// take the place of the SDL backend's definitions, so the linker never pulls
// that backend out of the library and the program starts without loading SDL
// and the dozens of libraries behind it. Any SDL backend symbol still needed
// would pull its object in and clash with these at link time.
#include <cstdio>

#include "platform/messagebox.h"
#include "platform/waveout.h"

bool showMessageBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return false;
}

// Every entry empty: the device behaves as one that is not there.
WaveOutDevice sdlWaveOut() { return {}; }
