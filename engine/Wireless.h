// Wireless links: a Wireless Output (or Module Wireless Output) and the Wireless Inputs on
// its channel (pin type code and caption) below it in the module hierarchy behave as if
// linked. The engine rebuilds the links with CSynth::RelinkWirelessAll.
#pragma once
#include <vector>
#include "engine/InstBase.h"

class CInstWirelessInput;

class CInstWirelessOutput : public CInstBase {
public:
    CInstWirelessOutput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessOutput() override;

    virtual bool IsModuleWireless();  // 188

    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void OnInLinksChanged(int in) override;
    void OnRemove() override;
    void OnInsert() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void SetInputType(int index, int code) override;
    bool IsTypeId139(int) override { return true; }
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    bool IsWirelessOutput() override { return true; }
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    void L2R_ReLink(int id, int in) override;
    // Forwarded through output 0 of every receiver.
    void L2R_TriggerId(int id, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;  // last receiver first
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;  // the first true
    void L2R_SetVstParameter(int id, int param, float value, int in) override;
    void L2R_SetNProgs(int n, int in) override;
    void L2R_SetCurrentProg(int n, int in) override;
    void L2R_SetProgNames(CPresetWriter* writer, int in) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(int value, int in) override;
    CRule* L2R_GetRule(int id, int in) override;  // the first receiver's answer
    void L2R_Compile(int id, int in) override;
    void L2R_OffsetChange(int id, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;  // last first, not -1
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;

    void LinkReceivers();
    void ClearReceivers();
    bool MatchesReceiver(CInstWirelessInput* receiver);
    bool IsSameChannel(CInstWirelessOutput* other);
    bool AddReceiver(CInstWirelessInput* receiver);
    void RenumberReceivers();
    void AppendReceiversTo(CPtrArray* list);
    int InputCode() const;

    std::vector<CInstWirelessInput*> m_receivers;
    int m_lastTxId = -1;
    BYTE m_typeState = 0;

private:
    void Detach();
    bool m_registered = false;
};

class CInstWirelessInput : public CInstBase {
public:
    CInstWirelessInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessInput() override;

    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void OnOutLinksChanged(int out) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void SetOutputType(int index, int code) override;
    bool IsTypeId138(int) override { return true; }
    bool IsWirelessInput() override { return true; }

    // Value requests, answered from the transmitters' inputs.
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    UINT* R2L_GetColor(int id, int out) override;
    // The first transmitter's answer.
    CAreaF* R2L_GetArea(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;
    // Sent to every transmitter.
    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_PresetChange(float value, CInstBase* preset, int out) override;
    // Every transmitter is asked with the caller's values; the last one's answer counts.
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    // Stream requests: one transmitter shares its data; two or more are summed.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* position, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;

    bool AddTransmitter(CInstWirelessOutput* transmitter);
    void ClearTransmitters() { m_transmitters.clear(); }
    bool MatchesTransmitter(CInstWirelessOutput* transmitter);
    bool MatchesChannel(short code, const CString& name);
    bool PassesStreamRequests() const;
    int OutputCode() const;

    short m_order = -1;
    int m_sumSlot = 0;
    std::vector<CInstWirelessOutput*> m_transmitters;
    BYTE m_typeState = 0;

private:
    int m_allocId = -1;
    int m_compileId[4] = {-1, -1, -1, -1};
    int m_initDataId = -1;
    int m_initDataLane = -1;
};

// The matching search run on module m for transmitter tx.
void CollectWirelessReceivers(CInstCustom* m, CInstWirelessOutput* tx);
