#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>

#include "audio/output.h"
#include "audio/player.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "shell/startup.h"

namespace {
// Owned from loading to the end of the process.
Player* player = nullptr;

// Freeing the song stops playback first, waiting for a block being mixed.
// Bounded: whatever a step waits for (a window system that never answers),
// the process ends with code 0 two seconds on, or at once on a second quit
// signal.
void endInOrder()
{
    platformBeginEnd();
    freeModule(player);
    closeAudio(player);
    destroyPlayer(player);
    player = nullptr;
    closeDisplay();
    platformEndDone();
}

#if defined(_WIN32)
// Escape and a close request end the process from the window procedure.
// Ended there with the device still playing, Wine's sound driver thread that
// feeds the device jumped to a null address as the process went down, and
// Wine's loader died of SIGSEGV (7 Alt+F4 endings in 90). So the show
// ends in order first, as on a quit request: the streaming thread stopped,
// the device reset and closed (which ends that driver thread), the display
// restored; then the process goes with nothing of the show left running.
void endInOrderAndExit()
{
    endInOrder();
    std::_Exit(0);
}
#endif
}  // namespace

int runShow(const ScreenRequest& screen)
{
    // First: a quit signal during the start-up is kept for the main loop.
    platformCatchQuitSignals();
    int displayResult = DisplayOk;
    player = bringUpShow(screen, &displayResult);
    if (player == nullptr) {
        const char* reason = failureReason();
        if (displayResult == DisplayWindowTooLarge) {
            // An option that cannot be followed, answered as the others are.
            std::fprintf(stderr, "fernhollow: %s (see --help)\n", reason);
            return 2;
        }
        std::fprintf(stderr, "fernhollow: %s\n", reason[0] != '\0' ? reason : "the show could not start");
        return 1;
    }
#if defined(_WIN32)
    closeHandler = endInOrderAndExit;
#endif

    for (;;) {
        const PendingEvent event = platformTakeEvent();
        if (event == PendingEvent::Quit) {
            break;
        }
        if (event != PendingEvent::None) {
            continue;
        }
        if (platformWindowHidden()) {
            // Nothing drawn would be seen: no frame, and the events are
            // waited for a frame at a time. The clock goes on, as the music
            // does on its own thread, so the first frame drawn once the
            // window is seen again is the one for that moment, its panel
            // colour from a reading one step old as in any other frame.
            advanceClock();
            platformAwaitEvent();
            continue;
        }
        // Nothing pending: one frame, paced by nothing but the swap.
        drawShowFrame();
        presentFrame();
    }

    // A quit request from outside (SIGINT, SIGTERM): end in order.
    endInOrder();
    return 0;
}
