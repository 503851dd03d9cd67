// Text at the window boundary (Windows-1252 and UTF-8), the US keyboard's character table,
// cursors and the clipboard.
#include <cstring>
#include "platform/gdiplus/textcodec.h"
#include "platform/win/resources.h"
#include "platform/x11/wnd_p.h"

namespace kv {
namespace wnd {

std::string AnsiToUtf8(const char* text, int len) {
    std::wstring wide = AnsiToWide(text, len);
    return WideToUtf8(wide.c_str(), int(wide.size()));
}

// ASCII and 0xA0 to 0xFF have the same number in both sets; anything else is searched for in the
// 32 characters that bytes 0x80 to 0x9F stand for, a table filled on the first call that needs it.
int UnicodeToAnsi(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    static wchar_t high[32];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 32; ++i) {
            char c = char(0x80 + i);
            high[i] = AnsiToWide(&c, 1)[0];
        }
        ready = true;
    }
    for (int i = 0; i < 32; ++i)
        if (uint32_t(high[i]) == cp) return 0x80 + i;
    return -1;
}

CString Utf8ToAnsi(const char* text, int len) {
    CString out;
    if (!text) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = len < 0 ? strlen(text) : size_t(len);
    for (size_t i = 0; i < n;) {
        uint32_t cp = p[i];
        // Continuation bytes that follow this lead byte; -1 for a byte that cannot start a
        // sequence.
        int extra = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : (cp & 0xF8) == 0xF0 ? 3 : -1;
        bool ok = extra >= 0 && i + size_t(extra) < n;
        if (ok && extra > 0) {
            // Keeps the lead byte's payload bits: 5, 4 or 3 for one, two or three continuation
            // bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp &= 0x3Fu >> extra;
            for (int k = 1; k <= extra; ++k) {
                ok = ok && (p[i + k] & 0xC0) == 0x80;
                cp = cp << 6 | (p[i + k] & 0x3F);
            }
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        int b = UnicodeToAnsi(cp);
        // A well-formed character without a Windows-1252 byte gives a single '?', however many
        // bytes it took.
        out += b < 0 ? '?' : char(b);
        i += size_t(extra) + 1;
    }
    return out;
}

BOOL SetClipboardText(const char* text) { return detail::B().SetClipboard(AnsiToUtf8(text ? text : "")); }

// `text` may be null to ask only whether there is text; it is left alone on FALSE.
BOOL GetClipboardText(CString* text) {
    std::string utf8;
    if (!detail::B().GetClipboard(&utf8)) return FALSE;
    if (text) *text = Utf8ToAnsi(utf8.c_str(), int(utf8.size()));
    return TRUE;
}

}  // namespace wnd
}  // namespace kv

SHORT VkKeyScanA(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return SHORT(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return SHORT(0x100 | c);
    if (c >= '0' && c <= '9') return SHORT(c);
    // Keys of the US layout: unshifted and shifted characters of each key.
    static const struct {
        char plain, shifted;
        BYTE vk;
    } keys[] = {
        {' ', 0, VK_SPACE},       {'\t', 0, VK_TAB},        {'\r', 0, VK_RETURN},     {'\b', 0, VK_BACK},
        {27, 0, VK_ESCAPE},       {'-', '_', VK_OEM_MINUS}, {'=', '+', VK_OEM_PLUS},  {'[', '{', VK_OEM_4},
        {']', '}', VK_OEM_6},     {'\\', '|', VK_OEM_5},    {';', ':', VK_OEM_1},     {'\'', '"', VK_OEM_7},
        {',', '<', VK_OEM_COMMA}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},    {'`', '~', VK_OEM_3},
    };
    for (const auto& k : keys) {
        if (k.plain == char(c)) return SHORT(k.vk);
        // A zero `shifted` marks a key without a shifted character, so it must not match a NUL
        // `ch`.
        if (k.shifted && k.shifted == char(c)) return SHORT(0x100 | k.vk);
    }
    static const char digitsShifted[] = ")!@#$%^&*(";
    // The index in the string is the digit: '@' is at 2, giving 0x132. strchr would also find the
    // terminator, hence the test of `c`.
    if (c && strchr(digitsShifted, c)) return SHORT(0x100 | ('0' + (strchr(digitsShifted, c) - digitsShifted)));
    // Tab, Return and Backspace matched their own keys above; 3 gives 0x243, Ctrl+C.
    if (c >= 1 && c <= 26) return SHORT(0x200 | ('A' + c - 1));  // control characters
    return -1;
}

// Not null, so that LoadCursor looks in the resources instead of taking the id as a system cursor.
HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(1); }

HCURSOR LoadCursor(HINSTANCE instance, LPCTSTR name) {
    UINT_PTR id = reinterpret_cast<UINT_PTR>(name);
    if (!IS_INTRESOURCE(name)) return nullptr;
    // A system cursor's handle is its id itself, within the accepted range.
    if (!instance) return id >= 32512 && id <= 32651 ? reinterpret_cast<HCURSOR>(id) : nullptr;
    const kv::Resource* r = kv::FindResource("CURSOR", int(id));
    if (!r || r->size < 2) return nullptr;
    // Bytes 00 7F give 0x7F00, 32512, which is IDC_ARROW.
    UINT_PTR shape = UINT_PTR(r->data[0]) | UINT_PTR(r->data[1]) << 8;
    return shape >= 32512 && shape <= 32651 ? reinterpret_cast<HCURSOR>(shape) : nullptr;
}
