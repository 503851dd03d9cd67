// The plug-in object the host talks to: one per host instance.
#pragma once
#include <mutex>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "engine/PluginHeader.h"
#include "platform/base/sharedatomic.h"
#include "platform/win/ourlocks.h"
#include "platform/vst/audioeffectx.h"

class CSynth;
class CInstCustom;
class CConnIn;
class CConnOut;
class CInstBase;
class CEditorWindow;
namespace Gdiplus {
class Graphics;
}

extern BYTE g_bPluginMode;
// Set by a build that ran out of memory, for the build of the calling thread.
BYTE& OutOfMemoryFlag();

// Process-wide share of the drawing library: the first user starts it, the last stops it.
void AcquireGdiplus();
void ReleaseGdiplus();
int GetGdiplusUsers();

// What the shell asks of the design module (its Preset Manager) and of the engine. The
// plug-in built from a design file answers through its engine and module; a harness can
// hand the shell its own answers.
class CPluginDesign {
public:
    virtual ~CPluginDesign() {}

    // Programs and parameters, through the module.
    virtual float GetParameter(int index) = 0;
    virtual void SetParameter(int index, float value) = 0;
    virtual int GetProgram() = 0;
    virtual void SetProgram(int program) = 0;
    virtual void SetProgramName(const CString& name) = 0;
    virtual CString GetProgramName() = 0;
    virtual CString GetParameterName(int index) = 0;
    virtual CString GetParameterDisplay(int index) = 0;
    virtual CString GetParameterLabel(int index) = 0;
    // False when the program does not exist; an unnamed program reads "Program %d".
    virtual bool GetProgramNameIndexed(int category, int index, CString& name) = 0;
    virtual bool CanParameterBeAutomated(int index) = 0;
    // Caption of the Module Input (Module Output) component behind a module pin.
    virtual CString GetInputCaption(CConnIn* pin) = 0;
    virtual CString GetOutputCaption(CConnOut* pin) = 0;

    // The engine: frames [offset, offset + frames) of the host's buffers. It reads each stretch's
    // inputs before it writes any output of it, and in replacing mode it writes every one of the
    // host's outputs over every frame (silence where the design has nothing for one), so that the
    // host may hand an output in an input's buffer, or one buffer for two outputs.
    virtual void ProcessBlock(float** inputs, float** outputs, int frames, int offset, BYTE playing,
                              BYTE replacing) = 0;
    // Under the engine lock: a compile asked on the audio thread is not in yet (the blocks are
    // silent until it is).
    virtual bool CompileWaiting() const { return false; }
    virtual void SendMidiToDesign(int status, int channel, int data1, int data2) = 0;
    virtual void TransportStopped() = 0;
    virtual void SetHostSamplePosition(int position) = 0;
    // Hands the host's sample rate and tempo to one Timing Info component.
    virtual void SetHostTiming(CInstBase* timingInfo, float sampleRate, float tempo) = 0;
    // The rate the host will run the design at.
    virtual void SetSampleRate(float) {}
    // The most frames the host hands in one block, and the frames by which the design's outputs
    // then follow its inputs.
    virtual void SetBlockSize(int) {}
    virtual int GetDelay() { return 0; }

    // The front panel, for the editor: the root module's zoom, the design module's panel
    // rectangle and grid position (grid squares).
    struct PanelView {
        float zoom = 1.f;
        float x = 0.f, y = 0.f, width = 0.f, height = 0.f;
        int column = 0, row = 0;
    };
    virtual PanelView GetPanelView() = 0;
    virtual void SetViewOrigin(float x, float y) = 0;
    // Under the engine lock: takes the redraws queued for the design module. The function answered
    // draws them, with the lock let go (CSynth::TakeRedraws).
    virtual std::function<void()> TakeRedraws() = 0;
    // The window the engine sends its redraws to while it shows the design (null: none).
    virtual void SetEditorWindow(CEditorWindow*) {}
};

// Items first in, first out, in storage of a fixed size made once: pushing and popping never
// allocate, so the audio thread can use it. A push beyond the capacity is refused.
template <typename T>
class CFixedQueue {
public:
    explicit CFixedQueue(size_t capacity) : m_items(new T[capacity > 0 ? capacity : 1]), m_capacity(capacity) {}
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    size_t capacity() const { return m_capacity; }
    bool push_back(const T& item) {
        if (m_count >= m_capacity) return false;
        m_items[(m_first + m_count) % m_capacity] = item;
        ++m_count;
        return true;
    }
    const T& front() const { return m_items[m_first]; }
    void pop_front() {
        if (m_count == 0) return;
        m_first = (m_first + 1) % m_capacity;
        --m_count;
    }
    const T& operator[](size_t i) const { return m_items[(m_first + i) % m_capacity]; }
    T& operator[](size_t i) { return m_items[(m_first + i) % m_capacity]; }
    void clear() { m_first = m_count = 0; }

private:
    std::unique_ptr<T[]> m_items;
    size_t m_capacity;
    size_t m_first = 0, m_count = 0;
};

class CVstPlugin : public AudioEffectX {
public:
    // Reads the plug-in header and the design from the design file and builds the engine;
    // raises CArchiveException when the file is damaged and CInvalidArgException when the
    // unique ID has fewer than four characters.
    CVstPlugin(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~CVstPlugin() override;

    // Programs and parameters.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    bool string2parameter(VstInt32 index, char* text) override;

    // Identity and properties.
    VstInt32 getVendorVersion() override { return m_header.vendorVersion; }
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstPlugCategory getPlugCategory() override { return VstPlugCategory(m_category); }
    VstInt32 getAutomationState() override { return kVstAutomationReadWrite; }
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
    VstInt32 canDo(char* text) override;

    void suspend() override;
    void resume() override;
    // The design runs at the host's rate from the next block on.
    void setSampleRate(float rate) override;
    // The design's delay follows the host's block size; the host hears of a change.
    void setBlockSize(VstInt32 frames) override;
    void ReportDelay();

    // Events and audio.
    VstInt32 processEvents(VstEvents* events) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // The engine reports here (kSynthMsg...): update display, MIDI out, automation, editor update.
    static void EngineCallback(void* plugin, UINT message, void** args);
    // args: pointers to the i32 index and the f32 value.
    void AutomateParameter(void** args);
    // args: pointers to four 16-bit values status, channel 0 to 15, data1, data2.
    void SendMidiOut(void** args);
    // The host's time record, asked before the engine lock is taken, then applied under it.
    struct TimeInfo {
        VstTimeInfo info{};
        bool valid = false;
    };
    TimeInfo AskTimeInfo();
    // Asked of the host with the time, before the engine lock: whether it renders offline (an
    // export), where the blocks wait for a compile instead of going silent. The last answer stays
    // for the audio thread's other entries.
    bool AskOffline();
    std::atomic<bool> m_offline{false};
    void UpdateTimeInfo(const TimeInfo& time);
    void NotifyTimingListeners(float sampleRate, float tempo);

    const CPluginHeader& GetHeader() const { return m_header; }
    int GetCategory() const { return m_category; }
    CSynth* GetSynth() const { return m_pSynth; }
    CInstCustom* GetModule() const { return m_pModule; }
    CPluginDesign* GetDesign() const { return m_pDesign.get(); }
    // The host set a parameter since the editor last served its redraws. Taken under the engine
    // lock, as setParameter sets it.
    bool IsParameterChanged() const;
    void ClearParameterChanged();

protected:
    // A plug-in with the given header whose design answers through `design` (owned); it
    // has the given numbers of audio and MIDI pins, stood for by the given connectors.
    CVstPlugin(audioMasterCallback audioMaster, const CPluginHeader& header, CPluginDesign* design,
               const std::vector<CConnIn*>& audioIns, const std::vector<CConnOut*>& audioOuts,
               const std::vector<CConnIn*>& midiIns, const std::vector<CConnOut*>& midiOuts);

    // Events that wait for the next block at most; further ones are dropped.
    static constexpr size_t kMaxQueuedMidi = 16384;
    // Events the design sends to the host between two blocks at most; further ones are dropped.
    static constexpr size_t kMaxMidiOut = 4096;
    // A MIDI event waiting for its sample offset.
    struct QueuedMidi {
        VstInt32 deltaFrames;
        unsigned char bytes[4];
    };

    void ApplyHeader();
    void BuildFromDesign(CArchive& ar);
    void FinishLoad();
    void SetPinCounts();
    // A host block, whatever its buffers share: the design reads a stretch's inputs before it
    // writes the stretch's outputs (CPluginDesign::ProcessBlock), so an output handed in an
    // input's buffer, on another channel's input or in another output's buffer needs no copy.
    void RunHostBlock(float** inputs, float** outputs, VstInt32 sampleFrames, BYTE replacing);
    // Frames [base, base + sampleFrames) of a host block, the buffers given from `base` on; the
    // events queued for them are dispatched at their offsets (`last`: the block's last stretch, which
    // plays those due later at its last frame).
    void RunBlocks(float** inputs, float** outputs, VstInt32 sampleFrames, BYTE replacing, VstInt32 base = 0,
                   bool last = true);
    void DispatchMidi(const QueuedMidi& event);
    // What the host hands on the audio thread while the design cannot take it (a compile holds the
    // engine, or the one asked there is not in yet): its MIDI, parameter and program changes, kept
    // in their order in room made with the instance, and handed to the design at the start of the
    // next block that plays it, before that block's own events. Only the audio thread's entries
    // touch it (under `m_heldLock`, a leaf).
    struct HeldEntry {
        enum Kind { kMidi, kParameter, kProgram } kind;
        int index;
        float value;
        unsigned char bytes[4];
    };
    static constexpr size_t kMaxHeldEntries = 4096;
    CFixedQueue<HeldEntry> m_heldEntries{kMaxHeldEntries};
    std::mutex m_heldLock;
    // The queued events' blocks went without the design: they are due at once.
    bool m_eventsLate = false;
    // A transport change the host reported in a block that went without the design.
    bool m_transportChangeHeld = false;
    // Keeps an entry for the design; false when the room is full (it is dropped).
    bool HoldEntry(const HeldEntry& entry);
    bool EntriesHeld();
    // Under the engine lock, in the block's float scope: the events of blocks that did not play and
    // the held entries reach the design, in their order.
    void HandHeldEntries();
    // A host block that goes without the design: silence in replacing mode, the MIDI kept.
    void SkipBlock(float** outputs, VstInt32 frames, BYTE replacing, const TimeInfo& time);
    // Under the engine lock: whether the design plays this block (no compile it waits for).
    bool DesignPlays() const { return !(m_pDesign && m_pDesign->CompileWaiting()); }
    void SetParameterHeld(VstInt32 index, float value);
    // Under the engine lock.
    void FlushMidiOut();
    // The calls into the host, made once the calling thread holds no lock of ours (CallHostLater).
    enum HostCall { kHostAutomate, kHostUpdateDisplay, kHostIoChanged, kHostEvents, kHostWantEvents, kHostAudioCalls };
    // On the audio thread: the automation and the display's updates wait in the instance
    // (HostCalls::audio), made by one call in the thread's queue (kHostAudioCalls).
    void CallHostFromAudio(HostCall call, int index = 0, float value = 0.f);
    // Makes a call into the host on this thread once it holds no lock of ours
    // (kv::CallWithoutOurLocks), unless the instance has begun to close by then. Allocates nothing.
    // The call carries the program current now: a host that asks for the program inside it is
    // answered as of the change it reports.
    void CallHostLater(HostCall call, int index = 0, float value = 0.f, void* data = nullptr);
    static void MakeHostCall(const kv::OutgoingCall& call);
    // The call this thread is making to the host for this instance (the innermost), else null.
    const kv::OutgoingCall* CallBeingMade() const;
    // What a queued call reaches its instance through: counted, so that it outlives the instance
    // for the calls still queued. No lock is held while a call is made; the close waits for the
    // calls being made on other threads (`making`), never for its own thread's.
    struct HostCalls {
        std::atomic<int> refs{1};
        std::mutex lock;                 // a leaf, held for a few instructions, never over a call
        std::condition_variable ended;   // a call ended
        CVstPlugin* plugin;              // null once the instance has begun to close (under lock)
        int making = 0;                  // calls being made, on every thread (under lock)
        // The blocks MIDI out goes to the host in, each made once for kMaxMidiOut events. A block
        // is busy (under lock) from the flush that fills it until its call has been made or
        // dropped: the host reads it meanwhile, and a flush on another thread fills the other.
        std::unique_ptr<BYTE[]> eventBlocks[2];
        bool eventBlockBusy[2] = {false, false};
        // What the audio thread asks of the host (automation, the display's updates) waits here,
        // in room made with the instance, not a call a cause in the thread's queue, which would
        // grow on the heap: a design may automate every parameter, or one again and again, in a
        // block. The calls are kept as they came, in their order, each with its value and program,
        // while the room holds them: a place for each parameter's first call, and kAudioRepeats
        // for the rest (a parameter automated again, the display's updates). Past that, a
        // parameter automated again takes its last waiting call, and an update of the display the
        // last waiting update, with the later value and program, to the end of the line: the
        // calls still go in the order of each one's last change, the host hears every parameter's
        // last value and the display's last state, and a design cannot make the room grow. One
        // call (kHostAudioCalls) in the queue makes them all. All under `lock`.
        static constexpr int kAudioRepeats = 256;
        struct AudioCall {
            int op;  // kHostAutomate or kHostUpdateDisplay
            int index;
            float value;
            int program;
        };
        struct AudioCalls {
            // The places: a line of waiting calls from `head` to `tail`, the others in a list
            // from `spare`, linked by index (-1: none).
            struct Place {
                AudioCall call;
                int before, after;
            };
            std::unique_ptr<Place[]> places;
            std::unique_ptr<int[]> lastOfParameter;     // the place of its latest waiting call, or -1
            std::unique_ptr<int[]> waitingOfParameter;  // the calls of the parameter waiting
            int capacity = 0, parameters = 0;
            int head = -1, tail = -1, spare = -1;
            int waiting = 0;            // calls waiting
            int lastDisplay = -1;       // the place of the latest waiting update of the display, or -1
            int parametersWaiting = 0;  // parameters with a call waiting
            bool queued = false;        // the call that makes them is in the thread's queue
            explicit AudioCalls(int numParams);
            // Adds the call at the end of the line; when the room is full, moves the last waiting
            // call like it there instead, with the call's value and program.
            void Add(const AudioCall& call);
            // Takes the first waiting call; false when none waits.
            bool Take(AudioCall* call);

        private:
            void Unlink(int place);
            void Append(int place);
        } audio;
        HostCalls(CVstPlugin* p, int numParams) : plugin(p), audio(numParams) {
            for (auto& block : eventBlocks) block.reset(NewEventBlock());
        }
        void Release() {
            if (refs.fetch_sub(1) == 1) delete this;
        }
    };
    HostCalls* m_hostCalls = new HostCalls(this, cEffect.numParams);
    // No call into the host is made for this instance from now on; waits for those being made on
    // other threads.
    void StopHostCalls();
    bool GetPinProperties(bool output, VstInt32 index, VstPinProperties* properties);
    // Remembers the calling thread as the one that runs the process calls; whether the calling
    // thread is that one (a host may call other entries from it, between its blocks).
    void NoteProcessThread() { m_processThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    bool OnProcessThread() const { return m_processThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    CInstCustom* m_pModule = nullptr;
    CSynth* m_pSynth = nullptr;
    BYTE m_bEventsWanted = 0;
    int m_category = 0;
    std::vector<CConnIn*> m_audioIns;
    std::vector<CConnOut*> m_audioOuts;
    std::vector<CConnIn*> m_midiIns;
    std::vector<CConnOut*> m_midiOuts;
    CPluginHeader m_header;
    BYTE m_bReentry = 0;
    BYTE m_bParamChanged = 0;
    std::list<CInstBase*> m_timingListeners;
    CFixedQueue<QueuedMidi> m_midiQueue{kMaxQueuedMidi};
    BYTE m_bTransportPlaying = 0;
    float m_lastSampleRate = 0.f;
    float m_lastTempo = 0.f;
    CFixedQueue<VstMidiEvent> m_midiOut{kMaxMidiOut};
    // A block for kMaxMidiOut events handed to the host (HostCalls::eventBlocks).
    static BYTE* NewEventBlock();
    bool m_bHoldsGdiplus = false;
    std::unique_ptr<CPluginDesign> m_pDesign;
    kv::SharedAtomic<std::thread::id> m_processThread;
};

// The plug-in entry: the host's first call. Null when no plug-in can be made.
AEffect* PluginMain(audioMasterCallback audioMaster);
