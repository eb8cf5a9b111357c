#include "module/stream.h"

#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/messagebox.h"
#include "platform/resources.h"

void registerStreamCallbacks(StreamCallbacks* table, StreamOpen open, StreamClose close, StreamRead read,
                             StreamSeek seek, StreamTell tell)
{
    if (!table) return;
    // A half-filled table would let the wrappers call through a null slot, so
    // it is all or nothing.
    if (open && close && read && seek && tell) {
        *table = StreamCallbacks{open, close, read, seek, tell};
    } else {
        *table = StreamCallbacks{};
    }
}

bool streamCallbacksComplete(const StreamCallbacks& c)
{
    return c.open && c.close && c.read && c.seek && c.tell;
}

ModuleStream* openModuleStream(const StreamCallbacks& callbacks, const char* name)
{
    // Through an incomplete table nothing can be read.
    if (!streamCallbacksComplete(callbacks)) {
        failWith("the song input is not set up");
        return nullptr;
    }
    auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
    if (!stream) {
        failWith("out of memory for the song's stream");
        return nullptr;
    }
    stream->callbacks = callbacks;
    stream->inner = callbacks.open(name);
    if (!stream->inner) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void closeModuleStream(ModuleStream* stream)
{
    if (!stream) return;
    stream->callbacks.close(stream->inner);
    std::free(stream);
}

int32_t readModuleStream(void* destination, int32_t count, ModuleStream* stream)
{
    if (!stream) return 0;
    return stream->callbacks.read(destination, count, stream->inner);
}

void seekModuleStream(ModuleStream* stream, int32_t offset, int32_t mode)
{
    if (!stream) return;
    stream->callbacks.seek(stream->inner, offset, mode);
}

int32_t tellModuleStream(ModuleStream* stream)
{
    if (!stream) return 0;
    return stream->callbacks.tell(stream->inner);
}

namespace {

constexpr const char* songResourceType = "son";
constexpr int32_t songResourceId = 104;

constexpr int32_t SeekFromStart = 0;
constexpr int32_t SeekFromCurrent = 1;
constexpr int32_t SeekFromEnd = 2;

}  // namespace

void* resourceOpen(const char*)
{
    auto* stream = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
    if (!stream) {
        failWith("out of memory for the song's resource stream");
        return nullptr;
    }
    const ResourceEntry* entry = findResource(embeddedResources, songResourceType, songResourceId);
    if (entry) {
        stream->data = entry->data;
        stream->size = int32_t(entry->size);
    } else {
        // The song is missing from the build: say so (there is nothing more
        // useful to say) and hand out an empty stream, which the loader's
        // signature check then refuses.
        showMessageBox(" ", "0");
        failWith("the song resource \"%s\" %d is missing from the program", songResourceType, int(songResourceId));
    }
    return stream;
}

// Each open makes a record of its own (its own position), released here: a
// stream kept for the life of the process would be state shared by every
// player that ever opened one.
void resourceClose(void* handle) { std::free(handle); }

int32_t resourceRead(void* destination, int32_t count, void* handle)
{
    auto* stream = static_cast<ResourceStream*>(handle);
    // Positions and counts are widened so that a huge count cannot wrap
    // around; a negative count reads nothing.
    int64_t available = int64_t(stream->size) - stream->position;
    int64_t n = count < 0 ? 0 : count;
    if (n > available) n = available;
    if (n <= 0) return 0;
    std::memcpy(destination, stream->data + stream->position, size_t(n));
    stream->position += int32_t(n);
    return int32_t(n);
}

void* resourceSeek(void* handle, int32_t offset, int32_t mode)
{
    auto* stream = static_cast<ResourceStream*>(handle);
    int64_t target = stream->position;
    switch (mode & 0xFF) {
    case SeekFromStart: target = offset; break;
    case SeekFromCurrent: target = int64_t(stream->position) + offset; break;
    case SeekFromEnd: target = int64_t(stream->size) + offset; break;
    default: break;
    }
    // A target before the start stops at the start, one past the end at the
    // end, so the position always stays within the resource.
    if (target < 0) target = 0;
    if (target > stream->size) target = stream->size;
    stream->position = int32_t(target);
    return stream;
}

int32_t resourceTell(void* handle)
{
    return static_cast<ResourceStream*>(handle)->position;
}
