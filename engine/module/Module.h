// CInstCustom: the module component. It holds an inner schematic and turns the Module
// Input and Module Output components placed inside it into its own pins.
#pragma once
#include "engine/InstBase.h"

class CInstAllIn;
class CInstAllOut;
class CFrontPanelWiring;
class CPropertiesWiring;

class CInstCustom : public CInstBase {
public:
    // These two lead the members: code that only needs the schematic and the record
    // version reads them here.
    WORD m_recordVersion = 77;  // file version of the module's content
    CSchematic* m_pSchematic;   // owned

    CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustom() override;

    CSchematic* GetSchematic() const { return m_pSchematic; }
    bool IsPanelBorderShown() const;

    // ---- connector components and pins ----
    CInstAllIn* CreateAllIn(int code, CSymbol* symbol, BYTE x, BYTE y);
    CInstAllOut* CreateAllOut(int code, CSymbol* symbol, BYTE x, BYTE y);
    CConnIn* GetInConnFor(CInstBase* comp) const;
    CConnOut* GetOutConnFor(CInstBase* comp) const;
    void UpdateBoxSize();
    void SyncInputTypes();
    void SyncOutputTypes();
    int GetInCompCount() const { return int(m_inComps.GetSize()); }
    int GetOutCompCount() const { return int(m_outComps.GetSize()); }
    CInstAllIn* GetInComp(int i) const;
    CInstAllOut* GetOutComp(int i) const;

    // ---- children and links ----
    CInstBase* CreateChildAt(int px, int py, short typeId, float zoom);
    CInstBase* CreateChildFromSymbol(int px, int py, CSymbol* symbol, float zoom, int a, int b);
    void CreateLink(CInstBase* from, CInstBase* to, int outIndex, int inIndex);
    CInstBase* FindDeveloper() const;
    void CollectTimerUsers(CPtrArray& out) const;
    // Marks used[id] for the module id of this module and of every module inside it
    // (used holds 0x10000 entries; ids of 0 are marked too).
    void CollectModuleIds(std::vector<bool>& used) const;

    // ---- panels (the panel list proper belongs to the panel code) ----
    CInstBase* FindFrontPanel() const;
    CInstBase* FindPropertiesPanel() const;
    static bool IsFrontPanel(CInstBase* panel);
    void AddPanel(CInstBase* panel);
    void RemovePanel(CInstBase* panel);

    // ---- persistence ----
    CInstCustom* DuplicateModule(CInstCustom* target);
    // "Create VST": the export dialog, then the plug-in file (ModuleExport.cpp).
    void CreateExport();
    static CInstCustom* LoadBuiltInModule(WORD resourceId, CSynth* synth);
    float GetZoom() const { return m_zoom; }
    void SetZoom(float zoom);

    // ---- operations of the base ----
    int GetKind() override { return 3; }
    int NextKind(int k) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void Load(CArchive& ar, short version) override;
    void Save(CArchive& ar) override;
    void SetSize(float w, float h) override;
    bool HasProperties() override { return true; }
    void AfterLoad() override;
    void OnInLinksChanged(int in) override;
    void OnOutLinksChanged(int out) override;
    void L2R_SetType(int id, int value, int code, int in) override;
    void OnRemove() override;
    void OnInsert() override;
    bool HasTag(int connType) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    bool IsModule() override { return true; }
    void Reinit() override;
    int IsChanged() override;
    void ClearChanged(CObArray* items) override;
    void SetChangeFlag(int base) override { m_itemBase = base; }
    CInstBase* Duplicate(CInstCustom* target) override { return DuplicateModule(target); }
    bool IsInputType20(short index) override;
    bool IsOutputType20(short index) override;
    bool IsInputStream(short index) override;
    bool IsOutputStream(short index) override;
    void SampleRateChanged() override;
    void L2R_ReLink(int id, int in) override;
    void R2L_SetInOutType(int id, int code, int out) override;
    bool GetToolboxGroup() override;
    void AfterLoadQuiet() override;

    // The forwarding family: notifications arriving at a module input go on from the
    // output of its Module Input component; requests arriving at a module output are put
    // to the input of its Module Output component.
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
    void L2R_SetVstParameter(int id, int param, float value, int in) override;
    void L2R_SetNProgs(int n, int in) override;
    void L2R_SetCurrentProg(int n, int in) override;
    void L2R_SetProgNames(CPresetWriter* names, int in) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(int value, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    void L2R_Compile(int id, int in) override;
    void L2R_OffsetChange(int id, int in) override;
    void L2R_DataChange(int id, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;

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

    // ---- members, after the two above ----
    int m_boxWidth = 6;
    int m_boxHeight = 3;
    CPtrArray m_panels;                        // not owning
    CFrontPanelWiring* m_pFrontWiring = nullptr;  // owned
    CPropertiesWiring* m_pPropsWiring = nullptr;  // owned
    int m_lastRelinkId = -1;
    BYTE m_toggleFlags = 0;
    BYTE m_shiftX = 0;
    BYTE m_shiftY = 0;
    CInstBase* m_pOpenProps = nullptr;
    CPtrArray m_parkedInsts;  // not owning
    CInstBase* m_pToChildMguis = nullptr;
    CInstBase* m_pToChildPresets = nullptr;
    CInstBase* m_pPresetManager = nullptr;
    int m_itemBase = -1;
    int m_itemCount = 0;
    BYTE m_panelEditing = 0;
    CInstBase* m_pPanel = nullptr;  // the active panel
    float m_zoom;
    float m_originX = 0;
    float m_originY = 0;
    int m_pinX = -1;
    int m_boxTop = 0;
    int m_pinRows = 6;
    CObArray m_outComps;  // CInstAllOut*, not owning; element i serves output pin i
    CObArray m_inComps;   // CInstAllIn*, not owning; element i serves input pin i
    WORD m_moduleId = 0;

private:
    // The component behind a pin for the forwarding family, or null for the default
    // answer; a negative index raises the invalid-argument error.
    CConnOut* InnerOut(int in);
    CConnIn* InnerIn(int out);
    int ActiveBoxWidth() const { return m_boxWidth; }
    int& ActiveBoxHeight() { return m_boxHeight; }
    template <class F> void ParkWalk(F f) const;
};
