// Base of the components with an edit area on their symbol (Float, Int, String, Boolean):
// the edit text, the optional built-in control, its saved part of the record and the
// module-reference item.
#pragma once
#include <vector>
#include "components/data/DataCommon.h"
#include "components/data/TextForms.h"
#include "engine/module/EmbeddedModule.h"

// Reads the modifier keys during a drag: bit 0 Ctrl, bit 1 Shift. The window layer sets
// it; without one no modifier is held.
typedef int (*ModifierKeysFn)();
extern ModifierKeysFn g_pfnModifierKeys;
enum { kModCtrl = 1, kModShift = 2 };

// Text of a module reference's item (item number = the reference's base + index); false
// when the reference has no such item. Set by the module-reference family.
typedef bool (*ModuleRefItemTextFn)(CInstBase* reference, int itemIndex, CString* text);
extern ModuleRefItemTextFn g_pfnModuleRefItemText;

class CKVEdit;

class CInstEditAreaBase : public CInstDataComponent {
public:
    CInstEditAreaBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, float editWidth);
    ~CInstEditAreaBase() override;

    // Operations this base adds after the component base's.
    virtual void ValueChanged();
    // Loads the built-in control module (MODULE resource EmbeddedResource()) and binds it;
    // when it cannot be loaded the record only keeps a stored layout.
    virtual void CreateEmbeddedModule();
    virtual WORD EmbeddedResource() { return 184; }

    bool HasEditArea() override { return true; }
    bool HasEmbeddedModule() override { return true; }
    bool IsEmbeddedOpen() override { return m_bEmbeddedOpen != 0; }
    CInstCustom* GetEmbeddedModule() override { return m_pEmbedded ? m_pEmbedded->m_pModule : nullptr; }
    void UpdateEmbedded() override;
    void AfterLoad() override;
    void SetSize(float w, float h) override;
    bool HitTestEditArea(float x, float y) override;
    void BeginEdit() override { OpenEdit(); }
    CStringArray* GetEditItems() override;
    void SetValueStrings(CStringArray& values) override;
    void CopyValueFrom(CInstBase* other) override;
    int IsChanged() override { return m_bItemFlag ? 1 : 0; }
    void SetChangeFlag(int index) override { m_itemIndex = index; }
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;

    // Opens the in-place edit over the edit area (the one already open when there is one); null
    // without an editor window or an edit area.
    CKVEdit* OpenEdit();
    // Takes the text as typed into the in-place edit window (every change).
    void OnEditChange(const CString& text);
    // The in-place edit ended: the editor window hears of the change (for undo), while the
    // component sends nothing.
    void NotifyEditEnded(const CString& oldText, const CString& newText, int next, int clickedOutside);
    // The value as text, as the load and outside changes write it.
    virtual CString ValueText() = 0;
    // Reads the value at the edit text (atof, atoi, copy, "True").
    virtual void TextToValue() = 0;
    // Tells the open built-in control that the value changed.
    void PushToEmbedded(int id);
    // The control's new value arrived: true when it is a new one (its id is kept as the last
    // trigger id) and the control exists.
    bool TakeEmbeddedChange(int id);

    CString m_editText;
    BYTE m_bEmbeddedOpen = 0;
    CEmbeddedModule* m_pEmbedded = nullptr;  // owned; null until the control is made
    BYTE m_bItemFlag = 0;
    int m_itemIndex = 0;
    BYTE m_bNotifying = 0;
    int m_lastTriggerId = -1;
    int m_lastRequestId = -1;
    CKVEdit* m_pEdit = nullptr;  // the open in-place edit; it deletes itself when the edit ends
    float m_editWidth;

protected:
    float Zoom() const;
    // The drag strip of Float and Int in pixels at the module zoom.
    void DragStrip(int* left, int* top, int* right, int* bottom) const;
    bool InDragStrip(float x, float y) const;
    // Draws the drag strip of Float and Int; frame and marks take the drag colour while
    // dragging.
    void DrawDragStrip(Gdiplus::Graphics* g, float px, float py, float zoom, bool dragging, UINT dragColour);

private:
    CStringArray m_editItems;
};

class CInstFloat : public CInstEditAreaBase {
public:
    CInstFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstFloat() override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void ValueChanged() override;
    void OnMouse(CMouseEvent* e) override;
    int GetPanelCursor(int x, int y) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void OnEmbeddedChanged(int id, int index) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    int R2L_GetOffset(int out) override { return m_offset; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void RemoveProcess(CSoundProcess* process) override;
    CString ValueText() override { return kvdata::FormatG(m_value); }
    void TextToValue() override { m_value = float(kvdata::AtoF(m_editText)); }

    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_lastInitLane = -1;
    float m_value = 0.0f;
    int m_offset = 0;
    CObArray m_slots;  // CStreamConstSlot*, owned
    BYTE m_bDragging = 0;
    float m_dragStep = 0.0f;
    float m_dragValue = 0.0f, m_dragY = 0.0f, m_dragX = 0.0f;

private:
    void WriteSlots();
    void DragUpdate(const CMouseEvent* e);
};

class CInstInt : public CInstEditAreaBase {
public:
    CInstInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void ValueChanged() override;
    void OnMouse(CMouseEvent* e) override;
    int GetPanelCursor(int x, int y) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void OnEmbeddedChanged(int id, int index) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    int R2L_GetOffset(int out) override { return m_offset; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    CString ValueText() override { return kvdata::FormatD(m_value); }
    void TextToValue() override { m_value = kvdata::AtoI(m_editText); }

    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_value = 0;
    int m_offset = 0;
    BYTE m_bDragging = 0;
    float m_dragStep = 0.0f;
    int m_dragValue = 0;
    float m_dragY = 0.0f, m_dragX = 0.0f;

private:
    void DragUpdate(const CMouseEvent* e);
};

class CInstString : public CInstEditAreaBase {
public:
    CInstString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CStringFormatHolder* R2L_GetStringFormat(int id, int out) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void ClearChanged(CObArray* items) override;  // collects the module-reference item
    void ValueChanged() override;
    int GetPanelCursor(int, int) override { return 1; }
    void OnMouse(CMouseEvent* e) override;
    void OnEmbeddedChanged(int id, int index) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CString ValueText() override { return m_value; }
    void TextToValue() override { m_value = m_editText; }

    CString m_value;
    CAreaF m_area;
    UINT m_colour = 0xFF000000;
    kvdata::LastParsedArea m_parsedArea;
    kvdata::LastParsedColour m_parsedColour;
    CPenHolder* m_pPen = nullptr;                   // owned
    CFontHolder* m_pFont = nullptr;                 // owned
    CStringFormatHolder* m_pStringFormat = nullptr;  // owned
    ~CInstString() override;
};

class CInstBoolean : public CInstEditAreaBase {
public:
    CInstBoolean(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    void ValueChanged() override;
    void OnMouse(CMouseEvent* e) override;
    int GetPanelCursor(int, int) override { return 0; }
    void OnEmbeddedChanged(int id, int index) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CString ValueText() override { return m_value ? "True" : "False"; }
    void TextToValue() override { m_value = m_editText == "True" ? 1 : 0; }
    WORD EmbeddedResource() override { return 187; }

    BYTE m_value = 0;
};
