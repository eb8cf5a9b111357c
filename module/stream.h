// The five stream callbacks the loader reads through, and the resource
// stream over the song embedded in the executable.
#pragma once
#include <cstdint>

using StreamOpen = void* (*)(const char* name);
using StreamClose = void (*)(void* handle);
using StreamRead = int32_t (*)(void* destination, int32_t count, void* handle);
using StreamSeek = void* (*)(void* handle, int32_t offset, int32_t mode);
using StreamTell = int32_t (*)(void* handle);

struct StreamCallbacks {
    StreamOpen open;
    StreamClose close;
    StreamRead read;
    StreamSeek seek;
    StreamTell tell;
};

// Fills `table` with the five callbacks, or clears it when one is missing.
// Each player keeps the table its song is read through: there is none for
// the whole process.
void registerStreamCallbacks(StreamCallbacks* table, StreamOpen open, StreamClose close, StreamRead read,
                             StreamSeek seek, StreamTell tell);
bool streamCallbacksComplete(const StreamCallbacks& table);

// An open stream carries the table it was opened through.
struct ModuleStream {
    void* inner;
    StreamCallbacks callbacks;
};

ModuleStream* openModuleStream(const StreamCallbacks& callbacks, const char* name);
void closeModuleStream(ModuleStream* stream);
int32_t readModuleStream(void* destination, int32_t count, ModuleStream* stream);
void seekModuleStream(ModuleStream* stream, int32_t offset, int32_t mode);
int32_t tellModuleStream(ModuleStream* stream);

struct ResourceStream {
    int32_t size;
    int32_t position;   // 0..size
    const uint8_t* data;
};

// The name the show opens its song by, through the resource stream.
constexpr const char* showSongName = "REMIX2.XM";

void* resourceOpen(const char* name);
void resourceClose(void* handle);
int32_t resourceRead(void* destination, int32_t count, void* handle);
void* resourceSeek(void* handle, int32_t offset, int32_t mode);
int32_t resourceTell(void* handle);
