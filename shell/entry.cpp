#include "shell/entry.h"

#include <cstdio>

#include "audio/output.h"
#include "module/xmloader.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "shell/startup.h"

namespace {
// Owned from loading to the end of the process.
Module* song = nullptr;
}

int runShow(const ScreenRequest& screen)
{
    int displayResult = DisplayOk;
    song = bringUpShow(screen, &displayResult);
    if (song == nullptr) {
        const char* reason = failureReason();
        if (displayResult == DisplayWindowTooLarge) {
            // An option that cannot be followed, answered as the others are.
            std::fprintf(stderr, "fernhollow: %s (see --help)\n", reason);
            return 2;
        }
        std::fprintf(stderr, "fernhollow: %s\n", reason[0] != '\0' ? reason : "the show could not start");
        return 1;
    }

    for (;;) {
        const PendingEvent event = platformTakeEvent();
        if (event == PendingEvent::Quit) {
            break;
        }
        if (event == PendingEvent::None) {
            // Nothing pending: one frame, paced by nothing but the swap.
            drawShowFrame();
            presentFrame();
        }
    }

    // A quit request from outside (SIGINT, SIGTERM): end in order. Freeing
    // the song stops playback first, waiting for a block being mixed.
    freeModule(song);
    song = nullptr;
    closeAudio();
    closeDisplay();
    return 0;
}
