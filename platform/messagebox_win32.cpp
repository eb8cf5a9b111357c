#include "platform/messagebox.h"

#include <windows.h>

bool showMessageBox(const char* text, const char* caption)
{
    // No owner window: the box may come before the show window exists, or
    // after it is gone.
    MessageBoxA(nullptr, text, caption, MB_OK);
    return true;
}
