// VST 2.x binary interface: the AEffect record, event and property records, opcodes and constants.
#pragma once
#include <cstddef>
#include <cstdint>

// The layouts below are fixed by hosts built against the 2.4 interface. Every record is checked
// against its i386 size at the end of this file; do not reorder or resize a field.

typedef int16_t VstInt16;
typedef int32_t VstInt32;
typedef int64_t VstInt64;
typedef intptr_t VstIntPtr;

// Hosts call through plain C functions with the C calling convention.
#if defined(__i386__)
#define VSTCALLBACK __attribute__((cdecl))
#else
#define VSTCALLBACK
#endif

// Four characters packed most significant first, as unique IDs and magics are written.
constexpr VstInt32 VstFourCC(char a, char b, char c, char d)
{
    return (VstInt32)(((uint32_t)(uint8_t)a << 24) | ((uint32_t)(uint8_t)b << 16) |
                      ((uint32_t)(uint8_t)c << 8) | (uint32_t)(uint8_t)d);
}

constexpr VstInt32 kEffectMagic = VstFourCC('V', 's', 't', 'P');
constexpr VstInt32 kVstVersion = 2400;

struct AEffect;

typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode,
                                                     VstInt32 index, VstIntPtr value, void* ptr,
                                                     float opt);
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode,
                                                       VstInt32 index, VstIntPtr value, void* ptr,
                                                       float opt);
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index,
                                                   float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// The plug-in's face towards the host: returned by the entry point, passed back on every call.
struct AEffect
{
    VstInt32 magic;                      // kEffectMagic
    AEffectDispatcherProc dispatcher;    // host -> plug-in opcodes (effXxx)
    AEffectProcessProc process;          // accumulating process (kept for old hosts)
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;                      // effFlagsXxx
    VstIntPtr resvd1;                    // host's own use; 0
    VstIntPtr resvd2;                    // host's own use; 0
    VstInt32 initialDelay;               // latency in samples
    VstInt32 realQualities;              // unused
    VstInt32 offQualities;               // unused
    float ioRatio;                       // unused
    void* object;                        // the AudioEffect behind this record
    void* user;                          // free for the host
    VstInt32 uniqueID;
    VstInt32 version;                    // plug-in's own version
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// AEffect::flags
enum VstAEffectFlags
{
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host -> plug-in). The numbers are the interface; never renumber.
enum AEffectOpcodes
{
    effOpen = 0,
    effClose,                 // 1: the plug-in deletes itself
    effSetProgram,            // 2: value = program
    effGetProgram,            // 3
    effSetProgramName,        // 4: ptr = name
    effGetProgramName,        // 5: ptr = char[kVstMaxProgNameLen]
    effGetParamLabel,         // 6: index, ptr = char[kVstMaxParamStrLen]
    effGetParamDisplay,       // 7
    effGetParamName,          // 8
    effGetVu,                 // 9
    effSetSampleRate,         // 10: opt = rate
    effSetBlockSize,          // 11: value = frames
    effMainsChanged,          // 12: value 0 suspend, 1 resume
    effEditGetRect,           // 13: ptr = ERect**
    effEditOpen,              // 14: ptr = parent window
    effEditClose,             // 15
    effEditDraw,              // 16
    effEditMouse,             // 17
    effEditKey,               // 18
    effEditIdle,              // 19
    effEditTop,               // 20
    effEditSleep,             // 21
    effIdentify,              // 22
    effGetChunk,              // 23: ptr = void**, index 1 program / 0 bank
    effSetChunk,              // 24: value = size
    effProcessEvents,         // 25: ptr = VstEvents*
    effCanBeAutomated,        // 26: index
    effString2Parameter,      // 27: index, ptr = text
    effGetNumProgramCategories, // 28
    effGetProgramNameIndexed, // 29: index = program, value = category, ptr = text
    effCopyProgram,           // 30
    effConnectInput,          // 31
    effConnectOutput,         // 32
    effGetInputProperties,    // 33: index, ptr = VstPinProperties*
    effGetOutputProperties,   // 34
    effGetPlugCategory,       // 35
    effGetCurrentPosition,    // 36
    effGetDestinationBuffer,  // 37
    effOfflineNotify,         // 38
    effOfflinePrepare,        // 39
    effOfflineRun,            // 40
    effProcessVarIo,          // 41
    effSetSpeakerArrangement, // 42
    effSetBlockSizeAndSampleRate, // 43
    effSetBypass,             // 44
    effGetEffectName,         // 45: ptr = char[kVstMaxEffectNameLen]
    effGetErrorText,          // 46
    effGetVendorString,       // 47: ptr = char[kVstMaxVendorStrLen]
    effGetProductString,      // 48: ptr = char[kVstMaxProductStrLen]
    effGetVendorVersion,      // 49
    effVendorSpecific,        // 50
    effCanDo,                 // 51: ptr = text
    effGetTailSize,           // 52
    effIdle,                  // 53
    effGetIcon,               // 54
    effSetViewPosition,       // 55
    effGetParameterProperties, // 56: index, ptr = VstParameterProperties*
    effKeysRequired,          // 57
    effGetVstVersion,         // 58
    effEditKeyDown,           // 59
    effEditKeyUp,             // 60
    effSetEditKnobMode,       // 61
    effGetMidiProgramName,    // 62
    effGetCurrentMidiProgram, // 63
    effGetMidiProgramCategory, // 64
    effHasMidiProgramsChanged, // 65
    effGetMidiKeyName,        // 66
    effBeginSetProgram,       // 67
    effEndSetProgram,         // 68
    effGetSpeakerArrangement, // 69
    effShellGetNextPlugin,    // 70
    effStartProcess,          // 71
    effStopProcess,           // 72
    effSetTotalSampleToProcess, // 73
    effSetPanLaw,             // 74
    effBeginLoadBank,         // 75
    effBeginLoadProgram,      // 76
    effSetProcessPrecision,   // 77
    effGetNumMidiInputChannels,  // 78
    effGetNumMidiOutputChannels, // 79
};

// Host callback opcodes (plug-in -> host). The numbers are the interface; never renumber.
enum AudioMasterOpcodes
{
    audioMasterAutomate = 0,  // index, opt = value
    audioMasterVersion,       // 1: host's VST version, 0 for none
    audioMasterCurrentId,     // 2
    audioMasterIdle,          // 3
    audioMasterPinConnected,  // 4
    audioMasterWantMidi = 6,  // 6: value = filter
    audioMasterGetTime,       // 7: value = kVstXxxValid filter; returns VstTimeInfo*
    audioMasterProcessEvents, // 8: ptr = VstEvents*
    audioMasterSetTime,       // 9
    audioMasterTempoAt,       // 10
    audioMasterGetNumAutomatableParameters, // 11
    audioMasterGetParameterQuantization,    // 12
    audioMasterIOChanged,     // 13
    audioMasterNeedIdle,      // 14
    audioMasterSizeWindow,    // 15: index = width, value = height
    audioMasterGetSampleRate, // 16
    audioMasterGetBlockSize,  // 17
    audioMasterGetInputLatency,  // 18
    audioMasterGetOutputLatency, // 19
    audioMasterGetPreviousPlug,  // 20
    audioMasterGetNextPlug,      // 21
    audioMasterWillReplaceOrAccumulate, // 22
    audioMasterGetCurrentProcessLevel,  // 23
    audioMasterGetAutomationState,      // 24
    audioMasterOfflineStart,  // 25
    audioMasterOfflineRead,   // 26
    audioMasterOfflineWrite,  // 27
    audioMasterOfflineGetCurrentPass,     // 28
    audioMasterOfflineGetCurrentMetaPass, // 29
    audioMasterSetOutputSampleRate,       // 30
    audioMasterGetOutputSpeakerArrangement, // 31
    audioMasterGetVendorString,  // 32: ptr = char[kVstMaxVendorStrLen]
    audioMasterGetProductString, // 33: ptr = char[kVstMaxProductStrLen]
    audioMasterGetVendorVersion, // 34
    audioMasterVendorSpecific,   // 35
    audioMasterSetIcon,          // 36
    audioMasterCanDo,            // 37: ptr = text
    audioMasterGetLanguage,      // 38
    audioMasterOpenWindow,       // 39
    audioMasterCloseWindow,      // 40
    audioMasterGetDirectory,     // 41
    audioMasterUpdateDisplay,    // 42
    audioMasterBeginEdit,        // 43: index
    audioMasterEndEdit,          // 44: index
    audioMasterOpenFileSelector, // 45
    audioMasterCloseFileSelector, // 46
    audioMasterEditFile,         // 47
    audioMasterGetChunkFile,     // 48
    audioMasterGetInputSpeakerArrangement, // 49
};

// String buffer sizes, terminator included, that hosts provide for each text opcode.
enum VstStringConstants
{
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen = 100,
};

// ERect: an editor's size in pixels.
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// Events
// ======

enum VstEventTypes
{
    kVstMidiType = 1,
    kVstAudioType,       // 2, unused
    kVstVideoType,       // 3, unused
    kVstParameterType,   // 4, unused
    kVstTriggerType,     // 5, unused
    kVstSysExMidiType,   // 6
};

// Common head of every event; byteSize counts the bytes after the first two fields.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;  // sample offset inside the current block
    VstInt32 flags;
    char data[16];
};

// A block of events; numEvents pointers follow (the record declares two, hosts allocate more).
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

enum VstMidiEventFlags
{
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent
{
    VstInt32 type;         // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;        // VstMidiEventFlags
    VstInt32 noteLength;   // in samples, 0 when unknown
    VstInt32 noteOffset;   // in samples from note start
    char midiData[4];      // status, data1, data2, 0
    char detune;           // -64..63 cents
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    VstInt32 type;         // kVstSysExMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// Time information
// ================

struct VstTimeInfo
{
    double samplePos;          // current position in samples
    double sampleRate;
    double nanoSeconds;        // system time
    double ppqPos;             // musical position in quarter notes
    double tempo;              // beats per minute
    double barStartPos;        // last bar start, in quarter notes
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;            // VstTimeInfoFlags
};

enum VstTimeInfoFlags
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Pins and parameters
// ===================

enum VstPinPropertiesFlags
{
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags;            // VstPinPropertiesFlags
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

enum VstParameterFlags
{
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    VstInt32 flags;            // VstParameterFlags
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    VstInt16 displayIndex;
    VstInt16 category;
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};

// Categories, states and levels
// =============================

enum VstPlugCategory
{
    kPlugCategUnknown = 0,
    kPlugCategEffect,         // 1
    kPlugCategSynth,          // 2
    kPlugCategAnalysis,       // 3
    kPlugCategMastering,      // 4
    kPlugCategSpacializer,    // 5
    kPlugCategRoomFx,         // 6
    kPlugSurroundFx,          // 7
    kPlugCategRestoration,    // 8
    kPlugCategOfflineProcess, // 9
    kPlugCategShell,          // 10
    kPlugCategGenerator,      // 11
    kPlugCategMaxCount,       // 12
};

enum VstAutomationStates
{
    kVstAutomationUnsupported = 0,
    kVstAutomationOff,
    kVstAutomationRead,
    kVstAutomationWrite,
    kVstAutomationReadWrite,  // 4
};

enum VstProcessLevels
{
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser,      // 1: window thread
    kVstProcessLevelRealtime,  // 2: audio thread
    kVstProcessLevelPrefetch,
    kVstProcessLevelOffline,
};

enum VstHostLanguage
{
    kVstLangEnglish = 1,
    kVstLangGerman,
    kVstLangFrench,
    kVstLangItalian,
    kVstLangSpanish,
    kVstLangJapanese,
};

enum VstProcessPrecision
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64,
};

#if defined(__i386__)
static_assert(sizeof(AEffect) == 144, "AEffect layout");
static_assert(sizeof(VstEvents) == 16, "VstEvents layout");
static_assert(sizeof(VstMidiSysexEvent) == 32, "VstMidiSysexEvent layout");
static_assert(offsetof(AEffect, flags) == 36, "AEffect layout");
static_assert(offsetof(AEffect, object) == 64, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 72, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 80, "AEffect layout");
static_assert(offsetof(AEffect, future) == 88, "AEffect layout");
#endif
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert(offsetof(VstParameterProperties, displayIndex) == 104, "VstParameterProperties layout");
static_assert(sizeof(VstEvent) == 32, "VstEvent layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo layout");
static_assert(sizeof(ERect) == 8, "ERect layout");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties layout");
static_assert(sizeof(VstParameterProperties) == 152, "VstParameterProperties layout");
