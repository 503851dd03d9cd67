// The mouse and keyboard components of a front panel. Mouse Area and Mouse Over sit in a View
// chain and see the mouse records travelling down it; Mouse Area hands them on to Mouse links,
// where the button, move, drag and capture components turn them into values and triggers. Key
// Down and Key Up hear the PC keyboard through the engine; Is Key Pressed asks the key state;
// Show Cursor hides and shows the mouse cursor.
#pragma once
#include "components/gui/PartsCommon.h"
#include "components/gui/WindowPart.h"
#include "engine/ComponentRoles.h"
#include "engine/GuiViewBase.h"

// 1 when area.x <= x < area.x + area.width and area.y <= y < area.y + area.height (right and
// bottom edges excluded), else 0; 0 without an area.
int PointInArea(const CAreaF* area, float x, float y);

// "Mouse Area": mouse records inside its Area (edges included), and every captured record
// (codes 2 and 4), go on over its Mouse Messages output.
class CInstMouseArea : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;

private:
    bool Contains(int id, float x, float y);
};

// "Mouse Over": true while the pointer is over its Area (right and bottom edges excluded);
// fires its output when that changes. A leaf: the View traffic ends here.
class CInstMouseOver : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool R2L_GetBoolean(int id, int out) override { return m_over != 0; }
    void L2R_Draw(int, Gdiplus::Graphics*, float, float, float, int, CInstBase*, CAreaF*) override {}
    bool L2R_MouseHitTest(int, int, float, float, int) override { return false; }
    int L2R_GetMouseCursor(int, int, float, float) override { return -1; }
    void L2R_GetGuiInsts(int, CPtrArray*, int) override {}
    void L2R_GetWirelessOuts(int, CPtrArray*, int) override {}
    void L2R_ViewAreaChanged(int, int) override {}

    BYTE m_over = 0;
};

// The button components: on their event code, the point (local grid squares) on outputs 0
// and 1 and a trigger on output 2, each with a fresh id. The record stays unhandled.
class CInstMouseButton : public CGuiPart<CInstBase> {
public:
    CInstMouseButton(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int code)
        : CGuiPart<CInstBase>(synth, parent, symbol, x, y), m_code(code) {}
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    float R2L_GetFloat(int id, int out) override;

    const int m_code;
    float m_lastX = 0.0f, m_lastY = 0.0f;
};

// "Mouse LDown" 0, "Mouse LUp" 1, "Mouse RDown" 5, "Mouse RUp" 6, "Mouse LDbl-click" 7,
// "Mouse RDbl-click" 8.
template <int Code>
class CInstMouseButtonOf : public CInstMouseButton {
public:
    CInstMouseButtonOf(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstMouseButton(synth, parent, symbol, x, y, Code) {}
};
typedef CInstMouseButtonOf<0> CInstMouseLDown;
typedef CInstMouseButtonOf<1> CInstMouseLUp;
typedef CInstMouseButtonOf<5> CInstMouseRDown;
typedef CInstMouseButtonOf<6> CInstMouseRUp;
typedef CInstMouseButtonOf<7> CInstMouseLDblClick;
typedef CInstMouseButtonOf<8> CInstMouseRDblClick;

// "Mouse Move": the point of every move (codes 3 and 4).
class CInstMouseMove : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;

    float m_lastX = 0.0f, m_lastY = 0.0f;
};

// "Mouse Drag": a press starts a drag (when no other component owns one) that captures the
// mouse along its path; the point of every drag move; Dragging until the captured release.
class CInstMouseDrag : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    BYTE m_dragging = 0;
    float m_dragX = 0.0f, m_dragY = 0.0f;
    CInstBase* m_pRoot = nullptr;  // the dispatch root of the running drag
};

// "Mouse DragA": the front-panel point (not the local one) of every drag move, then a
// redraw of the whole panel.
class CInstMouseDragA : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;

    float m_dragX = 0.0f, m_dragY = 0.0f;
    CInstBase* m_pRoot = nullptr;
};

// "Mouse Capture": between Start and Stop it owns the engine's drag and the mouse, and the
// captured records reaching it go on as ordinary ones (drag moves as moves, the captured
// release as a release).
class CInstMouseCapture : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    ~CInstMouseCapture() override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    void OnRemove() override;

    BYTE m_capturing = 0;

private:
    // The window's capture taken or given back as m_capturing says (on the window thread).
    kvgui::WindowPart m_windowCapture{[this] { CaptureOrRelease(); }};
    void CaptureOrRelease();
};

// "Show Cursor": hides or shows the mouse cursor, holding its position while hidden when
// asked. The shown state is one for the process: what the display's cursor counter shows.
class CInstShowCursor : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_TriggerId(int id, int in) override;
    static bool IsCursorShown();

    BYTE m_hold = 0;
    int m_savedX = 0, m_savedY = 0;

private:
    // The cursor shown or hidden as the inputs say now (on the window thread).
    kvgui::WindowPart m_showOrHide{[this] { ShowOrHide(NextId()); }};
    void ShowOrHide(int id);
};

// "Is Key Pressed": whether a key is down, named by its virtual-key code, "CTRL", "CONTROL",
// "SHIFT", "ALT", or by the character of its key.
class CInstIsKeyPressed : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    bool R2L_GetBoolean(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    // The virtual key a text names; 0 or less for none.
    static int KeyOf(const CString& text);
};

// "Key Down" and "Key Up": while enabled they hear every key pressed (Key Down) or released
// (Key Up) and give its character code, repeat count and flags.
class CInstKeyEvents : public CGuiPart<CInstBase>, public CKeyReceiver {
public:
    CInstKeyEvents(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool down)
        : CGuiPart<CInstBase>(synth, parent, symbol, x, y), m_down(down) {}
    ~CInstKeyEvents() override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    int R2L_GetInt(int id, int out) override;
    // The engine's key: the key code as the character code, one keystroke, its state as flags.
    void OnKey(int keyCode, const CString& keyText, int state) override;
    void OnKey(int charCode, int repeatCount, int flags);

    const bool m_down;
    BYTE m_enabled = 0;
    int m_charCode = 0, m_repeatCount = 0, m_flags = 0;

private:
    void Register();
};
class CInstKeyDown : public CInstKeyEvents {
public:
    CInstKeyDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstKeyEvents(synth, parent, symbol, x, y, true) {}
};
class CInstKeyUp : public CInstKeyEvents {
public:
    CInstKeyUp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstKeyEvents(synth, parent, symbol, x, y, false) {}
};

// The engine's drag owner (set by Mouse Capture and the drag accumulators); the drag
// components start a drag only while there is none.
bool HasDragOwner(CInstBase* comp);
// Makes the component the drag owner, or clears it (only when the component owns it).
void SetDragOwner(CInstBase* comp, bool own);
