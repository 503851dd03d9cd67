// The plug-in object: the host's programs, parameters, names, events and audio, passed
// to the design module and the engine; the entry point PluginMain.
#include "plugin/VstPlugin.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engine/AudioScope.h"
#include "engine/PluginApp.h"
#include "plugin/PluginEditor.h"
#include "engine/Synth.h"
#include "platform/base/flagscope.h"
#include "platform/vst/loadchain.h"
#include "platform/win/execmem.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"
#include "platform/win/timers.h"

BYTE& OutOfMemoryFlag() {
    static thread_local BYTE flag = 0;
    return flag;
}

namespace {

// How long a close waits for a tick of a killed timer to leave (it is on its way in or out of the
// engine lock, microseconds as a rule); past it the library stays loaded for the tick.
const int kKilledTickBoundMs = 5000;

// Copies text into a host buffer of `room` bytes, cut so that the terminator fits.
void CopyText(char* out, const char* text, int room) {
    if (!out || room <= 0) return;
    size_t n = text ? strnlen(text, size_t(room - 1)) : 0;
    memcpy(out, text, n);
    out[n] = 0;
}

// Instances are built and torn down one at a time in the process: a load fills process-wide
// tables and the class-wide code of the stream components. The engine lock is not held for
// it, so the other instances go on playing meanwhile. The design's After Load chains run after
// it has been let go: they may wait as long as a design likes (a locked database), and closing
// or making another instance does not wait for them.
// It is one of our locks: no call goes to the host while a thread holds it.
using InstanceLock = kv::CountedMutex<std::recursive_mutex>;
InstanceLock& InstanceMutex() {
    static InstanceLock m;
    return m;
}

// The calls this thread is making into hosts, the innermost first: the close of an instance does
// not wait for its own thread's, a host that asks the instance for a parameter or the program
// inside one is answered as of the change it reports, and a host that sets the parameter back
// inside an automation finds the design holding the value already.
struct CallInFlight {
    const void* calls;  // the instance's HostCalls
    const kv::OutgoingCall* call;
    const CallInFlight* outer;
};
thread_local const CallInFlight* t_inFlight = nullptr;

// The calls of the instance this thread is making.
int CallsInFlightHere(const void* calls) {
    int n = 0;
    for (const CallInFlight* f = t_inFlight; f; f = f->outer) n += f->calls == calls;
    return n;
}

// The samples of the host's output channels that are not finite numbers (NaN, an infinity: all
// exponent bits set) become +0; every other sample keeps its bits. A design may compute NaN (a
// filter whose resonance is 0), and one NaN damages the host's whole mix. A channel is first
// looked at as a whole: the bits of all its samples or-ed together, whose exponent bits are not
// all set where no sample's are (audio below 2 in size never sets the exponent's top bit); only a
// channel where they are is looked at sixteen samples at a time and mended where one of them is
// not finite.
void ZeroNonFiniteSamples(float** outputs, int channels, int frames) {
    if (!outputs || frames <= 0) return;
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    auto notFinite = [&](__m128i x) { return _mm_cmpeq_epi32(_mm_and_si128(x, exponent), exponent); };
    auto load = [](const float* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto mend = [&](float* at) {
        const __m128i x = load(at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_andnot_si128(notFinite(x), x));
    };
    for (int ch = 0; ch < channels; ++ch) {
        float* samples = outputs[ch];
        if (!samples) continue;
        // The samples before the first 16-byte boundary and after the last whole four one by one,
        // the others with aligned loads (each an operand of its or), 32 at a time.
        uint32_t rest = 0;
        auto orBits = [&](int at) {
            uint32_t bits;
            memcpy(&bits, &samples[at], sizeof bits);
            rest |= bits;
        };
        int i = 0;
        for (; i < frames && (reinterpret_cast<uintptr_t>(samples + i) & 15) != 0; ++i) orBits(i);
        __m128i all = _mm_setzero_si128(), more = _mm_setzero_si128();
        auto four = [](const __m128i* at) {
            return _mm_or_si128(_mm_or_si128(_mm_load_si128(at), _mm_load_si128(at + 1)),
                                _mm_or_si128(_mm_load_si128(at + 2), _mm_load_si128(at + 3)));
        };
        for (; i + 32 <= frames; i += 32) {
            const __m128i* at = reinterpret_cast<const __m128i*>(samples + i);
            all = _mm_or_si128(all, four(at));
            more = _mm_or_si128(more, four(at + 4));
        }
        for (; i + 4 <= frames; i += 4) all = _mm_or_si128(all, _mm_load_si128(reinterpret_cast<const __m128i*>(samples + i)));
        all = _mm_or_si128(all, more);
        for (; i < frames; ++i) orBits(i);
        if (!_mm_movemask_epi8(notFinite(_mm_or_si128(all, _mm_set1_epi32(int(rest)))))) continue;
        i = 0;
        for (; i + 16 <= frames; i += 16) {
            const __m128i any = _mm_or_si128(_mm_or_si128(notFinite(load(samples + i)), notFinite(load(samples + i + 4))),
                                             _mm_or_si128(notFinite(load(samples + i + 8)), notFinite(load(samples + i + 12))));
            if (_mm_movemask_epi8(any))
                for (int k = 0; k < 16; k += 4) mend(samples + i + k);
        }
        for (; i + 4 <= frames; i += 4) mend(samples + i);
        for (; i < frames; ++i) {
            uint32_t bits;
            memcpy(&bits, &samples[i], sizeof bits);
            if ((bits & 0x7F800000u) == 0x7F800000u) samples[i] = 0.f;
        }
    }
}

// Statuses passed on to the design: note off, note on, controller, channel pressure,
// pitch bend.
bool IsPassedStatus(int high) {
    return high == 0x80 || high == 0x90 || high == 0xB0 || high == 0xD0 || high == 0xE0;
}

}  // namespace

// Construction from the design file
// =================================

CVstPlugin::CVstPlugin(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffectX(audioMaster, numPrograms, numParams) {
    std::unique_lock<InstanceLock> building(InstanceMutex());
    AcquireGdiplus();
    m_bHoldsGdiplus = true;
    try {
        std::vector<BYTE> bytes;
        if (!CopyPluginFile(bytes)) AfxThrowArchiveException(CArchiveException::endOfFile);
        CMemFile file(bytes.data(), UINT(bytes.size()));
        CArchive ar(&file, CArchive::load, 4096);
        m_header.Read(ar);
        if (m_header.uniqueId.GetLength() < 4) AfxThrowInvalidArgException();
        ApplyHeader();
        BuildFromDesign(ar);
        building.unlock();
        FinishLoad();
    } catch (...) {
        if (!building.owns_lock()) building.lock();
        // The destructor does not run for a half-built object: undo what was built. The host hears
        // nothing of it: the calls its build queued are dropped.
        StopHostCalls();
        m_pDesign.reset();
        delete m_pSynth;
        m_pSynth = nullptr;
        m_hostCalls->Release();
        ReleaseGdiplus();
        m_bHoldsGdiplus = false;
        throw;
    }
}

CVstPlugin::CVstPlugin(audioMasterCallback audioMaster, const CPluginHeader& header, CPluginDesign* design,
                       const std::vector<CConnIn*>& audioIns, const std::vector<CConnOut*>& audioOuts,
                       const std::vector<CConnIn*>& midiIns, const std::vector<CConnOut*>& midiOuts)
    : AudioEffectX(audioMaster, header.numPrograms, header.numParams),
      m_audioIns(audioIns),
      m_audioOuts(audioOuts),
      m_midiIns(midiIns),
      m_midiOuts(midiOuts),
      m_header(header),
      m_pDesign(design) {
    AcquireGdiplus();
    m_bHoldsGdiplus = true;
    ApplyHeader();
    SetPinCounts();
    m_bEventsWanted = 1;
    canProcessReplacing(true);
}

void CVstPlugin::StopHostCalls() {
    std::unique_lock<std::mutex> closing(m_hostCalls->lock);
    m_hostCalls->plugin = nullptr;
    const int own = CallsInFlightHere(m_hostCalls);
    m_hostCalls->ended.wait(closing, [&] { return m_hostCalls->making == own; });
}

void CVstPlugin::ApplyHeader() {
    if (m_header.instrument != 0) {
        isSynth(true);
        m_category = kPlugCategSynth;
    } else {
        m_category = kPlugCategEffect;
    }
    setUniqueID(UniqueIdFromText(m_header.uniqueId));
    hasVu(false);
    hasClip(false);
}

void CVstPlugin::SetPinCounts() {
    if (!m_audioIns.empty()) setNumInputs(VstInt32(m_audioIns.size()));
    if (!m_audioOuts.empty()) setNumOutputs(VstInt32(m_audioOuts.size()));
}

CVstPlugin::~CVstPlugin() {
    // Calls into the host that threads of the design queued and have not made yet are dropped;
    // those being made on other threads are waited for (they reach the host with this instance's
    // effect), holding nothing of ours meanwhile. A host may close the instance inside a callback
    // of it: the close does not wait for its own thread's calls, and what called the host touches
    // nothing of the instance once the host is back.
    StopHostCalls();
    m_hostCalls->Release();
    {
        // No other instance is built, and no block runs, while the engine goes.
        std::lock_guard<InstanceLock> going(InstanceMutex());
        SynthLock lock;
        // The editor outlives this object (the base deletes it): it lets go of the design first.
        if (CVstEditor* editor = dynamic_cast<CVstEditor*>(getEditor())) editor->Detach();
        m_pDesign.reset();
        delete m_pSynth;
        m_pSynth = nullptr;
        m_pModule = nullptr;
        m_midiOut.clear();
        m_midiQueue.clear();
        m_timingListeners.clear();
    }
    // The design's timers are killed; a tick that had begun on another thread (waiting for the
    // engine lock meanwhile) leaves our code before the host can unload the library.
    kv::WaitForKilledTimerCalls(kKilledTickBoundMs);
    // The drawing library's share goes without the engine lock: its last user shuts the display,
    // whose windows' handlers take the lock.
    if (m_bHoldsGdiplus) ReleaseGdiplus();
    m_bHoldsGdiplus = false;
}


// Programs and parameters
// =======================

// Every entry that reaches the design runs under the engine lock, as the process calls do: the
// host calls them from any thread, the audio thread included, while the editor's window thread and
// the audio thread run the same design. Called from the thread that runs the process calls, a
// change is the audio thread's: nothing it starts in the design waits there.

void CVstPlugin::setParameter(VstInt32 index, float value) {
    // A change the design itself sends to the host (automation) comes back here on the same
    // thread: it is the design's already.
    for (const CallInFlight* f = t_inFlight; f; f = f->outer)
        if (f->calls == m_hostCalls && f->call->op == kHostAutomate) return;
    if (!OnProcessThread()) {
        SynthLock lock;
        SetParameterHeld(index, value);
        return;
    }
    SynthAudioScope audio;
    SynthOfflineScope offline(m_offline);
    SynthAudioLock lock;
    if (!lock.Held() || EntriesHeld())
        HoldEntry({HeldEntry::kParameter, index, value, {}});
    else
        SetParameterHeld(index, value);
}

void CVstPlugin::SetParameterHeld(VstInt32 index, float value) {
    if (m_bReentry) return;
    m_bParamChanged = 1;
    kv::FlagScope<BYTE> reentry(m_bReentry, 1);
    if (m_pDesign) m_pDesign->SetParameter(index, value);
}

bool CVstPlugin::IsParameterChanged() const {
    SynthLock lock;
    return m_bParamChanged != 0;
}

void CVstPlugin::ClearParameterChanged() {
    SynthLock lock;
    m_bParamChanged = 0;
}

// Inside a callback of this instance, on its thread, a host reads what the callback reports: the
// value of the parameter being automated, and the program as it was when the design caused the
// call. Elsewhere, and for the other parameters, the design's values now.
const kv::OutgoingCall* CVstPlugin::CallBeingMade() const {
    for (const CallInFlight* f = t_inFlight; f; f = f->outer)
        if (f->calls == m_hostCalls) return f->call;
    return nullptr;
}

float CVstPlugin::getParameter(VstInt32 index) {
    if (const kv::OutgoingCall* call = CallBeingMade())
        if (call->op == kHostAutomate && call->index == index) return call->value;
    SynthLock lock;
    return m_pDesign ? m_pDesign->GetParameter(index) : 0.f;
}

VstInt32 CVstPlugin::getProgram() {
    if (const kv::OutgoingCall* call = CallBeingMade()) return call->state;
    SynthLock lock;
    return m_pDesign ? m_pDesign->GetProgram() : 0;
}

// On the audio thread the change is made there (what the design sets at a change, and what the
// host reads back, is there at once), its compile on the engine's own thread.
void CVstPlugin::setProgram(VstInt32 program) {
    if (!OnProcessThread()) {
        SynthLock lock;
        if (m_pDesign) m_pDesign->SetProgram(program);
        return;
    }
    SynthAudioScope audio;
    SynthOfflineScope offline(m_offline);
    SynthAudioLock lock;
    if (!lock.Held() || EntriesHeld())
        HoldEntry({HeldEntry::kProgram, program, 0.f, {}});
    else if (m_pDesign)
        m_pDesign->SetProgram(program);
}

void CVstPlugin::setProgramName(char* name) {
    SynthLock lock;
    if (m_pDesign && name) m_pDesign->SetProgramName(CString(name));
}

void CVstPlugin::getProgramName(char* name) {
    SynthLock lock;
    CString text;
    const kv::OutgoingCall* call = CallBeingMade();
    if (m_pDesign && !(call && m_pDesign->GetProgramNameIndexed(0, call->state, text))) text = m_pDesign->GetProgramName();
    CopyText(name, text, kVstMaxProgNameLen);
}

void CVstPlugin::getParameterName(VstInt32 index, char* text) {
    SynthLock lock;
    CopyText(text, m_pDesign ? m_pDesign->GetParameterName(index) : CString(), kVstMaxParamStrLen);
}

void CVstPlugin::getParameterDisplay(VstInt32 index, char* text) {
    SynthLock lock;
    CopyText(text, m_pDesign ? m_pDesign->GetParameterDisplay(index) : CString(), kVstMaxParamStrLen);
}

void CVstPlugin::getParameterLabel(VstInt32 index, char* text) {
    SynthLock lock;
    CopyText(text, m_pDesign ? m_pDesign->GetParameterLabel(index) : CString(), kVstMaxParamStrLen);
}

bool CVstPlugin::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
    if (!text || index < 0) return false;
    SynthLock lock;
    if (!m_pDesign) return false;
    CString name;
    if (!m_pDesign->GetProgramNameIndexed(category, index, name)) return false;
    CopyText(text, name, kVstMaxProgNameLen);
    return true;
}

bool CVstPlugin::canParameterBeAutomated(VstInt32 index) {
    SynthLock lock;
    return m_pDesign ? m_pDesign->CanParameterBeAutomated(index) : false;
}

bool CVstPlugin::string2parameter(VstInt32 index, char* text) {
    if (text) setParameter(index, float(kv::AtoF(text)));
    return true;
}

// Identity and properties
// =======================

bool CVstPlugin::getEffectName(char* name) {
    if (m_header.effectName.IsEmpty()) return false;
    CopyText(name, m_header.effectName, kVstMaxEffectNameLen);
    return true;
}

bool CVstPlugin::getProductString(char* text) {
    if (m_header.effectName.IsEmpty()) return false;
    CopyText(text, m_header.effectName, kVstMaxProductStrLen);
    return true;
}

bool CVstPlugin::getVendorString(char* text) {
    if (m_header.vendor.IsEmpty()) return false;
    CopyText(text, m_header.vendor, kVstMaxVendorStrLen);
    return true;
}

bool CVstPlugin::GetPinProperties(bool output, VstInt32 index, VstPinProperties* properties) {
    size_t count = output ? m_audioOuts.size() : m_audioIns.size();
    if (!properties || index < 0 || size_t(index) >= count) return false;
    SynthLock lock;
    CString caption;
    if (m_pDesign)
        caption = output ? m_pDesign->GetOutputCaption(m_audioOuts[size_t(index)])
                         : m_pDesign->GetInputCaption(m_audioIns[size_t(index)]);
    CopyText(properties->label, caption, kVstMaxLabelLen);
    properties->flags = count < 2 ? kVstPinIsActive : kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool CVstPlugin::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    return GetPinProperties(false, index, properties);
}

bool CVstPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    return GetPinProperties(true, index, properties);
}

bool CVstPlugin::getParameterProperties(VstInt32, VstParameterProperties* properties) {
    if (!properties) return false;
    properties->stepFloat = 0.01f;
    properties->smallStepFloat = 0.002f;
    properties->largeStepFloat = 0.01f;
    CopyText(properties->label, "Param", kVstMaxLabelLen);
    properties->flags = kVstParameterUsesFloatStep;
    properties->minInteger = 0;
    properties->maxInteger = 0;
    properties->stepInteger = 0;
    properties->largeStepInteger = 0;
    return true;
}

VstInt32 CVstPlugin::canDo(char* text) {
    if (!text) return -1;
    if (!strcmp(text, "receiveVstEvents") || !strcmp(text, "sendVstEvents")) return 1;
    if (!strcmp(text, "receiveVstMidiEvent")) return m_midiIns.empty() ? -1 : 1;
    if (!strcmp(text, "sendVstMidiEvent")) return m_midiOuts.empty() ? -1 : 1;
    return -1;
}

void CVstPlugin::suspend() {
    SynthLock lock;
    m_bEventsWanted = 1;
}

void CVstPlugin::setSampleRate(float rate) {
    SynthLock lock;
    AudioEffectX::setSampleRate(rate);
    if (m_pDesign) m_pDesign->SetSampleRate(rate);
}

void CVstPlugin::setBlockSize(VstInt32 frames) {
    SynthLock lock;
    AudioEffectX::setBlockSize(frames);
    if (m_pDesign) m_pDesign->SetBlockSize(frames);
    ReportDelay();
}

void CVstPlugin::ReportDelay() {
    SynthLock lock;
    const VstInt32 delay = m_pDesign ? m_pDesign->GetDelay() : 0;
    if (delay == cEffect.initialDelay) return;
    setInitialDelay(delay);
    CallHostLater(kHostIoChanged);
}

// The host hears of a new delay, then that the plug-in wants events, as the lock goes at the end
// (the host may close the instance inside either call: nothing of it is touched afterwards).
void CVstPlugin::resume() {
    SynthLock lock;
    ReportDelay();
    if (!m_bEventsWanted) return;
    m_bEventsWanted = 0;
    CallHostLater(kHostWantEvents);
}

// Time information
// ================

// Asked of the host before the engine lock is taken; the host's record is copied, as the host
// may change it meanwhile. A thread that holds a lock of ours (never one in a host's process call)
// does not ask: the time is kept as it was.
CVstPlugin::TimeInfo CVstPlugin::AskTimeInfo() {
    TimeInfo time;
    if (kv::OurLocksHeld() > 0) return time;
    if (const VstTimeInfo* info = getTimeInfo(kVstTempoValid)) {
        time.info = *info;
        time.valid = true;
    }
    return time;
}

bool CVstPlugin::AskOffline() {
    if (kv::OurLocksHeld() == 0) m_offline = getCurrentProcessLevel() == kVstProcessLevelOffline;
    return m_offline;
}

// Runs under the engine lock: the timing listeners and the transport-stop message reach
// the design's graph.
void CVstPlugin::UpdateTimeInfo(const TimeInfo& time) {
    if (!time.valid) return;
    const VstTimeInfo* info = &time.info;
    bool changed = (info->flags & kVstTransportChanged) != 0;
    if (changed) {
        if (info->flags & kVstTransportPlaying) {
            m_bTransportPlaying = 1;
        } else if (m_bTransportPlaying) {
            if (m_pDesign) m_pDesign->TransportStopped();
            m_bTransportPlaying = 0;
        }
    }
    if ((changed || m_bTransportPlaying) && m_pDesign) m_pDesign->SetHostSamplePosition(int(info->samplePos));
    float rate = float(info->sampleRate);
    float tempo = (info->flags & kVstTempoValid) ? float(info->tempo) : m_lastTempo;
    NotifyTimingListeners(rate, tempo);
}

void CVstPlugin::NotifyTimingListeners(float sampleRate, float tempo) {
    if (sampleRate == m_lastSampleRate && tempo == m_lastTempo) return;
    if (m_pDesign)
        for (CInstBase* listener : m_timingListeners) m_pDesign->SetHostTiming(listener, sampleRate, tempo);
    m_lastSampleRate = sampleRate;
    m_lastTempo = tempo;
}

// Events and audio
// ================

VstInt32 CVstPlugin::processEvents(VstEvents* events) {
    NoteProcessThread();
    const TimeInfo time = AskTimeInfo();
    SynthAudioScope audio;  // the audio thread: it takes the lock ahead of the others (LockSynth)
    SynthOfflineScope offline(m_offline);
    SynthAudioLock lock;
    // While the design cannot take them, or entries held before them wait, the events wait too.
    const bool hold = !lock.Held() || EntriesHeld();
    if (!hold) UpdateTimeInfo(time);
    if (events) {
        // The list runs on past the two slots its record declares.
        VstEvent* const* slots = events->events;
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            VstEvent* e = slots[i];
            if (!e || e->type != kVstMidiType) continue;
            const VstMidiEvent* m = reinterpret_cast<const VstMidiEvent*>(e);
            // A host that sends events without process calls fills the queue only so far.
            if (hold) {
                HeldEntry held{HeldEntry::kMidi, 0, 0.f, {}};
                memcpy(held.bytes, m->midiData, 4);
                if (!HoldEntry(held)) break;
                continue;
            }
            QueuedMidi q;
            q.deltaFrames = m->deltaFrames;
            memcpy(q.bytes, m->midiData, 4);
            if (!m_midiQueue.push_back(q)) break;
        }
    }
    if (lock.Held()) FlushMidiOut();
    return 1;
}

bool CVstPlugin::HoldEntry(const HeldEntry& entry) {
    std::lock_guard<std::mutex> guard(m_heldLock);
    return m_heldEntries.push_back(entry);
}

bool CVstPlugin::EntriesHeld() {
    std::lock_guard<std::mutex> guard(m_heldLock);
    return !m_heldEntries.empty();
}

void CVstPlugin::SkipBlock(float** outputs, VstInt32 frames, BYTE replacing, const TimeInfo& time) {
    if (time.valid && (time.info.flags & kVstTransportChanged)) m_transportChangeHeld = true;
    m_eventsLate = true;
    if (!replacing || !outputs) return;
    for (VstInt32 ch = 0; ch < cEffect.numOutputs; ++ch)
        if (outputs[ch] && frames > 0) memset(outputs[ch], 0, sizeof(float) * size_t(frames));
}

// The events queued for blocks that went without the design are dispatched first, as they came,
// then what the audio thread's entries held meanwhile; the block's own events follow at their
// offsets. A program change among them asks for a compile again: the blocks stay silent until it
// is in.
void CVstPlugin::HandHeldEntries() {
    if (m_eventsLate) {
        m_eventsLate = false;
        while (!m_midiQueue.empty()) {
            QueuedMidi e = m_midiQueue.front();
            m_midiQueue.pop_front();
            DispatchMidi(e);
        }
    }
    for (;;) {
        HeldEntry entry;
        {
            std::lock_guard<std::mutex> guard(m_heldLock);
            if (m_heldEntries.empty()) return;
            entry = m_heldEntries.front();
            m_heldEntries.pop_front();
        }
        switch (entry.kind) {
        case HeldEntry::kMidi:
            DispatchMidi(QueuedMidi{0, {entry.bytes[0], entry.bytes[1], entry.bytes[2], entry.bytes[3]}});
            break;
        case HeldEntry::kParameter: SetParameterHeld(entry.index, entry.value); break;
        case HeldEntry::kProgram:
            if (m_pDesign) m_pDesign->SetProgram(entry.index);
            break;
        }
    }
}

// A host block, the voices its MIDI starts included, runs under the floating-point state of the
// compiled code whatever state the host left, so that its output does not depend on the host's.
// The host gets finite samples only: in accumulate mode (process) the sums too.
void CVstPlugin::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    NoteProcessThread();
    TimeInfo time = AskTimeInfo();
    SynthAudioScope audio;  // the audio thread: it takes the lock ahead of the others (LockSynth)
    SynthOfflineScope offline(AskOffline());
    SynthAudioLock lock;
    if (!lock.Held()) return SkipBlock(outputs, sampleFrames, 0, time);
    if (!DesignPlays()) {
        SkipBlock(outputs, sampleFrames, 0, time);
        return FlushMidiOut();
    }
    kv::CodeFloatEnvironment environment;
    if (std::exchange(m_transportChangeHeld, false)) time.info.flags |= kVstTransportChanged;
    UpdateTimeInfo(time);
    HandHeldEntries();
    if (!DesignPlays()) {
        SkipBlock(outputs, sampleFrames, 0, time);
        return FlushMidiOut();
    }
    RunHostBlock(inputs, outputs, sampleFrames, 0);
    ZeroNonFiniteSamples(outputs, cEffect.numOutputs, sampleFrames);
    FlushMidiOut();
}

void CVstPlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    NoteProcessThread();
    TimeInfo time = AskTimeInfo();
    SynthAudioScope audio;  // the audio thread: it takes the lock ahead of the others (LockSynth)
    SynthOfflineScope offline(AskOffline());
    SynthAudioLock lock;
    if (!lock.Held()) return SkipBlock(outputs, sampleFrames, 1, time);
    if (!DesignPlays()) {
        SkipBlock(outputs, sampleFrames, 1, time);
        return FlushMidiOut();
    }
    kv::CodeFloatEnvironment environment;
    if (std::exchange(m_transportChangeHeld, false)) time.info.flags |= kVstTransportChanged;
    UpdateTimeInfo(time);
    HandHeldEntries();
    if (!DesignPlays()) {
        SkipBlock(outputs, sampleFrames, 1, time);
        return FlushMidiOut();
    }
    RunHostBlock(inputs, outputs, sampleFrames, 1);
    ZeroNonFiniteSamples(outputs, cEffect.numOutputs, sampleFrames);
    FlushMidiOut();
}

void CVstPlugin::RunHostBlock(float** inputs, float** outputs, VstInt32 sampleFrames, BYTE replacing) {
    if (!m_pDesign) {  // nothing plays: in replacing mode the host hears silence
        for (VstInt32 ch = 0; replacing && outputs && sampleFrames > 0 && ch < cEffect.numOutputs; ++ch)
            if (outputs[ch]) memset(outputs[ch], 0, sizeof(float) * size_t(sampleFrames));
        return;
    }
    RunBlocks(inputs, outputs, sampleFrames, replacing);
}

// Splits the host block at the offsets of the queued events. An offset outside the block plays
// at its edge, as hosts expect: one below the current frame (negative, or out of order) at the
// current frame, one at or beyond the block's end at its last frame. So every event queued
// before a block is dispatched in it, none holds up the ones behind it, and the engine never
// runs backwards or before the buffers' start. A block of no frames keeps the queue.
void CVstPlugin::RunBlocks(float** inputs, float** outputs, VstInt32 sampleFrames, BYTE replacing, VstInt32 base,
                           bool last) {
    if (sampleFrames <= 0) return;
    VstInt32 pos = 0;
    auto run = [&](VstInt32 from, VstInt32 to) {
        if (m_pDesign && to > from) m_pDesign->ProcessBlock(inputs, outputs, to - from, from, m_bTransportPlaying, replacing);
    };
    while (!m_midiQueue.empty()) {
        const VstInt32 due = m_midiQueue.front().deltaFrames - base;
        if (!last && due >= sampleFrames) break;  // a later stretch's
        const VstInt32 at = std::min(std::max(due, pos), sampleFrames - 1);
        run(pos, at);
        pos = at;
        QueuedMidi e = m_midiQueue.front();
        m_midiQueue.pop_front();
        DispatchMidi(e);
    }
    run(pos, sampleFrames);
}

void CVstPlugin::DispatchMidi(const QueuedMidi& event) {
    int status = event.bytes[0];
    int high = status & 0xF0;
    if (!IsPassedStatus(high)) return;
    int data1 = event.bytes[1] & 0x7F;
    int data2 = high == 0x80 ? 0 : event.bytes[2] & 0x7F;
    if (m_pDesign) m_pDesign->SendMidiToDesign(high, status & 0x0F, data1, data2);
}

// The block: the list head, room for kMaxMidiOut pointers (past the two the record declares)
// and for the events they point to.
namespace {
constexpr size_t EventBlockBytes(size_t events) {
    return offsetof(VstEvents, events) + events * sizeof(VstEvent*) + events * sizeof(VstMidiEvent);
}
}  // namespace

BYTE* CVstPlugin::NewEventBlock() { return new BYTE[EventBlockBytes(kMaxMidiOut)]; }

// Hands the events the design made since the last call to the host as one block, once this thread
// holds no lock of ours. The block keeps them until its call has been made; when both blocks are
// still being read (two other threads' flushes), the events wait for the next flush.
void CVstPlugin::FlushMidiOut() {
    if (m_midiOut.empty()) return;
    int which = -1;
    {
        std::lock_guard<std::mutex> choosing(m_hostCalls->lock);
        for (int b = 0; b < 2 && which < 0; ++b)
            if (!m_hostCalls->eventBlockBusy[b]) which = b;
        if (which < 0) return;
        m_hostCalls->eventBlockBusy[which] = true;
    }
    const size_t n = m_midiOut.size();
    BYTE* block = m_hostCalls->eventBlocks[which].get();
    VstEvents* events = reinterpret_cast<VstEvents*>(block);
    events->numEvents = VstInt32(n);
    events->reserved = 0;
    VstMidiEvent* copies = reinterpret_cast<VstMidiEvent*>(block + offsetof(VstEvents, events) + kMaxMidiOut * sizeof(VstEvent*));
    VstEvent** slots = events->events;  // kMaxMidiOut of them
    for (size_t i = 0; i < n; ++i) {
        copies[i] = m_midiOut[i];
        slots[i] = reinterpret_cast<VstEvent*>(&copies[i]);
    }
    if (n < 2) slots[1] = nullptr;
    m_midiOut.clear();
    CallHostLater(kHostEvents, which, 0.f, events);
}

// Engine messages
// ===============

void CVstPlugin::EngineCallback(void* plugin, UINT message, void** args) {
    CVstPlugin* self = static_cast<CVstPlugin*>(plugin);
    if (!self) return;
    switch (message) {
    case kSynthMsgUpdateDisplay:
        if (SynthOnAudioThread())
            self->CallHostFromAudio(kHostUpdateDisplay);
        else
            self->CallHostLater(kHostUpdateDisplay);
        break;
    case kSynthMsgMidiOut: self->SendMidiOut(args); break;
    case kSynthMsgAutomate: self->AutomateParameter(args); break;
    case kSynthMsgEditorUpdate:
        if (AEffEditor* editor = self->getEditor()) editor->postUpdate();
        break;
    default: break;
    }
}

// Only an index among the parameters the plug-in declared reaches the host: a design whose
// panel sets a parameter the header does not count would otherwise make the host touch a
// parameter it never heard of.
void CVstPlugin::AutomateParameter(void** values) {
    if (!values || !values[0] || !values[1]) return;
    SynthLock lock;
    if (m_bReentry) return;
    const int index = *static_cast<const int*>(values[0]);
    if (index < 0 || index >= cEffect.numParams) return;
    const float value = *static_cast<const float*>(values[1]);
    if (SynthOnAudioThread())
        CallHostFromAudio(kHostAutomate, index, value);
    else
        CallHostLater(kHostAutomate, index, value);
}

// Under the engine lock, on the audio thread: nothing is allocated however many parameters the
// design automates, however often (HostCalls::audio).
void CVstPlugin::CallHostFromAudio(HostCall call, int index, float value) {
    const int program = m_pDesign ? m_pDesign->GetProgram() : 0;
    bool queue;
    {
        std::lock_guard<std::mutex> noting(m_hostCalls->lock);
        HostCalls::AudioCalls& audio = m_hostCalls->audio;
        if (call == kHostAutomate && index >= audio.parameters) return;
        audio.Add({int(call), index, value, program});
        queue = !audio.queued;
        audio.queued = true;
    }
    if (queue) CallHostLater(kHostAudioCalls);
}

CVstPlugin::HostCalls::AudioCalls::AudioCalls(int numParams)
    : parameters(std::max(numParams, 0)) {
    capacity = parameters + kAudioRepeats + 1;
    places.reset(new Place[size_t(capacity)]);
    for (int i = 0; i < capacity; ++i) places[size_t(i)].after = i + 1 < capacity ? i + 1 : -1;
    spare = 0;
    lastOfParameter.reset(new int[size_t(std::max(parameters, 1))]);
    waitingOfParameter.reset(new int[size_t(std::max(parameters, 1))]);
    for (int i = 0; i < parameters; ++i) {
        lastOfParameter[size_t(i)] = -1;
        waitingOfParameter[size_t(i)] = 0;
    }
}

void CVstPlugin::HostCalls::AudioCalls::Unlink(int place) {
    Place& p = places[size_t(place)];
    (p.before >= 0 ? places[size_t(p.before)].after : head) = p.after;
    (p.after >= 0 ? places[size_t(p.after)].before : tail) = p.before;
}

void CVstPlugin::HostCalls::AudioCalls::Append(int place) {
    Place& p = places[size_t(place)];
    p.before = tail;
    p.after = -1;
    (tail >= 0 ? places[size_t(tail)].after : head) = place;
    tail = place;
}

// The room: each parameter's first waiting call has its place (at most `parameters`); the other
// calls take kAudioRepeats places, and one more for an update of the display when none waits.
// A call joined to the last waiting one like it moves that one to the end of the line: a call
// that waited goes where its latest change was made, so the host never hears an older change
// after a newer one (nor an older program after a newer).
void CVstPlugin::HostCalls::AudioCalls::Add(const AudioCall& call) {
    const bool automation = call.op == kHostAutomate;
    const bool firstOfItsParameter = automation && waitingOfParameter[size_t(call.index)] == 0;
    const int others = waiting - parametersWaiting;
    if (!firstOfItsParameter && others >= kAudioRepeats) {
        const int joined = automation ? lastOfParameter[size_t(call.index)] : lastDisplay;
        if (joined >= 0) {
            Place& last = places[size_t(joined)];
            last.call.value = call.value;
            last.call.program = call.program;
            if (joined != tail) {
                Unlink(joined);
                Append(joined);
            }
            return;
        }
    }
    const int place = spare;
    if (place < 0) return;  // never: the room counts every place
    spare = places[size_t(place)].after;
    places[size_t(place)].call = call;
    Append(place);
    ++waiting;
    if (automation) {
        if (waitingOfParameter[size_t(call.index)]++ == 0) ++parametersWaiting;
        lastOfParameter[size_t(call.index)] = place;
    } else {
        lastDisplay = place;
    }
}

bool CVstPlugin::HostCalls::AudioCalls::Take(AudioCall* call) {
    const int place = head;
    if (place < 0) return false;
    *call = places[size_t(place)].call;
    Unlink(place);
    places[size_t(place)].after = spare;
    spare = place;
    --waiting;
    if (call->op == kHostAutomate) {
        if (--waitingOfParameter[size_t(call->index)] == 0) {
            --parametersWaiting;
            lastOfParameter[size_t(call->index)] = -1;
        }
    } else if (lastDisplay == place) {
        lastDisplay = -1;
    }
    return true;
}

// The calls into the host that the design causes are made on the thread that caused them, in their
// order, once it holds no lock of ours (before the host's entry returns, when a host's call caused
// them): a host may take its own lock inside any of them while another of its threads, holding that
// lock, waits for one of ours in an entry (the engine lock, the window turn). A call that would come
// after the instance has begun to close is dropped.
void CVstPlugin::CallHostLater(HostCall call, int index, float value, void* data) {
    SynthLock lock;
    const int program = m_pDesign ? m_pDesign->GetProgram() : 0;
    m_hostCalls->refs.fetch_add(1);
    kv::CallWithoutOurLocks(kv::OutgoingCall{MakeHostCall, m_hostCalls, int(call), index, value, data, program});
}

// Nothing of ours is held while the host is called, and the instance is not touched once it is back
// (a host may have closed it inside the call).
void CVstPlugin::MakeHostCall(const kv::OutgoingCall& call) {
    HostCalls* calls = static_cast<HostCalls*>(call.target);
    CVstPlugin* self;
    {
        std::lock_guard<std::mutex> starting(calls->lock);
        self = calls->plugin;
        if (self) ++calls->making;
    }
    if (self && call.op == kHostAudioCalls) {
        // The audio thread's calls, each made as its own, in their order; one that comes meanwhile
        // (a host that calls back in) is made in its turn.
        for (;;) {
            kv::OutgoingCall one = call;
            HostCalls::AudioCall next;
            {
                std::lock_guard<std::mutex> taking(calls->lock);
                if (!calls->plugin || !calls->audio.Take(&next)) {
                    calls->audio.queued = false;
                    break;
                }
            }
            one.op = next.op;
            one.index = next.index;
            one.value = next.value;
            one.state = next.program;
            const CallInFlight frame{calls, &one, t_inFlight};
            t_inFlight = &frame;
            if (next.op == kHostAutomate)
                self->callHost(audioMasterAutomate, one.index, 0, nullptr, one.value);
            else
                self->updateDisplay();
            t_inFlight = frame.outer;
        }
    } else if (self) {
        const CallInFlight frame{calls, &call, t_inFlight};
        t_inFlight = &frame;
        switch (HostCall(call.op)) {
        case kHostAutomate: self->callHost(audioMasterAutomate, call.index, 0, nullptr, call.value); break;
        case kHostAudioCalls: break;
        case kHostUpdateDisplay: self->updateDisplay(); break;
        case kHostIoChanged: self->ioChanged(); break;
        case kHostEvents: self->sendVstEventsToHost(static_cast<VstEvents*>(call.data)); break;
        case kHostWantEvents: self->wantEvents(1); break;
        }
        t_inFlight = frame.outer;
    }
    {
        std::lock_guard<std::mutex> ending(calls->lock);
        if (self) --calls->making;
        if (call.op == kHostEvents) calls->eventBlockBusy[call.index] = false;
        calls->ended.notify_all();
    }
    calls->Release();
}

// The event is handed to the host once, from the audio thread, at the end of the running
// block or the next processEvents; one beyond the kMaxMidiOut that wait is dropped.
void CVstPlugin::SendMidiOut(void** values) {
    if (!values) return;
    for (int i = 0; i < 4; ++i)
        if (!values[i]) return;
    auto value = [&](int i) { return int(*static_cast<const short*>(values[i])); };
    VstMidiEvent e;
    memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = VstInt32(sizeof(VstMidiEvent));
    e.midiData[0] = char((value(0) & 0xF0) | (value(1) & 0x0F));
    e.midiData[1] = char(value(2) & 0x7F);
    e.midiData[2] = char(value(3) & 0x7F);
    SynthLock lock;
    m_midiOut.push_back(e);
}

// The entry point
// ===============

// Any number of threads may call it at once: each reads its own copy of the design entry,
// and instances are built one at a time.
AEffect* PluginMain(audioMasterCallback audioMaster) {
    GetPluginApp().LoadAppendedData();
    std::vector<BYTE> bytes;
    if (!CopyPluginFile(bytes)) return nullptr;  // no design in this file
    short numPrograms = 0, numParams = 0;
    try {
        CMemFile file(bytes.data(), UINT(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ar >> numPrograms >> numParams;
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("main> the design in the plug-in file is damaged", MB_OK);
        return nullptr;
    }
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0) return nullptr;

    // A design that hosts this very file (under any name) would build it again inside this
    // build, without end: a file whose build is in progress on this thread is refused.
    kv::PluginLoadChain chain(kv::GetModulePath().str());
    if (!chain.Entered()) {
        AfxMessageBox("main> this plug-in is being loaded already: a design cannot host its own plug-in file", MB_OK);
        return nullptr;
    }
    OutOfMemoryFlag() = 0;
    CVstPlugin* plugin = nullptr;
    try {
        plugin = new (std::nothrow) CVstPlugin(audioMaster, numPrograms, numParams);
    } catch (CArchiveException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in header or its design is damaged", MB_OK);
        return nullptr;
    } catch (CInvalidArgException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in's unique ID has fewer than four characters", MB_OK);
        return nullptr;
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in could not be built", MB_OK);
        return nullptr;
    } catch (...) {
        AfxMessageBox("main> the plug-in could not be built", MB_OK);
        return nullptr;
    }
    if (!plugin) return nullptr;
    if (OutOfMemoryFlag()) {
        delete plugin;
        return nullptr;
    }
    return plugin->getAeffect();
}
