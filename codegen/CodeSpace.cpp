// Capacities of the code buffers that compile passes write into.
#include "codegen/CodeSpace.h"
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Keeps a process-wide list of code buffers and their capacities, found by exact start address,
// and appends bytes to a buffer within its listed capacity. Writers must pass the same base that
// was registered, since an address inside a buffer matches no entry. One mutex guards the list,
// not the bytes copied.
struct Buffer {
    BYTE* base;
    int capacity;
};
std::mutex g_buffersMutex;
std::vector<Buffer>& Buffers() {
    static std::vector<Buffer> buffers;
    return buffers;
}
}  // namespace

void RegisterCodeBuffer(BYTE* base, int capacity) {
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    for (Buffer& b : Buffers())
        if (b.base == base) {
            b.capacity = capacity;
            return;
        }
    Buffers().push_back({base, capacity});
}

void UnregisterCodeBuffer(BYTE* base) {
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    auto& v = Buffers();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].base == base) {
            v.erase(v.begin() + long(i));
            return;
        }
}

bool EmitCode(BYTE* code, int* length, const BYTE* bytes, int count) {
    int capacity = -1;
    {
        std::lock_guard<std::mutex> lock(g_buffersMutex);
        for (const Buffer& b : Buffers())
            if (b.base == code) capacity = b.capacity;
    }
    int at = *length;
    *length += count;
    // Comparing count with capacity - at avoids overflowing at + count: with capacity 100 and at
    // 98, a count of 4 exceeds 2.
    if (!code || at < 0 || (capacity >= 0 && (at > capacity || count > capacity - at))) return false;
    std::memcpy(code + at, bytes, size_t(count));
    return true;
}
