#include "shell/entry.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <SDL.h>
#endif

#include "audio/output.h"
#include "module/xmloader.h"
#include "shell/display.h"
#include "shell/startup.h"
#if !defined(_WIN32)
#include "shell/window.h"
#endif
#include "show/scene.h"

namespace {
// Owned from loading to the end of the process.
Module* song = nullptr;
}

int runShow()
{
    song = bringUpShow();
    if (song == nullptr) return 1;

#if defined(_WIN32)
    for (;;) {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            drawFrame();
            presentFrame();
            continue;
        }
        if (message.message == WM_QUIT) {
            break;
        }
        // Escape and close requests reach windowProc (in the display
        // backend) from here and end the process there.
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
#else
    for (;;) {
        SDL_Event event;
        if (SDL_PollEvent(&event) == 0) {
            // Nothing pending: one frame, paced by nothing but the swap.
            drawFrame();
            presentFrame();
            continue;
        }
        if (event.type == SDL_QUIT) {
            break;
        }
        windowProc(event);
    }
#endif

    // A quit request from outside (SIGINT, SIGTERM): end in order. Freeing
    // the song stops playback first, waiting for a block being mixed.
    freeModule(song);
    song = nullptr;
    closeAudio();
    closeDisplay();
    return 0;
}
