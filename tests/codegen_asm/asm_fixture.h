#pragma once
// Shared helpers of the template assembler tests: a names/offsets table and hex formatting.
#include "codegen/Assembler.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct NameTable
{
    CStringArray names;
    CWordArray offsets;

    NameTable(std::initializer_list<std::pair<const char*, WORD>> rows)
    {
        for (const auto& r : rows)
        {
            names.Add(r.first);
            offsets.Add(r.second);
        }
    }
};

inline std::string Hex(const BYTE* p, int n)
{
    std::string s;
    char b[4];
    for (int i = 0; i < n; i++)
    {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Assembles text into a fresh buffer and returns the bytes written as hex.
inline std::string AssembleHex(const char* text, NameTable& t, int capacity = 256)
{
    std::vector<BYTE> buf(size_t(capacity) + 1, 0xCC);
    int offset = 0;
    CAssembler::Assemble(text, &t.names, &t.offsets, buf.data(), &offset, capacity);
    return Hex(buf.data(), offset);
}
