// CSynth: the engine of one loaded design. It owns the root module (which holds the
// design), the two executable code buffers, the main sound process and the design's
// audio-device state, keeps the registration lists through which components ask for its
// attention, hands out request ids and relays messages to the host.
//
// The object itself is in Synth.cpp, the compile and the block loop in SynthCompile.cpp,
// devices, MIDI, tables and redraws in SynthServices.cpp. What it asks of components of the
// families is in ComponentRoles.h, of the editor's windows in EditorWindow.h and of the
// audio-device layers in DeviceLayers.h.
#pragma once
#include <atomic>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>
#include "codegen/CompiledCode.h"
#include "engine/ChainFrames.h"
#include "engine/SoundProcess.h"
#include "engine/ValueTypes.h"
#include "platform/base/modalowner.h"
#include "platform/win/sync.h"

namespace kv {
class ExecBuffer;
}
class CInstWirelessOutput;
class CBlockDriver;
class CEditorWindow;
class CCustomDialogWindow;
class CDesignDocument;

// The one engine mutex of the process; take it with SynthLock (or LockSynth/UnlockSynth).
extern kv::RecursiveMutex g_synthMutex;
void LockSynth();
void UnlockSynth();
// A call that waits for its thread to let the engine mutex go: `run` gets the record back. Plain
// data, so that queueing one allocates nothing (the audio thread queues them).
struct SynthDeferredCall {
    void (*run)(const SynthDeferredCall& call);
    void* target;
    int op;
    int index;
    float value;
    void* data;
};
// Runs the call on the calling thread as soon as it holds no level of the engine mutex: at once
// when it holds none, else when it lets the last level go (or a modal loop lets them all go), after
// the calls queued before it. For what draws or opens devices after the lock (the window thread
// still holds its turn then). Calls into a host wait for every lock of ours to go instead
// (kv::CallWithoutOurLocks, platform/win/ourlocks.h).
void AfterSynthUnlock(const SynthDeferredCall& call);

class SynthLock {
public:
    SynthLock() { LockSynth(); }
    ~SynthLock() { UnlockSynth(); }
    SynthLock(const SynthLock&) = delete;
    SynthLock& operator=(const SynthLock&) = delete;
};

// For the host's audio entries (a process call, the MIDI and the changes that come on the audio
// thread): the engine lock, taken ahead of the other threads as LockSynth takes it there, unless a
// thread holds it for a compile (SynthCompileHold) or begins to while this one waits. Then Held() is
// false, nothing of the design may be touched, and the entry goes on without it (the block silent,
// what came with it kept for the next block): the audio thread never waits for a compile. A thread
// that renders offline (SynthOfflineScope) waits for it instead.
class SynthAudioLock {
public:
    SynthAudioLock();
    ~SynthAudioLock();
    SynthAudioLock(const SynthAudioLock&) = delete;
    SynthAudioLock& operator=(const SynthAudioLock&) = delete;
    bool Held() const { return m_held; }

private:
    bool m_held;
};

// Takes the engine lock for a compile: while it lives, the calling thread's hold (every level of
// it) is marked as one whose length the design sets, which SynthAudioLock does not wait for.
class SynthCompileHold {
public:
    SynthCompileHold();
    ~SynthCompileHold();
    SynthCompileHold(const SynthCompileHold&) = delete;
    SynthCompileHold& operator=(const SynthCompileHold&) = delete;

private:
    SynthLock m_lock;
    bool m_outer;
};

// A test's look inside every compile's hold (null but in tests): called with the lock held for
// the compile, on the thread that compiles.
extern void (*g_compileProbe)();

// Lets the engine mutex go while this thread runs a modal loop (a dialog, a menu), as deep as it
// holds it, and takes it back as deep afterwards: the audio thread and the host's calls go on
// while the user chooses.
class SynthModalRelease {
public:
    // `wake`, when given, is called (from the deleting thread) when a component the thread's chain
    // holds is deleted meanwhile, to end the wait early (CChainWait).
    explicit SynthModalRelease(std::function<void()> wake = nullptr);
    ~SynthModalRelease();
    SynthModalRelease(const SynthModalRelease&) = delete;
    SynthModalRelease& operator=(const SynthModalRelease&) = delete;

private:
    CChainWait m_chain;  // made before the lock goes, ended after it is back
    int m_depth;
};

// Waits without the engine lock, as every component that waits does (a modal box, a dialog, a
// menu, Sleep, a file or a database): lets every level this thread holds go while `wait` runs (the
// thread's chain counts as waiting meanwhile, SynthModalRelease), takes them back, and leaves the
// design at once (CDesignGone) when it went as a whole meanwhile, whatever `wait` answered or
// threw: then nothing of the caller, its component or its design may be touched. `life` is taken
// with the lock held, before the wait (CSynth::Life; empty for no engine). Answers what `wait`
// answers.
template <class Wait>
auto WithoutEngineLock(const CEngineLife& life, Wait&& wait, std::function<void()> wake = nullptr)
    -> decltype(wait()) {
    if constexpr (std::is_void_v<decltype(wait())>) {
        WithoutEngineLock(life, [&wait] { return (wait(), 0); }, std::move(wake));
    } else {
        std::optional<decltype(wait())> answer;
        std::exception_ptr failed;
        {
            SynthModalRelease release(std::move(wake));
            // A box or dialog the wait shows goes with the design (its instance closed meanwhile).
            kv::ModalOwner owner([&life] { return life.Gone(); });
            try {
                answer.emplace(wait());
            } catch (...) {
                failed = std::current_exception();
            }
        }
        if (life.Gone()) ThrowDesignGone();
        if (failed) std::rethrow_exception(failed);
        return std::move(*answer);
    }
}

// Set by the first plug-in constructor, never cleared.
extern BYTE g_bPluginMode;
// The processor has SSE2; written by every engine constructor (the code languages own it).
extern BYTE g_bHasSse2;

// The current schematic file-format version.
short GetFileVersion();

// ---- process-wide state of the engine services ----
extern int g_nAudioDriver;  // running audio output: 0 none, 1 DirectSound, 2 ASIO
extern CInstBase* g_pAsioInInst;
extern CInstBase* g_pAsioOutInst;
extern double g_dAsioSampleRate;

extern double g_noteFrequencies[128];  // Hz of MIDI note n
extern BYTE g_bNoteFrequenciesReady;
extern float g_sineTable[65536];    // sin(i * 2pi / 65536)
extern float g_cosineTable[65536];  // cos(i * 2pi / 65536)
// Band-limited wave tables: set 2 (triangles) first, then set 1 (sawtooths), each
// 256 tables of 2048 samples; table t holds t harmonics.
const int kWaveTableCount = 256;
const int kWaveTableLength = 2048;
extern float g_waveTables[2][kWaveTableCount][kWaveTableLength];
extern BYTE g_bWaveTablesStarted;
extern BYTE g_bWaveTables2Started;
inline float* GetSawWaveTables() { return &g_waveTables[1][0][0]; }       // set 1
inline float* GetTriangleWaveTables() { return &g_waveTables[0][0][0]; }  // set 2
// The same sets with every table followed by its first four samples (kGuardedWaveTableLength
// floats a table), built with them, for the SSE2 readers.
extern float g_guardedWaveTables[2][kWaveTableCount][kGuardedWaveTableLength];
inline float* GetGuardedSawWaveTables() { return &g_guardedWaveTables[1][0][0]; }
inline float* GetGuardedTriangleWaveTables() { return &g_guardedWaveTables[0][0][0]; }

void BuildNoteFrequencyTable();
void BuildWaveTables();
void BuildWaveTables2();
void StartBuildWaveTables();
void StartBuildWaveTables2();
// Returns once every wave set whose build has started is built: the design environment builds
// them on threads of their own while code that reads them may already run (it reads silence until
// then). For tools and tests that must hear the tables from the first sample.
void WaitForWaveTables();

// The sample rate of the running audio device, 44100 without one.
double GetEngineSampleRate();
int GetAsioPreferredFrames();
int GetAsioMinFrames();
int GetAsioMaxFrames();
int GetAsioFrameGranularity();
// Given to the ASIO host layer as its buffer callback.
int AsioBufferCallback(float** inputs, float** outputs, int inputCount, int outputCount, int frames);

// MIDI note of a PC-keyboard key (virtual-key code), -1 for keys without one.
int PcKeyToNote(int keyCode);

// Messages the engine sends through its callback (plug-in mode only).
enum {
    kSynthMsgUpdateDisplay = 0,  // no arguments
    kSynthMsgMidiOut = 1,        // four short*: status, channel 0..15, data1, data2
    kSynthMsgAutomate = 2,       // int* index, float* value
    kSynthMsgEditorUpdate = 3,   // no arguments
};
typedef void (*SynthCallback)(void* userData, UINT message, void** args);

// A redraw rectangle in client pixels.
struct CRedrawRect {
    int left, top, right, bottom;
};

// A region of a component's picture to redraw, waiting for the editor window's thread, which works
// out its bounds: the region (in the component's grid squares, shared with nobody) and where the
// component was in the view of its module when the request came.
struct CRegionRedraw {
    std::shared_ptr<Gdiplus::Region> region;
    float x = 0.f, y = 0.f;  // the component's grid position
    float zoom = 1.f, originX = 0.f, originY = 0.f;
};

class CSynth : public CObject {
public:
    static const int kCodeBufferSize = 50000;

    CSynth();
    ~CSynth() override;
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;

    void CreateRootModule();

    // ---- registration lists (Add appends unless listed, Remove removes every entry,
    // except where noted) ----
    void AddKeyDownInst(CInstBase* comp);
    void RemoveKeyDownInst(CInstBase* comp);
    void AddKeyUpInst(CInstBase* comp);
    void RemoveKeyUpInst(CInstBase* comp);
    void AddMonoToFloat(CInstBase* comp);
    void RemoveMonoToFloat(CInstBase* comp);
    void AddMonoToGraph(CInstBase* comp);
    void RemoveMonoToGraph(CInstBase* comp);
    void AddDebugInst(CInstBase* comp);
    void RemoveDebugInst(CInstBase* comp);
    void AddPolySource(CInstBase* comp);
    void RemovePolySource(CInstBase* comp);
    void AddPolyToMono(CInstBase* comp);
    void RemovePolyToMono(CInstBase* comp);
    void AddAfterLoad(CInstBase* comp);
    void RemoveAfterLoad(CInstBase* comp);
    // Under the engine mutex; Add appends without looking for a duplicate.
    void AddSoundProcess(CSoundProcess* process);
    void RemoveSoundProcess(CSoundProcess* process);
    // Add appends without looking for a duplicate; Remove removes the first entry only
    // and tells whether there was one. Both take the engine mutex (the block loop reads
    // these lists on the audio thread).
    void AddVstInput(CInstBase* comp);
    bool RemoveVstInput(CInstBase* comp);
    void AddMonoOut(CInstBase* comp);
    bool RemoveMonoOut(CInstBase* comp);
    // Wireless senders: Add appends at the end; both answer false for null.
    bool AddWirelessOut(CInstBase* comp);
    bool RemoveWirelessOut(CInstBase* comp);
    // Wireless transmitters that RelinkWirelessAll walks.
    void AddWirelessTransmitter(CInstWirelessOutput* comp);
    void RemoveWirelessTransmitter(CInstWirelessOutput* comp);
    // The post-block list: components told after every block (PostProcessBlock). Add
    // appends unless listed; Remove removes every entry. Both under the engine mutex.
    void AddPolyDisplay(CInstBase* comp);
    void RemovePolyDisplay(CInstBase* comp);

    void RelinkWirelessAll();
    void FireAfterLoad();
    void ReleasePolyProcesses();

    // ---- editor bookkeeping ----
    void SetCurrentModule(CInstCustom* module, CWnd* wnd, int a, int b, float c);
    void EnterModuleRef(CInstBase* moduleRef, CWnd* wnd, int a, int b, float c);
    WORD AllocateModuleId();
    void SetDocumentModified(bool modified);
    void ShowInEditor(CInstBase* comp, bool flag, bool updateNavigator);
    void CaptureEditorMouse();
    // The editor window shows a white background (link colours are adjusted).
    bool IsEditorWhiteBackground() const;

    // ---- host relays (plug-in mode with a callback only) ----
    void SetCallback(SynthCallback callback, void* userData);
    void HostUpdateDisplay();
    void HostSendMidi(int status, int channel, int data1, int data2);
    void HostSetParameter(int index, float value);

    // ---- compile and block loop ----
    // Compiles the graph again (CompilePlugin, or RecompileRunning while a device plays). Asked
    // on the audio thread, the compile is handed to the pool's thread (CSoundProcessPool::AskCompile)
    // and made there; the plug-in's blocks are silent until it is in (CompileWaiting). A thread
    // that renders offline (SynthOfflineScope) compiles itself.
    void Recompile(int resetPolySources);
    bool CompileWaiting() const { return m_processPool.CompileWaiting(); }
    void CompilePlugin(int resetPolySources);
    void CompileHostOutputs(int requestId);
    void RecompileRunning(int resetPolySources);
    void Rebuild();
    // Runs frames samples of the design from frame offset on. The i-th VST input takes
    // host input channel i, the j-th Mono Out writes host output channel j; when the
    // host's channel counts are given, channels beyond them are neither read nor
    // written, and in replacing mode the host channels no Mono Out serves get silence. A
    // block of any length runs in stretches of at most 16384 frames, and of no more than a
    // hosted plug-in takes at a time (CStretchLimit).
    void ProcessBlock(float** inputs, float** outputs, int frames, int offset, BYTE playing, BYTE replacing,
                      int numInputs = -1, int numOutputs = -1);
    void RunBlock(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs = -1);
    void AdvanceSoundProcesses(int frames);
    // What every block loop (the plug-in's and the device outputs') does around its frames:
    // the per-block list, collected at the compile from the components upstream of the
    // outputs' inputs (R2L_GetProcessInsts), each once; ProcessBlock of each of them before the
    // frames run (under the engine mutex); PostProcessBlock of the post-block list after them.
    void CollectBlockStartInsts(int id, const std::vector<CConnIn*>& inputs);
    // Frames by which the outputs follow the inputs: the longest delay of the components on
    // the per-block list (hosted plug-ins).
    int GetBlockDelay();
    // The most frames a block loop runs between two StartBlock calls: limit, or fewer when a
    // component of the per-block list takes fewer at a time (CStretchLimit).
    int LongestStretch(int limit);
    void StartBlock(int frames);
    void FinishBlock();
    CSoundProcess* GetMainSoundProcess();
    BYTE* GetCodeBuffer1() const;  // per-sample routine
    BYTE* GetCodeBuffer2() const;  // init routine

    // Stage walkers over the Mono to Float and Mono to Graph lists.
    void LinkMonoToFloatIo(int id, int* dataOffset);
    void LinkMonoToGraphIo(int id, int* dataOffset);
    void CopyMonoToFloatCode(int id, void* data, int stage, BYTE* code, int* position);
    void CopyMonoToGraphCode(int id, void* data, int stage, BYTE* code, int* position);
    void InitMonoToFloatData(int id, CSoundProcess* process, int stage);
    void InitMonoToGraphData(int id, CSoundProcess* process, int stage);

    // ---- sampling rate ----
    // The rate the design runs at: the running low-latency device's, else the one the host
    // set (44100 until it sets one).
    double GetSampleRate() const;
    // A new host rate: every component hears of it (SampleRateChanged) and the graph is
    // compiled again, so what depends on the rate follows it. Sounding voices end. A rate
    // that is not a number or lies outside kMinSampleRate..kMaxSampleRate is ignored.
    void SetSampleRate(double rate);
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 1536000.0;

    // ---- audio devices (nothing in plug-in mode) ----
    void StopDirectSound(bool tell);
    void StopAsio(bool tell);
    void StartDirectSound();
    void StartAsio(bool fromInput);
    bool HasAsioDevice();
    bool HasDirectSoundDevice();
    int GetDirectSoundDevice();
    int GetAsioDevice();
    void FillDirectSoundBuffer(int sampleCount, short* buffer);
    static void AllSampleRateChanged(double sampleRate);

    // ---- MIDI into the design ----
    void SendMidiToDesign(int status, int channel, int data1, int data2);
    void TransportStopped();
    void ForwardDeviceMidi(int device, int status, int channel, int data1, int data2);
    void ResetMidiInputs();
    bool HasMidiInput() const { return m_pMidiIn != nullptr; }

    // ---- PC keyboard ----
    void OnPcKeyDown(int keyCode, const CString& keyText, int state);
    void OnPcKeyUp(int keyCode, const CString& keyText, int state);

    // ---- redraws ----
    // Redraw request: a component (or null for the whole view), an optional rectangle
    // in client pixels (left, top, right, bottom) and whether the navigator follows.
    void RequestRedraw(CInstBase* comp, BYTE useRect, const int* rect, BYTE navigator);
    // A region of the component's picture (grid squares from its corner). In a plug-in, where the
    // request may come from the audio thread, it is queued as it is: the window's thread works out
    // its bounds when it serves the queue (TakeRedraws).
    void RequestRegionRedraw(CInstBase* comp, Gdiplus::Region* region);
    // On the editor window's thread: takes what was queued, under the engine lock. The function
    // answered redraws it, one rectangle around it all, and is called with the lock let go: it
    // touches nothing of the design but through the window, which takes the lock to record what
    // it draws and finds the design gone if it went meanwhile.
    std::function<void()> TakeRedraws(CInstCustom* module);
    // Tells the editor that redraws were queued: the plug-in's host (its update call), or the
    // design environment's window, which takes them on its own thread.
    void WakeEditor();
    // Requests that wait at most (each queue); one more turns them into a redraw of everything.
    static const size_t kMaxQueuedRedraws = 256;

    // ---- fields ----
    int m_lastCompileId = -1;
    std::vector<CInstWirelessOutput*> m_wirelessTransmitters;
    BYTE m_fullRedrawPending = 0;
    std::vector<CRedrawRect> m_redrawQueue;
    std::vector<CRegionRedraw> m_regionRedrawQueue;
    std::vector<CInstBase*> m_wirelessSenders;
    CCustomDialogWindow* m_pCustomDlg = nullptr;
    BYTE m_outputMute = 0;
    std::vector<CInstBase*> m_debugInsts;
    BYTE m_hasDebug = 0;
    std::vector<CInstBase*> m_afterLoadInsts;
    std::vector<CInstBase*> m_monoToFloats;
    std::vector<CInstBase*> m_monoToGraphs;
    BYTE m_ready = 1;
    std::vector<CInstBase*> m_keyUpInsts;
    std::vector<CInstBase*> m_keyDownInsts;
    CInstBase* m_pAsioIn = nullptr;
    CInstBase* m_pAsioOut = nullptr;
    CInstBase* m_pDirectSoundOut = nullptr;
    CInstBase* m_midiInByDevice[100] = {};
    CInstBase* m_midiOutByDevice[100] = {};
    short m_fileVersion = 77;
    int m_hostSamplePos = 0;  // the host's song position, from its timing information
    // The routine's sample counter (ecx) at the next frame the plug-in's block loop runs: one a
    // frame, whatever the transport does.
    int m_sampleCounter = 0;
    // The counter frames after counter: kept below 2^30 by whole multiples of it, so that it never
    // turns negative and every period of control-rate work (a power of two) goes on in step.
    static int NextSampleCounter(int counter, int frames) { return int((unsigned(counter) + unsigned(frames)) & 0x3FFFFFFFu); }
    // The most frames the host hands in one block, as it told them (0: not told).
    int m_hostBlockSize = 0;
    std::vector<CInstBase*> m_blockStartInsts;
    std::vector<CInstBase*> m_polySources;
    std::vector<CInstBase*> m_polyToMonos;
    CSoundProcess* m_pMainProcess = nullptr;  // owned
    BYTE m_pcKeyDown[256] = {};
    std::vector<CSoundProcess*> m_soundProcesses;
    // Sound processes ready for new voices (filled at the compile, see CSoundProcessPool).
    // Its thread also makes the compiles asked on the audio thread.
    CSoundProcessPool m_processPool{this};
    std::atomic<int> m_nextId{0};
    CInstBase* m_pXLeftOut = nullptr;
    CInstBase* m_pXRightOut = nullptr;
    std::vector<CInstBase*> m_vstInputs;
    std::vector<CInstBase*> m_monoOuts;
    std::vector<float*> m_outputAddresses;
    CInstBase* m_pXMidiIn = nullptr;
    CInstBase* m_pMidiIn = nullptr;
    CInstBase* m_pLogData = nullptr;
    kv::ExecBuffer* m_pCodeBuffer1 = nullptr;  // owned
    kv::ExecBuffer* m_pCodeBuffer2 = nullptr;  // owned
    CBlockDriver* m_pBlockDriver = nullptr;    // owned: runs code buffer 1 over a block
    // When code buffer 1 holds one voice section's summing code and nothing else: that section's
    // routines per frame, which the block driver calls itself (CSectionRoutines::m_entries).
    const uint32_t* m_mainEntries = nullptr;
    const uint32_t* m_mainFrameEntries = nullptr;  // its frame entries, with m_mainEntries
    // Its four frames' routine (CBlockDriver::FourFrames), with m_mainEntries; entry null for none.
    const uint32_t* m_mainFourEntry = nullptr;
    const float* m_mainFourSamples = nullptr;
    const float* m_mainFourValue = nullptr;
    UINT m_codeBufferSize = kCodeBufferSize;
    CInstCustom* m_pRootModule = nullptr;  // owned
    CInstCustom* m_pCurrentModule = nullptr;
    CInstBase* m_pCurrentModuleRef = nullptr;
    int m_itemBase = -1;
    CEditorWindow* m_pEditorWnd = nullptr;
    CInstBase* m_pMouseCapture = nullptr;
    CInstCustom* m_pModuleUnderMouse = nullptr;
    CDesignDocument* m_pDocument = nullptr;
    BYTE m_busy = 0;
    BYTE m_rebuildSuppressed = 0;
    std::atomic<int> m_loadDepth{0};
    SynthCallback m_pCallback = nullptr;
    void* m_pUserData = nullptr;
    CInstCustom* m_pExportedModule = nullptr;
    CString m_exportName;
    std::atomic<int> m_nTriggerFanOut{0};
    // Its life, for threads that wait without the engine lock (ChainFrames.h).
    CEngineLife Life() const { return CEngineLife(m_alive); }
    WORD m_nextModuleId = 1;
    BYTE m_moduleIdSearch = 0;
    std::vector<CInstBase*> m_postBlockInsts;  // see AddPolyDisplay
    double m_sampleRate = 44100.0;             // the host's rate; see GetSampleRate

private:
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    void CallHost(UINT message, void** args);
    void RunInitRoutine();
    void CompilePolySources(BYTE* data);
    void CarryKeptVoices();
    void PrepareForVoices(int id);
    bool AssembleRoutines(int id, BYTE* data);
    // The block loop's steps with the engine lock already held by the caller (ProcessBlock,
    // RunBlock): a level of the lock taken again costs as much as the steps around it.
    // RunFrames runs the frames up to the post-block list; false where nothing ran (the block's
    // end is not reached then).
    int LongestStretchHeld(int limit);
    void RunBlockHeld(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs);
    bool RunFrames(int frames, float** outputs, int offset, BYTE playing, BYTE replacing, int numOutputs, int pos);
    void StartBlockHeld(int frames);
    void AdvanceHeld(int frames);
};

// The life of the engine a component runs in (empty for none), for WithoutEngineLock.
inline CEngineLife EngineLife(const CSynth* synth) { return synth ? synth->Life() : CEngineLife(); }
