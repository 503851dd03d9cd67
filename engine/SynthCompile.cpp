// Engine compile and block loop: the plug-in's whole-graph compile around its host
// outputs, the code-only recompile, the dispatch to a running device output, and the
// block loop that runs the per-sample routine and collects the output samples.
#include <algorithm>
#include "codegen/Assembler.h"
#include "codegen/RoutinePass.h"
#include "engine/AudioScope.h"
#include "engine/BlockDriver.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/SectionRoutines.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/win/execmem.h"
#include "platform/win/msgsink.h"

namespace {
const int kVstInputCapacity = 16384;

bool DeviceRuns(CInstBase* device, int driver) {
    return device && g_nAudioDriver == driver && SelectedItemOf(device) >= 0;
}

// The device output component while its driver runs with a device selected, else null.
CDeviceOutput* RunningOutput(CInstBase* device, int driver) {
    return DeviceRuns(device, driver) ? RoleOf<CDeviceOutput>(device) : nullptr;
}

// Appends one frame text through the bounded assembler.
bool AssembleText(const char* text, BYTE* code, int* position, int capacity) {
    if (*position < 0 || *position > capacity) return false;
    CStringArray names;
    CWordArray offsets;
    return CAssembler::Assemble(CString(text), &names, &offsets, code, position, capacity);
}
}  // namespace

CSoundProcess* CSynth::GetMainSoundProcess() {
    for (CDeviceOutput* output : {RunningOutput(m_pAsioOut, 2), RunningOutput(m_pDirectSoundOut, 1)})
        if (CSoundProcess* p = output ? output->GetSoundProcess() : nullptr) return p;
    return m_pMainProcess;
}

void CSynth::Recompile(int resetPolySources) {
    if (m_busy) return;
    if (SynthOnAudioThread() && !SynthRendersOffline()) {
        if (m_processPool.AskCompile(resetPolySources)) return;
    } else {
        m_processPool.StartThread();
    }
    if (DeviceRuns(m_pAsioOut, 2) || DeviceRuns(m_pDirectSoundOut, 1))
        RecompileRunning(resetPolySources);
    else if (g_bPluginMode)
        CompilePlugin(resetPolySources);
}

// Writes both routines: code buffer 1 gets stages 1, 2 and 3, code buffer 2 stage 0, each
// inside the frame "push ebp; mov ebp,edi; ... pop ebp; ret;". The first byte of a buffer
// stays a return until its routine is complete; a routine that does not fit is left as
// that single return and reported.
bool CSynth::AssembleRoutines(int id, BYTE* data) {
    static const int kStages1[] = {1, 2, 3};
    static const int kStages0[] = {0};
    struct Routine {
        BYTE* code;
        const int* stages;
        int stageCount;
        const char* message;
    };
    const Routine routines[] = {
        {GetCodeBuffer1(), kStages1, 3, "CSynth::CompilePlugin> error: code>50000"},
        {GetCodeBuffer2(), kStages0, 1, "CSynth::CompilePlugin> error: codeInit>50000"},
    };
    for (const Routine& r : routines)
        if (r.code) r.code[0] = kv::kRetOpcode;
    m_mainEntries = nullptr;
    m_mainFrameEntries = nullptr;
    m_mainFourEntry = nullptr;

    bool allFit = true;
    for (const Routine& r : routines) {
        if (!r.code) continue;
        const int capacity = int(m_codeBufferSize);
        int position = 0;
        bool fits = AssembleText("push ebp;", r.code, &position, capacity) &&
                    AssembleText("mov ebp,edi;", r.code, &position, capacity);
        const BYTE first = r.code[0];
        r.code[0] = kv::kRetOpcode;
        for (int s = 0; fits && s < r.stageCount; s++) {
            const int stage = r.stages[s];
            for (CInstBase* monoOut : m_monoOuts)
                if (CHostOutput* out = RoleOf<CHostOutput>(monoOut)) out->Compile(id, data, stage, r.code, &position);
            CopyMonoToFloatCode(id, data, stage, r.code, &position);
            CopyMonoToGraphCode(id, data, stage, r.code, &position);
            fits = position >= 0 && position <= capacity;
        }
        fits = fits && AssembleText("pop ebp;", r.code, &position, capacity) &&
               AssembleText("ret;", r.code, &position, capacity);
        if (fits) {
            // Only voice sections have steady forms: here the regions' markers just go.
            position = SettleSteadyRegions(r.code, position, false, false);
            r.code[0] = first;
            for (CInstBase* comp : m_polyToMonos)
                if (auto* section = dynamic_cast<const CSectionRoutines*>(comp); section && r.code == GetCodeBuffer1())
                    if (const uint32_t* entries = section->EntriesOfAloneIn(r.code, position)) {
                        m_mainEntries = entries;
                        m_mainFrameEntries = section->FrameEntries();
                        m_mainFourEntry = section->FourFramesEntry();
                        m_mainFourSamples = section->FourFramesSamples();
                        m_mainFourValue = section->SumSlot();
                    }
        } else {
            r.code[0] = kv::kRetOpcode;
            allFit = false;
            AfxMessageBox(r.message);
        }
    }
    return allFit;
}

void CSynth::RunInitRoutine() {
    const BYTE* code = GetCodeBuffer2();
    BYTE* data = m_pMainProcess ? m_pMainProcess->GetData() : nullptr;
    if (code && data) kv::CallCompiledRoutine(code, data, m_sampleCounter);
}

void CSynth::CompilePlugin(int resetPolySources) {
    {
        SynthCompileHold hold;
        if (CSoundProcess* main = GetMainSoundProcess()) main->Detach(nullptr);
        if (resetPolySources) ReleasePolyProcesses();

        const int id = m_nextId;
        int laneOffset = kFirstDataOffset;
        for (CInstBase* comp : m_polyToMonos) comp->AllocateLaneOffsets(id, &laneOffset);
        PrepareForVoices(id);

        if (BYTE* code = GetCodeBuffer1()) code[0] = kv::kRetOpcode;
        if (BYTE* code = GetCodeBuffer2()) code[0] = kv::kRetOpcode;

        int dataOffset = kFirstDataOffset;
        std::vector<CConnIn*> outputInputs;
        for (CInstBase* monoOut : m_monoOuts)
            if (monoOut->GetInputCount() > 0) outputInputs.push_back(monoOut->GetInput(0));
        CollectBlockStartInsts(id, outputInputs);

        for (CInstBase* monoOut : m_monoOuts)
            if (CHostOutput* out = RoleOf<CHostOutput>(monoOut)) out->AllocateOffsets(id, &dataOffset);
        LinkMonoToFloatIo(id, &dataOffset);
        LinkMonoToGraphIo(id, &dataOffset);

        if (m_pMainProcess) {
            m_pMainProcess->Detach(nullptr);
            delete m_pMainProcess;
        }
        m_pMainProcess = new CSoundProcess(this, std::max(dataOffset, kFirstDataOffset));
        BYTE* data = m_pMainProcess->GetData();
        *reinterpret_cast<int*>(data + kActiveMaskOffset) = -1;

        AssembleRoutines(id, data);

        m_outputAddresses.clear();
        for (CInstBase* monoOut : m_monoOuts) {
            CHostOutput* out = RoleOf<CHostOutput>(monoOut);
            int offset = out ? out->GetSignalOffset() : -1;
            bool inside = offset >= 0 && offset + int(sizeof(float)) <= m_pMainProcess->GetDataSize();
            m_outputAddresses.push_back(inside ? reinterpret_cast<float*>(data + offset) : nullptr);
        }

        for (int stage = 0; stage < 4; stage++)
            for (CInstBase* monoOut : m_monoOuts)
                if (CHostOutput* out = RoleOf<CHostOutput>(monoOut)) out->InitData(id, m_pMainProcess, stage);
        for (int stage = 0; stage < 4; stage++) InitMonoToFloatData(id, m_pMainProcess, stage);
        for (int stage = 0; stage < 4; stage++) InitMonoToGraphData(id, m_pMainProcess, stage);

        for (CInstBase* comp : m_polyToMonos) comp->vCompile(id, data);
        CompilePolySources(data);
        if (!resetPolySources) CarryKeptVoices();

        RunInitRoutine();
    }
    m_nextId++;
}

// Each source collects the sections downstream with a request id of its own: two sources that
// feed one section (MIDI to Poly and an Impulse, say) both find its Poly to Mono.
void CSynth::CompilePolySources(BYTE* data) {
    for (CInstBase* comp : m_polySources) comp->vCompile(m_nextId++, data);
}

// The voices a compile kept go on in the layout it gave their sections.
void CSynth::CarryKeptVoices() {
    for (CInstBase* comp : m_polyToMonos)
        if (CVoiceCarrier* carrier = RoleOf<CVoiceCarrier>(comp)) carrier->CarryVoices();
}

// Before the sections compile: the pool holds processes as large as the largest section needs,
// and the engine's list of processes has room for them, so that new voices allocate nothing.
void CSynth::PrepareForVoices(int id) {
    int blockSize = 0;
    for (CInstBase* comp : m_polyToMonos) blockSize = std::max(blockSize, comp->GetSoundBlock(id));
    m_soundProcesses.reserve(size_t(CSoundProcessPool::kListRoom));
    m_processPool.Fill(blockSize);
}

void CSynth::CompileHostOutputs(int requestId) {
    if (requestId == m_lastCompileId) return;
    m_lastCompileId = requestId;
    {
        SynthCompileHold hold;
        CSoundProcess* process = GetMainSoundProcess();
        AssembleRoutines(m_nextId, process ? process->GetData() : nullptr);
    }
    m_nextId++;
}

void CSynth::RecompileRunning(int resetPolySources) {
    {
        SynthCompileHold hold;
        if (CSoundProcess* main = GetMainSoundProcess()) main->Detach(nullptr);
        if (resetPolySources) ReleasePolyProcesses();
        const int id = m_nextId;
        int laneOffset = kFirstDataOffset;
        for (CInstBase* comp : m_polyToMonos) comp->AllocateLaneOffsets(id, &laneOffset);
        PrepareForVoices(id);
        for (CDeviceOutput* output : {RunningOutput(m_pAsioOut, 2), RunningOutput(m_pDirectSoundOut, 1)})
            if (output) output->Compile();
        CSoundProcess* process = GetMainSoundProcess();
        BYTE* data = process ? process->GetData() : nullptr;
        for (CInstBase* comp : m_polyToMonos) comp->vCompile(id, data);
        CompilePolySources(data);
        if (!resetPolySources) CarryKeptVoices();
    }
    m_nextId++;
}

void CSynth::Rebuild() {
    if (m_rebuildSuppressed) return;
    if (m_pRootModule) m_pRootModule->Reinit();
    {
        SynthLock lock;
        RelinkWirelessAll();
    }
    Recompile(1);
    if (m_pCurrentModule)
        if (CSchematic* s = m_pCurrentModule->GetSchematic())
            for (int i = 0; i < s->GetCount(); i++)
                if (!s->GetAt(i)->IsModule()) s->GetAt(i)->Reinit();
    if (m_pRootModule) m_pRootModule->IsChanged();
}

// ---- stage walkers ----
// A Mono to Float or Mono to Graph component compiles as the stream producer it is: the
// offset, code and data passes of its own output 0.

void CSynth::LinkMonoToFloatIo(int id, int* dataOffset) {
    for (CInstBase* comp : m_monoToFloats) comp->R2L_AllocateOffsets(id, dataOffset, 0);
}
void CSynth::LinkMonoToGraphIo(int id, int* dataOffset) {
    for (CInstBase* comp : m_monoToGraphs) comp->R2L_AllocateOffsets(id, dataOffset, 0);
}
void CSynth::CopyMonoToFloatCode(int id, void* data, int stage, BYTE* code, int* position) {
    for (CInstBase* comp : m_monoToFloats) comp->R2L_Compile(id, data, stage, code, position, 0);
}
void CSynth::CopyMonoToGraphCode(int id, void* data, int stage, BYTE* code, int* position) {
    for (CInstBase* comp : m_monoToGraphs) comp->R2L_Compile(id, data, stage, code, position, 0);
}
void CSynth::InitMonoToFloatData(int id, CSoundProcess* process, int stage) {
    for (CInstBase* comp : m_monoToFloats) comp->R2L_InitData(id, process, stage, 0);
}
void CSynth::InitMonoToGraphData(int id, CSoundProcess* process, int stage) {
    for (CInstBase* comp : m_monoToGraphs) comp->R2L_InitData(id, process, stage, 0);
}

// ---- block loop ----

// A VST input holds one stretch of at most kVstInputCapacity samples, and a hosted plug-in's
// rings hold fewer, so a longer host block runs as several stretches, each with its own copy
// of the inputs.
void CSynth::ProcessBlock(float** inputs, float** outputs, int frames, int offset, BYTE playing, BYTE replacing,
                          int numInputs, int numOutputs) {
    if (frames <= 0 || offset < 0) return;
    SynthLock lock;
    SynthAudioScope audio;
    const int stretch = LongestStretchHeld(kVstInputCapacity);
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, stretch);
        const int at = offset + done;
        if (inputs) {
            for (size_t i = 0; i < m_vstInputs.size(); i++) {
                if (numInputs >= 0 && int(i) >= numInputs) break;
                CHostInput* input = RoleOf<CHostInput>(m_vstInputs[i]);
                if (input && inputs[i]) input->CopyInputBuffer(inputs[i] + at, count);
            }
        }
        RunBlockHeld(count, outputs, at, playing, replacing, numOutputs);
        done += count;
    }
}

// The routine's sample counter (ecx) runs on by one a frame from block to block, whatever the
// transport does, so its control-rate work (every 4th frame, every 256th) falls on the same
// frames however the host or the shell splits the blocks. The host's song position is another
// thing: the data block's sample position slot holds it, and it moves only while the transport
// plays.
void CSynth::RunBlock(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs) {
    if (frames <= 0 || offset < 0) return;
    const int pos = m_hostSamplePos;
    {
        SynthLock lock;
        if (!RunFrames(frames, outputs, offset, playing, replacing, numOutputs, pos)) return;
    }
    FinishBlock();
    if (playing) m_hostSamplePos = pos + frames;
}

void CSynth::RunBlockHeld(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs) {
    if (frames <= 0 || offset < 0) return;
    const int pos = m_hostSamplePos;
    if (!RunFrames(frames, outputs, offset, playing, replacing, numOutputs, pos)) return;
    FinishBlock();
    if (playing) m_hostSamplePos = pos + frames;
}

bool CSynth::RunFrames(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs,
                       int pos) {
    // Channels the design writes, and (in replacing mode, when the host told its
    // count) the host channels beyond them, which get silence.
    int served = int(m_monoOuts.size());
    if (numOutputs >= 0) served = std::min(served, numOutputs);
    const int silent = replacing && numOutputs > served ? numOutputs : served;
    auto writeSilence = [&](int from, int to) {
        if (!replacing || !outputs) return;
        for (int j = from; j < to; j++)
            if (outputs[j]) std::fill(outputs[j] + offset, outputs[j] + offset + frames, 0.0f);
    };

    CSoundProcess* process = GetMainSoundProcess();
    BYTE* data = process ? process->GetData() : nullptr;
    const BYTE* code = GetCodeBuffer1();
    if (m_outputMute || !data || !code) {
        writeSilence(0, silent);
        return false;
    }
    float* samplePos = reinterpret_cast<float*>(data + kSampleCountOffset);
    *samplePos = float(pos);

    StartBlockHeld(frames);

    // The host channels this block writes, in order, each with the sample that feeds it: in
    // replacing mode a channel without one gets silence, in accumulating mode it is left out.
    static const float kSilence = 0.0f;
    const int addressed = std::min(served, int(m_outputAddresses.size()));
    CBlockDriver::Channel* channels = m_pBlockDriver->Channels(outputs ? served : 0);
    int count = 0;
    for (int j = 0; outputs && j < served; j++) {
        const float* value = j < addressed ? m_outputAddresses[size_t(j)] : nullptr;
        if (outputs[j] && (value || replacing)) channels[count++] = {outputs[j] + offset, value ? value : &kSilence};
    }

    // The driver runs the routine frame after frame under one floating-point state of its own.
    const CBlockDriver::FourFrames four{m_mainFourEntry, m_mainFourSamples, m_mainFourValue};
    if (m_pBlockDriver->Prepare(code, data, count, replacing, playing, kSampleCountOffset, m_mainEntries,
                                m_mainFrameEntries, &four)) {
        kv::CodeFloatEnvironment environment;
        m_pBlockDriver->Run(environment, m_sampleCounter, frames, pos);
    } else {
        writeSilence(0, served);
    }
    m_sampleCounter = NextSampleCounter(m_sampleCounter, frames);
    writeSilence(served, silent);
    AdvanceHeld(frames);
    return true;
}

void CSynth::CollectBlockStartInsts(int id, const std::vector<CConnIn*>& inputs) {
    SynthLock lock;
    m_blockStartInsts.clear();
    for (CConnIn* input : inputs) {
        CPtrArray insts;
        input->R2L_GetProcessInsts(id, &insts);
        for (int i = 0; i < insts.GetSize(); i++) {
            CInstBase* comp = static_cast<CInstBase*>(insts.GetAt(i));
            if (std::find(m_blockStartInsts.begin(), m_blockStartInsts.end(), comp) == m_blockStartInsts.end())
                m_blockStartInsts.push_back(comp);
        }
    }
}

int CSynth::LongestStretch(int limit) {
    SynthLock lock;
    return LongestStretchHeld(limit);
}

int CSynth::LongestStretchHeld(int limit) {
    int stretch = std::max(1, limit);
    for (CInstBase* comp : m_blockStartInsts)
        if (CStretchLimit* role = RoleOf<CStretchLimit>(comp)) stretch = std::min(stretch, std::max(1, role->GetMaxStretch()));
    return stretch;
}

int CSynth::GetBlockDelay() {
    SynthLock lock;
    int delay = 0;
    for (CInstBase* comp : m_blockStartInsts)
        if (CStretchLimit* limit = RoleOf<CStretchLimit>(comp)) delay = std::max(delay, limit->GetBlockDelay());
    return delay;
}

namespace {
// Calls each component of the list once; one that leaves the list as it runs is stepped over
// without a copy of the list (the audio thread allocates nothing).
template <class Call>
void EachOfList(std::vector<CInstBase*>& list, Call call) {
    for (size_t i = 0; i < list.size();) {
        CInstBase* comp = list[i];
        call(comp);
        if (i < list.size() && list[i] == comp) i++;
    }
}
}  // namespace

void CSynth::StartBlock(int frames) {
    SynthLock lock;
    StartBlockHeld(frames);
}

void CSynth::StartBlockHeld(int frames) {
    SynthAudioScope audio;
    EachOfList(m_blockStartInsts, [frames](CInstBase* comp) { comp->ProcessBlock(frames); });
}

void CSynth::FinishBlock() {
    SynthAudioScope audio;
    EachOfList(m_postBlockInsts, [](CInstBase* comp) { comp->PostProcessBlock(); });
}

void CSynth::AdvanceSoundProcesses(int frames) {
    SynthLock lock;
    AdvanceHeld(frames);
}

void CSynth::AdvanceHeld(int frames) {
    SynthAudioScope audio;
    // A process may remove itself while it advances: read the size again every time.
    for (size_t i = 0; i < m_soundProcesses.size(); i++) m_soundProcesses[i]->Advance(frames);
}
