// Objects made by plain new whose allocator gives 8-byte alignment only (valgrind's does, where
// glibc's gives 16): this program's operator new returns every block 8 bytes past a 16-byte
// boundary. A type that needs 16 bytes (SSE data the compiler or the generated code reads
// with aligned loads) must come from the aligned operator new, which is left as the library
// gives it; one that relied on plain new's alignment stops here with a protection fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/voices/voice_fixture.h"

using namespace voices;

namespace {
// The block's start lies 8 bytes past a 16-byte boundary; the word before it keeps the address
// that malloc gave.
uintptr_t Misalign(void* base) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + sizeof(void*) + 15) & ~uintptr_t(15);
    return start + 8;
}
}  // namespace

void* operator new(std::size_t size) {
    void* base = std::malloc(size + 32);
    if (!base) throw std::bad_alloc();
    const uintptr_t block = Misalign(base);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &base, sizeof base);
    return reinterpret_cast<void*>(block);
}
void operator delete(void* p) noexcept {
    if (!p) return;
    void* base = nullptr;
    std::memcpy(&base, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) - sizeof(void*)), sizeof base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {
bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Plain new is taken to align to 8 only, so that every type above that goes through the
// aligned operator new.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ <= 8, "the library is built with -faligned-new=8");
// The types whose members the generated code or the compiler reads with aligned SSE loads.
static_assert(alignof(CSectionRoutines) >= 16, "the section's running sum is read with movaps");
static_assert(alignof(CInstPolyToMono) >= 16, "Poly to Mono holds the section routines");

TEST(UnalignedNew, PlainNewHereGivesEightByteAlignmentOnly) {
    for (std::size_t size : {1u, 16u, 100u, 70000u}) {
        SCOPED_TRACE(size);
        std::unique_ptr<char[]> block(new char[size]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 16, 8u);
    }
}

TEST(UnalignedNew, OverAlignedTypesGetTheirAlignmentFromNew) {
    CSynth synth;
    CInstCustom module(&synth, nullptr, nullptr, 10, 10);
    // Made one after another, so that the blocks of plain new lie in between.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        std::unique_ptr<char[]> between(new char[size_t(8 + 24 * i)]);
        std::unique_ptr<CInstPolyToMono> poly(
            new CInstPolyToMono(&synth, &module, GetSymbol(kPolyToMonoTypeId), BYTE(4 * i), 0));
        EXPECT_TRUE(Aligned16(poly.get()));
        EXPECT_TRUE(Aligned16(poly->m_sum));
    }
}

// The whole voice path, made by new here: notes start processes, the summing code adds their
// lanes into the running sum with aligned stores, Poly to Mono hands it on; released voices leave it.
TEST(UnalignedNew, VoicesMadeByNewSumAsEverywhere) {
    VoiceDesign d;
    ASSERT_TRUE(Aligned16(d.poly->m_sum));
    d.Compile();
    for (int key : {60, 64, 67, 72, 76}) d.Note(key, 100);
    ASSERT_EQ(d.poly->GetProcessCount(), 2);
    float all = 0;
    for (int key : {60, 64, 67, 72, 76}) all += VoiceFrequency(nullptr, key);
    d.RunSample();
    for (int lane = 0; lane < 4; lane++) EXPECT_NEAR(d.Mono(lane), all, 1e-6f);
    d.NoteOff(60);
    d.NoteOff(76);
    d.Advance(32);
    d.RunSample();
    const float left = all - VoiceFrequency(nullptr, 60) - VoiceFrequency(nullptr, 76);
    for (int lane = 0; lane < 4; lane++) EXPECT_NEAR(d.Mono(lane), left, 1e-6f);
}
}  // namespace
