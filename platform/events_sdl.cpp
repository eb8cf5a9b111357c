#include "platform/events.h"

#include <SDL.h>

#include "platform/display.h"

namespace {
bool asksToEnd(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        // Held keys repeat as further key-downs; a held Escape ends it too.
        // Alt+F4 is a close request of its own: under a window manager it
        // comes back as the close event below, but a fullscreen show may run
        // where none is listening.
        return event.key.keysym.sym == SDLK_ESCAPE ||
               (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0);
    case SDL_WINDOWEVENT:
        // Alt+F4 and the window manager's close button both arrive as this.
        return event.window.event == SDL_WINDOWEVENT_CLOSE;
    default:
        return false;
    }
}
}  // namespace

PendingEvent platformTakeEvent()
{
    // Nothing can be shown any more: ended as the user's close would end it,
    // not with the window system's error about the window.
    if (platformWindowLost() && closeHandler) {
        closeHandler();
    }
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) {
        return PendingEvent::None;
    }
    if (event.type == SDL_QUIT) {
        return PendingEvent::Quit;
    }
    // The same way out as the other backends' window procedures take. A
    // resized window needs nothing here: each present reads the size.
    if (asksToEnd(event) && closeHandler) {
        closeHandler();
    }
    return PendingEvent::Handled;
}
