// Module connector components: the Module Input and Module Output components that stand
// for a module's pins inside it, their bases that keep them tied to the pin while they
// are out of the schematic, and their pin types.
#pragma once
#include "engine/InstBase.h"

// Declares the components that represent a module's pins on the inside. Each base class holds the
// module, the pin's index and the pin itself while the component is out of the schematic; the
// derived classes add the pin type state and the traffic. Requests from inside pass through the
// input component to the module's input pin, and notifications pass through the output component
// to its output pin. The index has to be set before either can flow, and has to match the position
// in both the pin list and the component list of the module.
class CInstModuleInBase : public CInstBase {
public:
    CInstModuleInBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstModuleInBase() override;
    // Stores the index without checking it; the range is tested at each use by Pin and OnRemove.
    void SetInIndex(int index) override { m_inIndex = index; }
    void OnRemove() override;
    void OnInsert() override;

    // -1 means not bound to a pin. The value stays unchanged while the component is removed, since
    // it marks the place for re-insertion.
    int m_inIndex = -1;
    // The parent given to the constructor. When null, the destructor, Pin and the pin handling in
    // OnRemove and OnInsert do nothing.
    CInstCustom* m_pModule;
    CConnIn* m_pDetachedPin = nullptr;  // the module's pin while this component is removed

protected:
    // The module pin this component stands for, or null (unbound: with the message of
    // the operation named).
    CConnIn* Pin(const char* op);
};

// The output-side twin of the input base: same index rule, same pairing of list entries, but
// working on the module's m_outputs and m_outComps. A change to the removal or insertion steps in
// one usually has to be made in the other.
class CInstModuleOutBase : public CInstBase {
public:
    CInstModuleOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstModuleOutBase() override;
    // Must be the position shared by the output pin and this component in the module's two lists,
    // or traffic leaves through another pin.
    void SetOutIndex(int index) override { m_outIndex = index; }
    void OnRemove() override;
    void OnInsert() override;

    CInstCustom* m_pModule;
    // Same meaning as on the input side: -1 while unbound, and kept during removal.
    int m_outIndex = -1;
    // Set by OnRemove to the pin it takes out of the module, and put back by OnInsert at the old
    // index, so the pin object and its detached links outlive the removal.
    CConnOut* m_pDetachedPin = nullptr;

protected:
    // Null for an unbound index, a missing module or an index out of range; quiet suppresses only
    // the message for the first of these.
    CConnOut* Pin(const char* op, bool quiet = false);
};

// Type state byte of a module connector component.
enum : BYTE { kPinTypeFixed = 1, kPinTypeStream = 2 };

// Its output connector lies inside the module and feeds the components there. Requests run from
// right to left, so what arrives at that connector is put to the module's input pin, and the type
// chosen on one side is carried to the other.
class CInstAllIn : public CInstModuleInBase {
public:
    CInstAllIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAllIn() override;

    virtual bool IsEmbeddedConnector() { return false; }  // slot 188
    // True for a stream code that was fixed as such and cannot be renegotiated through links.
    bool IsFixedStreamType();

    // The caption and the pin label as the editor edits them: "caption\nlabel" with the
    // two characters backslash and n (type 138; other kinds edit the caption alone).
    void SetCaptionText(const CString& text);
    // Gives back the text in the form SetCaptionText takes, including a bare trailing separator
    // for the "<0>" label.
    CString GetCaptionText() const;

    bool IsTypeId138(int) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool IsOutputType20(short index) override;
    bool IsOutputStream(short index) override;
    // Sets the code and the type state together: kTemplate gives state 0, kStream gives 3, any
    // other code gives 1. Code that sets the connector's type directly leaves the state behind.
    void SetOutputType(int index, int code) override;
    void R2L_SetInOutType(int id, int code, int out) override;
    void OnOutLinksChanged(int out) override;
    CInstBase* Duplicate(CInstCustom* target) override;
    // Writes and reads a record for type 138 only; the other kinds have nothing to store, as their
    // type id fixes the pin type.
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    // Requests put to the module's input pin.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    void R2L_InitSound(int id, CVoiceSection* list, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int out) override;
    int R2L_GetOffset(int out) override;
    int R2L_BusGetOffset(CString bus, int out) override;
    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    // The extra context is the component that asks. It matters when a module reference to this
    // same module asks, which is answered from the reference's own inputs.
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString* R2L_BusGetString(CString* result, CString bus, int id, int out) override;
    CAreaF* R2L_BusGetArea(CString bus, int id, int out) override;
    UINT* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_PresetChange(float value, CInstBase* preset, int out) override;
    void R2L_GetProcessInsts(int id, CPtrArray* list, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    CBitmapVector* R2L_GetBitmapArray(int id, int out) override;
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    CIntVector* R2L_GetIntArray(int id, int out) override;
    CMemValue* R2L_GetMem(int id, int out) override;
    CMemArray* R2L_GetMemArray(int id, int out) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;
    CDatabase* R2L_GetDataBase(int id, int out) override;
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    CStringArray* R2L_BusGetStringArray(CString bus, int id, int out) override;

    // 0 is open, 1 is fixed to a concrete type, 3 is fixed to the general stream type, and 2 is a
    // stream type picked up from a link. It is saved with the component, so the bit values must
    // not change.
    BYTE m_typeState = 0;
    CString m_pinLabel;  // "<0>": no label at all; empty: the caption
    int m_lastTypeRequestId = -1;  // R2L_SetInOutType passes once per id
};

// Its input connector lies inside the module and collects what the module sends out. Unlike the
// input component it can also answer a relink itself, by sending a fixed stream type back to the
// left.
class CInstAllOut : public CInstModuleOutBase {
public:
    CInstAllOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAllOut() override;

    virtual bool IsEmbeddedConnector() { return false; }  // slot 188
    bool IsFixedStreamType();
    // With isExplicit false the code changes but the type state is kept, for types that follow
    // from something other than a direct choice.
    void SetInputTypeEx(int index, int code, bool isExplicit);

    bool IsTypeId139(int) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool IsInputType20(short index) override;
    bool IsInputStream(short index) override;
    // A call through the common interface counts as a direct choice, so it always rewrites the
    // type state.
    void SetInputType(int index, int code) override { SetInputTypeEx(index, code, true); }
    void R2L_SetInOutType(int id, int code, int out) override;
    void OnInLinksChanged(int in) override;
    void AfterLoad() override;
    // Passes at most once in a row per id, with separate markers for the two paths it can take.
    void L2R_ReLink(int id, int in) override;
    CInstBase* Duplicate(CInstCustom* target) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    // Notifications sent out of the module's output pin.
    void L2R_TriggerId(int id, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    // Carries the drawing target, position, scale and clip unchanged in purpose to the output pin;
    // the component passes along comp so that the receiver knows it too.
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in, CInstBase* comp,
                  CAreaF* clip) override;
    bool L2R_MouseHitTest(int value, int id, float x, float y, int in) override;
    void L2R_SetVstParameter(int id, int param, float value, int in) override;
    void L2R_SetNProgs(int n, int in) override;
    void L2R_SetCurrentProg(int n, int in) override;
    void L2R_SetProgNames(CPresetWriter* names, int in) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(int value, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    void L2R_Compile(int id, int in) override;
    void L2R_OffsetChange(int id, int in) override;
    // Does nothing, so a data change reported to this component is not sent out through the
    // module's pin from here.
    void L2R_DataChange(int, int) override {}
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;

    // The last id handled for a fixed stream type. It is kept apart from m_lastId, which guards
    // the path that forwards to the pin.
    int m_lastRelinkId = -1;
    // Same bits as in the input component, and saved after the pin code.
    BYTE m_typeState = 0;
    int m_lastTypeRequestId = -1;  // R2L_SetInOutType passes once per id
};

// The pin type codes that mark a stream kind.
inline bool IsStreamPinCode(int code) { return code == 5 || code == 6 || code == 28 || code == 39; }
