// CInstBase: the base class of every component, with the full set of virtual
// operations through which the engine, modules, the editor and links talk to it.
#pragma once
#include "engine/ValueTypes.h"

// Request ids for components made without an engine.
extern std::atomic<int> g_nextId;

class CInstBase : public CObject {
public:
    CInstBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstBase() override;  // slot 1

    // Non-virtual services.
    int NextId();
    bool IsInTriggerFanOut() const;
    bool IsInside(const CInstCustom* module) const;
    CConnOut* HitTestOutConn(int x, int y, float zoom) const;
    CConnIn* HitTestInConn(int x, int y, float zoom) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom);

    int GetInputCount() const { return int(m_inputs.GetSize()); }
    int GetOutputCount() const { return int(m_outputs.GetSize()); }
    // Bounds-checked element access (the platform's invalid-argument error when out of range).
    CConnIn* GetInput(int i) const;
    CConnOut* GetOutput(int i) const;
    int GetTypeId() const;  // the symbol's type id, 0 without a symbol
    // Every input and output pin carries Mono or MIDI (false without inputs or outputs).
    bool HasOnlyMonoOrMidiPins() const;

    // ---- virtual operations, in their fixed order (slot numbers in comments) ----
    virtual void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2);                 // 3
    virtual void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom);         // 4
    virtual void DrawExtra(Gdiplus::Graphics*, float, float, float) {}                       // 5
    virtual void DrawConnectors(Gdiplus::Graphics* g, float zoom);                           // 6
    virtual bool HitTest(int px, int py, float zoom);                                        // 7
    virtual void DrawSymbol(CDC* dc, float zoom, int x, int y);                              // 8
    virtual int GetKind() { return 2; }                                                      // 9
    virtual int NextKind(int k) { return k == 0 ? 1 : k == 1 ? 2 : 0; }                      // 10
    virtual void SetOutIndex(int) {}                                                         // 11
    virtual void SetInIndex(int) {}                                                          // 12
    virtual void GetBounds(int* x, int* y, int* w, int* h, float zoom);                      // 13
    virtual void OnLeaveView() {}                                                            // 14
    virtual void OnEnterView() {}                                                            // 15
    virtual bool IsControlId(UINT) { return false; }                                         // 16
    virtual void OnChangeEdit() {}                                                           // 17
    virtual void RemoveProcess(CSoundProcess*) {}                                            // 18
    virtual void Load(CArchive& ar, short version);                                          // 19
    virtual void Save(CArchive& ar);                                                         // 20
    virtual void OnMouse(CMouseEvent*) {}                                                    // 21
    virtual bool HitTestEditArea(float, float) { return false; }                             // 22
    virtual void LoadData(CArchive&, short) {}                                               // 23
    virtual void SaveData(CArchive&) {}                                                      // 24
    virtual void PostProcessBlock() {}                                                       // 25
    virtual void ProcessBlock(int) {}                                                        // 26
    virtual void OnShowView(CWnd*, int, int, float) {}                                       // 27
    virtual void OffsetPosition(int dx, int dy, int flag);                                   // 28
    virtual void SetPosition(int x, int y, int flag);                                        // 29
    virtual void MoveBy(int dx, int dy, int flag);                                           // 30
    virtual void OnHideView() {}                                                             // 31
    virtual void Spare32(int, int, int) {}                                                   // 32
    virtual void vCompile(int, BYTE*) {}                                                     // 33
    virtual void AllocateLaneOffsets(int, int*) {}                                           // 34
    virtual void InitLane(int, CSoundProcess*, int) {}                                       // 35
    virtual void StartLane(int, CSoundProcess*, int) {}                                      // 36
    virtual void RunInitCode(int, CSoundProcess*) {}                                         // 37
    virtual void AddProcess(CSoundProcess*) {}                                               // 38
    virtual BYTE GetGridX() { return m_x; }                                                  // 39
    virtual BYTE GetGridY() { return m_y; }                                                  // 40
    virtual void SetSize(float, float) {}                                                    // 41
    virtual bool HasProperties() { return false; }                                           // 42
    virtual void EndDrag(int, int, float) {}                                                 // 43
    virtual void DragTo(int, int, float, float) {}                                           // 44
    virtual void DrawDragHandles(float, float, Gdiplus::Graphics*, float) {}                 // 45
    virtual bool IsOnPanel(float, float) { return false; }                                   // 46
    virtual void AfterLoad() {}                                                              // 47
    virtual bool HasTagText(const CString& text);                                            // 48
    virtual void OnInLinksChanged(int) {}                                                    // 49
    virtual void OnOutLinksChanged(int out);                                                 // 50
    virtual void R2L_AllocateOffsets(int, int*, int) {}                                      // 51
    virtual void R2L_BusAllocateOffsets(CString, int, int*, int) {}                          // 52
    virtual void R2L_Compile(int, void*, int, BYTE*, int*, int) {}                           // 53
    virtual void R2L_BusCompile(CString, int, void*, int, BYTE*, int*, int) {}               // 54
    virtual void R2L_InitSound(int, CVoiceSection*, int) {}                                  // 55
    virtual void R2L_InitData(int, CSoundProcess*, int, int) {}                              // 56
    virtual void R2L_BusInitData(CString, int, CSoundProcess*, int, int) {}                  // 57
    virtual void R2L_BusInitSound(CString, int, CVoiceSection*, int) {}                      // 58
    virtual int R2L_GetOffset(int) { return 0; }                                             // 59
    virtual int R2L_BusGetOffset(CString, int) { return 0; }                                 // 60
    virtual void R2L_SetCapture(int, CLink*, int) {}                                         // 61
    virtual void R2L_ReleaseCapture(int, int) {}                                             // 62
    virtual float R2L_GetFloat(int, int) { return 0.0f; }                                    // 63
    virtual int R2L_GetInt(int, int) { return 0; }                                           // 64
    virtual CString* R2L_GetString(CString* result, int, int, CInstBase*);                   // 65
    virtual CAreaF* R2L_GetArea(int, int) { return nullptr; }                                // 66
    virtual UINT* R2L_GetColor(int, int) { return nullptr; }                                 // 67
    virtual CPenHolder* R2L_GetPen(int, float, int) { return nullptr; }                      // 68
    virtual CPointArray* R2L_GetPointArray(int, int) { return nullptr; }                     // 69
    virtual bool R2L_GetBoolean(int, int) { return false; }                                  // 70
    virtual CFontHolder* R2L_GetFont(int, float, int) { return nullptr; }                    // 71
    virtual CKVBitmap* R2L_GetKVBitmap(int, int) { return nullptr; }                         // 72
    virtual CStringFormatHolder* R2L_GetStringFormat(int, int) { return nullptr; }           // 73
    virtual CFloatBuffer* R2L_GetGraph(int, int) { return nullptr; }                         // 74
    virtual CCompiledCode* R2L_GetCode(int, int) { return nullptr; }                         // 75
    virtual float R2L_BusGetFloat(CString, int, int) { return 0.0f; }                        // 76
    virtual int R2L_BusGetInt(CString, int, int) { return 0; }                               // 77
    virtual CString* R2L_BusGetString(CString* result, CString, int, int);                   // 78
    virtual CAreaF* R2L_BusGetArea(CString, int, int) { return nullptr; }                    // 79
    virtual UINT* R2L_BusGetColor(CString, int, int) { return nullptr; }                     // 80
    virtual CFloatBuffer* R2L_BusGetGraph(CString, int, int) { return nullptr; }             // 81
    virtual CPenHolder* R2L_BusGetPen(CString, int, float, int) { return nullptr; }          // 82
    virtual bool R2L_GetVstCanDo(int, CString, int) { return false; }                        // 83
    virtual int R2L_GetHostedParamInfo(CVstParamInfo*, int, int) { return 0; }               // 84
    virtual CInstCustom* R2L_GetInstCustom(int, int) { return nullptr; }                     // 85
    virtual void R2L_Redraw(int, int) {}                                                     // 86
    virtual void R2L_RedrawRegion(int, Gdiplus::Region*, int) {}                             // 87
    virtual int Spare88(int, int) { return 0; }                                              // 88
    virtual void R2L_GetProcessInsts(int, CPtrArray*, int) {}                                // 89
    virtual void R2L_PresetChange(float, CInstBase*, int) {}                                 // 90
    virtual void L2R_TriggerId(int, int) {}                                                  // 91
    virtual void L2R_BusTriggerId(CString, int, int) {}                                      // 92
    virtual void L2R_MidiEvent(int, short, short, short, short, int) {}                      // 93
    virtual void L2R_MidiAllNotesOff(int, int) {}                                            // 94
    virtual void L2R_TestData(int, int, int) {}                                              // 95
    virtual void L2R_TestData2(int, int, int, int) {}                                        // 96
    virtual void L2R_GetCompileInsts(int, CPtrArray*, int) {}                                // 97
    virtual void L2R_BusGetCompileInsts(CString, int, CPtrArray*, int) {}                    // 98
    virtual void L2R_GetGuiInsts(int, CPtrArray*, int) {}                                    // 99
    virtual void L2R_GetPresetInsts(CPtrArray*, int) {}                                      // 100
    virtual void L2R_MouseEvent(int, CMouseEvent*, int) {}                                   // 101
    virtual void L2R_Draw(int, Gdiplus::Graphics*, float, float, float, int, CInstBase*,
                          CAreaF*) {}                                                        // 102
    virtual bool L2R_MouseHitTest(int, int, float, float, int) { return false; }             // 103
    virtual int L2R_GetInType(int, int) { return 0; }                                        // 104
    virtual void L2R_SetType(int, int, int, int) {}                                          // 105
    virtual void L2R_SetVstParameter(int, int, float, int) {}                                // 106
    virtual void L2R_SetNProgs(int, int) {}                                                  // 107
    virtual void L2R_SetCurrentProg(int, int) {}                                             // 108
    virtual void L2R_SetProgNames(CPresetWriter*, int) {}                                    // 109
    virtual void L2R_SaveCurrentProg(int) {}                                                 // 110
    virtual void L2R_SetLock(int, int) {}                                                    // 111
    virtual CRule* L2R_GetRule(int, int) { return nullptr; }                                 // 112
    virtual void OnRemove();                                                                 // 113
    virtual void OnInsert();                                                                 // 114
    virtual void SetValueStrings(CStringArray&) {}                                           // 115
    virtual CStringArray* GetEditItems() { return nullptr; }                                 // 116
    virtual void CopyValueFrom(CInstBase*) {}                                                // 117
    virtual int GetPanelCursor(int, int) { return -1; }                                      // 118
    virtual bool HasTag(int connType);                                                       // 119
    virtual bool HasEditArea() { return false; }                                             // 120
    virtual void BeginEdit() {}                                                              // 121
    virtual CString* GetName(CString* result);                                               // 122
    virtual CString* GetDescription(CString* result);                                        // 123
    virtual bool IsModule() { return false; }                                                // 124
    virtual void Reinit() {}                                                                 // 125
    virtual bool IsKind126() { return false; }                                               // 126
    virtual int IsChanged() { return 0; }                                                    // 127
    virtual void ClearChanged(CObArray*) {}                                                  // 128
    virtual void SetChangeFlag(int) {}                                                       // 129
    virtual bool Spare130() { return false; }                                                // 130
    virtual CInstBase* Duplicate(CInstCustom* target);                                       // 131
    virtual bool IsInputType20(short index);                                                 // 132
    virtual bool IsOutputType20(short index);                                                // 133
    virtual void SetInputType(int index, int code);                                          // 134
    virtual void SetOutputType(int index, int code);                                         // 135
    virtual bool IsTypeId139(int) { return false; }                                          // 136
    virtual bool IsTypeId138(int) { return false; }                                          // 137
    virtual bool TriggersOnLink(int) { return true; }                                        // 138
    virtual void ReleaseProcesses() {}                                                       // 139
    virtual bool R2L_GetWndArea(int, float*, float*, float*, float*, int) { return false; }  // 140
    virtual bool IsToParentMGui() { return false; }                                          // 141
    virtual bool IsToParentManager() { return false; }                                       // 142
    virtual CConnIn* GetInConn(int index);                                                   // 143
    virtual void AddProcessToList(CSoundProcess*) {}                                         // 144
    virtual void InitVoice(int, CSoundProcess*, int) {}                                      // 145
    virtual bool UsesTimer() { return false; }                                               // 146
    virtual int GetSoundBlock(int) { return 0; }                                             // 147
    virtual void SampleRateChanged() {}                                                      // 148
    virtual void L2R_Compile(int, int) {}                                                    // 149
    virtual void L2R_OffsetChange(int, int) {}                                               // 150
    virtual void L2R_DataChange(int, int) {}                                                 // 151
    virtual CBitmapVector* R2L_GetBitmapArray(int, int) { return nullptr; }                  // 152
    virtual Gdiplus::Bitmap* R2L_GetBitmap(int, int) { return nullptr; }                     // 153
    virtual CStringArray* R2L_GetStringArray(int, int) { return nullptr; }                   // 154
    virtual CIntVector* R2L_GetIntArray(int, int) { return nullptr; }                        // 155
    virtual CMemValue* R2L_GetMem(int, int) { return nullptr; }                              // 156
    virtual CMemArray* R2L_GetMemArray(int, int) { return nullptr; }                         // 157
    virtual CFloatVector* R2L_GetFloatArray(int, int) { return nullptr; }                    // 158
    virtual void UnregisterFromSynth() {}                                                    // 159
    virtual void RegisterWithSynth() {}                                                      // 160
    virtual void L2R_ReLink(int id, int in);                                                 // 161
    virtual int R2L_GetCodeSize(int, int, int) { return 0; }                                 // 162
    virtual void L2R_BusReLink(CString, int, int) {}                                         // 163
    virtual void L2R_BusOffsetChange(int, CString, int) {}                                   // 164
    virtual void R2L_SetInOutType(int id, int code, int out);                                // 165
    virtual bool HasEmbeddedModule() { return false; }                                       // 166
    virtual void OnEmbeddedChanged(int, int) {}                                              // 167
    virtual bool IsEmbeddedOpen() { return false; }                                          // 168
    virtual CInstCustom* GetEmbeddedModule() { return nullptr; }                             // 169
    virtual void UpdateEmbedded() {}                                                         // 170
    virtual bool IsWirelessInput() { return false; }                                         // 171
    virtual bool IsWirelessOutput() { return false; }                                        // 172
    virtual bool GetToolboxGroup();                                                          // 173
    virtual void L2R_GetWirelessOuts(int, CPtrArray*, int) {}                                // 174
    virtual bool IsInputStream(short index);                                                 // 175
    virtual bool IsOutputStream(short index);                                                // 176
    virtual int L2R_GetMouseCursor(int, int, float, float) { return -1; }                    // 177
    virtual CAreaF* R2L_GetViewArea(int, int) { return nullptr; }                            // 178
    virtual void L2R_ViewAreaChanged(int, int) {}                                            // 179
    virtual void L2R_RelinkInLinksChanged(int id, int in);                                   // 180
    virtual void AfterLoadQuiet();                                                           // 181
    virtual CDatabase* R2L_GetDataBase(int, int) { return nullptr; }                         // 182
    virtual void L2R_SetRecordSet(int, CRecordset*, int) {}                                  // 183
    virtual CFloatVector* R2L_BusGetFloatArray(CString, int, int) { return nullptr; }        // 184
    virtual CStringArray* R2L_BusGetStringArray(CString, int, int) { return nullptr; }       // 185
    virtual CConnIn* GetInConnAt(short index);                                               // 186
    virtual CConnOut* GetOutConnAt(short index);                                             // 187

    int m_lastId = -1;
    short m_index = -1;
    CSynth* m_pSynth;
    CInstCustom* m_pParent;
    CSymbol* m_pSymbol;
    CObArray m_inputs;   // CConnIn*, owned
    CObArray m_outputs;  // CConnOut*, owned
    BYTE m_x;
    BYTE m_y;
    CString m_caption;

private:
    void DrawAt(Gdiplus::Graphics* g, float zoom, int symX, int symY, float gx, float gy);
};
