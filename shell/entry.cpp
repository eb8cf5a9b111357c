#include "shell/entry.h"

#include <cstdio>

#include "audio/output.h"
#include "audio/player.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "shell/startup.h"

namespace {
// Owned from loading to the end of the process.
Player* player = nullptr;
}

int runShow(const ScreenRequest& screen)
{
    player = bringUpShow(screen);
    if (player == nullptr) {
        const char* reason = failureReason();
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
    freeModule(player);
    closeAudio(player);
    destroyPlayer(player);
    player = nullptr;
    closeDisplay();
    return 0;
}
