#pragma once
// Where the sound processes' data blocks lie in memory.
//
// The section routines run one process's block after another, every sample. Of a block they
// touch only the bytes from the gate mask (kGateMaskOffset) to its end; the bytes before it are
// never read while the voices run. Blocks that the heap places one after another at a stride
// that is a multiple of 4096 (or near one) put those hot bytes on the same cache sets, and a
// load from one block waits on a store to another at the same address modulo 4096. The staggered
// placement therefore starts every block on a 64-byte line and picks that line modulo 4096 so
// that no two live blocks start on the same one (while there are at most 64) and their hot lines
// spread over the 64 lines of a page as evenly as it can, the next block taking the line after
// the last one's hot bytes where that is free. The heap placement is the former one (16-byte
// aligned, wherever the allocator puts the block), kept so that a benchmark can set the two side
// by side.
#include <cstddef>
#include <cstdint>

namespace kv {

enum class BlockPlacement { kStaggered, kHeap };

// Process-wide; blocks already allocated stay where they are.
void SetBlockPlacement(BlockPlacement placement);
BlockPlacement GetBlockPlacement();

constexpr int kBlockLine = 64;
constexpr int kPageBytes = 4096;
constexpr int kPageLines = kPageBytes / kBlockLine;

struct DataBlock {
    uint8_t* raw = nullptr;   // the allocation, for FreeDataBlock
    uint8_t* data = nullptr;  // the block: 16-byte aligned, 64-byte aligned when staggered
};

// A block of at least bytes zeroed bytes whose bytes from hotFrom on are the ones code runs on.
// raw is null when there is no memory for it.
DataBlock AllocateDataBlock(size_t bytes, size_t hotFrom);
// Zeroed memory of at least bytes bytes that routines store to every sample besides the blocks
// (a section's sums and what it hands on from sample to sample): a load waits on a store to
// another address that is the same modulo 4096. Placed as a block whose bytes are all hot, on the
// lines that the fewest live blocks' hot bytes share; the blocks placed while it lives keep their
// hot bytes off its lines as long as they can. Freed with FreeDataBlock.
DataBlock AllocateScratch(size_t bytes);
// Frees a block from AllocateDataBlock or AllocateScratch (raw and data as it gave them; raw may be
// null).
void FreeDataBlock(uint8_t* raw, const uint8_t* data);

// The lines modulo 4096 on which live staggered blocks start, and how many live staggered blocks
// have hot bytes on each line (for tests and the benchmark's report).
void GetBlockLineUse(int startUse[kPageLines], int hotUse[kPageLines]);

}  // namespace kv
