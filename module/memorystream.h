// Songs read from bytes in memory, for the tools and the tests. The bytes are
// read during the call only; nothing keeps pointing at them afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/song.h"
#include "module/stream.h"

// Loads a song from `size` bytes at `data`; null when it is refused, with
// the reason in failureReason(). The song has no tick handler yet.
Module* loadModuleFromMemory(const uint8_t* data, size_t size);
// The table a song read from memory counts as read through. Opening a name
// through it gives nothing: memory streams are made over their bytes, not
// opened by name.
StreamCallbacks memoryStreamCallbacks();
