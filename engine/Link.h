// CLink: joins an output connector to an input connector inside one module. It
// carries requests towards the output and notifications towards the input, stops
// messages that run in circles, and keeps its place in both connectors' lists.
#pragma once
#include "engine/ValueTypes.h"

// The connectors keep their links in CObArray lists of CObject pointers, and the list helpers cast
// the items back to CLink with an unchecked static_cast. So nothing but links may be put in those
// lists.
class CLink : public CObject {
public:
    // Each value is its own bit, so one byte holds them in any mix: 5 means kNotInInput together
    // with kFrozen.
    enum : BYTE { kNotInInput = 1, kNotInOutput = 2, kFrozen = 4 };
    // A request id may pass one link this many times in a row before the link freezes
    // (the first passage and the repeats); the last of them still passes.
    static const int kMaxRepeats = 80;

    // The constructor is explicit so that a plain module pointer cannot turn into a link by silent
    // conversion.
    explicit CLink(CInstCustom* module);
    ~CLink() override;

    void SetInConn(CConnIn* in);
    void SetOutConn(CConnOut* out);
    void RemoveEverywhere();
    void OnOutputDeleted();
    void Detach(bool notify);
    void Reattach();
    void DetachFromOutput();
    void DetachFromInput();
    void ReattachToOutput();
    void ReattachToInput();
    void SetLoopStopped(bool frozen);
    // Tests one bit and ignores the others: with m_flags 5, 5 & 4 is 4 and the link is frozen;
    // with 3, 3 & 4 is 0 and it is not.
    bool IsFrozen() const { return (m_flags & kFrozen) != 0; }

    void Save(CArchive& ar);
    void LoadBin(CArchive& ar, short version);
    // zoom is the number of pixels per grid unit. px and py are already in pixels and replace the
    // input's end of the curve, but just when preview is set and both are above zero.
    void Draw(Gdiplus::Graphics* g, float zoom, bool preview, float px, float py);

    // Guarded forwarders.
    void L2R_TriggerId(int id);
    float R2L_GetFloat(int id);
    bool R2L_GetBoolean(int id);
    CString* R2L_GetString(CString* result, int id);

    // Requests, to the output.
    int R2L_GetInt(int id);
    float R2L_BusGetFloat(CString bus, int id);
    int R2L_BusGetInt(CString bus, int id);
    CString* R2L_BusGetString(CString* result, CString bus, int id);
    int R2L_GetCodeSize(int id, int stage);
    CAreaF* R2L_GetArea(int id);
    UINT* R2L_GetColor(int id);
    CPointArray* R2L_GetPointArray(int id);
    CStringFormatHolder* R2L_GetStringFormat(int id);
    CKVBitmap* R2L_GetKVBitmap(int id);
    CInstCustom* R2L_GetInstCustom(int id);
    CCompiledCode* R2L_GetCode(int id);
    CFloatBuffer* R2L_GetGraph(int id);
    CBitmapVector* R2L_GetBitmapArray(int id);
    Gdiplus::Bitmap* R2L_GetBitmap(int id);
    CStringArray* R2L_GetStringArray(int id);
    CIntVector* R2L_GetIntArray(int id);
    // The block stays the property of the component that provides it, so the caller must neither
    // delete it nor keep the pointer after that component has replaced it. The size is in bytes:
    // 1024 bytes are 256 mono samples or 128 stereo pairs.
    CMemValue* R2L_GetMem(int id);
    // The producer owns the list and the buffers in it, so a caller reads them and frees neither.
    CMemArray* R2L_GetMemArray(int id);
    CFloatVector* R2L_GetFloatArray(int id);
    CDatabase* R2L_GetDataBase(int id);
    CPenHolder* R2L_GetPen(int id, float zoom);
    CFontHolder* R2L_GetFont(int id, float zoom);
    int R2L_GetHostedParamInfo(CVstParamInfo* record, int param);
    bool R2L_GetVstCanDo(int id, CString capability);
    CAreaF* R2L_BusGetArea(CString bus, int id);
    UINT* R2L_BusGetColor(CString bus, int id);
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id);
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom);
    void R2L_Redraw(int id);
    void R2L_RedrawRegion(int id, Gdiplus::Region* region);
    void R2L_PresetChange(float value, CInstBase* preset);
    void R2L_GetProcessInsts(int id, CPtrArray* list);
    void R2L_SetCapture(int id);
    void R2L_ReleaseCapture(int id);
    void R2L_SetInOutType(int id, int code);
    void R2L_AllocateOffsets(int id, int* cursor);
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length);
    void R2L_InitSound(int id, CVoiceSection* list);
    void R2L_InitData(int id, CSoundProcess* process, int lane);
    int R2L_GetOffset();
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor);
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length);
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list);
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane);
    int R2L_BusGetOffset(CString bus);
    int GetLinkedOutType();
    CString* DumpValues(CString* result);

    // Notifications, to the input.
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2);
    void L2R_MidiAllNotesOff(int id);
    void L2R_TestData(int id, int x);
    void L2R_TestData2(int id, int x, int y);
    void L2R_GetCompileInsts(int id, CPtrArray* list);
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
    void L2R_GetPresetInsts(CPtrArray* list);
    void L2R_MouseEvent(int id, CMouseEvent* event);
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, CInstBase* comp,
                  CAreaF* clip);
    bool L2R_MouseHitTest(int value, int id, float x, float y);
    int L2R_GetInType(int id);
    void L2R_SetVstParameter(int id, int param, float value);
    void L2R_SetNProgs(int n);
    void L2R_SetCurrentProg(int n);
    void L2R_SetProgNames(CPresetWriter* names);
    void L2R_SaveCurrentProg();
    void L2R_SetLock(int value);
    CRule* L2R_GetRule(int id);
    void L2R_Compile(int id);
    void L2R_OffsetChange(int id);
    void L2R_ReLink(int id);
    void L2R_BusReLink(CString bus, int id);
    void L2R_BusOffsetChange(int id, CString bus);
    void L2R_GetWirelessOuts(int id, CPtrArray* list);
    void L2R_RelinkInLinksChanged(int id);
    void L2R_SetRecordSet(int id, CRecordset* recordSet);
    int L2R_GetMouseCursor(int id, float x, float y);

    // Reached by the connectors through the virtual table.
    virtual bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h);
    virtual CAreaF* R2L_GetViewArea(int id);
    virtual void L2R_ViewAreaChanged(int id);
    virtual CFloatVector* R2L_BusGetFloatArray(CString bus, int id);
    virtual CStringArray* R2L_BusGetStringArray(CString bus, int id);

    // Draw reaches the synth through this pointer to learn the editor's background, and skips that
    // step when it is null.
    CInstCustom* m_pParentInstCustom;
    // Null while this side has no connector. Draw needs both ends and does nothing when either is
    // null.
    CConnIn* m_pIn = nullptr;
    CConnOut* m_pOut = nullptr;
    // The place in a connector's list, kept in one byte, so places are distinct for up to 256
    // links. Removing a link renumbers just those that remain, so the removed one keeps its old
    // place and can return to it: take B (1) out of A, B, C and C becomes 1; put B back at 1 and C
    // is 2 again.
    BYTE m_outOrder = 0;
    BYTE m_inOrder = 0;
    BYTE m_flags = 0;
    int m_lastL2RId = -1;
    int m_lastR2LId = -1;
    // A byte is enough while kMaxRepeats is 80. A limit above 255 would need a wider counter here
    // and in the other direction.
    BYTE m_l2rRepeats = 0;
    BYTE m_r2lRepeats = 0;
    // Nesting depth of the calls passing now, per direction: the forwarders that carry
    // no counted id freeze the link when one call re-enters it too deeply.
    int m_l2rDepth = 0;
    int m_r2lDepth = 0;
    // Bend i is the pair m_bendX[i], m_bendY[i] in whole grid units from 0 to 255. Change both
    // arrays together: Draw uses as many bends as the shorter one has.
    CByteArray m_bendX;
    CByteArray m_bendY;

private:
    class Nest;
    // R is deduced from the first argument alone, so that argument fixes the return type. For a
    // pointer result pass a typed null or spell out R, since a bare nullptr would make R
    // nullptr_t.
    template <class R, class F> R Request(R none, F f);
    template <class F> void Notify(F f);
    template <class R, class F> R NotifyAsk(R none, F f);
    bool PassL2R(int id);
    bool PassR2L(int id);
    CSchematic* Schematic() const;
};
