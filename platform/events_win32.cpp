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
