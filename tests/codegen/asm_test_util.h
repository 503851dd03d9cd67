// Helpers of the assembler-language tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codegen/AssCode.h"

namespace asmtest {

// Turns code bytes into text for comparison, reads 32-bit fields out of them, and gathers what the
// size pass reports into one value.
inline std::string Hex(const BYTE* p, int n)
{
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        // The blank goes before each byte but the first, so none trails; four chars hold blank,
        // two digits and terminator.
        snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

inline uint32_t Get32(const BYTE* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

struct Sizes {
    int stage[4];
    std::vector<std::pair<std::string, int>> labels;
};

inline Sizes Measured(const char* text)
{
    Sizes s{};
    CStringArray names;
    CWordArray offsets;
    CAssCodeSize::Measure(text, &s.stage[0], &s.stage[1], &s.stage[2], &s.stage[3], &names, &offsets);
    for (int i = 0; i < names.GetSize(); ++i) s.labels.emplace_back(names.GetAt(i).str(), offsets.GetAt(i));
    return s;
}

}  // namespace asmtest
