// GDI objects: fonts made from a LOGFONT through the drawing layer's font mapping, solid brushes,
// and the metrics the text calls of CDC measure and draw with.
//
// A font's face is found as the drawing layer finds a family ("Arial" is the installed metric
// twin, and so on); a face that is neither installed nor aliased makes the creation fail, and a
// control or DC without a font uses the default GUI font. "Marlett" is a face of its own: its
// arrow, check and cross glyphs are drawn as shapes.
//
// Text is Windows-1252. Characters are placed by a per-character advance table (no kerning), so
// the width of a text is the sum of its characters' advances and a caret can be placed exactly.
// Handles of deleted fonts and brushes are recognised: using one gives the default.
#pragma once
#include "platform/x11/winuser.h"

enum : LONG {
    FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500, FW_SEMIBOLD = 600,
    FW_BOLD = 700, FW_HEAVY = 900
};
enum : BYTE {
    ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0, ANTIALIASED_QUALITY = 4, DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30
};

struct LOGFONT {
    LONG lfHeight;  // > 0: cell height in pixels; < 0: character (em) height; 0: the default size
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONT* LPLOGFONT;

struct TEXTMETRIC {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth,
        tmWeight;
    BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};

class CFont : public CGdiObject {
public:
    CFont() = default;
    ~CFont() override;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    HFONT m_hObject = nullptr;
    operator HFONT() const { return m_hObject; }
    HFONT GetSafeHandle() const { return m_hObject; }
    // The object that made a live handle; null for others.
    static CFont* FromHandle(HFONT font);

    // FALSE when the object holds a font already or the face is not available.
    BOOL CreateFontIndirect(const LOGFONT* lf);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCTSTR faceName);
    // Size in tenths of a point at 96 pixels per inch.
    BOOL CreatePointFont(int pointSize, LPCTSTR faceName, CDC* dc = nullptr);
    int GetLogFont(LOGFONT* lf) const;
    BOOL DeleteObject();
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    ~CBrush() override;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    HBRUSH m_hObject = nullptr;
    operator HBRUSH() const { return m_hObject; }
    HBRUSH GetSafeHandle() const { return m_hObject; }
    // An object for a brush handle (a system colour brush, say), kept for the whole process;
    // it does not own the brush.
    static CBrush* FromHandle(HBRUSH brush);
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateSysColorBrush(int index);
    BOOL DeleteObject();
};

HBRUSH CreateSolidBrush(COLORREF colour);
BOOL DeleteBrush(HBRUSH brush);
HBRUSH GetSysColorBrush(int index);

namespace kv {
namespace wnd {

// The metrics of a font as the text calls use them. Heights are whole pixels; advances are
// fractions of a pixel, one per Windows-1252 character.
struct FontFace {
    float advance[256];
    int ascent = 0, descent = 0;  // the cell is ascent + descent pixels high
    int aveCharWidth = 0, maxCharWidth = 0;
    double em = 0;                // character height in pixels
    int weight = FW_NORMAL;
    bool italic = false, underline = false, strikeOut = false;
    bool symbol = false;          // the "Marlett" shapes
    std::string family;           // the installed family (UTF-8)

    int Height() const { return ascent + descent; }
    // Width of a text, and the pixel offsets of every character boundary (count + 1 values).
    double Width(const char* text, int count) const;
};

// The face of a font handle; the default GUI font for null and deleted handles.
const FontFace& FaceOf(HFONT font);
// The font controls use when none was set: the "Arial" face, 12 pixels to the em.
HFONT DefaultGuiFont();
// The colour of a live brush (a system colour brush answers its colour); false for others.
bool BrushColour(HBRUSH brush, COLORREF* colour);

}  // namespace wnd
}  // namespace kv
