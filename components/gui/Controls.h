// Controls on a front panel: "Edit Control" (a one-line edit box), "Popup List Control" (a list
// that pops up over the control and scrolls) and "Drop List Control" (a popup menu opened by a
// trigger). The first two draw their text into the panel and open a window of their own while
// the user edits or chooses; the third opens a menu at a panel position.
//
// Their data is text: the edit's text, the chosen item, and the options of both lists, which
// arrive as one comma-separated string.
#pragma once
#include <vector>
#include "engine/GuiViewBase.h"
#include "platform/widgets/inplaceedit.h"

class CInstEditControl;
class CInstPopupListControl;

// The edit window of an Edit Control: tells its owner of every change and, once, of the end.
class CKVGuiEdit : public CInPlaceEdit {
public:
    explicit CKVGuiEdit(CInstEditControl* owner) : m_pOwner(owner) {}
    int EndEdit(int next, int clickedOutside) override;

    CInstEditControl* m_pOwner;
    BYTE m_bNotified = 0;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnChange();
    DECLARE_MESSAGE_MAP()
};

// The list window of a Popup List Control: a top-most popup over the control that follows the
// pointer, scrolls while the pointer is above or below it, and chooses on the button's release.
class CKVGuiPopupList : public CWnd {
public:
    explicit CKVGuiPopupList(CInstPopupListControl* owner) : m_pOwner(owner) {}

    // Opens the list over the control: rect is left, top, right, bottom in the parent's client
    // pixels; style 1 bold, 2 italic.
    void ShowList(CWnd* parent, const int rect[4], const CString& face, int style);
    // Highlights the first item equal to the text (none when there is none) and scrolls it to
    // the middle of the visible rows.
    void SelectString(const CString& text);
    CString GetSelectedText() const;

    CInstPopupListControl* m_pOwner;
    std::vector<CString> m_items;
    int m_itemHeight = 0;
    int m_maxRows = 8;
    int m_visibleRows = 8;
    int m_firstVisible = 0;
    int m_highlighted = -1;
    BYTE m_bInside = 1;
    int m_scrollStep = 0;
    CFont m_font;
    COLORREF m_background = 0xFFFFFF;
    COLORREF m_highlightBackground = RGB(50, 105, 195);
    COLORREF m_textColour = 0;
    COLORREF m_highlightText = 0xFFFFFF;

protected:
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

// Base of the Edit Control and the Popup List Control: the face that shows their text in the
// Area of input 1 (font of input 2, colour of input 3) and a left press in the Area, which opens
// their window. The text is their record.
class CInstControlFace : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;

    // The text-changed hook (nothing happens in it here).
    virtual void FireTextChanged() {}

    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    // Copies the text of a control of the same kind, then the hook.
    void CopyValueFrom(CInstBase* other) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    CString m_text;

protected:
    // Opens the control's window over its Area.
    virtual void Open(int id) = 0;
    bool InArea(int id, float x, float y);
};

// "Edit Control": inputs 0 View, 1 Area, 2 Font, 3 text Colour, 4 background Colour, 5 Set Text,
// 6 only send the trigger on finish; outputs 0 View, 1 Current Text, 2 Is Editing.
class CInstEditControl : public CInstControlFace {
public:
    CInstEditControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstEditControl() override;

    // Output 1 fires unless the suppress flag is set.
    void FireTextChanged() override;
    // From the edit window: every change of its text, and the end of the edit.
    void OnTextChanged();
    void OnEditEnded(const CString& oldText, const CString& newText, int next, int clickedOutside);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    bool R2L_GetBoolean(int id, int out) override;

    int m_lastSetTextId = -1;
    CKVGuiEdit m_edit;
    BYTE m_bSuppressTrigger = 0;
    BYTE m_bTriggerOnFinish = 0;

protected:
    void Open(int id) override;
};

// "Popup List Control": inputs 0 View, 1 Area, 2 Font, 3 text Colour, 4 popup background
// Colour, 5 the options, 6 the most rows visible, 7 set the selected item; outputs 0 View,
// 1 Selected String, 2 Selected Index.
class CInstPopupListControl : public CInstControlFace {
public:
    CInstPopupListControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPopupListControl() override;

    // From the list window: the highlighted item was chosen.
    void OnItemChosen();

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;

    CKVGuiPopupList m_list;
    std::vector<CString> m_options;

protected:
    void Open(int id) override;

private:
    void ReloadOptions(int id);
};

// The editor window calls it once with the chosen menu command minus 64000 (the component is the
// data registered with it).
void DropListMenuCallback(void* component, int index);

// "Drop List Control": inputs 0 View, 1 x and 2 y of the menu's corner, 3 the options, 4 open,
// 5 the checked item; outputs 0 Selected String, 1 Selected Index, 2 Number of Options.
class CInstDropListControl : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstDropListControl() override;

    // A menu choice: an index outside the options changes nothing.
    void SelectItem(int n);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    // The first menu command; item i of the menu is kFirstCommand + i.
    static const UINT kFirstCommand = 64000;
    int m_selected = 0;
    std::vector<CString> m_options;

private:
    void Reload(int id);
    void Open(int id);
};
