// Engine object: construction and destruction, registration lists, module switching,
// module ids and the host relays.
#include "engine/Synth.h"

#include <algorithm>
#include <cpuid.h>
#include <memory>
#include <vector>
#include "codegen/CodeSpace.h"
#include "codegen/CompiledCode.h"
#include "engine/AppSettings.h"
#include "engine/AudioScope.h"
#include "engine/BlockDriver.h"
#include "engine/ChainFrames.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnOut.h"
#include "engine/DeviceLayers.h"
#include "engine/EditorWindow.h"
#include "engine/Factory.h"
#include "engine/Globals.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Wireless.h"
#include "platform/base/callqueue.h"
#include "platform/win/execmem.h"

BYTE g_bPluginMode = 0;

namespace {
// The calls each thread left for when it lets the engine mutex go (AfterSynthUnlock).
thread_local kv::CallQueue<SynthDeferredCall> t_deferred;

// Runs the thread's queued calls in their order, while it holds no level of the engine mutex.
void RunAfterUnlock() {
    t_deferred.MakeWhile([] { return g_synthMutex.HeldByThisThread() == 0; });
}

// How long the audio thread waits for the engine lock on its own processor before it sleeps: a
// sleeping audio thread may be woken onto the processor of the thread that let go, to wait there
// a scheduling slice (some 3 ms) while that thread goes on (the window thread drawing what it
// read), so the spin covers the holds that are meant to be short (a paint's copy, a host entry)
// with room to spare. A process that may run on one processor only does not spin: the holder
// needs it.
std::chrono::microseconds AudioLockSpin() {
    static const std::chrono::microseconds spin(kv::ProcessorsWeMayRunOn() > 1 ? 5000 : 0);
    return spin;
}
}  // namespace

void LockSynth() {
    if (SynthOnAudioThread())
        g_synthMutex.LockAhead(AudioLockSpin());
    else
        g_synthMutex.Lock();
}
void UnlockSynth() {
    // The thread lets the lock go for good: components deleted while chains waited in them go
    // now, when no chain holds them.
    if (g_synthMutex.HeldByThisThread() == 1) DestroyReleasedComponents();
    g_synthMutex.Unlock();
    if (!t_deferred.Empty()) RunAfterUnlock();
}

SynthAudioLock::SynthAudioLock() : m_held(true) {
    if (SynthRendersOffline())
        g_synthMutex.LockAhead(AudioLockSpin());
    else
        m_held = g_synthMutex.LockAheadUnlessLongHold(AudioLockSpin());
}
SynthAudioLock::~SynthAudioLock() {
    if (m_held) UnlockSynth();
}

void (*g_compileProbe)() = nullptr;

SynthCompileHold::SynthCompileHold() : m_outer(!g_synthMutex.LongHoldMarked()) {
    if (!m_outer) return;
    g_synthMutex.MarkLongHold(true);
    if (g_compileProbe) g_compileProbe();
}
SynthCompileHold::~SynthCompileHold() {
    if (m_outer) g_synthMutex.MarkLongHold(false);
}

void AfterSynthUnlock(const SynthDeferredCall& call) {
    if (g_synthMutex.HeldByThisThread() == 0) {
        RunAfterUnlock();
        call.run(call);
        return;
    }
    t_deferred.Push(call);
}

// While the modal loop runs, the thread's chain counts as waiting: components it holds that are
// deleted meanwhile are kept until it is through them.
SynthModalRelease::SynthModalRelease(std::function<void()> wake)
    : m_chain(std::move(wake)), m_depth(g_synthMutex.ReleaseAll()) {
    RunAfterUnlock();
}

SynthModalRelease::~SynthModalRelease() { g_synthMutex.Reacquire(m_depth); }

short GetFileVersion() { return 77; }

namespace {
template <class T>
void AddUnique(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <class T>
void RemoveEvery(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <class T>
bool RemoveFirst(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

BYTE ReadSse2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return BYTE((d >> 26) & 1);
}
}  // namespace

CSynth::CSynth() {
    g_bHasSse2 = ReadSse2();
    BuildNoteFrequencyTable();
    // The tables live at fixed addresses, so compiled code can name them before they are filled.
    SetWaveTableAddresses(g_sineTable, GetSawWaveTables(), GetTriangleWaveTables());
    SetGuardedWaveTableAddresses(GetGuardedSawWaveTables(), GetGuardedTriangleWaveTables());
    m_pMainProcess = new CSoundProcess(this);
    m_pCodeBuffer1 = new kv::ExecBuffer(kCodeBufferSize);
    m_pCodeBuffer2 = new kv::ExecBuffer(kCodeBufferSize);
    m_pBlockDriver = new CBlockDriver;
    if (BYTE* code = GetCodeBuffer1()) RegisterCodeBuffer(code, kCodeBufferSize);
    if (BYTE* code = GetCodeBuffer2()) RegisterCodeBuffer(code, kCodeBufferSize);
    CreateRootModule();
    SynthLock lock;
    g_synthList.push_back(this);
}

CSynth::~CSynth() {
    // Chains that wait in the design find it gone once they are back, whatever is left of it.
    m_alive->store(false);
    // The pool's thread ends first: it may wait for the engine lock that the caller holds.
    m_processPool.Stop();
    for (CInstWirelessOutput* transmitter : std::vector<CInstWirelessOutput*>(m_wirelessTransmitters))
        transmitter->ClearReceivers();
    m_outputMute = 1;
    ReleasePolyProcesses();
    bool last;
    {
        SynthLock lock;
        RemoveEvery(g_synthList, this);
        last = g_synthList.empty();
    }
    if (last && m_pRootModule) m_pRootModule->SampleRateChanged();

    SynthLock lock;
    if (CAsioHostLayer* asio = GetAsioHostLayer()) asio->ReleaseSynth(this);
    if (CDirectSoundLayer* directSound = GetDirectSoundLayer()) directSound->ReleaseSynth(this);
    if (m_pMainProcess) {
        m_pMainProcess->Detach(nullptr);
        delete m_pMainProcess;
        m_pMainProcess = nullptr;
    }
    for (kv::ExecBuffer** buffer : {&m_pCodeBuffer1, &m_pCodeBuffer2}) {
        if (*buffer && (*buffer)->Data()) UnregisterCodeBuffer((*buffer)->Data());
        delete *buffer;
        *buffer = nullptr;
    }
    delete m_pBlockDriver;
    m_pBlockDriver = nullptr;
    m_outputAddresses.clear();
    DestroyKeptComponentsOf(this);
    CInstCustom* root = m_pRootModule;
    m_pRootModule = nullptr;
    m_pCurrentModule = nullptr;
    delete root;
}

void CSynth::CreateRootModule() {
    // The root module carries no type record of its own.
    CInstBase* root = CreateComponent(this, nullptr, 1, 10, 10);
    if (root) root->m_pSymbol = nullptr;
    m_pRootModule = static_cast<CInstCustom*>(root);
    m_pCurrentModule = m_pRootModule;
    Recompile(1);
}

BYTE* CSynth::GetCodeBuffer1() const { return m_pCodeBuffer1 ? m_pCodeBuffer1->Data() : nullptr; }
BYTE* CSynth::GetCodeBuffer2() const { return m_pCodeBuffer2 ? m_pCodeBuffer2->Data() : nullptr; }

// ---- registration lists ----

void CSynth::AddKeyDownInst(CInstBase* comp) { AddUnique(m_keyDownInsts, comp); }
void CSynth::RemoveKeyDownInst(CInstBase* comp) { RemoveEvery(m_keyDownInsts, comp); }
void CSynth::AddKeyUpInst(CInstBase* comp) { AddUnique(m_keyUpInsts, comp); }
void CSynth::RemoveKeyUpInst(CInstBase* comp) { RemoveEvery(m_keyUpInsts, comp); }
void CSynth::AddMonoToFloat(CInstBase* comp) { AddUnique(m_monoToFloats, comp); }
void CSynth::RemoveMonoToFloat(CInstBase* comp) { RemoveEvery(m_monoToFloats, comp); }
void CSynth::AddMonoToGraph(CInstBase* comp) { AddUnique(m_monoToGraphs, comp); }
void CSynth::RemoveMonoToGraph(CInstBase* comp) { RemoveEvery(m_monoToGraphs, comp); }
void CSynth::AddPolySource(CInstBase* comp) { AddUnique(m_polySources, comp); }
void CSynth::RemovePolySource(CInstBase* comp) { RemoveEvery(m_polySources, comp); }
void CSynth::AddPolyToMono(CInstBase* comp) { AddUnique(m_polyToMonos, comp); }
void CSynth::RemovePolyToMono(CInstBase* comp) { RemoveEvery(m_polyToMonos, comp); }
void CSynth::AddAfterLoad(CInstBase* comp) { AddUnique(m_afterLoadInsts, comp); }
void CSynth::RemoveAfterLoad(CInstBase* comp) { RemoveEvery(m_afterLoadInsts, comp); }
void CSynth::AddWirelessTransmitter(CInstWirelessOutput* comp) { AddUnique(m_wirelessTransmitters, comp); }
void CSynth::RemoveWirelessTransmitter(CInstWirelessOutput* comp) { RemoveEvery(m_wirelessTransmitters, comp); }

void CSynth::AddDebugInst(CInstBase* comp) {
    AddUnique(m_debugInsts, comp);
    m_hasDebug = 1;
}

void CSynth::RemoveDebugInst(CInstBase* comp) {
    RemoveEvery(m_debugInsts, comp);
    if (m_debugInsts.empty()) m_hasDebug = 0;
}

void CSynth::AddSoundProcess(CSoundProcess* process) {
    SynthLock lock;
    m_soundProcesses.push_back(process);
}

void CSynth::RemoveSoundProcess(CSoundProcess* process) {
    SynthLock lock;
    RemoveEvery(m_soundProcesses, process);
}

// The block loop reads the VST inputs and Mono Outs on the audio thread: both lists change
// under the engine mutex only.
void CSynth::AddVstInput(CInstBase* comp) {
    SynthLock lock;
    m_vstInputs.push_back(comp);
}

bool CSynth::RemoveVstInput(CInstBase* comp) {
    SynthLock lock;
    return RemoveFirst(m_vstInputs, comp);
}

void CSynth::AddMonoOut(CInstBase* comp) {
    SynthLock lock;
    m_monoOuts.push_back(comp);
}

bool CSynth::RemoveMonoOut(CInstBase* comp) {
    SynthLock lock;
    size_t index = size_t(std::find(m_monoOuts.begin(), m_monoOuts.end(), comp) - m_monoOuts.begin());
    if (index >= m_monoOuts.size()) return false;
    m_monoOuts.erase(m_monoOuts.begin() + long(index));
    // The output addresses follow the Mono Outs one to one.
    if (index < m_outputAddresses.size()) m_outputAddresses.erase(m_outputAddresses.begin() + long(index));
    return true;
}

bool CSynth::AddWirelessOut(CInstBase* comp) {
    if (!comp) return false;
    m_wirelessSenders.push_back(comp);
    return true;
}

bool CSynth::RemoveWirelessOut(CInstBase* comp) {
    if (!comp) return false;
    RemoveEvery(m_wirelessSenders, comp);
    return true;
}

void CSynth::AddPolyDisplay(CInstBase* comp) {
    SynthLock lock;
    if (comp && std::find(m_postBlockInsts.begin(), m_postBlockInsts.end(), comp) == m_postBlockInsts.end())
        m_postBlockInsts.push_back(comp);
}

void CSynth::RemovePolyDisplay(CInstBase* comp) {
    SynthLock lock;
    RemoveEvery(m_postBlockInsts, comp);
}

void CSynth::RelinkWirelessAll() {
    SynthLock lock;
    const std::vector<CInstWirelessOutput*> transmitters(m_wirelessTransmitters);
    for (CInstWirelessOutput* t : transmitters) t->ClearReceivers();
    for (CInstWirelessOutput* t : transmitters) t->LinkReceivers();
}

void CSynth::FireAfterLoad() {
    const std::vector<CInstBase*> insts(m_afterLoadInsts);
    for (CInstBase* comp : insts) {
        // A chain before it that waited may have seen it deleted.
        if (std::find(m_afterLoadInsts.begin(), m_afterLoadInsts.end(), comp) == m_afterLoadInsts.end() ||
            IsComponentDeleted(comp))
            continue;
        if (comp->GetOutputCount() > 0) comp->GetOutput(0)->L2R_TriggerId(comp->NextId());
    }
}

void CSynth::ReleasePolyProcesses() {
    const std::vector<CInstBase*> sources(m_polySources);
    for (CInstBase* comp : sources) comp->ReleaseProcesses();
}

// ---- editor bookkeeping ----

namespace {
void LeaveModule(CInstCustom* module) {
    if (!module) return;
    module->UpdateBoxSize();
    if (CSchematic* s = module->GetSchematic()) {
        s->NotifyLeaveView();
        s->NotifyHideView();
    }
}

void ShowModule(CInstCustom* module, CWnd* wnd, int a, int b, float c) {
    if (CSchematic* s = module->GetSchematic()) {
        s->NotifyShowView(wnd, a, b, c);
        s->NotifyEnterView();
    }
}
}  // namespace

void CSynth::SetCurrentModule(CInstCustom* module, CWnd* wnd, int a, int b, float c) {
    if (!module) return;
    LeaveModule(m_pCurrentModule);
    if (m_pCurrentModule && module->m_pParent == m_pCurrentModule) m_itemBase += module->m_itemBase;
    if (module == m_pRootModule) {
        m_pCurrentModuleRef = nullptr;
        m_itemBase = -1;
    }
    if (m_pCurrentModuleRef && module == m_pCurrentModuleRef->m_pParent) m_itemBase = 0;
    m_pCurrentModule = module;
    ShowModule(module, wnd, a, b, c);
}

void CSynth::EnterModuleRef(CInstBase* moduleRef, CWnd* wnd, int a, int b, float c) {
    CModuleReference* ref = RoleOf<CModuleReference>(moduleRef);
    CInstCustom* module = ref ? ref->GetReferencedModule() : nullptr;
    if (!module) return;
    LeaveModule(m_pCurrentModule);
    m_pCurrentModuleRef = moduleRef;
    m_itemBase = 0;
    m_pCurrentModule = module;
    ShowModule(module, wnd, a, b, c);
}

WORD CSynth::AllocateModuleId() {
    const WORD kLast = 0xFFFE;
    if (!m_moduleIdSearch) {
        WORD id = m_nextModuleId++;
        if (m_nextModuleId > kLast) {
            m_nextModuleId = 1;
            m_moduleIdSearch = 1;
        }
        return id;
    }
    // After the counter has wrapped: the next id from the counter on (wrapping once) that
    // no module of the design carries.
    std::vector<bool> used(0x10000, false);
    if (m_pRootModule) m_pRootModule->CollectModuleIds(used);
    for (unsigned n = 0; n < kLast; n++) {
        WORD id = WORD((unsigned(m_nextModuleId) - 1 + n) % kLast + 1);
        if (used[id]) continue;
        m_nextModuleId = id == kLast ? 1 : WORD(id + 1);
        return id;
    }
    return 0;
}

void CSynth::SetDocumentModified(bool modified) {
    if (m_pDocument) m_pDocument->SetModified(modified);
}

void CSynth::ShowInEditor(CInstBase* comp, bool flag, bool updateNavigator) {
    if (!m_pEditorWnd) return;
    if (comp) m_pEditorWnd->HighlightComponent(comp, flag);
    int setting = GetAppSettings()->m_nNavigatorUpdates;
    if (updateNavigator && setting < 2) m_pEditorWnd->RefreshNavigator(setting == 0);
}

void CSynth::CaptureEditorMouse() {
    if (m_pEditorWnd) m_pEditorWnd->CaptureMouse();
}

bool CSynth::IsEditorWhiteBackground() const { return m_pEditorWnd && m_pEditorWnd->IsWhiteBackground(); }

// ---- host relays ----

void CSynth::SetCallback(SynthCallback callback, void* userData) {
    m_pCallback = callback;
    m_pUserData = userData;
}

void CSynth::CallHost(UINT message, void** args) {
    if (!g_bPluginMode || !m_pCallback || !m_pUserData) return;
    m_pCallback(m_pUserData, message, args);
}

void CSynth::HostUpdateDisplay() { CallHost(kSynthMsgUpdateDisplay, nullptr); }

void CSynth::HostSendMidi(int status, int channel, int data1, int data2) {
    // The channel goes out 0-based and kept to four bits, so it never spills into the
    // status nibble.
    short values[4] = {short(status), short((channel - 1) & 0x0F), short(data1), short(data2)};
    void* args[4] = {&values[0], &values[1], &values[2], &values[3]};
    CallHost(kSynthMsgMidiOut, args);
}

void CSynth::HostSetParameter(int index, float value) {
    void* args[2] = {&index, &value};
    CallHost(kSynthMsgAutomate, args);
}
