// Holders of the drawing values that travel on Pen, Font and StringFormat links: the
// GDI+ object made by the producer and the status of its creation. The producer owns
// the holder and its object; a consumer draws with the object while it is not null.
#pragma once
#include "platform/gdiplus/gdiplus.h"

class CPenHolder {
public:
    CPenHolder() = default;
    ~CPenHolder() { Reset(); }
    CPenHolder(const CPenHolder&) = delete;
    CPenHolder& operator=(const CPenHolder&) = delete;
    void Reset() {
        delete m_pPen;
        m_pPen = nullptr;
        m_status = Gdiplus::Ok;
    }
    Gdiplus::Pen* m_pPen = nullptr;
    Gdiplus::Status m_status = Gdiplus::Ok;
};

class CFontHolder {
public:
    CFontHolder() = default;
    ~CFontHolder() { Reset(); }
    CFontHolder(const CFontHolder&) = delete;
    CFontHolder& operator=(const CFontHolder&) = delete;
    void Reset() {
        delete m_pFont;
        m_pFont = nullptr;
        m_status = Gdiplus::Ok;
    }
    Gdiplus::Font* m_pFont = nullptr;
    Gdiplus::Status m_status = Gdiplus::Ok;
};

class CStringFormatHolder {
public:
    CStringFormatHolder() = default;
    ~CStringFormatHolder() { Reset(); }
    CStringFormatHolder(const CStringFormatHolder&) = delete;
    CStringFormatHolder& operator=(const CStringFormatHolder&) = delete;
    void Reset() {
        delete m_pFormat;
        m_pFormat = nullptr;
        m_status = Gdiplus::Ok;
    }
    Gdiplus::StringFormat* m_pFormat = nullptr;
    Gdiplus::Status m_status = Gdiplus::Ok;
};
