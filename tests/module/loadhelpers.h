// Loading songs from bytes in the module tests.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "module/memorystream.h"
#include "module/xmloader.h"
#include "tests/common/testplayer.h"

// Deleter that passes a loaded song to releaseTestSong, so a ModulePtr frees it on every exit from
// a test, including an early ASSERT return.
struct ModuleRelease {
    void operator()(Module* module) const { releaseTestSong(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleRelease>;

inline ModulePtr loadBytes(const std::vector<uint8_t>& bytes)
{
    return ModulePtr(loadModuleFromMemory(bytes.data(), bytes.size()));
}

// Stores the low 16 bits little-endian: 0x1234 becomes 0x34 then 0x12. at() throws rather than
// writing past the end of the bytes.
inline void poke16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    bytes.at(offset) = uint8_t(value);
    bytes.at(offset + 1) = uint8_t(value >> 8);
}

// The low half goes first, which gives the 32-bit little-endian layout.
inline void poke32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    poke16(bytes, offset, value);
    poke16(bytes, offset + 2, value >> 16);
}
