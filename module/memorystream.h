// Stream callbacks over bytes in memory, for the tools and the tests: every
// open yields a fresh read-only stream over the registered bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/song.h"

void registerMemoryStream(const uint8_t* data, size_t size);
Module* loadModuleFromMemory(const uint8_t* data, size_t size);
