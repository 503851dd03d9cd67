// Test designs for the voice engine: an engine with a module, MIDI to Poly, Poly to Mono,
// recording consumers and a small polyphonic stream component whose code is assembled
// with the template assembler.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "codegen/Assembler.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/execmem.h"
#include "platform/win/msgsink.h"

namespace voices {

enum PinCode { kPinString = 1, kPinFloat = 2, kPinPoly = 5, kPinMono = 6 };

// A symbol with inputs at (0, 1 + 2k) and outputs at (4, 1 + 2k).
CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes);

float LaneOf(const BYTE* data, int offset, int lane);
void SetLane(BYTE* data, int offset, int lane, float value);

// A component that compiles a polyphonic section downstream of MIDI to Poly and records
// what MIDI to Poly asks of it.
class RecordingConsumer : public CInstBase {
public:
    RecordingConsumer(CSynth* synth, CInstCustom* parent, int blockSize);
    void L2R_GetCompileInsts(int, CPtrArray* list, int) override { list->Add(this); }
    int GetSoundBlock(int) override { return blockSize; }
    void InitLane(int id, CSoundProcess* p, int lane) override;
    void StartLane(int id, CSoundProcess* p, int lane) override;
    void RunInitCode(int id, CSoundProcess* p) override;
    void AddProcess(CSoundProcess* p) override;
    void RemoveProcess(CSoundProcess* p) override;

    int blockSize;
    std::vector<std::string> calls;  // "InitLane id lane", "StartLane lane", "RunInit", "Add", "Remove"
    std::vector<CSoundProcess*> processes;
};

// A polyphonic stream component: out = in + state. Its init stage clears state; with
// extraBytes set, stage 1 also carries that many bytes of filler code (lea esi,[esi]).
class StreamVoice : public CInstBase {
public:
    StreamVoice(CSynth* synth, CInstCustom* parent);
    void R2L_AllocateOffsets(int id, int* cursor, int) override;
    void R2L_Compile(int id, void* data, int stage, BYTE* code, int* position, int) override;
    int R2L_GetOffset(int) override { return outSlot; }
    // As stream components do: pass the voice pass upstream and the collection downstream.
    void R2L_InitSound(int id, CVoiceSection* block, int) override { GetInput(0)->R2L_InitSound(id, block); }
    void L2R_GetCompileInsts(int id, CPtrArray* list, int) override {
        for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->L2R_GetCompileInsts(id, list);
    }

    int outSlot = -1, stateSlot = -1;
    int extraBytes = 0;

private:
    int m_allocId = -1;
    int m_stageIds[4] = {-1, -1, -1, -1};
};

// One engine with a module holding MIDI to Poly -> StreamVoice -> Poly to Mono, compiled
// the way the engine compiles: lane offsets, the section, the main allocation, the
// consumers, and a main routine that holds Poly to Mono's summing code.
struct VoiceDesign {
    VoiceDesign();
    ~VoiceDesign();
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in);
    // Takes the link at that index of the schematic out of both connectors and deletes it.
    void Unlink(int index);
    void Compile();
    // Runs the main routine once; returns lane 0 of the mono output.
    float RunSample();
    float Mono(int lane) const;
    void Note(int key, int velocity);
    void NoteOff(int key);
    void Advance(int frames);
    BYTE* MainData() const;

    CSynth synth;
    CInstCustom module;
    CInstMidiToPoly* midi;
    StreamVoice* voice;
    CInstPolyToMono* poly;
    kv::ExecBuffer routine{kv::kRoutineBufferSize};
    int counter = 0;
};

}  // namespace voices
