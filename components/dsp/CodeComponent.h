#pragma once
// The code component: a stream component whose code the user writes, in one of three
// languages chosen by its mode, and whose pins follow the declarations of that code.
//
//   type  mode  language                                  code output
//   22    0     assembler language (the source itself)    Code
//   69    1     the assembler text stored with it          Code
//   154   2     Code language (translated to assembler)    String
//   155   3     event code (run on triggers and MIDI)      String
//
// Output 0 carries the assembler text (the event listing in mode 3); outputs 1.. and inputs 0..
// are the declared pins in declaration order. An adaptive declared pin (code 39) carries the
// component's stream type. Pins that lose their declaration while linked stay as Template pins
// (code 20); removed unlinked pins wait on spare stacks and are reused from the top.
//
// Code from a design file is never run as stored: the component compiles its source (or its
// stored assembler text) again when it loads; only a record that carries no text to compile
// from keeps its stored code, once every length, stage and offset in it was checked.
#include <memory>
#include <vector>

#include "engine/stream/DynBase.h"
#include "components/dsp/CodeEditWnd.h"

class CInstCode : public CInstDynBase2 {
public:
    enum { kModeAssembler = 0, kModeStored = 1, kModeCode = 2, kModeEvents = 3 };
    // Largest data a compiled text may ask for, in bytes: a text asking more is refused with a
    // message and gets no code.
    static constexpr int kMaxDataSize = 1 << 24;

    CInstCode(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCode() override;

    // ---- overrides of the component base ----
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void SetSize(float w, float h) override;
    void AfterLoad() override;
    void OnInLinksChanged(int inIndex) override;
    void OnOutLinksChanged(int outIndex) override;
    void R2L_AllocateOffsets(int id, int* cursor, int outIndex) override;
    void R2L_InitSound(int id, CVoiceSection* voiceBlock, int outIndex) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex) override;
    int R2L_GetOffset(int outIndex) override;
    float R2L_GetFloat(int id, int outIndex) override;
    CString* R2L_GetString(CString* result, int id, int outIndex, CInstBase* context) override;
    void L2R_TriggerId(int id, int inIndex) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int inIndex) override;
    void SetValueStrings(CStringArray& strings) override;
    int GetPanelCursor(int, int) override { return 1; }
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_ReLink(int id, int inIndex) override;
    void R2L_SetInOutType(int id, int code, int outIndex) override;
    bool IsOutputStream(short index) override;

    // ---- own operations ----
    void SetMode(int mode) { m_nMode = mode; }
    void SetSource(const CString& text);
    void CompileEvents();
    void RebuildPins(bool keepExcess);
    void AddInput(int code);
    void AddOutput(int code);
    void RemoveLastInput();
    void SetStreamType(int code, int id);
    bool IsInputName(const char* name) const;
    bool IsOutputName(const char* name) const;

    // Editing (the editor window itself comes with the window layer).
    void OnCodeChanged();
    void OnEditClosed(const CString& oldText, const CString& newText, BYTE a, BYTE b);
    void OpenEditor();
    // Pixel rectangle (left, top, right, bottom) of the text area of a component at grid
    // (gx, gy) seen with the zoom from the view origin.
    void GetEditRect(int rect[4], int gx, int gy, float zoom, float originX, float originY) const;

    // The code output: its text may have changed.
    void NotifyCodeOutput();

    int m_nMode = kModeAssembler;
    CString m_sSource;
    int m_nStreamType = 39;
    float m_fWidth = 20.0f;
    float m_fHeight = 18.0f;
    BYTE m_bCodeFromFile = 0;
    CObArray m_spareIns;   // CConnIn*, owned, newest at index 0
    CObArray m_spareOuts;  // CConnOut*, owned, newest at index 0
    int m_nLastRelinkId = -1;
    CCodeEditWnd m_editWnd;
    CCodeEditWnd m_renderWnd;
    // Data offset of each declared output, recorded by the allocation pass.
    CArray<int, int> m_declaredOutOffsets;

private:
    // Replaces the compiled code. A section that took the old code's variables for its voices
    // keeps using them until it is compiled again, so the old code is kept until then.
    void ReplaceCode(CCompiledCode* code);
    // The text the assembler compiles in this mode, from the source where the mode derives it.
    void DeriveAssemblerText(bool notify);
    // Refuses code that asks for more data than a component may have.
    void CheckDataSize();
    bool IsShownModule() const;
    void ShowPins();
    CString m_lastRefused;  // the last text refused with a message (told once)
    bool m_varsInVoiceSection = false;  // the current code's variables were handed to a section
    std::vector<std::unique_ptr<CCompiledCode>> m_retiredCode;  // older code a section may still use
};

// Factory registration of the code component's four types.
void RegisterCodeComponents();
