// Syntax colouring of the three code languages: each grammar reads the text once and appends
// colour spans (CCodeFormat) to the caller's array. Nothing is compiled or declared.
//
// A span covers [m_start, m_end): m_end is the offset of the first character after the span.
// Spans are appended the moment their token is recognised, also when the statement around it
// fails later, and the caller applies them in order, later spans over earlier ones.
#pragma once
#include "platform/mfc/afx.h"
#include "platform/mfc/afxwin.h"

#ifndef CFM_COLOR
#define CFM_COLOR 0x40000000
// Character format of a rich edit control (8-bit variant); a span sets only the colour.
struct CHARFORMAT {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[32];
};
#endif

class CCodeFormat : public CObject {
public:
    CCodeFormat(int start, int end, BYTE red, BYTE green, BYTE blue);
    void Serialize(CArchive&) override {}

    CHARFORMAT m_cf;
    int m_start;
    int m_end;
};

// The assembler language. labelNames (from the size pass over the same text) tells jump targets
// that name a label (blue) from those that do not (red); it may be null.
class CAssFormats {
public:
    static void GetFormats(CString text, CObArray* spans, CStringArray* labelNames, CWordArray* labelOffsets);
    static bool IsKnownLabel(const CString& name);
};

// The Code language.
class CAssEasyFormats {
public:
    static void GetFormats(CString text, CObArray* spans);

private:
    static void ParseFormats(const CString& text);
};

// Event code.
class CAssEventFormats {
public:
    static void GetFormats(CString text, CObArray* spans);

private:
    static void ParseFormats(const CString& text);
};
