#include "platform/resources.h"

#include <windows.h>

// The executable's own resources (compiled in from fernhollow.rc) stand
// behind this empty table; a table with entries of its own is searched
// instead, as everywhere else.
ResourceTable embeddedResources{nullptr, 0};

namespace {

bool sameTypeName(const char* a, const char* b)
{
    return lstrcmpiA(a, b) == 0;
}

// The module's resources are mapped for the life of the process, so one
// entry describing the last one found is all that needs keeping.
ResourceEntry foundInModule{};

const ResourceEntry* findInModule(const char* type, int32_t id)
{
    if (id < 0 || id > 0xFFFF) return nullptr;
    // Type names are matched without regard to case by the system itself.
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    if (!loaded) return nullptr;
    const void* bytes = LockResource(loaded);
    if (!bytes) return nullptr;
    foundInModule = ResourceEntry{type, id, static_cast<const uint8_t*>(bytes),
                                  uint32_t(SizeofResource(nullptr, info))};
    return &foundInModule;
}

}  // namespace

const ResourceEntry* findResource(const ResourceTable& table, const char* type, int32_t id)
{
    if (!type) return nullptr;
    if (&table == &embeddedResources && !table.entries) return findInModule(type, id);
    for (int32_t i = 0; i < table.count; ++i) {
        const ResourceEntry& entry = table.entries[i];
        if (entry.id == id && sameTypeName(entry.type, type)) return &entry;
    }
    return nullptr;
}
