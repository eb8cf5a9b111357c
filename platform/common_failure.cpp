#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Long enough for a path and a list of display modes; a longer reason is cut.
thread_local char reason[512] = "";
}

bool failWith(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    return false;
}

const char* failureReason()
{
    return reason;
}

void clearFailure()
{
    reason[0] = '\0';
}
