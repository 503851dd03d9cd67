// The drawing resources: colours (Colour with its swatch and built-in control, Colour Switch,
// Int to Colour, Colour To Int) and the pens, fonts and string formats that primitives and
// controls draw with, made from plain inputs. A Pen, Font or StringFormat producer makes a new
// object on every request and deletes the one before, so a consumer uses what it gets at once.
#pragma once
#include "components/gui/PartsCommon.h"
#include "engine/module/PanelButtonBase.h"

class CPenHolder;
class CFontHolder;
class CStringFormatHolder;

// "Colour": holds an ARGB colour, shows it as a swatch on its box, where a click opens the
// colour dialog, and on its module's properties panel through built-in control 185.
class CInstColour : public CGuiPart<CInstPanelButtonBase> {
public:
    using CGuiPart<CInstPanelButtonBase>::CGuiPart;

    CEmbeddedModule* CreateEmbeddedModule() override;
    UINT* R2L_GetColor(int id, int out) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    bool HitTestEditArea(float x, float y) override;
    void OnMouse(CMouseEvent* event) override;
    // The panel-button base's record from version 59 (an open flag alone before), then alpha,
    // red, green, blue; versions 54 to 58 end with the built-in module's flag and record.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    // The first entry is the colour to restore, as a number in the 0x00BBGGRR form (decimal,
    // or hexadecimal after "0x").
    void SetValueStrings(CStringArray& values) override;
    void OnEmbeddedChanged(int id, int tag) override;

    // The swatch at pixel position (x, y): a rounded rectangle 2.5 by 2 squares at (1.25, 2).
    void DrawSwatch(Gdiplus::Graphics* g, float x, float y, float zoom);

    UINT m_colour = 0xFF000000;
    int m_lastPanelId = 0;  // the last request id the built-in control announced
};

// "Colour Switch": the colour of the input that most recently changed.
class CInstColourSwitch : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_TriggerId(int id, int in) override;
    UINT* R2L_GetColor(int id, int out) override;
    void AfterLoad() override;
    void LoadData(CArchive& ar, short version) override;  // u8 selected input
    void SaveData(CArchive& ar) override;

    BYTE m_selected = 0;
    int m_lastId = -1;
    UINT m_colour = 0xFF000000;

private:
    void ReadSelected(int id);
};

// "Int to Colour": alpha, red, green and blue (each modulo 256) into one colour.
class CInstIntToColour : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    UINT* R2L_GetColor(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    UINT m_colour = 0xFF000000;
};

// "Colour To Int": a colour split into alpha, red, green and blue.
class CInstColourToInt : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    int R2L_GetInt(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
};

// "Pen": colour, thickness in grid squares (a fifth of a square when not above 0) and a style
// of "dash", "dot", "dashdot", "dashdotdot" or their numbers 1 to 4 (anything else is solid).
class CInstPen : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    ~CInstPen() override;
    CPenHolder* R2L_GetPen(int id, float scale, int out) override;
    void L2R_TriggerId(int id, int in) override;
    static Gdiplus::DashStyle StyleOf(const CString& text);
    CPenHolder* m_pHolder = nullptr;  // owned
};

// "Font": typeface ("Arial" when empty), size in grid squares (one when not above 0) and a
// style number, or the words bold, italic, underline and strike in any mix. An unknown face
// gives a font whose creation failed: text drawn with it does not appear.
class CInstFont : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    ~CInstFont() override;
    CFontHolder* R2L_GetFont(int id, float scale, int out) override;
    void L2R_TriggerId(int id, int in) override;
    static int StyleOf(const CString& text);
    CFontHolder* m_pHolder = nullptr;  // owned
};

// "StringFormat": flags (a number, or righttoleft, vertical and nowrap), horizontal alignment
// (left, center, right) and vertical alignment (top, center, bottom), or their numbers.
class CInstStringFormat : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    ~CInstStringFormat() override;
    CStringFormatHolder* R2L_GetStringFormat(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    static int FlagsOf(const CString& text);
    static int AlignmentOf(const CString& text, bool vertical);
    CStringFormatHolder* m_pHolder = nullptr;  // owned
};
