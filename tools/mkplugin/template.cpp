/*
 * Decides whether a template can serve as a plug-in library and whether an output path can be
 * written, without changing either file. The template check opens the file and walks its ELF
 * structure: header, section table, dynamic symbols, then their names. Each step relies on fields
 * the step before has validated, so the order matters. Failures come back as text that completes a
 * sentence naming the file.
 */
#include "tools/mkplugin/template.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/cli/cli.h"

namespace kvtools {

namespace {

const uint16_t kSharedObject = 3, kI386 = 3;
const uint32_t kDynamicSymbols = 11;
const size_t kHeaderSize = 52, kSectionSize = 40, kSymbolSize = 16;

// Little-endian whatever the host: bytes 34 12 give 0x1234. The caller makes sure that both bytes
// lie within the buffer.
uint16_t U16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    // Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a
    // signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The bytes [offset, offset + size) of the file, false when they are not all there.
bool ReadAt(FILE* f, uint64_t offset, uint64_t size, std::vector<unsigned char>& out) {
    // The 64 MiB cap keeps a damaged size field from causing a huge allocation.
    if (size > (64u << 20) || fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
    out.resize(size_t(size));
    return size == 0 || fread(out.data(), 1, out.size(), f) == out.size();
}

// The text of a library: what it is not, or empty when it is an i386 plug-in library.
std::string Inspect(FILE* f) {
    std::vector<unsigned char> h;
    // The literal is split because the E of ELF would otherwise be read as another hex digit of
    // the escape.
    if (!ReadAt(f, 0, kHeaderSize, h) || std::memcmp(h.data(), "\x7f" "ELF", 4) != 0) return "not a library (no ELF header)";
    if (h[4] != 1) return "a 64-bit library; plug-ins here are i386 libraries";
    // Byte order is tested first, as U16 is only right for little-endian files.
    if (h[5] != 1 || U16(h, 18) != kI386) return "a library for another processor than i386";
    if (U16(h, 16) != kSharedObject) return "not a shared library";
    const uint32_t sectionsAt = U32(h, 32);
    const uint16_t entrySize = U16(h, 46), count = U16(h, 48);
    std::vector<unsigned char> sections;
    // The loop steps by a fixed 40 bytes, so any other entry size is refused.
    if (entrySize != kSectionSize || !ReadAt(f, sectionsAt, uint64_t(count) * kSectionSize, sections))
        return "a damaged library (its section table cannot be read)";
    for (uint16_t i = 0; i < count; ++i) {
        const size_t s = size_t(i) * kSectionSize;
        if (U32(sections, s + 4) != kDynamicSymbols) continue;
        // The symbol table's link field is the index of the section holding its names.
        const uint32_t link = U32(sections, s + 24);
        if (link >= count) break;
        std::vector<unsigned char> symbols, names;
        if (!ReadAt(f, U32(sections, s + 16), U32(sections, s + 20), symbols) ||
            !ReadAt(f, U32(sections, size_t(link) * kSectionSize + 16), U32(sections, size_t(link) * kSectionSize + 20), names))
            break;
        // A cut-off last symbol is ignored: with 40 bytes, the symbols at 0 and 16 are read and
        // the last 8 bytes skipped.
        for (size_t k = 0; k + kSymbolSize <= symbols.size(); k += kSymbolSize) {
            const uint32_t name = U32(symbols, k);
            // Section index 0 marks a symbol the library imports, which doesn't count as an entry.
            const bool defined = U16(symbols, k + 14) != 0;
            if (!defined || name >= names.size()) continue;
            const char* text = reinterpret_cast<const char*>(names.data()) + name;
            const size_t room = names.size() - name;
            // A name without a terminating zero inside the table is skipped, as strcmp would run
            // past the buffer.
            if (strnlen(text, room) == room) continue;
            if (!std::strcmp(text, "VSTPluginMain") || !std::strcmp(text, "main")) return "";
        }
        return "a library without the plug-in entry (VSTPluginMain)";
    }
    return "a library without a dynamic symbol table";
}

}  // namespace

bool CheckPluginTemplate(const std::string& path, std::string& error) {
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read the template " + path + ": " + kvcli::Reason(errno) +
                " (the template is the built plug-in library, build/plugin/korvalumen.so)";
        return false;
    }
    const std::string what = Inspect(f);
    std::fclose(f);
    if (what.empty()) return true;
    error = "the template " + path + " is " + what;
    return false;
}

bool CheckWritable(const std::string& path, std::string& error) {
    if (access(path.c_str(), F_OK) == 0) {
        if (access(path.c_str(), W_OK) == 0) return true;
        error = "cannot write " + path + ": " + kvcli::Reason(errno);
        return false;
    }
    const size_t slash = path.rfind('/');
    // The folder is "." for "a.so", "/" for "/a.so" and "build" for "build/a.so".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) == 0) return true;
    error = "cannot write " + path + ": " + (errno == ENOENT ? std::string("no such folder ") + folder : kvcli::Reason(errno));
    return false;
}

}  // namespace kvtools
