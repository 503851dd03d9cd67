// Wireless links: a Wireless Output (or Module Wireless Output) and the Wireless Inputs on
// its channel (pin type code and caption) below it in the module hierarchy behave as if
// linked. The engine rebuilds the links with CSynth::RelinkWirelessAll.
//
// The transmitter and the matching search are in Wireless.cpp, the receiver in
// WirelessInput.cpp, what crosses the link in WirelessForward.cpp.
#pragma once
#include <vector>
#include "engine/InstBase.h"

// Declares the two ends of a wireless link, which hold plain pointers to each other in m_receivers
// and m_transmitters. LinkReceivers fills the transmitter's list by the search and then calls
// AddTransmitter on each receiver found; ClearReceivers empties both sides, and has to come before
// another search. Once linked, L2R_ notifications at the transmitter go on through output 0 of its
// receivers, and R2L_ requests at a receiver go to input 0 of its transmitters. List order matters
// in both directions: it sets the order of drawing and mouse handling, and which transmitter
// answers a request that allows one answer.
class CInstWirelessInput;

// The sending end. It owns none of its receivers, and its pointers stay valid because the
// destructor and OnRemove take it out of both the engine's lists and the receivers'. Its channel
// is read live from input 0 and the caption, so a change to either leaves m_receivers out of date
// until the next relink.
class CInstWirelessOutput : public CInstBase {
public:
    CInstWirelessOutput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessOutput() override;

    virtual bool IsModuleWireless();  // 188

    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    // Must read what SaveData writes, in the same order; the version decides how the state byte is
    // understood.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    // Where an untyped input gains or loses the type of its link, and where a relink of all
    // wireless components is started.
    void OnInLinksChanged(int in) override;
    void OnRemove() override;
    void OnInsert() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    CInstBase* Duplicate(CInstCustom* target) override;
    bool IsInputType20(short index) override;
    // For setting a type on purpose. Code that merely follows a link calls the base version, which
    // leaves m_typeState alone.
    void SetInputType(int index, int code) override;
    bool IsTypeId139(int) override { return true; }
    // Pairs with RegisterWithSynth. Both may be called repeatedly, since m_registered records
    // whether the engine lists hold this object.
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    // Guarded by m_lastSetTypeId, separately from the left-to-right passes, so a type pass does
    // not disturb m_lastTxId.
    void R2L_SetInOutType(int id, int code, int out) override;
    bool IsWirelessOutput() override { return true; }
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    bool IsInputStream(short index) override;
    void AfterLoadQuiet() override;
    // Depends on the type state: a fixed stream answers towards its sources, anything else passes
    // the call to its receivers.
    void L2R_ReLink(int id, int in) override;

    // Forwarded through output 0 of every receiver (WirelessForward.cpp).
    void L2R_TriggerId(int id, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in, CInstBase* comp,
                  CAreaF* clip) override;
    bool L2R_MouseHitTest(int value, int id, float x, float y, int in) override;
    // A type notification ends at the transmitter; nothing crosses the link for it.
    void L2R_SetType(int, int, int, int) override {}
    void L2R_SetVstParameter(int id, int param, float value, int in) override;
    void L2R_SetNProgs(int n, int in) override;
    void L2R_SetCurrentProg(int n, int in) override;
    void L2R_SetProgNames(CPresetWriter* names, int in) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(int value, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    void L2R_Compile(int id, int in) override;
    void L2R_OffsetChange(int id, int in) override;
    // Likewise ends here, so receivers get no data change notification through the link.
    void L2R_DataChange(int, int) override {}
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;

    // Expects an empty m_receivers, as the search appends without checking for duplicates.
    void LinkReceivers();
    void ClearReceivers();
    bool MatchesReceiver(CInstWirelessInput* receiver);
    bool IsSameChannel(CInstWirelessOutput* other);
    bool AddReceiver(CInstWirelessInput* receiver);
    // Leaves m_order untouched, so RenumberReceivers has to follow before MoveReceiver or the
    // first and last tests are used.
    bool InsertReceiverAt(CInstWirelessInput* receiver, short position);
    void RenumberReceivers();
    // Does nothing unless the receiver's m_order matches its place in the list.
    void MoveReceiver(CInstWirelessInput* receiver, short position);
    bool IsFirstWirelessReceiver(CInstWirelessInput* receiver);
    bool IsLastReceiver(CInstWirelessInput* receiver);
    void AppendReceiversTo(CPtrArray* list);
    // Pin type code of input 0, or 0 without inputs; one half of the channel, the caption being
    // the other.
    int InputCode() const;
    // Type state: bit 0 the input's type is fixed, bit 1 it is an adaptive stream.
    bool IsAdaptiveStream() const;
    bool IsFixedStream() const;

    // Not owned. Notifications run front to back, while mouse events and the cursor query run back
    // to front.
    std::vector<CInstWirelessInput*> m_receivers;
    // Id of the last pass handled by L2R_GetWirelessOuts or by L2R_ReLink on a fixed stream. It
    // starts at -1, so a pass must not use -1 as its id.
    int m_lastTxId = -1;
    // SetInputType produces 0 (type follows the link), 1 (fixed) and 3 (adaptive stream). The byte
    // is saved with the component, so the meaning of its bits must stay stable.
    BYTE m_typeState = 0;

private:
    void Detach();
    // The receivers as they stand when a notification starts (a receiver's links may change
    // the list while it passes).
    std::vector<CInstWirelessInput*> Receivers() const { return m_receivers; }
    // Keeps the engine lists free of double entries, as both the constructor and OnInsert
    // register.
    bool m_registered = false;
    // Stops a type pass from going round a loop of links; set before the type is sent on.
    int m_lastSetTypeId = -1;
};

// The receiving end. It may have several transmitters at once, so each request needs a rule for
// several answers: numbers and texts are added up, objects come from the first transmitter, and
// actions such as a redraw go to all.
class CInstWirelessInput : public CInstBase {
public:
    CInstWirelessInput(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessInput() override;

    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void OnOutLinksChanged(int out) override;
    void OnInsert() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    CInstBase* Duplicate(CInstCustom* target) override;
    bool IsOutputType20(short index) override;
    void SetOutputType(int index, int code) override;
    bool IsTypeId138(int) override { return true; }
    void R2L_SetInOutType(int id, int code, int out) override;
    bool IsWirelessInput() override { return true; }
    bool IsOutputStream(short index) override;
    void AfterLoadQuiet() override;

    // Value requests, answered from the transmitters' inputs (WirelessForward.cpp).
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    // Joins the transmitters' texts in list order without a separator and writes them to the
    // caller's string, replacing what it held.
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString* R2L_BusGetString(CString* result, CString bus, int id, int out) override;
    // Pointers cannot be added up, so the first transmitter answers this and the following object
    // requests; null stands for no transmitter.
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    // The first transmitter decides and the others are not consulted, so this is not an "or" over
    // all of them. False without one.
    bool R2L_GetBoolean(int id, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    CBitmapVector* R2L_GetBitmapArray(int id, int out) override;
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    CIntVector* R2L_GetIntArray(int id, int out) override;
    CMemValue* R2L_GetMem(int id, int out) override;
    CMemArray* R2L_GetMemArray(int id, int out) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    CAreaF* R2L_BusGetArea(CString bus, int id, int out) override;
    UINT* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    CStringArray* R2L_BusGetStringArray(CString bus, int id, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;
    // The link argument belongs to the receiver's side and is not handed to the transmitters.
    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_PresetChange(float value, CInstBase* preset, int out) override;
    // All four pointers must be valid: the caller's values are read before any transmitter is
    // asked.
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;

    // Stream requests: one transmitter shares its data; two or more are summed.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* position, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_InitSound(int id, CVoiceSection* list, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override;
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* position, int out) override;
    int R2L_BusGetOffset(CString bus, int out) override;
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int out) override;
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;

    bool AddTransmitter(CInstWirelessOutput* transmitter);
    // One-sided: the transmitters still list this receiver. ClearReceivers calls it just before
    // emptying its own list.
    void ClearTransmitters() { m_transmitters.clear(); }
    bool MatchesTransmitter(CInstWirelessOutput* transmitter);
    // The shared channel test, with which a transmitter's MatchesReceiver decides whether this
    // receiver may join.
    bool MatchesChannel(short code, const CString& name);
    bool PassesStreamRequests() const;
    bool IsAdaptiveStream() const;
    int OutputCode() const;

    // The panel items this receiver drives (for the editor's highlight).
    bool DrivesGuiComponent(CInstBase* comp);
    void CollectGuiRects(std::vector<CAreaF>& rects);
    CAreaF GetGuiBounds();

    // Place among the transmitter's receivers, kept current by RenumberReceivers for the View
    // type. The initial -1 sorts a new receiver ahead of the numbered ones at the next link.
    short m_order = -1;
    int m_sumSlot = 0;
    // Not owned. The front entry answers single-answer requests, and a text is put together in
    // this order.
    std::vector<CInstWirelessOutput*> m_transmitters;
    BYTE m_typeState = 0;
    CArray<int, int> m_busSlots;  // summing slot per bus name, parallel to m_busNames
    CStringArray m_busNames;

private:
    CConnIn* FirstInput() const;  // input 0 of the first transmitter, or null
    int BusSlotFor(const CString& bus, bool last) const;

    int m_allocId = -1;
    int m_compileId[4] = {-1, -1, -1, -1};
    int m_initSoundId = -1;
    int m_initDataId = -1;
    int m_initDataLane = -1;
    int m_busAllocId = -1;
    CString m_busAllocName;
    int m_busCompileId[4] = {-1, -1, -1, -1};
    CString m_busCompileName[4];
    int m_busInitSoundId = -1;
    CString m_busInitSoundName;
    int m_busInitDataId = -1;
    int m_busInitDataLane = -1;
    CString m_busInitDataName;
    int m_lastSetTypeId = -1;
};

// The matching search run on module m for transmitter tx.
void CollectWirelessReceivers(CInstCustom* m, CInstWirelessOutput* tx);

// The wireless sign beside a transmitter or receiver at pixel (x, y): green while linked.
void DrawWirelessSign(Gdiplus::Graphics* g, float x, float y, float zoom, bool linked, bool receiver);
