// The device-context part of MFC: pens and a CDC that draws onto a Gdiplus::Graphics. The GDI
// text and fill calls (fonts, brushes, colours, clipping) are defined by the window layer
// (platform/x11/gdi.cpp); they draw in device pixels and ignore the world transform.
#pragma once
#include <vector>
#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afx.h"

typedef DWORD COLORREF;
inline COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16; }
inline BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

enum { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };

struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};
struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef struct HFONT__* HFONT;
typedef struct HBRUSH__* HBRUSH;

class CFont;
class CBrush;
struct TEXTMETRIC;

enum { TRANSPARENT = 1, OPAQUE = 2 };
// ExtTextOut options and DrawText formats.
enum : UINT { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };
enum : UINT {
    DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002, DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010, DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040,
    DT_NOCLIP = 0x0100, DT_CALCRECT = 0x0400, DT_NOPREFIX = 0x0800, DT_END_ELLIPSIS = 0x8000
};

class CGdiObject : public CObject {
public:
    bool DeleteObject() {
        bool had = m_bCreated;
        m_bCreated = false;
        return had;
    }

protected:
    bool m_bCreated = false;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    bool CreatePen(int style, int width, COLORREF color) {
        m_style = style;
        m_width = width;
        m_color = color;
        m_bCreated = true;
        return true;
    }
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_color = 0;
};

class CDC : public CObject {
public:
    explicit CDC(Gdiplus::Graphics* graphics = nullptr) : m_pGraphics(graphics) {}
    void Attach(Gdiplus::Graphics* graphics) { m_pGraphics = graphics; }
    Gdiplus::Graphics* GetGraphics() const { return m_pGraphics; }

    // Selecting null puts back the default pen (black, one pixel).
    CPen* SelectObject(CPen* pen) {
        CPen* old = m_pPen;
        m_pPen = pen;
        return old;
    }
    POINT MoveTo(int x, int y) {
        POINT old = m_pos;
        m_pos = POINT{x, y};
        return old;
    }
    bool LineTo(int x, int y) {
        bool drawn = Line(m_pos.x, m_pos.y, x, y);
        m_pos = POINT{x, y};
        return drawn;
    }
    bool Rectangle(int left, int top, int right, int bottom) {
        return Line(left, top, right - 1, top) && Line(right - 1, top, right - 1, bottom - 1) &&
               Line(right - 1, bottom - 1, left, bottom - 1) && Line(left, bottom - 1, left, top);
    }

    // GDI text: the selected font (the default GUI font when none or a deleted one), the text
    // colour, and the background colour behind the text in OPAQUE mode. Text is Windows-1252;
    // (x, y) is the top left of the first character cell. On a recording graphics the text and
    // fill calls are recorded, with copies of what they draw, and drawn when it is replayed.
    CFont* SelectObject(CFont* font);
    CBrush* SelectObject(CBrush* brush);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_bkColour; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }
    BOOL TextOut(int x, int y, LPCTSTR text, int count);
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }
    // ETO_OPAQUE fills the rectangle with the background colour first; ETO_CLIPPED clips to it.
    // dx, when given, holds the advance of every character.
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCTSTR text, UINT count, const int* dx = nullptr);
    SIZE GetTextExtent(LPCTSTR text, int count) const;
    SIZE GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const;
    // Lines broken at CR LF (and at words with DT_WORDBREAK); '&' marks a mnemonic unless
    // DT_NOPREFIX. Answers the height of the text; DT_CALCRECT measures into the rectangle.
    int DrawText(LPCTSTR text, int count, LPRECT rect, UINT format);
    int DrawText(const CString& text, LPRECT rect, UINT format) {
        return DrawText(text.GetString(), text.GetLength(), rect, format);
    }
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
    BOOL FillRect(LPCRECT rect, CBrush* brush);
    BOOL FrameRect(LPCRECT rect, CBrush* brush);
    // Clipping in device pixels; SaveDC and RestoreDC keep and put back the clip.
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(LPCRECT rect) { return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    int SaveDC();
    BOOL RestoreDC(int saved);

private:
    bool Line(int x1, int y1, int x2, int y2) {
        if (!m_pGraphics) return false;
        const CPen def;
        const CPen& p = m_pPen ? *m_pPen : def;
        if (p.m_style == PS_NULL) return true;
        Gdiplus::Pen pen(Gdiplus::Color(GetRValue(p.m_color), GetGValue(p.m_color), GetBValue(p.m_color)),
                         Gdiplus::REAL(p.m_width < 1 ? 1 : p.m_width));
        if (p.m_style >= PS_DASH && p.m_style <= PS_DASHDOTDOT) pen.SetDashStyle(Gdiplus::DashStyle(p.m_style));
        return m_pGraphics->DrawLine(&pen, x1, y1, x2, y2) == Gdiplus::Ok;
    }

    Gdiplus::Graphics* m_pGraphics;
    CPen* m_pPen = nullptr;
    POINT m_pos{0, 0};
    CFont* m_pFont = nullptr;
    CBrush* m_pBrush = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_bkColour = 0xFFFFFF;
    int m_bkMode = OPAQUE;
    std::vector<RECT> m_clips;  // the clip rectangles of IntersectClipRect, all applied
    std::vector<UINT> m_saved;
};
