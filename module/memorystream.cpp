#include "module/memorystream.h"

#include <climits>
#include <cstdlib>

#include "module/xmloader.h"
#include "platform/failure.h"

namespace {

void* memoryOpen(const char* name)
{
    failWith("cannot open the song %s: songs in memory are read from their bytes", name ? name : "");
    return nullptr;
}

// The stream record is the caller's, on its stack.
void memoryClose(void*) {}

}  // namespace

StreamCallbacks memoryStreamCallbacks()
{
    return StreamCallbacks{memoryOpen, memoryClose, resourceRead, resourceSeek, resourceTell};
}

Module* loadModuleFromMemory(const uint8_t* data, size_t size)
{
    // Stream positions are 32-bit; anything beyond can never be a song.
    const int32_t readable = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    clearFailure();
    ResourceStream bytes{data ? readable : 0, 0, data};
    ModuleStream stream{&bytes, memoryStreamCallbacks()};
    return loadModule(&stream);
}
