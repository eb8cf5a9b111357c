/*
 * Looks up embedded data by type name and numeric id. The program's own table holds a single
 * entry: the embedded song, listed under type SON.
 */
#include "platform/resources.h"

#include <cctype>

extern const uint8_t embeddedSong[];
extern const uint32_t embeddedSongSize;

namespace {

const ResourceEntry programResources[] = {
    {"SON", 104, embeddedSong, embeddedSongSize},
};

// The comparison ignores case. The names are equal only when both end together, so "SO" does not
// match "SON".
bool sameTypeName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

}  // namespace

ResourceTable embeddedResources{programResources, int32_t(sizeof programResources / sizeof programResources[0])};

const ResourceEntry* findResource(const ResourceTable& table, const char* type, int32_t id)
{
    if (!type) return nullptr;
    for (int32_t i = 0; i < table.count; ++i) {
        const ResourceEntry& entry = table.entries[i];
        // When two entries share a type and id, the first one wins.
        if (entry.id == id && sameTypeName(entry.type, type)) return &entry;
    }
    return nullptr;
}
