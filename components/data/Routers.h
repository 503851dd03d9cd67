// Multiplexer and Selector: an integer Index routes one data input to one of many outputs,
// or one of many data inputs to one output. The data connectors take any connection type,
// grow a spare bottom connector when the last one is linked and give unlinked ones back to
// a pool. The base they share with the bus components keeps the pool and draws the box.
#pragma once
#include "components/data/DataCommon.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterRouterComponents();

// Base of the components whose channel connectors come and go with their links: the pool
// of connectors taken away (they keep their identity, so that a link the editor puts back
// on one finds it again) and the box drawing.
class CInstDynPinsBase : public CInstBase {
public:
    static const int kUntyped = 20;  // the Template pin code
    // Connectors per side at most: links store connector indexes as single bytes.
    static const int kMaxPins = 256;

    using CInstBase::CInstBase;
    ~CInstDynPinsBase() override;

    // Contents at the grid position, then the caption in its label box.
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;

    CObArray m_pool;  // CConnIn* or CConnOut*, owned, in index order

    static bool IsStreamType(int code) { return code == 5 || code == 6 || code == 28 || code == 39; }
    static void SetPinCode(CConnIn* conn, int code);
    static void SetPinCode(CConnOut* conn, int code);
    // A new unlinked connector of an owner: its place, index and pin code.
    static CConnIn* MakeInput(CInstBase* owner, int column, int row, int index, int code);
    static CConnOut* MakeOutput(CInstBase* owner, int column, int row, int index, int code);
    // A new unlinked connector of a channel index, at row 2 index + 3 of the box.
    CConnIn* NewInput(int index, int code) { return MakeInput(this, 0, 2 * index + 3, index, code); }
    CConnOut* NewOutput(int index, int code) { return MakeOutput(this, 6, 2 * index + 3, index, code); }

protected:
    // Shadow and grey body, width 6 squares, height in squares, at pixel (px, py).
    void DrawBody(Gdiplus::Graphics* g, float px, float py, float zoom, float height);
    // Bounds: one square left of the column, 8 wide, (2 max(in + 1, out + 1, least) + 1) high.
    void BoundsFor(int* x, int* y, int* w, int* h, float zoom, int least);
};

// Multiplexer and Selector: the type of their data connectors, the dynamic-connector steps,
// the routed index and the memories of the compile passes.
class CInstRouterBase : public CInstDynPinsBase {
public:
    using CInstDynPinsBase::CInstDynPinsBase;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override { BoundsFor(x, y, w, h, zoom, 3); }

    // The routed index (Multiplexer: output; Selector: input less one), read afresh.
    virtual int GetSelected() = 0;
    // Gives every data connector the component's type.
    virtual void ApplyType() = 0;
    virtual void GrowConnectors() = 0;
    virtual void TrimConnectors() = 0;
    virtual void RevertIfEmpty() = 0;

    // Requests that follow the route: the value requests and the view requests ask the
    // input that Routed names; ReleaseCapture and the bus compile passes ask RoutedAny.
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    CPointArray* R2L_GetPointArray(int id, int out) override;
    CFontHolder* R2L_GetFont(int id, float zoom, int out) override;
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override;
    CStringFormatHolder* R2L_GetStringFormat(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    CBitmapVector* R2L_GetBitmapArray(int id, int out) override;
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    CIntVector* R2L_GetIntArray(int id, int out) override;
    CMemValue* R2L_GetMem(int id, int out) override;
    CMemArray* R2L_GetMemArray(int id, int out) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    CAreaF* R2L_GetViewArea(int id, int out) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString* R2L_BusGetString(CString* result, CString bus, int id, int out) override;
    CAreaF* R2L_BusGetArea(CString bus, int id, int out) override;
    UINT* R2L_BusGetColor(CString bus, int id, int out) override;
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    CStringArray* R2L_BusGetStringArray(CString bus, int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, Gdiplus::Region* region, int out) override;
    void R2L_SetCapture(int id, CLink* link, int out) override;
    void R2L_ReleaseCapture(int id, int out) override;
    void R2L_PresetChange(float value, CInstBase* preset, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    int R2L_BusGetOffset(CString bus, int out) override;

    // Notifications that follow the route: the output that Forward names for a notification
    // from input in (any input, or only the chosen one), null where it stops.
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float x, float y, float scale, int in, CInstBase* comp,
                  CAreaF* clip) override;

    int m_type = kUntyped;

protected:
    // The input a request at output out is put to, or null for the empty answer.
    virtual CConnIn* Routed(int out) = 0;
    virtual CConnIn* RoutedAny(int out) = 0;
    virtual CConnOut* Forward(int in, bool fromAnyInput) = 0;

    // Adopts a candidate type while untyped; answers whether it did.
    bool Adopt(int candidate);
    bool IsStream() const { return IsStreamType(m_type); }

    int m_allocId = -1;
    int m_initId = -1;
    int m_initLane = -1;
    int m_compileId[4] = {-1, -1, -1, -1};
    int m_compileInstsId = -1;
};

class CInstMultiplexer : public CInstRouterBase {
public:
    using CInstRouterBase::CInstRouterBase;

    int GetSelected() override;
    void ApplyType() override;
    void GrowConnectors() override;
    void TrimConnectors() override;
    void RevertIfEmpty() override;
    CConnOut* GetOutConnAt(short index) override;

    void OnInLinksChanged(int in) override;
    void OnOutLinksChanged(int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void L2R_TriggerId(int id, int in) override;

    void R2L_SetInOutType(int id, int code, int out) override;
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override;
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int out) override;

    // View notifications go on from the selected output.
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int value, int id, float x, float y, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    void L2R_ViewAreaChanged(int id, int in) override;

    // Stream mode: the consumer of the selected output reads the producer's slot.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_InitSound(int id, CVoiceSection* list, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    int R2L_GetOffset(int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_Compile(int id, int in) override;

protected:
    CConnIn* Routed(int out) override { return ConnIndex(out) == GetSelected() ? Source() : nullptr; }
    CConnIn* RoutedAny(int) override { return Source(); }
    CConnOut* Forward(int, bool) override { return SelectedOutput(); }

private:
    CConnIn* Source() { return GetInput(1); }
    CConnOut* SelectedOutput();
    bool IsSelected(int out) { return ConnIndex(out) == GetSelected(); }
};

class CInstSelector : public CInstRouterBase {
public:
    using CInstRouterBase::CInstRouterBase;

    int GetSelected() override;
    void ApplyType() override;
    void GrowConnectors() override;
    void TrimConnectors() override;
    void RevertIfEmpty() override;
    CConnIn* GetInConnAt(short index) override;

    void OnInLinksChanged(int in) override;
    void OnOutLinksChanged(int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void L2R_TriggerId(int id, int in) override;

    void R2L_SetInOutType(int id, int code, int out) override;
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override;
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int out) override;

    // Stream mode: the Selector owns a slot and copies the chosen input's slot into it.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_InitSound(int id, CVoiceSection* list, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    int R2L_GetOffset(int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_Compile(int id, int in) override;

    int m_lastSelected = -2;
    bool m_allocated = false;
    int m_ownOffset = 0;

protected:
    CConnIn* Routed(int) override { return Chosen(); }
    CConnIn* RoutedAny(int) override { return Chosen(); }
    CConnOut* Forward(int in, bool fromAnyInput) override {
        return fromAnyInput || IsChosen(in) ? GetOutput(0) : nullptr;
    }

private:
    CConnIn* Chosen() { return GetInput(GetSelected() + 1); }
    bool IsChosen(int in) { return ConnIndex(in) == GetSelected() + 1; }
    int m_lastCompileNoteId = -1;
    int m_setTypeId = -1;
};
