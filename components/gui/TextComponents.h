// Components that hold several lines of text in the schematic itself:
// - "Text": a resizable note box that shows its text, is edited in place, passes the text on and
//   reads it as an area, a colour, a pen, a font, a string format or a boolean on request;
// - "Multi-line Edit": a multi-line edit box living as a child window over its component while
//   its module is shown.
#pragma once
#include <atomic>

#include "components/data/TextForms.h"
#include "engine/InstBase.h"
#include "platform/textview/editwnd.h"
#include "platform/widgets/controls.h"
#include "platform/x11/windowing.h"

class CInstTextEntry;
class CInstMultiLineEdit;

// The view of the Text component's editor: every change goes to the owner.
class CKVMLRichEdit : public CEditorTextView {
public:
    explicit CKVMLRichEdit(CInstTextEntry* owner) : m_pOwner(owner) {}
    void OnTextEdited() override;

    CInstTextEntry* m_pOwner;
};

// The Text component's in-place editor (and, never shown, its painter).
class CMultiLineEditWnd : public CTextEditWnd {
public:
    explicit CMultiLineEditWnd(CInstTextEntry* owner) : m_view(owner), m_pOwner(owner) {}
    ~CMultiLineEditWnd() override;
    CCrystalEditView& View() override { return m_view; }
    // Reads the text; on the first call after an opening tells the owner (the text it started
    // with, the new text, the two flags); then destroys the window. Nothing without a window.
    void EndEdit(int next, int clickedOutside) override;
    // Creates the editor (CreateEditor) and marks it open until its window is gone; false when
    // no window could be made.
    bool Open(const RECT& rect, CWnd* parent, UINT id, float zoom);
    // Whether the editor is open, from its opening until its window is gone: on any thread (a
    // chain on the audio thread asks it; only the window thread opens and closes the editor).
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

    CKVMLRichEdit m_view;
    CInstTextEntry* m_pOwner;

protected:
    void PostNcDestroy() override;

private:
    std::atomic<bool> m_open{false};
};

// "Text": input 0 String, output 0 String.
class CInstTextEntry : public CInstBase {
public:
    CInstTextEntry(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTextEntry() override;

    // From the editor's view after every change; from the editor at its end.
    void OnEditChanged();
    void NotifyTextChanged(const CString& oldText, const CString& newText, int next, int clickedOutside);
    // Opens the in-place editor over the text field.
    void OpenEdit();

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void SetSize(float w, float h) override;
    bool HitTestEditArea(float x, float y) override;
    void OnMouse(CMouseEvent* event) override;
    bool HasProperties() override { return true; }
    int GetPanelCursor(int, int) override { return 1; }
    void L2R_TriggerId(int id, int in) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void SetValueStrings(CStringArray& values) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    bool R2L_GetBoolean(int id, int out) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CStringFormatHolder* R2L_GetStringFormat(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    CString m_text;
    CAreaF m_area;
    UINT m_colour = 0xFF000000;
    kvdata::LastParsedArea m_parsedArea;
    kvdata::LastParsedColour m_parsedColour;
    CPenHolder* m_pPen = nullptr;                    // owned
    CFontHolder* m_pFont = nullptr;                  // owned
    CStringFormatHolder* m_pStringFormat = nullptr;  // owned
    CMultiLineEditWnd m_editWnd;
    CMultiLineEditWnd m_drawWnd;
    float m_boxWidth = 10;
    float m_boxHeight = 14;

private:
    // The text field's rectangle in window pixels at the zoom and view origin.
    void EditRect(int rect[4], float zoom, float originX, float originY) const;
    void RedrawIfShown();
    // The text a chain on another thread set, shown in the open editor by the window thread.
    std::function<void()> ShowTextWork();

    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    kv::wnd::WindowWork m_showText{ShowTextWork()};
};

// The Multi-line Edit's window: a multi-line edit that tells its owner of every change.
class CWndEditML : public CEdit {
public:
    explicit CWndEditML(CInstMultiLineEdit* owner) : m_pOwner(owner) {}
    ~CWndEditML() override;

    CInstMultiLineEdit* m_pOwner;

protected:
    void OnChange();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    DECLARE_MESSAGE_MAP()
};

// "Multi-line Edit": input 0 String, output 0 String.
class CInstMultiLineEdit : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstMultiLineEdit() override;

    // From the edit window: its whole text after a change.
    void OnTextChanged(const CString& text);

    CString* GetName(CString* result) override;
    void OnShowView(CWnd* parent, int originX, int originY, float zoom) override;
    void OnHideView() override;
    void SetPosition(int x, int y, int flag) override;
    void OffsetPosition(int dx, int dy, int flag) override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    CWndEditML* m_pWnd = nullptr;  // owned; null while the module is not shown
    CString m_text;

private:
    float Zoom() const;
    // The text a chain on another thread set, shown in the edit window by the window thread.
    std::function<void()> ShowTextWork();

    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    kv::wnd::WindowWork m_showText{ShowTextWork()};
};
