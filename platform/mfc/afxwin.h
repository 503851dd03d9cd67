// The device-context part of MFC the editor draws its frames with: pens and a CDC
// that draws onto a Gdiplus::Graphics.
#pragma once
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
};
