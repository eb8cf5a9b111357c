// The resources compiled into the executable, looked up by type and number.
#pragma once
#include <cstdint>

struct ResourceEntry {
    const char* type;        // matched without regard to case
    int32_t id;
    const uint8_t* data;
    uint32_t size;
};

struct ResourceTable {
    const ResourceEntry* entries;
    int32_t count;
};

// The program's own resources. Tests may point it at another table.
extern ResourceTable embeddedResources;

const ResourceEntry* findResource(const ResourceTable& table, const char* type, int32_t id);
