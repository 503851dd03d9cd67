// Font families through fontconfig, fonts and string formats.
#include "platform/gdiplus/gdiplus_p.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/gdiplus/gdiplusnative.h"
#include <fontconfig/fontconfig.h>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

namespace Gdiplus
{
namespace detail
{
namespace
{
// Families the system names that are not installed here, and their metric twins.
struct Alias
{
    // Must be lower case, since it is compared with the lower-cased request.
    const char* name;
    const char* twin;
};
const Alias kAliases[] = {
    {"arial", "Liberation Sans"},
    {"arial black", "Liberation Sans"},  // no metric twin; its text still shows
    {"courier new", "Liberation Mono"},
    {"times new roman", "Liberation Serif"},
};

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside A to Z, so
// accented names pass through intact.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The installed family fontconfig picks for `family`, or "" when it had to substitute one.
std::string MatchInstalled(const std::string& family)
{
    std::string result;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig's usual substitutions add fallback families here, so the match below may be a
    // font nobody asked for. Only the name comparison tells a real hit from a substitute.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match) {
        FcChar8* name = nullptr;
        // A font can carry several family names, for instance one per language, so each index is
        // tried until fontconfig has no more.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) {
                // Copied while `match` is alive, because the string belongs to the pattern
                // destroyed below. The result has the installed spelling, not the caller's.
                result = reinterpret_cast<const char*>(name);
                break;
            }
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return result;
}
} // namespace

// The families resolved so far, under their lock (a plain mutex, which nothing ends). Never
// destroyed at exit: a host may end its process while another of its threads draws an editor's
// text; a plug-in library frees it when it is unloaded (FreeFontFamilies).
std::mutex g_familiesLock;
std::map<std::wstring, std::string>* g_families = nullptr;

// The lock is held through the fontconfig lookup, so two threads asking for one name resolve it
// once. The key is the name exactly as given: "Arial" and "ARIAL" get separate entries.
std::string ResolveFontFamily(const std::wstring& name)
{
    std::lock_guard<std::mutex> lock(g_familiesLock);
    if (!g_families)
        g_families = new std::map<std::wstring, std::string>;
    std::map<std::wstring, std::string>& cache = *g_families;
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    std::string utf8 = kv::WideToUtf8(name.c_str(), int(name.size()));
    std::string found;
    // MatchInstalled reads the name as a C string, so an embedded null would cut it short and let
    // "Arial\0x" pass as "Arial".
    if (!utf8.empty() && utf8.find('\0') == std::string::npos) {
        found = MatchInstalled(utf8);
        // The twin is tried only after the requested family, so a real Arial wins where one is
        // installed.
        if (found.empty()) {
            std::string lower = Lower(utf8);
            for (const Alias& a : kAliases)
                if (lower == a.name)
                    found = MatchInstalled(a.twin);
        }
    }
    // Misses are kept too, as "", so a family installed later stays unknown until FreeFontFamilies
    // empties the cache.
    cache[name] = found;
    return found;
}

} // namespace detail

std::string NativeFamilyName(const WCHAR* family) { return detail::ResolveFontFamily(family ? family : L""); }

void FreeFontFamilies()
{
    std::lock_guard<std::mutex> hold(detail::g_familiesLock);
    delete detail::g_families;
    // Null makes the next ResolveFontFamily start a new map.
    detail::g_families = nullptr;
}

namespace detail
{
// Gives null for a missing, failed or unresolved font alike, so one null test covers all three.
const Font* Access::Valid(const Font* font)
{
    return font && !font->failed && !font->family.resolved.empty() ? font : nullptr;
}

// Em size in world units: pixel and world units stand as they are, the others convert at 96 dpi.
double Access::PixelSize(const Font& f)
{
    // For example 12 points give 12 * 96 / 72 = 16 pixels, and 25.4 millimetres give 96.
    switch (f.unit) {
    case UnitPoint: return f.emSize * 96.0 / 72.0;
    case UnitInch: return f.emSize * 96.0;
    case UnitDocument: return f.emSize * 96.0 / 300.0;
    case UnitMillimeter: return f.emSize * 96.0 / 25.4;
    default: return f.emSize;
    }
}

const StringFormat& Access::Format(const StringFormat* f)
{
    static const StringFormat kDefault;
    return f ? *f : kDefault;
}
} // namespace detail

FontFamily::FontFamily() { Fail(FontFamilyNotFound); }

FontFamily::FontFamily(const WCHAR* n, const FontCollection*) : name(n ? n : L"")
{
    // `name` keeps what was asked for while `resolved` holds the installed family, such as "Arial"
    // beside "Liberation Sans".
    resolved = detail::ResolveFontFamily(name);
    if (resolved.empty())
        Fail(FontFamilyNotFound);
}

Status FontFamily::GetFamilyName(WCHAR out[LF_FACESIZE], LANGID) const
{
    if (!out)
        return SetStatus(InvalidParameter);
    // One place is kept for the terminator, so a longer name is cut to LF_FACESIZE - 1 characters.
    size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
    std::copy(name.begin(), name.begin() + n, out);
    out[n] = 0;
    return Ok;
}

const FontFamily* FontFamily::GenericSansSerif()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static const FontFamily f(L"Liberation Sans");
    return &f;
}

const FontFamily* FontFamily::GenericSerif()
{
    static const FontFamily f(L"Liberation Serif");
    return &f;
}

const FontFamily* FontFamily::GenericMonospace()
{
    static const FontFamily f(L"Liberation Mono");
    return &f;
}

Font::Font(const FontFamily* f, REAL size, INT s, Unit u)
{
    if (!f) {
        Fail(InvalidParameter);
        // Set before Init, which then returns early and leaves this error in place instead of
        // reporting a missing family.
        status = InvalidParameter;
    } else
        family = *f;
    Init(size, s, u);
}

Font::Font(const WCHAR* familyName, REAL size, INT s, Unit u, const FontCollection*) : family(familyName)
{
    Init(size, s, u);
}

void Font::Init(REAL size, INT s, Unit u)
{
    emSize = size, style = s, unit = u;
    // Clears the result left by the family's own lookup; the font reports a failure through its
    // own status.
    family.lastResult = Ok;
    if (status != Ok)
        return;
    // A missing family is reported ahead of a bad size or unit. The finite test is needed because
    // NaN would pass `size <= 0`.
    if (!family.IsAvailable())
        status = FontFamilyNotFound;
    else if (!detail::Finite(size) || size <= 0 || u < UnitWorld || u > UnitMillimeter || u == UnitDisplay)
        status = InvalidParameter;
    if (status != Ok)
        Fail(status);
}

Status Font::GetFamily(FontFamily* f) const
{
    if (!f)
        return SetStatus(InvalidParameter);
    *f = family;
    // The family has been copied out even when the font itself failed; only the returned status
    // tells.
    return status == Ok ? Ok : SetStatus(status);
}

// The resolution argument is ignored, as PixelSize already converts at 96 dpi. A 12 point font
// gives 16 * 1.149, about 18.4.
REAL Font::GetHeight(REAL) const
{
    if (status != Ok)
        return 0;
    // Line spacing of the Liberation faces is 1.149 em, as for their twins.
    return REAL(detail::Access::PixelSize(*this) * 1.149);
}

REAL Font::GetHeight(const Graphics*) const { return GetHeight(96.0f); }

StringFormat::StringFormat(const StringFormat* f)
{
    if (f)
        *this = *f;
    else {
        flags = 0;
        Fail(InvalidParameter);
    }
}

const StringFormat* StringFormat::GenericDefault()
{
    static const StringFormat f;
    return &f;
}

const StringFormat* StringFormat::GenericTypographic()
{
    static const StringFormat f(StringFormatFlagsNoClip);
    return &f;
}

Status StringFormat::SetAlignment(StringAlignment a)
{
    // Catches integers cast to the enum; a refused value leaves the previous alignment in place.
    if (a < StringAlignmentNear || a > StringAlignmentFar)
        return SetStatus(InvalidParameter);
    align = a;
    return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment a)
{
    if (a < StringAlignmentNear || a > StringAlignmentFar)
        return SetStatus(InvalidParameter);
    lineAlign = a;
    return Ok;
}

Status StringFormat::SetTrimming(StringTrimming t)
{
    if (t < StringTrimmingNone || t > StringTrimmingEllipsisPath)
        return SetStatus(InvalidParameter);
    trimming = t;
    return Ok;
}

} // namespace Gdiplus
