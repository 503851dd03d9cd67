/*
 * Appends blobs to one list and searches it linearly; the earliest match wins.
 */
#include "platform/win/resources.h"

#include <cstring>
#include <vector>

namespace kv {
namespace {
// Built on first use, so static registrars can call it before this file's own statics are set up.
std::vector<Resource>& Table() {
    static std::vector<Resource> table;
    return table;
}
}  // namespace

void RegisterResource(const char* type, int id, const uint8_t* data, size_t size) {
    Table().push_back(Resource{type, id, data, size});
}

const Resource* FindResource(const char* type, int id) {
    for (const Resource& r : Table())
        if (r.id == id && strcmp(r.type, type) == 0) return &r;
    return nullptr;
}
}  // namespace kv
