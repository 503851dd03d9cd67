// Text forms of areas, colours, pens, fonts and string formats.
#include "components/data/TextForms.h"
#include <cstring>
#include "components/data/DataCommon.h"
#include "engine/SupportRecords.h"
#include "platform/gdiplus/textcodec.h"

namespace kvdata {
namespace {
// The colour is laid out as alpha, red, green, blue from the top byte down.
struct ColourWord {
    const char* word;
    UINT argb;
};
// A leading T marks the half-transparent form: the same colour with alpha 0x80 instead of 0xFF.
const ColourWord kColourWords[] = {
    {"BLACK", 0xFF000000}, {"TBLACK", 0x80000000}, {"WHITE", 0xFFFFFFFF}, {"TWHITE", 0x80FFFFFF},
    {"RED", 0xFFFF0000},   {"TRED", 0x80FF0000},   {"GREEN", 0xFF00FF00}, {"TGREEN", 0x8000FF00},
    {"BLUE", 0xFF0000FF},  {"TBLUE", 0x800000FF},  {"YELLOW", 0xFFFFFF00}, {"TYELLOW", 0x80FFFF00},
    {"GREY", 0xFF808080},  {"TGREY", 0x80808080},
};

// Keeps a component within one byte, so that shifting it into a colour can't spill into its
// neighbour: -5 gives 0 and 300 gives 255.
UINT Clamp255(int v) { return v <= 0 ? 0u : v >= 255 ? 255u : UINT(v); }

// The search words are in capitals, so the text must have gone through Upper first.
bool Has(const CString& upper, const char* word) { return upper.Find(word) >= 0; }

CString Upper(CString s) {
    s.MakeUpper();
    return s;
}
}  // namespace

// Reads x, y, width and height from a comma-separated text. Whatever follows the last comma taken
// goes to the height: "1,2" gives x 1 and height 2, with y and width 0.
CAreaF ParseAreaText(const CString& text) {
    CString rest = text;
    rest.Trim(' ');
    float fields[4] = {0, 0, 0, 0};
    for (int k = 0; k < 3; k++) {
        int comma = rest.Find(',');
        if (comma < 0) continue;  // empty field; the remainder stays for the next
        fields[k] = float(AtoF(rest.Left(comma)));
        rest = rest.Mid(comma + 1);
    }
    fields[3] = float(AtoF(rest));
    CAreaF area;
    area.x = fields[0];
    area.y = fields[1];
    area.width = fields[2];
    area.height = fields[3];
    return area;
}

// Takes "(a:r:g:b)" in decimal or a word from the table, in any case. "(255:255:128:0)" gives
// 0xFFFF8000. Empty text, a wrong number of parts and an unknown word all give opaque white. The
// colons let a colour be one item of a comma-separated pen text.
UINT ParseColourText(const CString& text) {
    CString s = Upper(text);
    if (s.IsEmpty()) return 0xFFFFFFFF;
    if (s[0] == '(') {
        s.TrimLeft('(');
        s.TrimRight(')');
        CStringArray parts;
        int start = 0;
        // Empty parts are kept, so "1::3:4" still counts as four; the piece after the last colon
        // is added before leaving.
        for (;;) {
            int colon = s.Find(':', start);
            if (colon < 0) {
                parts.Add(s.Mid(start));
                break;
            }
            parts.Add(s.Mid(start, colon - start));
            start = colon + 1;
        }
        if (parts.GetSize() != 4) return 0xFFFFFFFF;
        UINT a = Clamp255(AtoI(parts[0])), r = Clamp255(AtoI(parts[1]));
        UINT g = Clamp255(AtoI(parts[2])), b = Clamp255(AtoI(parts[3]));
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
    for (const ColourWord& w : kColourWords)
        if (s == CString(w.word)) return w.argb;
    return 0xFFFFFFFF;
}

// The item must match a number or word completely. The results are GDI+ dash style values, and
// anything unmatched becomes 0, a solid line.
int ParseDashStyle(CString item) {
    item.MakeUpper();
    static const char* const kStyles[][2] = {{"1", "DASH"}, {"2", "DOT"}, {"3", "DASHDOT"}, {"4", "DASHDOTDOT"}};
    for (int k = 0; k < 4; k++)
        if (item == CString(kStyles[k][0]) || item == CString(kStyles[k][1])) return k + 1;
    return 0;
}

// The colour is both input and output: the caller's value stays in use unless the text has a first
// item. "RED,2,DOT" at zoom 1.5 sets 0xFFFF0000 and makes a dotted pen of width 3; an empty text
// gives a solid one of width 0.2 times zoom.
void BuildPen(const CString& text, float zoom, UINT* colour, CPenHolder* holder) {
    float width = 0.2f * zoom;
    int dash = 0;
    if (!text.IsEmpty()) {
        CStringArray items;
        ParseCommaList(text, items, ",");
        if (items.GetSize() >= 1) *colour = ParseColourText(items[0]);
        if (items.GetSize() >= 2) width = float(AtoF(items[1])) * zoom;
        if (items.GetSize() >= 3) dash = ParseDashStyle(items[2]);
    }
    holder->Reset();
    holder->m_pPen = new Gdiplus::Pen(Gdiplus::Color(Gdiplus::ARGB(*colour)), width);
    holder->m_pPen->SetDashStyle(Gdiplus::DashStyle(dash));
    // Read after the dash style is set, so the status covers that step as well as the
    // construction.
    holder->m_status = holder->m_pPen->GetLastStatus();
}

void BuildFont(const CString& text, float zoom, CFontHolder* holder) {
    CString family = "Arial";
    float size = 1.0f;
    int style = 0;
    if (!text.IsEmpty()) {
        CStringArray items;
        ParseCommaList(text, items, ",");
        // Family and size are taken only as a pair; a family name alone leaves Arial at size 1.
        if (items.GetSize() >= 2) {
            family = items[0];
            size = float(AtoF(items[1]));
        }
        if (items.GetSize() >= 3) {
            style = AtoI(items[2]);
            // Words are looked at only when the item reads as number 0. They add up to GDI+ style
            // bits: "bold italic" gives 1 + 2 = 3.
            if (style == 0) {
                CString u = Upper(items[2]);
                if (Has(u, "BOLD")) style = 1;
                if (Has(u, "ITALIC")) style += 2;
                if (Has(u, "UNDERLINE")) style += 4;
                if (Has(u, "STRIKE")) style += 8;
            }
        }
    }
    holder->Reset();
    std::wstring wide = kv::AnsiToWide(family.GetString(), family.GetLength());
    Gdiplus::FontFamily* fontFamily = new Gdiplus::FontFamily(wide.c_str());
    Gdiplus::Font* font = new Gdiplus::Font(fontFamily, size * zoom, style, Gdiplus::UnitPixel);
    Gdiplus::Status status = font->GetLastStatus();
    // A font can report Ok and still not be available, so that case is turned into an error of its
    // own.
    if (status == Gdiplus::Ok && !font->IsAvailable()) status = Gdiplus::FontFamilyNotFound;
    delete fontFamily;
    // On failure the holder gets a null font together with the reason, so users of the holder must
    // be ready for a null m_pFont.
    if (status != Gdiplus::Ok) {
        delete font;
        font = nullptr;
    }
    holder->m_pFont = font;
    holder->m_status = status;
}

// Each of the three items may be a number, used as it is, or words, tried when the number reads as
// 0. The words map to GDI+ values: "vert nowrap" gives 2 + 4096 = 4098.
void BuildStringFormat(const CString& text, CStringFormatHolder* holder) {
    int flags = 0, align = 0, lineAlign = 0;
    if (!text.IsEmpty()) {
        CStringArray items;
        ParseCommaList(text, items, ",");
        if (items.GetSize() >= 1) {
            flags = AtoI(items[0]);
            if (flags == 0) {
                CString u = Upper(items[0]);
                if (Has(u, "RIGHTTO")) flags = 1;
                if (Has(u, "VERT")) flags += 2;
                if (Has(u, "NOWRAP")) flags += 4096;
            }
        }
        if (items.GetSize() >= 2) {
            align = AtoI(items[1]);
            if (align == 0) {
                CString u = Upper(items[1]);
                // Alignment values are 0 near, 1 centre and 2 far; a text with none of these words
                // stays at near.
                align = Has(u, "CENT") ? 1 : (Has(u, "RIGHT") || Has(u, "FAR")) ? 2 : 0;
            }
        }
        if (items.GetSize() >= 3) {
            lineAlign = AtoI(items[2]);
            if (lineAlign == 0) {
                CString u = Upper(items[2]);
                lineAlign = Has(u, "CENT") ? 1 : (Has(u, "BOTT") || Has(u, "DOWN") || Has(u, "FAR")) ? 2 : 0;
            }
        }
    }
    holder->Reset();
    holder->m_pFormat = new Gdiplus::StringFormat(0, LANG_NEUTRAL);
    holder->m_pFormat->SetFormatFlags(flags);
    holder->m_pFormat->SetAlignment(Gdiplus::StringAlignment(align));
    holder->m_pFormat->SetLineAlignment(Gdiplus::StringAlignment(lineAlign));
    holder->m_status = holder->m_pFormat->GetLastStatus();
}
// The status is compared whole, so it must come without channel bits: 144 matches, 145 does not.
// Status 144 with channel 0 and data 60 and 100 gives "NOTEON note=60 vel=100 ch=0". For another
// status the answer is false and the text is left untouched.
bool MidiMessageText(short status, short channel, short data1, short data2, CString* text) {
    switch (status) {
    case 128: text->Format("NOTEOFF note=%d vel=%d ch=%d", data1, data2, channel); return true;
    case 144: text->Format("NOTEON note=%d vel=%d ch=%d", data1, data2, channel); return true;
    case 176: text->Format("CC data1=%d data2=%d ch=%d", data1, data2, channel); return true;
    case 208: text->Format("ATOUCH data1=%d data2=%d ch=%d", data1, data2, channel); return true;
    case 224: text->Format("PBEND bend=%d ch=%d", data2, channel); return true;
    default: return false;
    }
}

}  // namespace kvdata
