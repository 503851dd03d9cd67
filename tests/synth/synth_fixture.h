// Test components and recorders for the engine tests.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "codegen/CodeSpace.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/InstBase.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace st {

// Pin codes: 6 is a Mono stream, 4 MIDI, 1 a trigger.
const int kMono = 6;
const int kMidi = 4;

CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes);

// What the test components and the test editor window saw.
struct Recorder {
    std::vector<std::string> editor;  // "component", "area l t r b", "all", "navigator 0|1"
    std::vector<std::string> keys;    // "<grid column> <key code>"
    std::vector<std::pair<const float*, int>> copies;  // VST input copies
    void Clear() { *this = Recorder(); }
};
Recorder& Rec();

// A stream producer: output 0 carries (sample position + bias), bias written by its init
// stage. With extraBytes it pads stage 1 with that many no-operation bytes.
class StreamSource : public CInstBase {
public:
    StreamSource(CSynth* synth, CInstCustom* parent);
    void R2L_AllocateOffsets(int id, int* cursor, int) override;
    void R2L_Compile(int id, void* data, int stage, BYTE* code, int* length, int) override;
    void R2L_InitData(int id, CSoundProcess* process, int stage, int) override;
    int R2L_GetOffset(int) override { return slot; }
    void R2L_GetProcessInsts(int, CPtrArray* list, int) override {
        if (wantsBlockStart) list->Add(this);
    }
    void ProcessBlock(int frames) override { blockStarts.push_back(frames); }
    void vCompile(int id, BYTE* data) override { hooks.push_back({id, data}); }
    void AllocateLaneOffsets(int id, int* lane) override {
        laneIds.push_back(id);
        *lane += 16;
    }
    void ReleaseProcesses() override { releases++; }
    void Reinit() override { reinits++; }

    float bias = 0.5f;
    int extraBytes = 0;
    bool steadyMarked = false;  // stage 1 is instead a copy of [slot+4] to [slot] in a steady region
    bool wantsBlockStart = false;
    int slot = -1;
    int lastAlloc = -1;
    std::vector<std::pair<int, int>> compiles;  // (id, stage)
    std::vector<std::pair<int, int>> inits;     // (id, stage)
    std::vector<BYTE> firstBytes;               // code[0] as each stage began
    std::vector<int> blockStarts;
    std::vector<std::pair<int, BYTE*>> hooks;
    std::vector<int> laneIds;
    int releases = 0;
    int reinits = 0;
};

// A host output: registers with the engine as the real one does and compiles the stream
// linked to its input 0.
class MonoOut : public CInstBase, public CHostOutput {
public:
    MonoOut(CSynth* synth, CInstCustom* parent);
    ~MonoOut() override;
    void AllocateOffsets(int id, int* dataOffset) override { GetInput(0)->R2L_AllocateOffsets(id, dataOffset); }
    void Compile(int id, void* data, int stage, BYTE* code, int* position) override {
        GetInput(0)->R2L_Compile(id, data, stage, code, position);
    }
    void InitData(int id, CSoundProcess* process, int stage) override { GetInput(0)->R2L_InitData(id, process, stage); }
    int GetSignalOffset() override { return GetInput(0)->GetLinkCount() > 0 ? GetInput(0)->R2L_GetOffset() : -1; }
};

// A host input: records the stretches the engine copies into it.
class HostInput : public CInstBase, public CHostInput {
public:
    HostInput(CSynth* synth, CInstCustom* parent);
    void CopyInputBuffer(const float* source, int count) override;
};

// A MIDI In: sends what it receives out of its output 0 with a fresh request id.
class MidiIn : public CInstBase, public CMidiInput {
public:
    MidiIn(CSynth* synth, CInstCustom* parent);
    void ReceiveMidi(int status, int channel, int data1, int data2) override;
};

// A Key Down or Key Up component: records "<grid column> <key code>" for every key.
class KeyReceiver : public CInstBase, public CKeyReceiver {
public:
    KeyReceiver(CSynth* synth, CInstCustom* parent, BYTE column);
    void OnKey(int keyCode, const CString& keyText, int state) override;
};

// Records MIDI and triggers arriving at its inputs.
class Sink : public CInstBase {
public:
    Sink(CSynth* synth, CInstCustom* parent, int inCode);
    void L2R_MidiEvent(int id, short status, short channel, short d1, short d2, int) override {
        midi.push_back({id, status, channel, d1, d2});
    }
    void L2R_MidiAllNotesOff(int id, int) override { allOff.push_back(id); }
    void L2R_TriggerId(int id, int) override { triggers.push_back(id); }
    std::vector<std::vector<int>> midi;
    std::vector<int> allOff;
    std::vector<int> triggers;
};

// The editor window: records the redraws asked of it.
class EditorWindow : public CEditorWindow {
public:
    CWnd* GetWindow() override { return nullptr; }
    bool IsVisible() override { return true; }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase*) override;
    void RedrawLinkArea(const int* rect) override;
    void RepaintAll() override;
    void RefreshNavigator(bool keepPosition) override;
    void HighlightComponent(CInstBase*, bool flag) override;
    void CaptureMouse() override {}
    // Measured on a graphics object of its own; counted.
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override;
    int regionsMeasured = 0;
};

// A component with one output of the given code.
CInstBase* MakeSender(CSynth* synth, int outCode);
// Places comp in the root module and links from's output 0 to to's input 0 there.
void Place(CSynth& synth, CInstBase* comp);
CLink* Connect(CSynth& synth, CInstBase* from, CInstBase* to);

// Engine tests run in plug-in mode unless they say otherwise; the mode is restored after.
class SynthTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    BYTE m_savedMode = 0;
};

}  // namespace st
