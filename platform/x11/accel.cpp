// Accelerator tables: made in code or read from a resource, and the key translation.
#include "platform/x11/accel.h"
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>
#include "platform/win/resources.h"
#include "platform/x11/wnd_p.h"

namespace {

// Entries keep the order they were given in; TranslateAccelerator stops at the first match, so the
// earlier of two entries for one key wins.
struct Table {
    std::vector<ACCEL> entries;
};

typedef kv::wnd::detail::LiveObjects<Table> LiveTables;

Table* Of(HACCEL h) { return LiveTables::Of(h); }

// The carriage return is in the set because getline leaves it at the end of a CRLF line. Text of
// blanks alone gives an empty string, which Parse skips as a line.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The key of an entry; -1 when it cannot be read.
int KeyOf(const std::string& field) {
    static const std::map<std::string, int> names = {
        {"VK_BACK", VK_BACK},   {"VK_TAB", VK_TAB},       {"VK_RETURN", VK_RETURN}, {"VK_ESCAPE", VK_ESCAPE},
        {"VK_SPACE", VK_SPACE}, {"VK_INSERT", VK_INSERT}, {"VK_DELETE", VK_DELETE}, {"VK_HOME", VK_HOME},
        {"VK_END", VK_END},     {"VK_PRIOR", VK_PRIOR},   {"VK_NEXT", VK_NEXT},     {"VK_LEFT", VK_LEFT},
        {"VK_UP", VK_UP},       {"VK_RIGHT", VK_RIGHT},   {"VK_DOWN", VK_DOWN},
    };
    // The cast keeps a byte above 127 from turning negative, which Parse would take for an
    // unreadable key.
    if (field.size() == 3 && field[0] == '"' && field[2] == '"') return static_cast<unsigned char>(field[1]);
    auto it = names.find(field);
    if (it != names.end()) return it->second;
    // VK_F5 gives n = 5 and so VK_F1 + 4; a number outside 1 to 24 is refused.
    if (field.compare(0, 4, "VK_F") == 0) {
        int n = atoi(field.c_str() + 4);
        return n >= 1 && n <= 24 ? int(VK_F1) + n - 1 : -1;
    }
    // Base 0 also takes hexadecimal and octal: 0x41 is 65 and 010 is 8. Text left after the
    // number, or a value outside 1 to 255, makes the key unreadable.
    char* end = nullptr;
    long v = strtol(field.c_str(), &end, 0);
    return !field.empty() && end && *end == 0 && v > 0 && v < 256 ? int(v) : -1;
}

// One bad line fails the whole text, though entries read before it stay in `out`; the caller must
// drop them on false.
bool Parse(const std::string& text, std::vector<ACCEL>* out) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, ',')) fields.push_back(Trim(field));
        if (fields.size() < 2) return false;
        int key = KeyOf(fields[0]);
        char* end = nullptr;
        long cmd = strtol(fields[1].c_str(), &end, 10);
        // An empty command field reads as 0 and is refused here; the upper bound lets the id fit a
        // WORD.
        if (key < 0 || !end || *end || cmd <= 0 || cmd > 0xFFFF) return false;
        BYTE flags = 0;
        for (size_t i = 2; i < fields.size(); ++i) {
            if (fields[i] == "VIRTKEY") flags |= FVIRTKEY;
            else if (fields[i] == "SHIFT") flags |= FSHIFT;
            else if (fields[i] == "CONTROL") flags |= FCONTROL;
            else if (fields[i] == "ALT") flags |= FALT;
            else if (fields[i] == "NOINVERT") flags |= FNOINVERT;
            else return false;
        }
        // A quoted letter with VIRTKEY names its key, which is the upper-case letter.
        if ((flags & FVIRTKEY) && key >= 'a' && key <= 'z') key -= 'a' - 'A';
        // With VIRTKEY, "c" (99) is stored as 67.
        out->push_back(ACCEL{flags, WORD(key), WORD(cmd)});
    }
    return !out->empty();
}

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    Table* t = new Table{std::vector<ACCEL>(entries, entries + count)};
    LiveTables::Add(t);
    return reinterpret_cast<HACCEL>(t);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    Table* t = Of(table);
    if (!t) return FALSE;
    // Taken off the live list before the delete, so that the list never holds a freed table.
    LiveTables::Remove(t);
    delete t;
    return TRUE;
}

HACCEL LoadAccelerators(HINSTANCE, LPCTSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    int id = int(reinterpret_cast<UINT_PTR>(name));
    // Loading an id again answers the same handle. A failed load is not recorded, so the next call
    // tries again.
    static std::map<int, HACCEL>* loaded = new std::map<int, HACCEL>;
    auto it = loaded->find(id);
    if (it != loaded->end()) return it->second;
    const kv::Resource* r = kv::FindResource("ACCELERATORS", id);
    std::vector<ACCEL> entries;
    if (!r || !Parse(std::string(reinterpret_cast<const char*>(r->data), r->size), &entries)) return nullptr;
    HACCEL h = CreateAcceleratorTable(entries.data(), int(entries.size()));
    (*loaded)[id] = h;
    return h;
}

int TranslateAccelerator(HWND window, HACCEL table, LPMSG msg) {
    Table* t = Of(table);
    if (!t || !msg || !IsWindow(window)) return 0;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!key && !chr) return 0;
    bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000,
         alt = GetKeyState(VK_MENU) & 0x8000;
    for (const ACCEL& a : t->entries) {
        bool virt = a.fVirt & FVIRTKEY;
        // Exactly one of `key` and `chr` is true here, so this pairs VIRTKEY entries with key-down
        // messages and the others with character messages.
        if (virt != key || a.key != WORD(msg->wParam)) continue;
        // Modifiers must match exactly: an entry with CONTROL alone does not fire while Shift is
        // down too.
        if (virt && (bool(a.fVirt & FSHIFT) != shift || bool(a.fVirt & FCONTROL) != ctrl || bool(a.fVirt & FALT) != alt))
            continue;
        // Shift and Control are not compared for a character entry, since the character already
        // reflects them.
        if (!virt && bool(a.fVirt & FALT) != alt) continue;
        CWnd* w = CWnd::FromHandle(window);
        if (!w) return 0;
        // Command 100 is sent as wParam 0x10064. The handler runs inside this call and may destroy
        // the table, so neither `t` nor `a` may be used after it.
        w->SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
