// Host side of the VST 2.x interface: loads one plug-in library, answers its host callback and
// wraps the dispatcher and process calls.
#pragma once
#include <atomic>
#include <string>
#include <vector>
#include "platform/vst/aeffectx.h"

namespace kv {

// Results of VstPluginHost::Load; the negative values are the ones callers report.
enum VstLoadResult
{
    kVstLoadOk = 0,
    kVstLoadNoLibrary = -1,  // not a readable i386 shared library, or the loader refused it
    kVstLoadNoEntry = -2,    // neither "VSTPluginMain" nor "main" is exported
    kVstLoadNoEffect = -3,   // the entry gave no effect, or not a VST 2.x effect record
};

// A unique ID or magic as its four characters, non-printable ones (and '\') as \xNN.
std::string VstFourCharText(VstInt32 value);

// Whether `path` is a whole i386 shared library that the loader may map: an ELF file of the
// right class and machine that holds every loadable segment it declares. Otherwise false with
// the reason in `error`.
bool CheckLibraryFile(const std::string& path, std::string& error);

// What a hosted plug-in tells its host, passed on to the owner of the VstPluginHost. Each call
// comes on whatever thread the plug-in calls from (audio, editor or one of its own), with no
// lock held; Unload waits for calls in progress, so a listener must not wait for the thread
// that unloads.
class VstHostListener
{
public:
    virtual ~VstHostListener() = default;
    virtual void OnAutomate(VstInt32 index, float value) { (void)index, (void)value; }
    // One call per MIDI event of an audioMasterProcessEvents block.
    virtual void OnMidiOut(const VstMidiEvent& event) { (void)event; }
    // Before the host's time record is handed out; the owner may bring it up to date.
    virtual void OnGetTime(VstTimeInfo& time) { (void)time; }
    virtual void OnUpdateDisplay() {}
    // The plug-in's delay or pins changed (audioMasterIOChanged); the record holds the new ones.
    virtual void OnIoChanged() {}
};

// MIDI events in the layout effProcessEvents takes: a header followed by one pointer per event.
class VstEventList
{
public:
    void Set(const VstMidiEvent* events, size_t count);
    // Null when the list is empty.
    VstEvents* Events();
    size_t Count() const { return m_events.size(); }

private:
    std::vector<VstMidiEvent> m_events;
    std::vector<unsigned char> m_block;
};

// One loaded plug-in. Not copyable; calls into the plug-in are not serialised here: the owner
// keeps audio calls on one thread and the rest on another, as VST 2.x plug-ins expect.
class VstPluginHost
{
public:
    VstPluginHost();
    ~VstPluginHost();
    VstPluginHost(const VstPluginHost&) = delete;
    VstPluginHost& operator=(const VstPluginHost&) = delete;

    // Checks that `path` names a 32-bit x86 shared library, loads it, calls "VSTPluginMain" (or
    // else "main") with the host callback and checks the effect record. On failure nothing
    // stays loaded and `error` says why; the effect is not opened here.
    VstLoadResult Load(const std::string& path, std::string& error);
    // Closes the editor, suspends, closes the effect and frees the library. Safe to repeat.
    void Unload();

    bool IsLoaded() const { return m_effect != nullptr; }
    AEffect* Effect() const { return m_effect; }
    const std::string& Path() const { return m_path; }
    const char* EntryName() const { return m_entryName; }
    // Set before Load; the listener must outlive the loaded plug-in.
    void SetListener(VstHostListener* listener) { m_listener = listener; }

    // The effect record's fields, as read at load time.
    VstInt32 NumInputs() const { return m_numInputs; }
    VstInt32 NumOutputs() const { return m_numOutputs; }
    VstInt32 Flags() const;
    bool HasFlag(VstInt32 flag) const { return (Flags() & flag) != 0; }
    bool IsSynth() const { return HasFlag(effFlagsIsSynth); }
    VstInt32 UniqueId() const;
    VstInt32 NumPrograms() const;
    VstInt32 NumParams() const;
    // The delay the plug-in reports now, in frames (its record's initialDelay).
    VstInt32 InitialDelay() const;

    // The raw dispatcher; 0 without an effect, or when the plug-in throws.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.f);

    // Life cycle.
    void Open();
    void SetSampleRate(float rate);
    void SetBlockSize(VstInt32 frames);
    void Resume();
    void Suspend();
    bool IsResumed() const { return m_resumed; }
    float SampleRate() const { return m_sampleRate; }
    VstInt32 BlockSize() const { return m_blockSize; }

    // Identity. EffectName falls back on the file name when the plug-in gives none: the text
    // after the last '/' or '\' and before the first '.'.
    std::string EffectName();
    std::string VendorString();
    std::string ProductString();
    VstInt32 VendorVersion();
    VstInt32 VstVersion();
    VstInt32 PlugCategory();
    // The plug-in's effCanDo answer: 1 yes, -1 no, 0 don't know. Longer texts are cut to 255.
    VstInt32 CanDo(const std::string& text);
    bool CanReceiveMidi() { return CanDo("receiveVstMidiEvent") >= 1; }
    bool CanSendMidi() { return CanDo("sendVstMidiEvent") >= 1; }

    // Programs. Out-of-range numbers are refused (false or empty), never passed on.
    VstInt32 GetProgram();
    bool SetProgram(VstInt32 program);
    std::string GetProgramName();
    void SetProgramName(const std::string& name);
    bool GetProgramNameIndexed(VstInt32 program, std::string& name);

    // Parameters, normalised to 0..1. Out-of-range indexes read 0 and are not passed on.
    float GetParameter(VstInt32 index);
    void SetParameter(VstInt32 index, float value);
    std::string GetParamName(VstInt32 index);
    std::string GetParamLabel(VstInt32 index);
    std::string GetParamDisplay(VstInt32 index);
    bool CanBeAutomated(VstInt32 index);

    // State. GetChunk copies the plug-in's chunk (bank, or current program) and is false when
    // the plug-in has none; SetChunk hands one back and gives the plug-in's answer.
    bool GetChunk(bool program, std::vector<unsigned char>& data);
    VstIntPtr SetChunk(bool program, const std::vector<unsigned char>& data);

    // Editor. EditOpen takes the parent window id; EditGetRect is false without a size.
    bool EditOpen(void* window);
    void EditClose();
    void EditIdle();
    void EditTop();
    bool EditGetRect(ERect& rect);
    bool IsEditorOpen() const { return m_editorOpen; }
    // Set once the plug-in asked for idle calls (audioMasterNeedIdle).
    bool NeedsIdle() const { return m_needIdle; }

    // Audio. Inputs and outputs hold NumInputs() and NumOutputs() channels of at least `frames`
    // samples. The accumulating process gets cleared outputs, so both forms replace.
    VstIntPtr ProcessEvents(VstEvents* events);
    void Process(float** inputs, float** outputs, VstInt32 frames);

    // The record answered to audioMasterGetTime: 4/4 at 120 bpm, position 0, no field marked
    // valid; its sample rate follows SetSampleRate.
    VstTimeInfo& TimeInfo() { return m_time; }

    // The host callback given to every plug-in's entry.
    static VstIntPtr VSTCALLBACK Callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);

    // Bounds on what a plug-in may declare before the host refuses it.
    static constexpr VstInt32 kMaxChannels = 256;
    static constexpr VstInt32 kMaxPrograms = 100000;
    static constexpr VstInt32 kMaxParams = 100000;
    static constexpr VstIntPtr kMaxChunkBytes = 64 << 20;

private:
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    std::string Text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr* result = nullptr);
    bool ParamInRange(VstInt32 index) const;
    void Report(const char* what);

    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
    std::string m_path;
    const char* m_entryName = "";
    VstHostListener* m_listener = nullptr;
    VstInt32 m_numInputs = 0;
    VstInt32 m_numOutputs = 0;
    bool m_opened = false;
    bool m_resumed = false;
    bool m_editorOpen = false;
    std::atomic<bool> m_needIdle{false};
    float m_sampleRate = 44100.f;
    VstInt32 m_blockSize = 0;
    VstTimeInfo m_time{};
    // Host callbacks being answered for this host, on any thread.
    std::atomic<int> m_calls{0};
};

}  // namespace kv
