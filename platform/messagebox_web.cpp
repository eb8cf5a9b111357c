#include "platform/messagebox.h"

#include <emscripten.h>

namespace {
// The page's message line, over the canvas; the page has no modal box that
// would not stop everything else on it.
EM_JS(void, showPageMessage, (const char* text, const char* caption), {
    const line = document.getElementById('message');
    if (!line) return;
    line.textContent = UTF8ToString(caption) + ': ' + UTF8ToString(text);
    line.hidden = false;
});
}

bool showMessageBox(const char* text, const char* caption)
{
    showPageMessage(text, caption);
    return true;
}
