#include "platform/events.h"

#include <windows.h>

PendingEvent platformTakeEvent()
{
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        return PendingEvent::None;
    }
    if (message.message == WM_QUIT) {
        return PendingEvent::Quit;
    }
    // Escape and close requests reach windowProc (in the display backend)
    // from here and end the process there.
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return PendingEvent::Handled;
}

void platformAwaitEvent()
{
    // Never called: the Windows show covers a display switched to its
    // mode and is never taken for hidden (display_win32.cpp). A frame at
    // 60 Hz all the same.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000 / 60, QS_ALLINPUT);
}

// A quit from outside comes as WM_QUIT here, and the end is not bounded:
// ended from another thread while the device still plays, Wine's sound
// driver took the process down (shell/entry.cpp).
void platformCatchQuitSignals() {}
void platformBeginEnd() {}
void platformEndDone() {}
