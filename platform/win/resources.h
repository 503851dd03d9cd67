// Resources (modules, waves, dialog templates, cursors) are byte blobs compiled into
// the library and found by type and id.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kv {
struct Resource {
    const char* type;
    int id;
    const uint8_t* data;
    size_t size;
};

// Adds a blob to the table; used by the static registrars of the resource files.
void RegisterResource(const char* type, int id, const uint8_t* data, size_t size);
// Null when there is no such resource.
const Resource* FindResource(const char* type, int id);

struct ResourceRegistrar {
    ResourceRegistrar(const char* type, int id, const uint8_t* data, size_t size) {
        RegisterResource(type, id, data, size);
    }
};
}  // namespace kv
