// Fuzz target of the settings store: the input is the file of the current user's root key.
// Every key and value it names is read; then one value is written, which saves the store (or
// keeps a damaged file aside), and every value read before must read the same after.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/win/msgsink.h"
#include "platform/win/registry.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
// The key's path comes first, then the value's name, both unescaped.
typedef std::pair<std::string, std::string> KeyAndName;
// Compared as a pair, so a value that keeps its bytes but changes its type also counts as
// different.
typedef std::pair<DWORD, std::string> TypeAndBytes;

// The file's %XX escapes undone.
std::string Unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string, and a % without two hex digits stays as it is.
        // "a%20b" becomes "a b".
        if (s[i] == '%' && i + 2 < s.size() + 0 && isxdigit((unsigned char)s[i + 1]) &&
            isxdigit((unsigned char)s[i + 2])) {
            r += char(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// The text serves only to learn which keys and values to ask for; types and bytes come from the
// registry calls. Running it with the same text before and after the write therefore compares the
// store's answers. At most 64 lines are looked at, which bounds the work for one input.
std::map<KeyAndName, TypeAndBytes> ReadAll(const std::string& text) {
    std::map<KeyAndName, TypeAndBytes> values;
    std::string key;
    int lines = 0;
    for (size_t at = 0; at < text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t eq = line.rfind(" =");
        // A V line belongs to the last K line above it, so key carries over from line to line.
        // Before the first K line it is empty.
        if (line.compare(0, 3, "K =") == 0) key = Unescape(line.substr(3));
        if (line.compare(0, 2, "V ") != 0 || eq == std::string::npos) continue;
        std::string name = Unescape(line.substr(eq + 2));
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) continue;
        DWORD type = 0, size = 0;
        // The first query asks for type and size only. Values of 1 MiB or more are left out, so
        // that a damaged size does not lead to a huge allocation.
        if (RegQueryValueExA(h, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size < (1u << 20)) {
            std::string bytes(size, '\0');
            DWORD got = size;
            if (RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &got) ==
                ERROR_SUCCESS) {
                // Cut to the length the second query reports, so that no filler zeros enter the
                // comparison.
                bytes.resize(got);
                values[{key, name}] = {type, bytes};
            }
        }
        RegCloseKey(h);
    }
    return values;
}
}  // namespace

namespace kvfuzz {
// In these texts the number after END equals the count of K and V lines: the second has three of
// each and ends in 6. The third has escapes in a key and in a value name, for Unescape and the
// store's own reader.
std::vector<Bytes> Seeds() {
    const char* texts[] = {
        "KVREG 1\nK =\nEND 1\n",
        "KVREG 1\nK =\nK =Software\nK =Software\\Korvalumen\nV 4 4 01000000 =Version\n"
        "V 1 6 2f746d702f00 =Plugins Folder\nV 3 3 00ff10 =Blob\nEND 6\n",
        "KVREG 1\nK =\nK =Soft%25%0Aware\nV 1 1 00 =%20name%20\nV 2 5 2524412500 =Expand\nEND 4\n",
    };
    std::vector<Bytes> seeds;
    for (const char* t : texts) seeds.emplace_back(t, t + strlen(t));
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once, on the first input, and sets the folder before the store's file name is asked for
    // below.
    static bool once = [] {
        kv::MessageSink::SetQuiet(true);
        setenv("KORVALUMEN_CONFIG_DIR", kvfuzz::ScratchDir().c_str(), 1);
        return true;
    }();
    (void)once;
    const std::string file = kv::RegistryStoreFile(HKEY_CURRENT_USER);
    // Removes files set aside during earlier inputs, so that they do not pile up or affect this
    // one.
    for (const char* aside : {".damaged", ".damaged1", ".damaged2"}) remove((file + aside).c_str());
    if (!kvfuzz::WriteFileAtomically(file, data, size)) return 0;
    // Built with an explicit size, since the input may contain zero bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<KeyAndName, TypeAndBytes> before = ReadAll(text);

    HKEY h = nullptr;
    DWORD v = 7;
    // The write must come between the two ReadAll calls, as its effect on the other values is what
    // is tested.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Fuzz\\Written", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &h, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(h, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(h);
    }
    std::map<KeyAndName, TypeAndBytes> after = ReadAll(text);
    for (const auto& kv : before) {
        auto it = after.find(kv.first);
        // The key written above is left out because the input may name it too, and its value may
        // then rightly change. Values that appear only after the write are not looked at.
        if (kv.first.first != "Fuzz\\Written" && (it == after.end() || it->second != kv.second))
            kvfuzz::Fail("a value read before a write reads differently after it", data, size);
    }
    kv::MessageSink::Clear();
    return 0;
}
