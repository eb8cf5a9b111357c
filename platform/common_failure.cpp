#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "platform/runtime_win32.h"
#endif

namespace {
#if defined(_WIN32)
// The Windows exe has no thread_local runtime: a TLS slot holds each
// thread's buffer instead (platform/runtime_win32.cpp).
constexpr size_t reasonSize = failureBufferSize;
char* reasonBuffer() { return threadFailureBuffer(); }
#else
// Long enough for a path and a list of display modes; a longer reason is cut.
constexpr size_t reasonSize = 512;
thread_local char reason[reasonSize] = "";
char* reasonBuffer() { return reason; }
#endif
}

bool failWith(const char* format, ...)
{
    // Formatted aside first: an argument may be the reason itself (a caller
    // passing fhxm_last_error() on), which the buffer must not overwrite
    // while it is being read.
    char formatted[reasonSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(formatted, reasonSize, format, arguments);
    va_end(arguments);
    std::memcpy(reasonBuffer(), formatted, reasonSize);
    return false;
}

const char* failureReason()
{
    return reasonBuffer();
}

void clearFailure()
{
    reasonBuffer()[0] = '\0';
}
