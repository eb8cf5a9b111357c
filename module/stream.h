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

extern StreamCallbacks streamCallbacks;

void registerStreamCallbacks(StreamOpen open, StreamClose close, StreamRead read,
                             StreamSeek seek, StreamTell tell);
bool streamCallbacksComplete();

struct ModuleStream {
    void* inner;
};

ModuleStream* openModuleStream(const char* name);
void closeModuleStream(ModuleStream* stream);
int32_t readModuleStream(void* destination, int32_t count, ModuleStream* stream);
void seekModuleStream(ModuleStream* stream, int32_t offset, int32_t mode);
int32_t tellModuleStream(ModuleStream* stream);

struct ResourceStream {
    int32_t size;
    int32_t position;   // 0..size
    const uint8_t* data;
};

void* resourceOpen(const char* name);
void resourceClose(void* handle);
int32_t resourceRead(void* destination, int32_t count, void* handle);
void* resourceSeek(void* handle, int32_t offset, int32_t mode);
int32_t resourceTell(void* handle);
