// The Windows show's own process start and the little of a C++ runtime it
// needs (platform/runtime_win32.cpp): the exe is linked without mingw's
// start-up files, libstdc++ and winpthreads.
#pragma once

#include <cstddef>

// This thread's buffer of failureBufferSize bytes for the failure reason
// (platform/common_failure.cpp), "" until a reason is written. It stands in
// for a thread_local, whose runtime is among what the exe leaves out.
constexpr size_t failureBufferSize = 512;
char* threadFailureBuffer();
