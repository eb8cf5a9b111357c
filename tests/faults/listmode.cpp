// Preloaded into the show to model a display that lists 640x480 and then does
// not switch to it: the show's view of the display's mode list gains a
// 640x480 mode that SDL itself, and the X server, know nothing of. Showing the
// fullscreen window then leaves the display in its own mode.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>

namespace {
template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int SDL_GetNumDisplayModes(int display)
{
    const int count = real<int (*)(int)>("SDL_GetNumDisplayModes")(display);
    return count < 0 ? count : count + 1;
}

extern "C" int SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode)
{
    auto getMode = real<int (*)(int, int, SDL_DisplayMode*)>("SDL_GetDisplayMode");
    const int count = real<int (*)(int)>("SDL_GetNumDisplayModes")(display);
    if (count <= 0 || index != count) {
        return getMode(display, index, mode);
    }
    // The display's first mode, but 640x480.
    const int result = getMode(display, 0, mode);
    if (result == 0) {
        mode->w = 640;
        mode->h = 480;
        std::fprintf(stderr, "listmode: listed 640x480, which the display cannot take\n");
    }
    return result;
}
