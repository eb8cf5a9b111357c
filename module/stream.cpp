#include "module/stream.h"

// Placeholder: replaced by the stream and resource implementation.
StreamCallbacks streamCallbacks{};
void registerStreamCallbacks(StreamOpen, StreamClose, StreamRead, StreamSeek, StreamTell) {}
bool streamCallbacksComplete() { return false; }
ModuleStream* openModuleStream(const char*) { return nullptr; }
void closeModuleStream(ModuleStream*) {}
int32_t readModuleStream(void*, int32_t, ModuleStream*) { return 0; }
void seekModuleStream(ModuleStream*, int32_t, int32_t) {}
int32_t tellModuleStream(ModuleStream*) { return 0; }
void* resourceOpen(const char*) { return nullptr; }
void resourceClose(void*) {}
int32_t resourceRead(void*, int32_t, void*) { return 0; }
void* resourceSeek(void* handle, int32_t, int32_t) { return handle; }
int32_t resourceTell(void*) { return 0; }
