// Windows-1252 and UTF-8 conversions.
#include "platform/gdiplus/textcodec.h"
#include <cstring>
#include <cwchar>

namespace kv
{
namespace
{
// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value.
const wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

std::wstring AnsiToWide(const char* text, int len)
{
    std::wstring out;
    if (!text)
        return out;
    size_t n = len < 0 ? std::strlen(text) : size_t(len);
    out.resize(n);
    // Written in place, not pushed: a panel converts its texts while it reads the design.
    wchar_t* w = &out[0];
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        w[i] = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : wchar_t(c);
    }
    return out;
}

std::string WideToUtf8(const wchar_t* text, int len)
{
    std::string out;
    if (!text)
        return out;
    size_t n = len < 0 ? std::wcslen(text) : size_t(len);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
} // namespace kv
