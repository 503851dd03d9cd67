// CInstBase: the base class of every component, with the full set of virtual
// operations through which the engine, modules, the editor and links talk to it.
#pragma once
#include "engine/ValueTypes.h"

// Request ids for components made without an engine.
extern std::atomic<int> g_nextId;

// Gives a component its pins, grid position and back pointers, plus a table of virtual operations
// with bodies of their own, so a derived class overrides just the ones it takes part in. Some
// operations act on the component as a whole, such as drawing, loading and moving; the R2L_ and
// L2R_ ones arrive from a link and also say which pin is concerned. The pins live in two arrays
// that belong to the component. m_index ties it to its place in the schematic, and saved links
// depend on that number.
class CInstBase : public CObject {
public:
    // m_pSynth, m_pParent, m_pSymbol, m_x and m_y have no initialisers below, so the constructor
    // has to set them; m_lastId and m_index start at -1 by themselves.
    CInstBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstBase() override;

    // Non-virtual services.
    int NextId();
    bool IsInTriggerFanOut() const;
    bool IsInside(const CInstCustom* module) const;
    CConnOut* HitTestOutConn(int x, int y, float zoom) const;
    CConnIn* HitTestInConn(int x, int y, float zoom) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom);

    // CObArray counts with a pointer-sized integer, so the size is narrowed to match the int
    // indexes used here.
    int GetInputCount() const { return int(m_inputs.GetSize()); }
    int GetOutputCount() const { return int(m_outputs.GetSize()); }
    // Bounds-checked element access (the platform's invalid-argument error when out of range).
    CConnIn* GetInput(int i) const;
    CConnOut* GetOutput(int i) const;
    int GetTypeId() const;  // the symbol's type id, 0 without a symbol
    // Every input and output pin carries Mono or MIDI (false without inputs or outputs).
    bool HasOnlyMonoOrMidiPins() const;

    // ---- virtual operations ----
    // A class overrides those it takes; the defaults do nothing or answer "none". R2L_ operations
    // are asked against the links (right to left: an input asks the output that feeds it for its
    // value, offset, code or string), L2R_ ones are told along them (an output tells the inputs it
    // feeds: triggers, MIDI, compile, relink); the Bus forms address a named value of a bus.
    // Spare32, Spare88 and Spare130 are called by nothing.
    virtual void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2);
    virtual void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom);
    virtual void DrawExtra(Gdiplus::Graphics*, float, float, float) {}
    virtual void DrawConnectors(Gdiplus::Graphics* g, float zoom);
    virtual bool HitTest(int px, int py, float zoom);
    virtual void DrawSymbol(CDC* dc, float zoom, int x, int y);
    virtual int GetKind() { return 2; }
    // Steps 0 to 1, 1 to 2 and any other value back to 0, so repeated calls run 0, 1, 2, 0.
    // CInstCustom replaces this table with one where 2 leads to 3.
    virtual int NextKind(int k) { return k == 0 ? 1 : k == 1 ? 2 : 0; }
    virtual void SetOutIndex(int) {}
    virtual void SetInIndex(int) {}
    virtual void GetBounds(int* x, int* y, int* w, int* h, float zoom);
    virtual void OnLeaveView() {}
    virtual void OnEnterView() {}
    virtual bool IsControlId(UINT) { return false; }
    virtual void OnChangeEdit() {}
    virtual void RemoveProcess(CSoundProcess*) {}
    virtual void Load(CArchive& ar, short version);
    virtual void Save(CArchive& ar);
    virtual void OnMouse(CMouseEvent*) {}
    virtual bool HitTestEditArea(float, float) { return false; }
    // An archive is a plain byte sequence, so an override has to read exactly what its SaveData
    // wrote; one byte more or less shifts whatever is read after it.
    virtual void LoadData(CArchive&, short) {}
    virtual void SaveData(CArchive&) {}
    virtual void PostProcessBlock() {}
    virtual void ProcessBlock(int) {}
    virtual void OnShowView(CWnd*, int, int, float) {}
    virtual void OffsetPosition(int dx, int dy, int flag);
    virtual void SetPosition(int x, int y, int flag);
    virtual void MoveBy(int dx, int dy, int flag);
    virtual void OnHideView() {}
    virtual void Spare32(int, int, int) {}
    virtual void vCompile(int, BYTE*) {}
    virtual void AllocateLaneOffsets(int, int*) {}
    virtual void InitLane(int, CSoundProcess*, int) {}
    virtual void StartLane(int, CSoundProcess*, int) {}
    virtual void RunInitCode(int, CSoundProcess*) {}
    virtual void AddProcess(CSoundProcess*) {}
    // Being virtual, this may report a column other than the stored m_x, so reading the field
    // directly can give a different answer.
    virtual BYTE GetGridX() { return m_x; }
    virtual BYTE GetGridY() { return m_y; }
    virtual void SetSize(float, float) {}
    virtual bool HasProperties() { return false; }
    virtual void EndDrag(int, int, float) {}
    virtual void DragTo(int, int, float, float) {}
    virtual void DrawDragHandles(float, float, Gdiplus::Graphics*, float) {}
    virtual bool IsOnPanel(float, float) { return false; }
    virtual void AfterLoad() {}
    virtual bool HasTagText(const CString& text);
    virtual void OnInLinksChanged(int) {}
    virtual void OnOutLinksChanged(int out);
    // These operations take one int more than the connector calls CLink makes: CLink sends (id,
    // cursor), and here an int follows. That extra int is the pin number, as L2R_ReLink (in) and
    // R2L_SetInOutType (out) show by name. It is usually last, but R2L_GetString and L2R_Draw have
    // it further forward.
    virtual void R2L_AllocateOffsets(int, int*, int) {}
    // The bus name is passed by value, so an override can alter its own copy without changing the
    // caller's string.
    virtual void R2L_BusAllocateOffsets(CString, int, int*, int) {}
    virtual void R2L_Compile(int, void*, int, BYTE*, int*, int) {}
    virtual void R2L_BusCompile(CString, int, void*, int, BYTE*, int*, int) {}
    virtual void R2L_InitSound(int, CVoiceSection*, int) {}
    virtual void R2L_InitData(int, CSoundProcess*, int, int) {}
    virtual void R2L_BusInitData(CString, int, CSoundProcess*, int, int) {}
    virtual void R2L_BusInitSound(CString, int, CVoiceSection*, int) {}
    virtual int R2L_GetOffset(int) { return 0; }
    virtual int R2L_BusGetOffset(CString, int) { return 0; }
    virtual void R2L_SetCapture(int, CLink*, int) {}
    virtual void R2L_ReleaseCapture(int, int) {}
    // A default of 0 looks the same as a real 0. The operations that return pointers can tell the
    // two apart, because null means there is no value.
    virtual float R2L_GetFloat(int, int) { return 0.0f; }
    virtual int R2L_GetInt(int, int) { return 0; }
    // The caller supplies the string to fill and gets a pointer back. CLink passes nullptr as the
    // last argument when it asks the output connector.
    virtual CString* R2L_GetString(CString* result, int, int, CInstBase*);
    virtual CAreaF* R2L_GetArea(int, int) { return nullptr; }
    // The colour comes back through a pointer so that null can mean no colour, which no UINT value
    // could express without being taken from the real colours. Test the pointer before reading it.
    virtual UINT* R2L_GetColor(int, int) { return nullptr; }
    virtual CPenHolder* R2L_GetPen(int, float, int) { return nullptr; }
    virtual CPointArray* R2L_GetPointArray(int, int) { return nullptr; }
    virtual bool R2L_GetBoolean(int, int) { return false; }
    virtual CFontHolder* R2L_GetFont(int, float, int) { return nullptr; }
    virtual CKVBitmap* R2L_GetKVBitmap(int, int) { return nullptr; }
    virtual CStringFormatHolder* R2L_GetStringFormat(int, int) { return nullptr; }
    virtual CFloatBuffer* R2L_GetGraph(int, int) { return nullptr; }
    virtual CCompiledCode* R2L_GetCode(int, int) { return nullptr; }
    virtual float R2L_BusGetFloat(CString, int, int) { return 0.0f; }
    virtual int R2L_BusGetInt(CString, int, int) { return 0; }
    virtual CString* R2L_BusGetString(CString* result, CString, int, int);
    virtual CAreaF* R2L_BusGetArea(CString, int, int) { return nullptr; }
    virtual UINT* R2L_BusGetColor(CString, int, int) { return nullptr; }
    virtual CFloatBuffer* R2L_BusGetGraph(CString, int, int) { return nullptr; }
    virtual CPenHolder* R2L_BusGetPen(CString, int, float, int) { return nullptr; }
    virtual bool R2L_GetVstCanDo(int, CString, int) { return false; }
    // There is no request id here, so a cycle of links can be noticed just by nesting depth, which
    // is how CLink guards this call.
    virtual int R2L_GetHostedParamInfo(CVstParamInfo*, int, int) { return 0; }
    virtual CInstCustom* R2L_GetInstCustom(int, int) { return nullptr; }
    virtual void R2L_Redraw(int, int) {}
    virtual void R2L_RedrawRegion(int, Gdiplus::Region*, int) {}
    virtual int Spare88(int, int) { return 0; }
    virtual void R2L_GetProcessInsts(int, CPtrArray*, int) {}
    virtual void R2L_PresetChange(float, CInstBase*, int) {}
    // The first int is the request id. Pass on the id that was received: CLink counts repeats of
    // the same id, so a fresh id on each trip round a cycle would reset the count and the guard
    // would not act.
    virtual void L2R_TriggerId(int, int) {}
    virtual void L2R_BusTriggerId(CString, int, int) {}
    // After the id, CLink sends status, channel, data1 and data2, in that order; the four shorts
    // can be swapped without a compiler error.
    virtual void L2R_MidiEvent(int, short, short, short, short, int) {}
    virtual void L2R_MidiAllNotesOff(int, int) {}
    virtual void L2R_TestData(int, int, int) {}
    virtual void L2R_TestData2(int, int, int, int) {}
    // CPtrArray stores untyped pointers, so the code that adds to the list and the code that reads
    // it must agree on the exact pointer type.
    virtual void L2R_GetCompileInsts(int, CPtrArray*, int) {}
    virtual void L2R_BusGetCompileInsts(CString, int, CPtrArray*, int) {}
    virtual void L2R_GetGuiInsts(int, CPtrArray*, int) {}
    virtual void L2R_GetPresetInsts(CPtrArray*, int) {}
    virtual void L2R_MouseEvent(int, CMouseEvent*, int) {}
    virtual void L2R_Draw(int, Gdiplus::Graphics*, float, float, float, int, CInstBase*,
                          CAreaF*) {}
    // CLink sends a value first and the request id second here, the reverse of L2R_TestData. Both
    // are ints, so a mix-up compiles.
    virtual bool L2R_MouseHitTest(int, int, float, float, int) { return false; }
    virtual int L2R_GetInType(int, int) { return 0; }
    virtual void L2R_SetType(int, int, int, int) {}
    virtual void L2R_SetVstParameter(int, int, float, int) {}
    virtual void L2R_SetNProgs(int, int) {}
    virtual void L2R_SetCurrentProg(int, int) {}
    virtual void L2R_SetProgNames(CPresetWriter*, int) {}
    virtual void L2R_SaveCurrentProg(int) {}
    virtual void L2R_SetLock(int, int) {}
    virtual CRule* L2R_GetRule(int, int) { return nullptr; }
    virtual void OnRemove();
    virtual void OnInsert();
    virtual void SetValueStrings(CStringArray&) {}
    virtual CStringArray* GetEditItems() { return nullptr; }
    virtual void CopyValueFrom(CInstBase*) {}
    virtual int GetPanelCursor(int, int) { return -1; }
    virtual bool HasTag(int connType);
    virtual bool HasEditArea() { return false; }
    virtual void BeginEdit() {}
    virtual CString* GetName(CString* result);
    virtual CString* GetDescription(CString* result);
    virtual bool IsModule() { return false; }
    virtual void Reinit() {}
    virtual bool IsModuleReference() { return false; }
    virtual int IsChanged() { return 0; }
    virtual void ClearChanged(CObArray*) {}
    virtual void SetChangeFlag(int) {}
    virtual bool Spare130() { return false; }
    virtual CInstBase* Duplicate(CInstCustom* target);
    virtual bool IsInputType20(short index);
    virtual bool IsOutputType20(short index);
    virtual void SetInputType(int index, int code);
    virtual void SetOutputType(int index, int code);
    virtual bool IsTypeId139(int) { return false; }
    virtual bool IsTypeId138(int) { return false; }
    // Unlike most yes-or-no queries here this one defaults to true, so a class that does not want
    // it has to override it and refuse.
    virtual bool TriggersOnLink(int) { return true; }
    virtual void ReleaseProcesses() {}
    // The default returns false and leaves the four floats as they were, so a caller must check
    // the result before using them.
    virtual bool R2L_GetWndArea(int, float*, float*, float*, float*, int) { return false; }
    virtual bool IsToParentMGui() { return false; }
    virtual bool IsToParentManager() { return false; }
    virtual CConnIn* GetInConn(int index);
    virtual void AddProcessToList(CSoundProcess*) {}
    virtual void InitVoice(int, CSoundProcess*, int) {}
    virtual bool UsesTimer() { return false; }
    virtual int GetSoundBlock(int) { return 0; }
    virtual void SampleRateChanged() {}
    virtual void L2R_Compile(int, int) {}
    virtual void L2R_OffsetChange(int, int) {}
    virtual void L2R_DataChange(int, int) {}
    virtual CBitmapVector* R2L_GetBitmapArray(int, int) { return nullptr; }
    virtual Gdiplus::Bitmap* R2L_GetBitmap(int, int) { return nullptr; }
    virtual CStringArray* R2L_GetStringArray(int, int) { return nullptr; }
    virtual CIntVector* R2L_GetIntArray(int, int) { return nullptr; }
    virtual CMemValue* R2L_GetMem(int, int) { return nullptr; }
    virtual CMemArray* R2L_GetMemArray(int, int) { return nullptr; }
    virtual CFloatVector* R2L_GetFloatArray(int, int) { return nullptr; }
    virtual void UnregisterFromSynth() {}
    virtual void RegisterWithSynth() {}
    virtual void L2R_ReLink(int id, int in);
    virtual int R2L_GetCodeSize(int, int, int) { return 0; }
    virtual void L2R_BusReLink(CString, int, int) {}
    virtual void L2R_BusOffsetChange(int, CString, int) {}
    virtual void R2L_SetInOutType(int id, int code, int out);
    virtual bool HasEmbeddedModule() { return false; }
    virtual void OnEmbeddedChanged(int, int) {}
    virtual bool IsEmbeddedOpen() { return false; }
    virtual CInstCustom* GetEmbeddedModule() { return nullptr; }
    virtual void UpdateEmbedded() {}
    virtual bool IsWirelessInput() { return false; }
    virtual bool IsWirelessOutput() { return false; }
    virtual bool GetToolboxGroup();
    virtual void L2R_GetWirelessOuts(int, CPtrArray*, int) {}
    virtual bool IsInputStream(short index);
    virtual bool IsOutputStream(short index);
    // The value for no cursor is -1, and CLink::L2R_GetMouseCursor returns the same number when it
    // cannot forward the call, so the two must stay equal.
    virtual int L2R_GetMouseCursor(int, int, float, float) { return -1; }
    virtual CAreaF* R2L_GetViewArea(int, int) { return nullptr; }
    virtual void L2R_ViewAreaChanged(int, int) {}
    virtual void L2R_RelinkInLinksChanged(int id, int in);
    virtual void AfterLoadQuiet();
    virtual CDatabase* R2L_GetDataBase(int, int) { return nullptr; }
    virtual void L2R_SetRecordSet(int, CRecordset*, int) {}
    virtual CFloatVector* R2L_BusGetFloatArray(CString, int, int) { return nullptr; }
    virtual CStringArray* R2L_BusGetStringArray(CString, int, int) { return nullptr; }
    // CLink::LoadBin finds the input end of a saved link through this and GetOutConnAt, and takes
    // null to mean that the pin does not exist.
    virtual CConnIn* GetInConnAt(short index);
    virtual CConnOut* GetOutConnAt(short index);

    int m_lastId = -1;
    // Place in the schematic. CLink::Save writes this number and LoadBin looks the component up by
    // it, so it has to match the order in which components are loaded, or links would join the
    // wrong ones.
    short m_index = -1;
    // May be null, since components can be made without an engine; test it before use, as
    // CLink::SetLoopStopped does.
    CSynth* m_pSynth;
    CInstCustom* m_pParent;
    CSymbol* m_pSymbol;
    // CObArray does not delete the objects it points to, so taking an entry out frees nothing and
    // the owner has to delete the connector itself.
    CObArray m_inputs;   // CConnIn*, owned
    CObArray m_outputs;  // CConnOut*, owned
    // Unsigned and eight bits wide, so a position runs from 0 to 255. Storing 0 - 1 would give
    // 255, which matters to code that moves a component left or up.
    BYTE m_x;
    BYTE m_y;
    CString m_caption;

private:
    void DrawAt(Gdiplus::Graphics* g, float zoom, int symX, int symY, float gx, float gy);
};
