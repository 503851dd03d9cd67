// CConnOut: an output pin of a placed component, with the ordered links that start
// at it. It answers requests for its owner, converting by its pin code, sends the
// owner's notifications over its links, and keeps the stream constants of Float and
// Int outputs that feed compiled code.
#pragma once
#include <vector>
#include "engine/ValueTypes.h"

class CStreamConstSlot;

class CConnOut : public CObject {
public:
    CConnOut(CInstBase* owner, int x, int y, int code);
    ~CConnOut() override;

    int GetGridX() const;
    int GetGridY() const;
    int GetGridXUnchecked() const;
    int GetGridYUnchecked() const;
    void Draw(Gdiplus::Graphics* g, float zoom, float x, float y);
    void DrawShadow(Gdiplus::Graphics* g, float zoom, float x, float y);
    int GetPinType() const;  // the pin symbol's code, 0 without one

    // Link list (output-side order bytes).
    int GetLinkCount() const { return int(m_links.GetSize()); }
    CLink* GetLink(int i) const;
    int AddLink(CLink* link, bool renumber, bool keepOrder);
    void SortLinks();
    void RemoveLink(CLink* link);
    void InsertLinkAtOrder(CLink* link);
    void DetachLinks();
    void ReattachLinks();
    void OnLinksChanged();

    // Requests arriving over a link, answered by the owner with this index.
    float R2L_GetFloat(int id);
    int R2L_GetInt(int id);
    bool R2L_GetBoolean(int id);
    CString* R2L_GetString(CString* result, int id, CInstBase* context);
    void R2L_AllocateOffsets(int id, int* cursor);
    void R2L_InitSound(int id, CVoiceSection* list);
    void R2L_InitData(int id, CSoundProcess* process, int lane);
    int R2L_GetOffset();
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length);
    void R2L_SetInOutType(int id, int code);
    void R2L_SetCapture(int id, CLink* link);

    CAreaF* R2L_GetArea(int id);
    UINT* R2L_GetColor(int id);
    CPenHolder* R2L_GetPen(int id, float zoom);
    CPointArray* R2L_GetPointArray(int id);
    CFontHolder* R2L_GetFont(int id, float zoom);
    CKVBitmap* R2L_GetKVBitmap(int id);
    CStringFormatHolder* R2L_GetStringFormat(int id);
    CFloatBuffer* R2L_GetGraph(int id);
    CCompiledCode* R2L_GetCode(int id);
    int R2L_GetHostedParamInfo(CVstParamInfo* record, int param);
    CInstCustom* R2L_GetInstCustom(int id);
    void R2L_Redraw(int id);
    void R2L_RedrawRegion(int id, Gdiplus::Region* region);
    void R2L_GetProcessInsts(int id, CPtrArray* list);
    void R2L_PresetChange(float value, CInstBase* preset);
    void R2L_ReleaseCapture(int id);
    int R2L_GetCodeSize(int id, int stage);
    CBitmapVector* R2L_GetBitmapArray(int id);
    Gdiplus::Bitmap* R2L_GetBitmap(int id);
    CStringArray* R2L_GetStringArray(int id);
    CIntVector* R2L_GetIntArray(int id);
    CMemValue* R2L_GetMem(int id);
    CMemArray* R2L_GetMemArray(int id);
    CFloatVector* R2L_GetFloatArray(int id);
    CDatabase* R2L_GetDataBase(int id);
    bool R2L_GetVstCanDo(int id, CString capability);
    float R2L_BusGetFloat(CString bus, int id);
    int R2L_BusGetInt(CString bus, int id);
    CString* R2L_BusGetString(CString* result, CString bus, int id);
    CAreaF* R2L_BusGetArea(CString bus, int id);
    UINT* R2L_BusGetColor(CString bus, int id);
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id);
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom);
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id);
    CStringArray* R2L_BusGetStringArray(CString bus, int id);
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor);
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length);
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list);
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane);
    int R2L_BusGetOffset(CString bus);

    // Notifications the owner sends from this pin.
    void L2R_TriggerId(int id);
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2);
    void L2R_MidiAllNotesOff(int id);
    void L2R_TestData(int id, int x);
    void L2R_TestData2(int id, int x, int y);
    void L2R_GetCompileInsts(int id, CPtrArray* list);
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
    void L2R_GetPresetInsts(CPtrArray* list);
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, CInstBase* comp,
                  CAreaF* clip);
    void L2R_SetVstParameter(int id, int param, float value);
    void L2R_SetNProgs(int n);
    void L2R_SetCurrentProg(int n);
    void L2R_SetProgNames(CPresetWriter* names);
    void L2R_SaveCurrentProg();
    void L2R_SetLock(int value);
    void L2R_Compile(int id);
    void L2R_OffsetChange(int id);
    void L2R_ReLink(int id);
    void L2R_BusReLink(CString bus, int id);
    void L2R_BusOffsetChange(int id, CString bus);
    void L2R_GetWirelessOuts(int id, CPtrArray* list);
    void L2R_SetRecordSet(int id, CRecordset* recordSet);
    void L2R_RelinkInLinksChanged(int id);
    int L2R_GetInType(int id);
    bool L2R_MouseHitTest(int value, int id, float x, float y);
    void L2R_MouseEvent(int id, CMouseEvent* event);
    CRule* L2R_GetRule(int id);

    // Stream constants and debugging. A process's lane that reads the output as a stream constant
    // gets a record (AddStreamConstSlot), made from a spare record when there is one: the records
    // that RemoveStreamConstSlots takes out stay as spares, and ReserveStreamConstSlots makes spares
    // and room off the audio thread, so that voices that start and end allocate nothing.
    CStreamConstSlot* AddStreamConstSlot(float* slot, CSoundProcess* process, int lane);
    void ReserveStreamConstSlots(int count);
    void RemoveStreamConstSlots(CSoundProcess* process);
    int GetStreamConstSlotCount() const;
    CString* DumpValues(CString* result);

    // Reached by links through the virtual table.
    virtual bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h);
    virtual int L2R_GetMouseCursor(int id, float x, float y);
    virtual CAreaF* R2L_GetViewArea(int id);
    virtual void L2R_ViewAreaChanged(int id);

    int m_lastLane = -1;
    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_slot = 0;
    CObArray m_constSlots;  // CStreamConstSlot*, owned; changed only under the engine lock
    std::vector<CStreamConstSlot*> m_spareConstSlots;  // owned, as m_constSlots
    int m_x;
    int m_y;
    BYTE m_index = 0;
    CInstBase* m_pOwner;
    CPinSymbolOut* m_pPin = nullptr;
    int m_code;
    CObArray m_links;  // CLink*, in output-side order
    CString m_sName;   // label shown at the pin (set by bus components)

private:
    // Passes a trigger along every link, in their order.
    void PassTrigger(int id);
    CSynth* Engine() const;
    void Renumber();
    void RefreshStreamConsts(int id);
};
