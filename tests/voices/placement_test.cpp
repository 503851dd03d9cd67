// Where the sound processes' data blocks lie: staggered over the 64-byte lines of a page so that
// the blocks the routine runs one after another do not meet at the same addresses modulo 4096,
// and the line counts that placement keeps coming back to nothing when the blocks go.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>
#include "engine/BlockPlacement.h"
#include "engine/SectionRoutines.h"
#include "tests/voices/voice_fixture.h"

namespace {

using Processes = std::vector<std::unique_ptr<CSoundProcess>>;

uintptr_t At(const CSoundProcess& p) { return reinterpret_cast<uintptr_t>(p.GetData()); }
int StartLine(const CSoundProcess& p) { return int(At(p) % kv::kPageBytes) / kv::kBlockLine; }

// The lines modulo 4096 that the bytes [from, to) lie on.
std::set<int> LinesOf(uintptr_t from, uintptr_t to) {
    std::set<int> lines;
    for (uintptr_t a = from; a < to; a += kv::kBlockLine - a % kv::kBlockLine)
        lines.insert(int(a % kv::kPageBytes) / kv::kBlockLine);
    return lines;
}

// The lines that the bytes from the gate mask to the block's end lie on.
std::set<int> HotLines(const CSoundProcess& p) {
    return LinesOf(At(p) + kGateMaskOffset, At(p) + uintptr_t(std::max(p.GetDataSize(), kFirstDataOffset)));
}

bool NoLiveLines() {
    int starts[kv::kPageLines], hot[kv::kPageLines];
    kv::GetBlockLineUse(starts, hot);
    return std::all_of(starts, starts + kv::kPageLines, [](int n) { return n == 0; }) &&
           std::all_of(hot, hot + kv::kPageLines, [](int n) { return n == 0; });
}

// Sets the placement for one test and the engine's own back after it.
class BlockPlacement : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(NoLiveLines()) << "a block of another test is still live"; }
    void TearDown() override { kv::SetBlockPlacement(kv::BlockPlacement::kStaggered); }
};

TEST_F(BlockPlacement, SixtyFourProcessesStartOnDistinctLinesWithNoSlotSplitAndTheirNeighboursApart) {
    // Block sizes: the masks alone, one slot, the example synth's section, a larger one, and one
    // whose hot bytes cover more than a page.
    for (int size : {0, 4176, 5376, 8192, 20000}) {
        SCOPED_TRACE(size);
        Processes processes;
        for (int i = 0; i < 64; i++) processes.emplace_back(new CSoundProcess(nullptr, size));
        std::set<int> starts;
        for (size_t i = 0; i < processes.size(); i++) {
            const CSoundProcess& p = *processes[i];
            EXPECT_EQ(At(p) % kv::kBlockLine, 0u);
            starts.insert(StartLine(p));
            const int end = std::max(size, kFirstDataOffset);
            EXPECT_TRUE(std::all_of(p.GetData(), p.GetData() + end, [](BYTE b) { return b == 0; }));
            for (int slot = kGateMaskOffset; slot < end; slot += 16)
                EXPECT_EQ((At(p) + slot) / kv::kBlockLine, (At(p) + slot + 15) / kv::kBlockLine) << slot;
            // The process made before it (which a routine runs right after or before it) has its hot
            // bytes on other lines modulo 4096, while two blocks' hot lines fit in a page.
            const std::set<int> mine = HotLines(p);
            if (i > 0 && 2 * mine.size() <= size_t(kv::kPageLines)) {
                const std::set<int> before = HotLines(*processes[i - 1]);
                EXPECT_TRUE(std::none_of(mine.begin(), mine.end(), [&](int l) { return before.count(l) > 0; })) << i;
            }
        }
        EXPECT_EQ(starts.size(), processes.size());
    }
    EXPECT_TRUE(NoLiveLines());
}

TEST_F(BlockPlacement, LinesOfFreedAndRegrownBlocksAreTakenAgain) {
    Processes processes;
    for (int i = 0; i < 64; i++) processes.emplace_back(new CSoundProcess(nullptr, 5376));
    // Every other one ends, one grows its block (the former one is freed) and voices start anew.
    for (size_t i = 0; i < processes.size(); i += 2) processes[i].reset();
    processes[1]->ClearData(6000);
    for (size_t i = 0; i < processes.size(); i += 2) processes[i].reset(new CSoundProcess(nullptr, 5376));
    std::set<int> starts;
    for (const auto& p : processes) starts.insert(StartLine(*p));
    EXPECT_EQ(starts.size(), processes.size());
    processes.clear();
    EXPECT_TRUE(NoLiveLines());
}

TEST_F(BlockPlacement, GrownBlocksKeepTheirFixedSlotsAndClearTheRest) {
    for (auto placement : {kv::BlockPlacement::kStaggered, kv::BlockPlacement::kHeap}) {
        kv::SetBlockPlacement(placement);
        CSoundProcess p(nullptr, 4400);
        p.StartLane(2);
        p.GetData()[kSampleCountOffset] = 7;
        p.GetData()[4300] = 9;
        p.ClearData(9000);
        EXPECT_EQ(p.GetDataSize(), 9000);
        EXPECT_EQ(p.GetActiveMask(2), 0xFFFFFFFFu);
        EXPECT_EQ(p.GetGateMask(2), 0xFFFFFFFFu);
        EXPECT_EQ(p.GetData()[kSampleCountOffset], 7);
        EXPECT_TRUE(std::all_of(p.GetData() + kFirstDataOffset, p.GetData() + 9000, [](BYTE b) { return b == 0; }));
        EXPECT_EQ(At(p) % (placement == kv::BlockPlacement::kStaggered ? 64 : 16), 0u);
    }
}

TEST_F(BlockPlacement, BlocksPlacedEitherWayAreFreedEitherWay) {
    // The benchmark switches the placement while blocks of the other one live.
    std::unique_ptr<CSoundProcess> staggered(new CSoundProcess(nullptr, 5376));
    kv::SetBlockPlacement(kv::BlockPlacement::kHeap);
    std::unique_ptr<CSoundProcess> heap(new CSoundProcess(nullptr, 5376));
    EXPECT_EQ(At(*heap) % 16, 0u);
    EXPECT_TRUE(std::all_of(heap->GetData(), heap->GetData() + 5376, [](BYTE b) { return b == 0; }));
    staggered.reset();
    EXPECT_TRUE(NoLiveLines());
    kv::SetBlockPlacement(kv::BlockPlacement::kStaggered);
    heap.reset();
    EXPECT_TRUE(NoLiveLines());
}

// The lines that a section's own stores (its sums, what its four frames' routines leave and hand
// on) lie on.
std::set<int> ScratchLines(const CSectionRoutines& section) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(section.m_scratch);
    return LinesOf(from, from + sizeof(CSectionRoutines::Scratch));
}

bool Meet(const std::set<int>& a, const std::set<int>& b) {
    return std::any_of(a.begin(), a.end(), [&](int l) { return b.count(l) > 0; });
}

// A load waits on a store to another address that is the same modulo 4096: the section's own
// stores keep off the lines of the blocks' hot bytes, whether the blocks come before the section
// or after it, and their lines count as live while the section lives.
TEST_F(BlockPlacement, ASectionsOwnStoresShareNoLineWithTheVoicesHotBytes) {
    {
        Processes before;  // blocks of the example synth's size, placed before the section
        for (int i = 0; i < 2; i++) before.emplace_back(new CSoundProcess(nullptr, 5376));
        voices::VoiceDesign d;
        d.Compile();
        const std::set<int> scratch = ScratchLines(*d.poly);
        ASSERT_FALSE(scratch.empty());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d.poly->m_sum) % 16, 0u);
        for (const auto& p : before) EXPECT_FALSE(Meet(HotLines(*p), scratch));
        int starts[kv::kPageLines], hot[kv::kPageLines];
        kv::GetBlockLineUse(starts, hot);
        for (int line : scratch) EXPECT_GT(hot[line], 0) << line;

        // One voice, then sixteen (four processes), and blocks of the example's size after them.
        d.Note(60, 100);
        ASSERT_EQ(d.poly->GetProcessCount(), 1);
        EXPECT_FALSE(Meet(HotLines(*d.midi->GetProcess(0)), scratch));
        for (int key = 61; key < 76; key++) d.Note(key, 100);
        ASSERT_EQ(d.poly->GetProcessCount(), 4);
        for (int k = 0; k < 4; k++) EXPECT_FALSE(Meet(HotLines(*d.midi->GetProcess(k)), scratch)) << k;
        Processes after;
        for (int i = 0; i < 2; i++) after.emplace_back(new CSoundProcess(nullptr, 5376));
        for (const auto& p : after) EXPECT_FALSE(Meet(HotLines(*p), scratch));
    }
    EXPECT_TRUE(NoLiveLines());
}

}  // namespace
