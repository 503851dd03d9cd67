/*
 * Builds a small engine by hand and drives it one sample at a time. A note enters as a MIDI event,
 * the voice component's assembled code computes four lanes, and the summing code leaves their sum
 * in the main data block, where tests read it. Compile must come before the first sample, since it
 * assigns the offsets and writes the routine. Compiles and events draw their ids from one engine
 * counter, so no two share an id.
 */
#include "tests/voices/voice_fixture.h"

namespace voices {

// The static list owns each symbol until the program ends, so components may keep the raw pointer.
// Pins sit two units apart: the third input (k = 2) lies at y = 5.
CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes) {
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = uint16_t(typeId);
    s->SetBounds(-1, 0, 6, 4);
    for (size_t k = 0; k < inCodes.size(); k++) s->AddInput(inCodes[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < outCodes.size(); k++) s->AddOutput(outCodes[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

// Lanes are consecutive 4-byte floats, so lane 2 at offset 64 is read from byte 72. Copying the
// bytes avoids reading a BYTE buffer through a float pointer.
float LaneOf(const BYTE* data, int offset, int lane) {
    float v;
    std::memcpy(&v, data + offset + 4 * lane, 4);
    return v;
}

void SetLane(BYTE* data, int offset, int lane, float value) { std::memcpy(data + offset + 4 * lane, &value, 4); }

// ---- RecordingConsumer ----

RecordingConsumer::RecordingConsumer(CSynth* synth, CInstCustom* parent, int blockSize)
    : CInstBase(synth, parent, MakeSymbol(900, {kPinPoly}, {}), 20, 0), blockSize(blockSize) {}

void RecordingConsumer::InitLane(int id, CSoundProcess*, int lane) {
    calls.push_back("InitLane " + std::to_string(id) + " " + std::to_string(lane));
}
void RecordingConsumer::StartLane(int, CSoundProcess*, int lane) { calls.push_back("StartLane " + std::to_string(lane)); }
void RecordingConsumer::RunInitCode(int, CSoundProcess*) { calls.push_back("RunInit"); }
void RecordingConsumer::AddProcess(CSoundProcess* p) {
    calls.push_back("Add");
    processes.push_back(p);
    p->AddUser(this);
}
void RecordingConsumer::RemoveProcess(CSoundProcess* p) {
    calls.push_back("Remove");
    // Stepping i back after an erase makes the loop look at the element that moved into the gap.
    // At index 0 the unsigned value wraps and the loop's increment returns it to 0.
    for (size_t i = 0; i < processes.size(); i++)
        if (processes[i] == p) processes.erase(processes.begin() + long(i--));
}

// ---- StreamVoice ----

StreamVoice::StreamVoice(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, MakeSymbol(901, {kPinPoly}, {kPinPoly}), 10, 0) {}

void StreamVoice::R2L_AllocateOffsets(int id, int* cursor, int) {
    // A second call with the same id must not move the slots or advance the cursor again.
    if (id == m_allocId) return;
    m_allocId = id;
    // Upstream takes its slots first. If it leaves the cursor at 64, out is 64, state is 80 and
    // the next free offset is 96.
    GetInput(0)->R2L_AllocateOffsets(id, cursor);
    outSlot = *cursor;
    stateSlot = *cursor + 16;
    *cursor += 32;
}

void StreamVoice::R2L_Compile(int id, void* data, int stage, BYTE* code, int* position, int) {
    // Each stage is emitted once per compile id, even if several readers ask for it.
    if (stage < 0 || stage > 3 || m_stageIds[stage] == id) return;
    m_stageIds[stage] = id;
    // Upstream code has to precede this component's, so that its input slot is written before it
    // is read.
    GetInput(0)->R2L_Compile(id, data, stage, code, position);
    CStringArray names;
    CWordArray offsets;
    names.Add("in");
    offsets.Add(WORD(GetInput(0)->R2L_GetOffset()));
    names.Add("out");
    offsets.Add(WORD(outSlot));
    names.Add("state");
    offsets.Add(WORD(stateSlot));
    // Stages 2 and 3 emit nothing here, but the request has still gone upstream. movaps faults
    // unless each slot lies on a 16-byte boundary.
    const char* text = stage == 0 ? "xorps xmm0,xmm0;movaps state,xmm0;"
                       : stage == 1 ? "movaps xmm0,in;addps xmm0,state;movaps out,xmm0;"
                                    : "";
    BYTE bytes[256];
    int n = 0;
    CAssembler::Assemble(text, &names, &offsets, bytes, &n, int(sizeof bytes));
    EmitCode(code, position, bytes, n);
    if (stage == 1 && extraBytes > 0) {
        std::vector<BYTE> filler(size_t(extraBytes), 0x90);
        EmitCode(code, position, filler.data(), extraBytes);
    }
}

// ---- VoiceDesign ----

VoiceDesign::VoiceDesign() : module(&synth, nullptr, nullptr, 10, 10) {
    midi = new CInstMidiToPoly(&synth, &module, GetSymbol(kMidiToPolyTypeId), 0, 0);
    voice = new StreamVoice(&synth, &module);
    poly = new CInstPolyToMono(&synth, &module, GetSymbol(kPolyToMonoTypeId), 20, 0);
    for (CInstBase* c : {static_cast<CInstBase*>(midi), static_cast<CInstBase*>(voice), static_cast<CInstBase*>(poly)})
        module.GetSchematic()->AddComponent(c);
    Link(midi, CInstMidiToPoly::kOutFrequency, voice, 0);
    Link(voice, 0, poly, 0);
}

VoiceDesign::~VoiceDesign() = default;

CLink* VoiceDesign::Link(CInstBase* from, int out, CInstBase* to, int in) {
    auto* l = new CLink(&module);
    l->SetInConn(to->GetInput(in));
    l->SetOutConn(from->GetOutput(out));
    module.GetSchematic()->AddLink(l);
    return l;
}

void VoiceDesign::Unlink(int index) {
    CLink* l = module.GetSchematic()->GetLinkAt(index);
    l->SetInConn(nullptr);
    l->RemoveEverywhere();
}

BYTE* VoiceDesign::MainData() const { return const_cast<CSynth&>(synth).GetMainSoundProcess()->GetData(); }

void VoiceDesign::Compile() {
    SynthLock lock;
    // A fresh id makes the once-per-id guards let this compile through.
    int id = synth.m_nextId++;
    int laneCursor = kFirstDataOffset;
    poly->AllocateLaneOffsets(id, &laneCursor);
    // The main layout starts again at the first offset, as it is counted apart from the lane
    // layout.
    int mainCursor = kFirstDataOffset;
    poly->R2L_AllocateOffsets(id, &mainCursor, 0);
    poly->vCompile(id, MainData());
    midi->vCompile(id, MainData());

    int position = 0;
    BYTE* code = routine.Data();
    // The three pieces share one position, so they form one continuous routine. ebp is saved
    // because the caller expects it unchanged.
    CAssembler::Assemble("push ebp;mov ebp,edi;", nullptr, nullptr, code, &position, routine.Size());
    poly->R2L_Compile(id, MainData(), 1, code, &position, 0);
    CAssembler::Assemble("pop ebp;ret;", nullptr, nullptr, code, &position, routine.Size());
}

float VoiceDesign::RunSample() {
    SynthLock lock;
    kv::CallCompiledRoutine(routine.Data(), MainData(), counter++);
    return Mono(0);
}

float VoiceDesign::Mono(int lane) const { return LaneOf(MainData(), poly->R2L_GetOffset(0), lane); }

// 144 is the MIDI note-on status (0x90) and 128, used below, is note-off (0x80).
void VoiceDesign::Note(int key, int velocity) { midi->L2R_MidiEvent(synth.m_nextId++, 144, 1, short(key), short(velocity), 0); }

void VoiceDesign::NoteOff(int key) { midi->L2R_MidiEvent(synth.m_nextId++, 128, 1, short(key), 0, 0); }

// RunSample does not do this itself, so a test must call it for process time to pass.
void VoiceDesign::Advance(int frames) { synth.AdvanceSoundProcesses(frames); }

}  // namespace voices
