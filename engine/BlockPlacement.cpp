// The placement of the sound processes' data blocks: staggered over the lines of a page, or
// where the heap puts them.
#include "engine/BlockPlacement.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kv {
namespace {

std::atomic<BlockPlacement> g_placement{BlockPlacement::kStaggered};

// A staggered block's record, in the first line of its allocation (the block starts a line or
// more after it). A heap block starts less than a line after its allocation.
struct Record {
    static constexpr uint32_t kMark = 0x4B56424Cu;
    uint32_t mark;
    int32_t startLine;  // the block's first line modulo 4096
    int32_t hotLine;    // its first hot line modulo 4096
    int32_t hotLines;   // how many lines of a page its hot bytes cover (64 at most)
    int32_t scratch;    // 1 for scratch memory (AllocateScratch), 0 for a block
};
static_assert(sizeof(Record) <= size_t(kBlockLine), "the record fits in the line before the block");

// The live staggered blocks, line by line of a page: how many start there and how many have hot
// bytes there (scratch memory counts as hot, and in scratch as well). cursor: the line the next
// block starts its search at.
struct LineUse {
    std::mutex mutex;
    int start[kPageLines] = {};
    int hot[kPageLines] = {};
    int scratch[kPageLines] = {};
    int cursor = 0;
};
LineUse g_use;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The line of a page that line n (n >= 0) lies on.
int PageLine(int n) { return n & (kPageLines - 1); }

// The line a block of hotLines hot lines (hotOffset lines after its start) starts on. The cursor
// steps through the lines by an odd step (so it visits every one), from just after the hot bytes
// of the block placed last. Of the first few lines on which no live block starts, the one whose
// hot lines the fewest live blocks share; where every line has a block starting on it, the one
// where the fewest start. Of lines where as many start, one whose hot lines meet no scratch memory
// comes first: while the best line so far meets some, the search goes on over further lines.
// Scratch memory (scratch true) weighs every line and takes the one whose lines the fewest hot
// bytes share. Called under the mutex.
int PickStartLine(int hotOffset, int hotLines, bool scratch) {
    const int step = (hotLines % 2 ? hotLines : hotLines + 1) % kPageLines;
    // How many free start lines are weighed: the cursor's order keeps them apart from the block
    // placed last, and a new voice's block is placed while the routine waits.
    const int kWeighed = scratch ? kPageLines : 4;
    int best = -1, bestStarts = 0, bestShared = 0, bestOnScratch = 0, weighed = 0;
    for (int i = 0; i < kPageLines && (weighed < kWeighed || bestOnScratch > 0); i++) {
        const int line = PageLine(g_use.cursor + i * step);
        const int starts = scratch ? 0 : g_use.start[line];
        int shared = 0, onScratch = 0;
        for (int j = 0; j < hotLines; j++) {
            shared += g_use.hot[PageLine(line + hotOffset + j)];
            onScratch += g_use.scratch[PageLine(line + hotOffset + j)];
        }
        if (best >= 0 && (starts > bestStarts || (starts == bestStarts && onScratch > bestOnScratch))) continue;
        if (best < 0 || starts < bestStarts || onScratch < bestOnScratch || shared < bestShared) {
            best = line;
            bestStarts = starts;
            bestShared = shared;
            bestOnScratch = onScratch;
        }
        if (starts == 0 && (++weighed, shared == 0)) break;  // nothing shares its lines
    }
    g_use.cursor = PageLine(best + step);
    return best;
}

void Count(const Record& r, int by) {
    g_use.start[r.startLine] += by;
    for (int j = 0; j < r.hotLines; j++) {
        g_use.hot[PageLine(r.hotLine + j)] += by;
        if (r.scratch) g_use.scratch[PageLine(r.hotLine + j)] += by;
    }
}

DataBlock Allocate(size_t bytes, size_t hotFrom, bool scratch) {
    DataBlock block;
    if (g_placement == BlockPlacement::kHeap) {
        block.raw = static_cast<uint8_t*>(std::calloc(bytes + 16, 1));
        if (block.raw)
            block.data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.raw) + 15) & ~uintptr_t(15));
        return block;
    }
    const size_t lines = RoundUp(bytes, kBlockLine);
    // The record's line, then room to move the block to any line of a page.
    const size_t total = kBlockLine + kPageBytes + lines;
    block.raw = static_cast<uint8_t*>(std::malloc(total));
    if (!block.raw) return block;
    Record record{Record::kMark, 0, 0, 0, scratch ? 1 : 0};
    const size_t firstHot = hotFrom < lines ? hotFrom / kBlockLine : lines / kBlockLine;
    const size_t hotLines = lines / kBlockLine - firstHot;
    record.hotLines = int(hotLines < size_t(kPageLines) ? hotLines : size_t(kPageLines));
    const int hotOffset = int(firstHot % kPageLines);
    {
        std::lock_guard<std::mutex> lock(g_use.mutex);
        record.startLine = PickStartLine(hotOffset, record.hotLines, scratch);
        record.hotLine = PageLine(record.startLine + hotOffset);
        Count(record, 1);
    }
    const uintptr_t after = reinterpret_cast<uintptr_t>(block.raw) + kBlockLine;
    const uintptr_t want = uintptr_t(record.startLine) * kBlockLine;
    block.data = reinterpret_cast<uint8_t*>(after + ((want - after % kPageBytes) & (kPageBytes - 1)));
    std::memcpy(block.raw, &record, sizeof record);
    std::memset(block.data, 0, lines);
    return block;
}

}  // namespace

void SetBlockPlacement(BlockPlacement placement) { g_placement = placement; }

BlockPlacement GetBlockPlacement() { return g_placement; }

DataBlock AllocateDataBlock(size_t bytes, size_t hotFrom) { return Allocate(bytes, hotFrom, false); }

DataBlock AllocateScratch(size_t bytes) { return Allocate(bytes, 0, true); }

void FreeDataBlock(uint8_t* raw, const uint8_t* data) {
    if (!raw) return;
    Record record;
    std::memcpy(&record, raw, sizeof record);
    if (data >= raw + kBlockLine && record.mark == Record::kMark) {
        std::lock_guard<std::mutex> lock(g_use.mutex);
        Count(record, -1);
    }
    std::free(raw);
}

void GetBlockLineUse(int startUse[kPageLines], int hotUse[kPageLines]) {
    std::lock_guard<std::mutex> lock(g_use.mutex);
    std::memcpy(startUse, g_use.start, sizeof g_use.start);
    std::memcpy(hotUse, g_use.hot, sizeof g_use.hot);
}

}  // namespace kv
