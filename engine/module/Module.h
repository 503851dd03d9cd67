// CInstCustom: the module component. It holds an inner schematic and turns the Module
// Input and Module Output components placed inside it into its own pins.
#pragma once
#include "engine/InstBase.h"

class CInstAllIn;
class CInstAllOut;
class CFrontPanelWiring;
class CPropertiesWiring;
class CModulePanel;

class CInstCustom : public CInstBase {
public:
    // These two lead the members: code that only needs the schematic and the record
    // version reads them here.
    WORD m_recordVersion = 77;  // file version of the module's content
    CSchematic* m_pSchematic;   // owned

    CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustom() override;

    CSchematic* GetSchematic() const { return m_pSchematic; }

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

    // ---- panels and panel wiring (ModulePanels.cpp) ----
    // A panel is a front panel when it is a Module GUI, a properties panel when it is a
    // Module Properties GUI.
    static bool IsFrontPanel(CInstBase* panel);
    static CModulePanel* PanelOf(CInstBase* panel);
    void AddPanel(CInstBase* panel);
    void RemovePanel(CInstBase* panel);
    CInstBase* FindFrontPanel() const;
    CInstBase* FindPropertiesPanel() const;
    int CountPropertiesPanels() const;
    bool HasFrontPanel() const { return FindFrontPanel() != nullptr; }
    bool IsPanelEdgeAttached(int i);
    bool IsPropertiesPanelVisible() const;
    void TogglePropertiesPanelVisible();
    void RefreshPanelLayout();
    void SwitchPanel();
    void ToggleProperties();

    void EnableFrontWiring();
    void EnablePropertiesWiring();
    bool CanToggleFrontWiring();
    bool CanTogglePropertiesWiring();
    void ToggleFrontWiring();
    void TogglePropertiesWiring();
    bool IsFrontWiringEnabled() const;
    bool IsPropertiesWiringEnabled() const;
    CInstBase* GetFrontWiringGui() const;
    CInstBase* GetPropertiesWiringGui() const;
    bool IsFrontWiringGui(CInstBase* comp) const;
    bool IsPropertiesWiringGui(CInstBase* comp) const;

    bool CollectPanelTargets(CPtrArray* out);
    bool FindPanelWirelessOutput(CPtrArray* receivers, CInstBase** transmitter);
    void RelinkWireless();
    void SetToChildMguis(CInstBase* comp) { m_pToChildMguis = comp; }
    void ClearToChildMguis(CInstBase* comp);
    CInstBase* GetChildMgui();
    CInstBase* ResolveChildMgui();
    int CollectChildMguis(CPtrArray* out);
    CInstBase* FindPropertiesTargetUp();

    // ---- box, drawing and inner view (ModuleBox.cpp) ----
    // The box size: the active panel's module size when a panel is active, else the module's.
    int GetBoxWidth() const;
    int GetBoxHeight() const;
    float GetPanelX() const;
    float GetPanelY() const;
    float GetPanelWidth() const;
    float GetPanelHeight() const;
    void SetPanelRect(float x, float y, float w, float h);
    bool IsPanelBorderShown() const;
    bool IsFrontPanelShown() const;
    void GetViewOrigin(float* x, float* y) const { *x = m_originX, *y = m_originY; }
    void SetViewOrigin(float x, float y) { m_originX = x, m_originY = y; }
    void DrawBody(Gdiplus::Graphics* g, float zoom);
    void DrawPins(Gdiplus::Graphics* g, float zoom, bool pins, bool shadows);
    void DrawPinLabels(Gdiplus::Graphics* g, float zoom);
    void DrawSchematic(Gdiplus::Graphics* g, float zoom, float originX, float originY, const CPtrArray* selection,
                       const CPtrArray* exclusion, bool selectedLinksOnly, void* p1, void* p2, bool frame,
                       bool linksOnTop, bool noLinks);
    void DrawInside(Gdiplus::Graphics* g, const CPtrArray* selection, const CPtrArray* exclusion,
                    bool selectedLinksOnly, void* p2, bool frame, bool linksOnTop, bool noLinks);
    void DrawInsideAll(Gdiplus::Graphics* g);

    // ---- services for the plug-in shell and the editor (ModuleServices.cpp) ----
    float GetParameter(int index);
    void SetParameter(int index, float value);
    int GetProgram();
    void SetProgram(int program);
    bool GetProgramNameIndexed(int category, int index, char* text);
    void SetProgramName(const CString& name);
    CString GetParameterName(int index);
    CString GetParameterDisplay(int index);
    CString GetParameterLabel(int index);
    CString GetProgramName();
    void BuildParameterTable();
    CInstBase* GetPresetManager();
    int CollectChildPresetInsts(CPtrArray* out);
    void SetToChildPresets(CInstBase* comp) { m_pToChildPresets = comp; }
    CInstBase* ClearToChildPresets(CInstBase* comp);
    CInstBase* FindPresetManagerUp();
    static bool TreeHasModuleId(short id, CInstBase* node, CInstCustom* except);
    static void CountModuleIdInTree(short id, CInstBase* node, CInstCustom* except, int* count);
    bool HasSharedId();
    int CheckModuleId();
    CInstBase* FindChildByType(WORD typeId) const;
    CInstBase* FindTooltipHelp() const;
    CString GetTooltipText() const;
    void CollectTimingInfos(CPtrArray* out) const;
    bool AllChildrenHighLevel() const;
    bool IsMidiInStereoOut() const;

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
    bool HitTest(int px, int py, float zoom) override;
    bool HitTestEditArea(float x, float y) override;
    bool IsOnPanel(float x, float y) override;
    int GetPanelCursor(int px, int py) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    void DrawSymbol(CDC* dc, float zoom, int x, int y) override;
    void OnMouse(CMouseEvent* event) override;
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
    CInstBase* m_pToParentMgui = nullptr;  // the registered To Parent MGUI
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

    // The wiring records' data is read before the panel kind is applied; a record whose flag
    // is set cannot be skipped (it carries no length of its own).
    void LoadFrontWiring(CArchive& ar, short version);
    void LoadPropertiesWiring(CArchive& ar, short version);

private:
    // The component behind a pin for the forwarding family, or null for the default
    // answer; a negative index raises the invalid-argument error.
    CConnOut* InnerOut(int in);
    CConnIn* InnerIn(int out);
    int ActiveBoxWidth() const { return GetBoxWidth(); }
    // Sets the box size where the rule of GetBoxWidth keeps it.
    void SetActiveBoxSize(int width, int height);
    void AnimatePanel(CInstBase* target, bool switching);
    template <class F> void ParkWalk(F f) const;
};
