// AudioEffect, AudioEffectX and AEffEditor: the host's entries on the AEffect record and the
// mapping of dispatcher opcodes onto virtual calls.
#include "platform/vst/audioeffectx.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include "platform/mfc/exceptions.h"
#include "platform/win/msgsink.h"
#include "platform/win/unwind.h"

namespace {

// Turns the host's record back into the object. The constructor stored `this` there as an
// AudioEffect*, so the cast from void* has to name that same type. A null record or a wrong magic
// gives null, and the entries then answer 0 or do nothing.
AudioEffect* EffectOf(AEffect* e)
{
    return e && e->magic == kEffectMagic ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// Shows the failure in a message box, so the failing host call does not return until the box is
// dismissed. Entries other than the dispatcher pass -1 as opcode. Text beyond 511 characters is
// cut by snprintf.
void ReportEntryFailure(const char* entry, VstInt32 opcode, const char* what)
{
    char text[512];
    std::snprintf(text, sizeof text, "AudioEffect::%s> exception opcode=%d %s", entry, (int)opcode,
                  what ? what : "");
    AfxMessageBox(text);
}

// The host's floating-point exception flags (x87 status word and MXCSR) as it made the call: what
// our code raises on the way (the C++ around the compiled code, which has its own float scope) is
// not left to the host, where an exception it unmasked would meet a pending flag at its next x87
// instruction. Its own flags stay as they were. Looking costs two stores each way; only an entry
// that raised one loads anything.
class HostFloatFlags
{
public:
    HostFloatFlags() { __asm__ __volatile__("fnstsw %0\n\tstmxcsr %1" : "=m"(m_status), "=m"(m_mxcsr)); }
    // Puts back what changed since construction. It compares before loading, so a call that raised
    // nothing leaves both registers alone.
    ~HostFloatFlags()
    {
        uint16_t status;
        uint32_t mxcsr;
        __asm__ __volatile__("fnstsw %0\n\tstmxcsr %1" : "=m"(status), "=m"(mxcsr));
        // The whole register is compared, not just its flags, so a rounding or flush-to-zero mode
        // changed during the call goes back as well.
        if (mxcsr != m_mxcsr)
            __asm__ __volatile__("ldmxcsr %0" : : "m"(m_mxcsr));
        const uint16_t kFlags = 0x00FF; // the six exception flags, stack fault and summary
        // For example, entry status 0x0020 and exit status 0x3820 differ only above the mask, so
        // nothing is done. An exit status of 0x0021 has a new invalid-operation flag and goes on.
        if ((status & kFlags) == (m_status & kFlags))
            return;
        // With no flag set at entry, clearing them all restores the entry state, and the costlier
        // environment reload is avoided.
        if ((m_status & kFlags) == 0) {
            __asm__ __volatile__("fnclex");
            return;
        }
        // The protected-mode x87 environment is 28 bytes, seven words of 32 bits. The status word
        // is the low half of the second.
        uint32_t environment[7];
        __asm__ __volatile__("fnstenv %0" : "=m"(environment));
        // Only the low eight bits come from the entry value. The stack top and condition codes
        // above them must stay current, or the x87 registers would be renumbered. With 0x3821 now
        // and 0x0001 at entry, the result is 0x3801.
        environment[1] = (environment[1] & ~uint32_t(kFlags)) | (m_status & kFlags);
        // fnstenv masks all x87 exceptions once it has stored the environment. This load brings
        // back the control word along with the edited flags, so the masks end as they were.
        __asm__ __volatile__("fldenv %0" : : "m"(environment));
    }
    HostFloatFlags(const HostFloatFlags&) = delete;
    HostFloatFlags& operator=(const HostFloatFlags&) = delete;

private:
    uint16_t m_status;
    uint32_t m_mxcsr;
};

// Nothing may unwind into the host: every entry runs its body here and answers `safe` on failure.
template <typename R, typename F>
R GuardEntry(const char* entry, VstInt32 opcode, R safe, F&& body)
{
    // Declared outside the try block so that it is destroyed after the handlers have run. Flags
    // raised while reporting a failure are therefore undone too.
    HostFloatFlags flags;
    try {
        return body();
    } catch (const kv::ThreadUnwind&) {
        // The instance was closed on another thread while this call waited in its design: the
        // call leaves, touching nothing of it.
        kv::Unwound();
    } catch (CException* e) {
        // The message is read before Delete(), since the exception object may own the text.
        ReportEntryFailure(entry, opcode, e->GetErrorMessage());
        // MFC exceptions are thrown by pointer, and the handler that does not rethrow has to
        // release them.
        e->Delete();
    } catch (const std::exception& e) {
        ReportEntryFailure(entry, opcode, e.what());
    } catch (...) {
        ReportEntryFailure(entry, opcode, "unknown");
    }
    return safe;
}

// During effClose the body deletes the effect, and the record `e` points to is a member of it.
// Nothing after the body may touch either one. The guard uses only its own locals and arguments.
VstIntPtr VSTCALLBACK DispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt)
{
    AudioEffect* effect = EffectOf(e);
    if (!effect)
        return 0;
    // R is spelled out because the literal 0 would make it int, which would cut pointer-sized
    // answers on 64-bit builds.
    return GuardEntry<VstIntPtr>("dispatcher", opcode, 0, [&] {
        return effect->dispatcher(opcode, index, value, ptr, opt);
    });
}

// GuardEntry needs a value to return, so the void entries give it a dummy 0. After a failure the
// output buffers stay as the body left them.
void VSTCALLBACK ProcessEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (AudioEffect* effect = EffectOf(e))
        GuardEntry("process", -1, 0, [&] { effect->process(inputs, outputs, frames); return 0; });
}

void VSTCALLBACK ProcessReplacingEntry(AEffect* e, float** inputs, float** outputs,
                                       VstInt32 frames)
{
    if (AudioEffect* effect = EffectOf(e))
        GuardEntry("processReplacing", -1, 0, [&] {
            effect->processReplacing(inputs, outputs, frames);
            return 0;
        });
}

void VSTCALLBACK ProcessDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                             VstInt32 frames)
{
    if (AudioEffect* effect = EffectOf(e))
        GuardEntry("processDoubleReplacing", -1, 0, [&] {
            effect->processDoubleReplacing(inputs, outputs, frames);
            return 0;
        });
}

void VSTCALLBACK SetParameterEntry(AEffect* e, VstInt32 index, float value)
{
    if (AudioEffect* effect = EffectOf(e))
        GuardEntry("setParameter", -1, 0, [&] { effect->setParameter(index, value); return 0; });
}

// Answers 0 both for an unusable record and when getParameter throws.
float VSTCALLBACK GetParameterEntry(AEffect* e, VstInt32 index)
{
    AudioEffect* effect = EffectOf(e);
    if (!effect)
        return 0.f;
    return GuardEntry("getParameter", -1, 0.f, [&] { return effect->getParameter(index); });
}

}  // namespace

// AEffEditor
// ==========

bool AEffEditor::getRect(ERect** rect)
{
    *rect = nullptr;
    // The rectangle pointer is written without a test, so callers must pass a real address. The
    // dispatcher checks this before calling.
    return false;
}

// Records the window, which makes isOpen() true for a non-null ptr, but returns false. effEditOpen
// thus answers 0 unless a derived editor overrides this and returns true.
bool AEffEditor::open(void* ptr)
{
    systemWindow = ptr;
    return false;
}

void AEffEditor::idle()
{
    // The flag is cleared before update() runs, so a postUpdate() arriving during the update stays
    // pending for the next idle. Several posts between two idles merge into one update.
    if (updateFlag.exchange(0))
        update();
}

// AudioEffect
// ===========

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    // Must come before the assignments below. Fields not set there, such as flags, uniqueID and
    // initialDelay, start at 0, and setFlag() relies on that when it sets single bits.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = DispatchEntry;
    cEffect.process = ProcessEntry;
    cEffect.setParameter = SetParameterEntry;
    cEffect.getParameter = GetParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Defaults of one input and two outputs, which a derived constructor can replace through
    // setNumInputs() and setNumOutputs().
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.f;
    // The link EffectOf() follows from the record to this object.
    cEffect.object = this;
    cEffect.version = 1;
    // Both replacing entries are filled in whatever the plug-in supports. The flags set by
    // canProcessReplacing() and canDoubleReplacing() tell the host which it may use.
    cEffect.processReplacing = ProcessReplacingEntry;
    cEffect.processDoubleReplacing = ProcessDoubleReplacingEntry;
}

// Runs after the derived destructor, so the editor outlives everything the plug-in tears down.
AudioEffect::~AudioEffect()
{
    // The derived part of the effect is already gone here, so an editor's destructor that calls
    // virtuals on its effect reaches the AudioEffect versions. A derived class that deletes the
    // editor itself must clear the pointer first.
    delete editor;
    editor = nullptr;
}

// Handles the basic opcodes, and is also where AudioEffectX sends those it does not know. String
// opcodes with a null ptr are skipped, and unknown opcodes answer 0.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        // close() runs while the derived object is still whole. If it throws, the delete is
        // skipped, the object stays alive and the host gets 0 from the guard.
        close();
        delete this;
        return 1;
    case effSetProgram:
        // The range is tested at full width, before the cast. With 8 programs, 0 to 7 pass while
        // -1 and 8 are ignored. On 64-bit builds 0x100000000 is refused too, though it would
        // narrow to 0.
        if (value >= 0 && value < numPrograms)
            setProgram((VstInt32)value);
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize((VstInt32)value);
        return 0;
    case effMainsChanged:
        // Nonzero means processing is being switched on, zero that it is being switched off.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor && ptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effEditTop:
        if (editor)
            editor->top();
        return 0;
    case effEditSleep:
        if (editor)
            editor->sleep();
        return 0;
    case effIdentify:
        return VstFourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        // A nonzero index asks for the current program alone, zero for the whole bank. The result
        // is the size in bytes of the data whose address is stored through ptr.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        return setChunk(ptr, (VstInt32)value, index != 0);
    default:
        return 0;
    }
}

VstInt32 AudioEffect::getChunk(void** data, bool isPreset)
{
    (void)isPreset;
    *data = nullptr;
    // Size 0 goes with the null pointer set above, so the host sees that there is no data.
    return 0;
}

VstInt32 AudioEffect::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

// Adds nothing to the outputs, which for an accumulating call amounts to contributing silence.
void AudioEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

// Leaves the outputs untouched. A plug-in that announces canDoubleReplacing() has to override it.
void AudioEffect::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

// The wrappers below go through here. Without a host callback the answer is 0, which they turn
// into false, null or their own default.
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// A host that answers 0 predates the version query; it speaks 1.0.
VstInt32 AudioEffect::getMasterVersion()
{
    VstIntPtr version = callHost(audioMasterVersion);
    return version ? (VstInt32)version : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId()
{
    return (VstInt32)callHost(audioMasterCurrentId);
}

void AudioEffect::masterIdle()
{
    callHost(audioMasterIdle);
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // The value is stored before the host hears of it, so a host that reads the parameter back
    // from inside the callback gets the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// Takes ownership of the new editor but does not delete the one it replaces. Passing null also
// clears the flag that tells the host an editor exists.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// AudioEffectX
// ============

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms,
                           VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams)
{
}

// Answers the 2.x opcodes and leaves the rest to the base class. Overrides that return bool are
// mapped to 1 or 0.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // The text is passed on even when null, because a host may send null just to ask whether
        // conversion is supported. An override must expect that.
        return string2parameter(index, text) ? 1 : 0;
    case effGetNumProgramCategories:
        return getNumCategories();
    case effGetProgramNameIndexed:
        // The category travels in value and the program number in index, the reverse of their
        // order of importance in the opcode's arguments.
        return text && getProgramNameIndexed((VstInt32)value, index, text) ? 1 : 0;
    case effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return canDo(text);
    case effGetTailSize:
        return getTailSize();
    case effGetParameterProperties:
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision((VstInt32)value) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::string2parameter(VstInt32 index, char* text)
{
    (void)index;
    (void)text;
    return false;
}

bool AudioEffectX::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
{
    (void)category;
    (void)index;
    (void)text;
    return false;
}

bool AudioEffectX::getInputProperties(VstInt32 index, VstPinProperties* properties)
{
    (void)index;
    (void)properties;
    return false;
}

bool AudioEffectX::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    (void)index;
    (void)properties;
    return false;
}

VstPlugCategory AudioEffectX::getPlugCategory()
{
    // Follows the flag set by isSynth(). An effect that wants a more precise category has to
    // override this.
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

VstIntPtr AudioEffectX::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    (void)index;
    (void)value;
    (void)ptr;
    (void)opt;
    return 0;
}

bool AudioEffectX::getParameterProperties(VstInt32 index, VstParameterProperties* properties)
{
    (void)index;
    (void)properties;
    return false;
}

VstInt32 AudioEffectX::getAutomationState()
{
    return (VstInt32)callHost(audioMasterGetAutomationState);
}

void AudioEffectX::wantEvents(VstInt32 filter)
{
    // The filter travels in the value argument, with index unused.
    callHost(audioMasterWantMidi, 0, filter);
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
{
    // The host returns the address as an integer, and 0 becomes null, so callers must test the
    // result. The record belongs to the host and is not to be freed.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    // Only an answer of exactly 1 counts as success here, unlike the neighbouring wrappers, which
    // accept any nonzero value.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::updateDisplay()
{
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::ioChanged()
{
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    // Width goes in the index argument and height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

// Opens an edit gesture on one parameter. The setParameterAutomated() calls of the gesture follow,
// then endEdit() with the same index.
bool AudioEffectX::beginEdit(VstInt32 index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::needIdle()
{
    return callHost(audioMasterNeedIdle) != 0;
}

VstInt32 AudioEffectX::getCurrentProcessLevel()
{
    return (VstInt32)callHost(audioMasterGetCurrentProcessLevel);
}

VstInt32 AudioEffectX::canHostDo(char* text)
{
    return (VstInt32)callHost(audioMasterCanDo, 0, 0, text);
}

bool AudioEffectX::getHostVendorString(char* text)
{
    // Emptied first, so a host that does not answer leaves an empty string rather than old bytes.
    // The buffer must not be null.
    text[0] = 0;
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    // Same precaution as for the vendor string: the caller can read the buffer even when this
    // returns false.
    text[0] = 0;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion()
{
    return (VstInt32)callHost(audioMasterGetVendorVersion);
}

VstInt32 AudioEffectX::getHostLanguage()
{
    return (VstInt32)callHost(audioMasterGetLanguage);
}
