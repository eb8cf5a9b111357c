// A page has no process to end and no signals: the browser runs its loop
// (shell/web/entry.cpp), and a page that is left simply stops. Only what
// the shell's shared code calls is here.
#include "platform/events.h"

void platformCatchQuitSignals() {}
void platformBeginEnd() {}
void platformEndDone() {}
