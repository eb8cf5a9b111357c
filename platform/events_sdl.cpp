#include "platform/events.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include "platform/display.h"

namespace {
// Written by the signal handlers, read by the main loop.
volatile sig_atomic_t quitSignalled = 0;
volatile sig_atomic_t ending = 0;

constexpr unsigned EndBoundSeconds = 2;

// Only what is safe in a signal handler: a flag, or the process's end.
void onQuitSignal(int)
{
    if (quitSignalled != 0 || ending != 0) {
        _exit(0);
    }
    quitSignalled = 1;
}

void onEndTooLong(int)
{
    // Said, so that whoever watches (a leak check among them) knows the
    // orderly end did not finish; write() is safe here, stdio is not.
    static const char said[] = "fernhollow: the end took over 2 s; ended at once\n";
    ssize_t ignored = write(STDERR_FILENO, said, sizeof said - 1);
    (void)ignored;
    _exit(0);
}

void catchSignal(int number, void (*handler)(int))
{
    // A signal the show was started to ignore (a background job's SIGINT,
    // nohup) stays ignored, as it would with the default handling.
    struct sigaction before{};
    if (number != SIGALRM && sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A wait or a write that the signal interrupts goes on where it was.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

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
    if (quitSignalled != 0) {
        return PendingEvent::Quit;
    }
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

void platformAwaitEvent()
{
    // Left on the queue for platformTakeEvent; on X11 and Wayland SDL
    // sleeps on the connection meanwhile rather than polling.
    SDL_WaitEventTimeout(nullptr, platformFrameMilliseconds());
}

void platformCatchQuitSignals()
{
    // SDL's own handlers only queue a quit for the next look at the events,
    // which a main thread waiting on the window system never takes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catchSignal(SIGINT, onQuitSignal);
    catchSignal(SIGTERM, onQuitSignal);
}

void platformBeginEnd()
{
    ending = 1;
    catchSignal(SIGALRM, onEndTooLong);
    alarm(EndBoundSeconds);
}

void platformEndDone()
{
    alarm(0);
}
