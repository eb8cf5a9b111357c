#include "platform/messagebox.h"

#include <SDL.h>

#include <cstdlib>

bool showMessageBox(const char* text, const char* caption)
{
    // Without a display the box could not be answered; the caller goes on
    // as if it had been dismissed.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    // Flags 0: no icon, one OK button.
    return SDL_ShowSimpleMessageBox(0, caption, text, nullptr) == 0;
}
