// Text conversions at the drawing boundary: 8-bit strings are Windows-1252, the API is wide.
#pragma once
#include <string>

namespace kv
{
// Windows-1252 bytes to wide characters (the ANSI code page conversion); len < 0 means up to NUL.
std::wstring AnsiToWide(const char* text, int len = -1);
// Wide characters to UTF-8 for pango and file names; len < 0 means up to NUL.
std::string WideToUtf8(const wchar_t* text, int len = -1);
} // namespace kv
