// Deterministic mutation driver for the platform fuzz targets, for builds without libFuzzer:
//   kv_fuzz_X --iterations N [seed]   run the seeds, then N mutants of them
//   kv_fuzz_X --seconds S [seed]      the same for S seconds
//   kv_fuzz_X --write-seeds DIR       write the seeds as files (a libFuzzer corpus)
//   kv_fuzz_X --run FILE...           run the given inputs (a crash found by libFuzzer)
// Mutants: bit flips, bytes and 16/32-bit words set to boundary values, truncation, insertion,
// deletion, chunk copies and splices of two seeds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fuzz_platform/fuzz.h"

namespace {
using kvfuzz::Bytes;

struct Rng {
    uint64_t s;
    uint64_t Next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Below(0) returns 0 without a draw, which keeps the modulo from dividing by zero.
    size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }
};

// Mostly values at or beside the limits of 8, 16 and 32-bit numbers, signed and unsigned. Narrower
// writes keep the low bytes only, so 0x10000 written as a 16-bit word becomes 0.
const uint32_t kWords[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                           0x7FFFFFFF, 0x80000000u, 0xFFFFFFF2u, 0xFFFFFFFFu, 0x3FFFFFFF};

// Makes one change to b in place. b may arrive empty from an earlier change: each case then either
// does nothing or can grow it again. other is only read, and must not be b itself, because the
// splice inserts from it into b.
void Mutate(Bytes& b, const Bytes& other, Rng& r) {
    switch (r.Below(9)) {
    case 0:
        if (!b.empty()) b[r.Below(b.size())] ^= uint8_t(1u << r.Below(8));
        break;
    case 1:
        if (!b.empty()) b[r.Below(b.size())] = uint8_t(kWords[r.Below(sizeof kWords / 4)]);
        break;
    case 2:
    // Two of the nine case numbers lead here, so word writes are drawn twice as often as the other
    // kinds.
    case 3: {  // a 16- or 32-bit word, either byte order
        size_t n = r.Below(2) ? 4 : 2;
        if (b.size() < n) break;
        // The last start that still fits is size - n: with 10 bytes and a 4-byte word, Below(7)
        // gives 0 to 6.
        size_t at = r.Below(b.size() - n + 1);
        uint32_t v = kWords[r.Below(sizeof kWords / 4)];
        bool big = r.Below(2);
        // For v = 0x100 and two bytes, the little-endian form is 00 01 and the big-endian form 01
        // 00.
        for (size_t i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * (big ? n - 1 - i : i)));
        break;
    }
    case 4:
        b.resize(r.Below(b.size() + 1));
        break;
    case 5: {
        size_t at = r.Below(b.size() + 1), n = 1 + r.Below(16);
        // The iterator is made anew for each byte because an insertion may move the vector's
        // storage.
        for (size_t i = 0; i < n; ++i) b.insert(b.begin() + long(at), uint8_t(r.Next()));
        break;
    }
    case 6:
        if (!b.empty()) {
            // The length is capped by what follows at, so the end never passes the vector: with 10
            // bytes and at = 8, n is 1 or 2.
            size_t at = r.Below(b.size()), n = 1 + r.Below(std::min<size_t>(64, b.size() - at));
            b.erase(b.begin() + long(at), b.begin() + long(at + n));
        }
        break;
    case 7:
        if (b.size() > 1) {
            size_t from = r.Below(b.size()), n = 1 + r.Below(std::min<size_t>(256, b.size() - from));
            // The chunk is copied out first, as a vector must not be given a range of itself to
            // insert.
            Bytes chunk(b.begin() + long(from), b.begin() + long(from + n));
            b.insert(b.begin() + long(r.Below(b.size() + 1)), chunk.begin(), chunk.end());
        }
        break;
    default:
        if (!other.empty()) {
            // The result is the first keep bytes of b followed by the other seed's tail. keep may
            // be 0 or the whole of b, while the tail has at least one byte.
            size_t keep = r.Below(b.size() + 1), from = r.Below(other.size());
            b.resize(keep);
            b.insert(b.end(), other.begin() + long(from), other.end());
        }
    }
}

// Appends to out without clearing it, so callers pass an empty vector. False means that the file
// did not open.
bool ReadFile(const char* path, Bytes* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}
}  // namespace

// Exit code 2 means wrong arguments, and 1 means that a file could not be opened or written or
// that there are no seeds. A failed check in a target does not come back here.
int main(int argc, char** argv) {
    if (argc >= 3 && !strcmp(argv[1], "--write-seeds")) {
        std::vector<Bytes> seeds = kvfuzz::Seeds();
        for (size_t i = 0; i < seeds.size(); ++i) {
            std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
            FILE* f = fopen(path.c_str(), "wb");
            if (!f || fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size()) return 1;
            fclose(f);
        }
        printf("%zu seeds written\n", seeds.size());
        return 0;
    }
    if (argc >= 2 && !strcmp(argv[1], "--run")) {
        for (int i = 2; i < argc; ++i) {
            Bytes b;
            if (!ReadFile(argv[i], &b)) return 1;
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
        printf("%d inputs run\n", argc - 2);
        return 0;
    }
    const bool timed = argc >= 3 && !strcmp(argv[1], "--seconds");
    if (argc < 3 || (strcmp(argv[1], "--iterations") && !timed)) {
        fprintf(stderr, "usage: %s --iterations N [seed] | --seconds S [seed] | --write-seeds DIR | --run FILE...\n",
                argv[0]);
        return 2;
    }
    long iterations = timed ? -1 : atol(argv[2]);
    // The deadline is set before the seeds are built and run, so their time counts towards S. With
    // --iterations it is not looked at.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timed ? atol(argv[2]) : 0);
    Rng rng{argc > 3 ? strtoull(argv[3], nullptr, 10) : 1};
    std::vector<Bytes> seeds = kvfuzz::Seeds();
    // Without this check the loop would index an empty vector, since Below(0) returns 0.
    if (seeds.empty()) return 1;
    for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    long i = 0;
    for (; timed ? std::chrono::steady_clock::now() < until : i < iterations; ++i) {
        Bytes b = seeds[rng.Below(seeds.size())];
        // The reference stays valid because seeds does not change during the loop. Both picks may
        // be the same seed, which is fine as b is a copy.
        const Bytes& other = seeds[rng.Below(seeds.size())];
        for (size_t k = 1 + rng.Below(4); k > 0; --k) Mutate(b, other, rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    printf("%zu seeds and %ld mutants run\n", seeds.size(), i);
    return 0;
}
