#include "module/memorystream.h"

#include <climits>
#include <cstdlib>

#include "module/stream.h"
#include "module/xmloader.h"

namespace {

const uint8_t* memoryData = nullptr;
int32_t memorySize = 0;

void* memoryOpen(const char*)
{
    auto* stream = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
    if (!stream) return nullptr;
    stream->data = memoryData;
    stream->size = memorySize;
    return stream;
}

// Unlike the resource stream, whose record lives as long as the process,
// memory streams are opened once per song and released on close.
void memoryClose(void* handle) { std::free(handle); }

}  // namespace

void registerMemoryStream(const uint8_t* data, size_t size)
{
    memoryData = data;
    // Stream positions are 32-bit; anything beyond can never be a song.
    memorySize = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    registerStreamCallbacks(memoryOpen, memoryClose, resourceRead, resourceSeek, resourceTell);
}

Module* loadModuleFromMemory(const uint8_t* data, size_t size)
{
    registerMemoryStream(data, size);
    return openModule("memory");
}
