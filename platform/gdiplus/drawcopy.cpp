// The blocks that recordings keep their copies in, kept from one recording to the next.
#include "platform/gdiplus/gdiplusgraphics.h"
#include <sys/mman.h>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <new>

namespace Gdiplus
{
namespace detail
{
namespace
{
// At most kKept blocks and kKeptBytes in all are kept. A copy takes the smallest kept block that
// holds it and is not more than twice its size (or is small), so that a small copy leaves a big
// block to the big copy that needs it. A block let go when the room is full takes the place of
// smaller ones, or is freed.
const size_t kKept = 32;
const size_t kKeptBytes = size_t(32) << 20;
const size_t kSmall = 4096;

// A block of kMapped bytes or more is mapped with its pages in at once: faulting them in one by
// one as the first copy writes them costs several times the copy.
const size_t kMapped = size_t(64) << 10;
// The blocks an editor's first paint finds ready (PrepareDrawCopies): on a virtual machine a page
// never touched before can cost 10 to 20 microseconds, and the first copies of two 50,000-point
// graphs took a millisecond or two under the engine lock.
const size_t kPrepared = 4;
const size_t kPreparedBytes = size_t(1) << 20;

size_t PageRound(size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void* Allocate(size_t bytes)
{
    if (bytes < kMapped)
        return std::malloc(bytes);
    void* p = mmap(nullptr, PageRound(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void Release(void* data, size_t bytes)
{
    if (bytes < kMapped)
        std::free(data);
    else if (data)
        munmap(data, PageRound(bytes));
}

struct Block
{
    void* data;
    size_t bytes;
    unsigned long long given; // when it was let go: the last let go is the warmest
};

// Plain data with a constant start, so that it is there for a block let go however late (a list
// destroyed as the program or the library ends): the drain frees what is kept when this file's
// objects end, and a block let go after it goes straight back to the allocator.
struct Pool
{
    std::mutex mutex;
    Block kept[kKept] = {};
    size_t count = 0;
    size_t bytes = 0;
    unsigned long long given = 0;
    bool closed = false;
};
Pool g_pool;

struct Drain
{
    ~Drain()
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        for (size_t i = 0; i < g_pool.count; ++i)
            Release(g_pool.kept[i].data, g_pool.kept[i].bytes);
        g_pool.count = 0;
        g_pool.bytes = 0;
        g_pool.closed = true;
    }
} g_drain;

void Drop(Pool& p, size_t i)
{
    p.bytes -= p.kept[i].bytes;
    p.kept[i] = p.kept[--p.count];
}

void GiveBack(void* data, size_t bytes)
{
    // What goes back to the allocator goes after the pool's mutex is let go: a thread that takes
    // a block may hold the engine lock.
    Block freed[kKept + 1];
    size_t nFreed = 0;
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        Pool& p = g_pool;
        while (!p.closed && bytes <= kKeptBytes && (p.count == kKept || p.bytes + bytes > kKeptBytes)) {
            size_t smallest = 0;
            for (size_t i = 1; i < p.count; ++i)
                if (p.kept[i].bytes < p.kept[smallest].bytes)
                    smallest = i;
            if (p.count == 0 || p.kept[smallest].bytes >= bytes)
                break;
            freed[nFreed++] = p.kept[smallest];
            Drop(p, smallest);
        }
        if (!p.closed && p.count < kKept && p.bytes + bytes <= kKeptBytes) {
            p.kept[p.count++] = Block{data, bytes, ++p.given};
            p.bytes += bytes;
            data = nullptr;
        }
    }
    for (size_t i = 0; i < nFreed; ++i)
        Release(freed[i].data, freed[i].bytes);
    Release(data, bytes);
}
} // namespace

std::shared_ptr<void> TakeDrawBlock(size_t bytes)
{
    void* data = nullptr;
    size_t size = bytes;
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        Pool& p = g_pool;
        size_t best = p.count;
        for (size_t i = 0; i < p.count; ++i) {
            const size_t have = p.kept[i].bytes;
            if (have >= bytes && (have / 2 <= bytes || have <= kSmall) && (best == p.count || have < p.kept[best].bytes))
                best = i;
        }
        // A copy that would be mapped takes any bigger block rather than pages not yet in (the
        // blocks PrepareDrawCopies keeps for an editor's first paint): the smallest, and of those
        // the last let go.
        if (best == p.count && bytes >= kMapped)
            for (size_t i = 0; i < p.count; ++i) {
                const Block& k = p.kept[i];
                if (k.bytes >= bytes && (best == p.count || k.bytes < p.kept[best].bytes ||
                                         (k.bytes == p.kept[best].bytes && k.given > p.kept[best].given)))
                    best = i;
            }
        if (best < p.count) {
            data = p.kept[best].data;
            size = p.kept[best].bytes;
            Drop(p, best);
        }
    }
    if (!data && !(data = Allocate(bytes)))
        throw std::bad_alloc();
    return std::shared_ptr<void>(data, [size](void* block) { GiveBack(block, size); });
}

DrawPoolState KeptDrawBlocks()
{
    std::lock_guard<std::mutex> lock(g_pool.mutex);
    DrawPoolState state;
    for (size_t i = 0; i < g_pool.count; ++i)
        state.bigBlocks += g_pool.kept[i].bytes >= kPreparedBytes;
    state.blocks = g_pool.count;
    state.bytes = g_pool.bytes;
    return state;
}
} // namespace detail

void PrepareDrawCopies()
{
    for (size_t have = detail::KeptDrawBlocks().bigBlocks; have < detail::kPrepared; ++have) {
        void* block = detail::Allocate(detail::kPreparedBytes);
        if (!block)
            return;
        detail::GiveBack(block, detail::kPreparedBytes);
    }
}
} // namespace Gdiplus
