// Timing Info and VST Plugin Info, and their registration with the component factory.
#include "components/io/HostTiming.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"

namespace {
const short kTimingInfoType = 179;
const short kPluginInfoType = 427;

// Assigns the text to the caller's string and hands the same pointer back, so each name or
// description getter is a single return. The pointer is dereferenced and must not be null.
CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

// Differs also when either side is NaN, so a NaN from the host is always passed on.
bool Differs(float a, float b) { return !(a == b); }
}  // namespace

// ---- Timing Info ----

CInstTimingInfo::CInstTimingInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_sampleRate(synth ? float(GetEngineSampleRate()) : 44100.0f)
{
}

CString* CInstTimingInfo::GetName(CString* result) { return Put(result, "Timing Info"); }

CString* CInstTimingInfo::GetDescription(CString* result)
{
    return Put(result,
               "Provides information relating to timing when your VST is used inside a host.\n"
               "The BPM input is provided so that you can test your schematic with a particular tempo value");
}

// The BPM input sets the tempo silently: readers see it on their next request.
void CInstTimingInfo::L2R_TriggerId(int id, int in)
{
    // Output 1 is not fired here. SetHostTiming later compares against this value: after the input
    // set 90, a host tempo of 90 fires nothing, while 120 replaces it and fires output 1.
    if (in == 0 && GetInputCount() > 0) m_tempo = GetInput(0)->R2L_GetFloat(id);
}

float CInstTimingInfo::R2L_GetFloat(int, int out)
{
    if (out == 0) return m_sampleRate;
    if (out == 1) return m_tempo;
    return 0.0f;
}

// Each value is stored before its output fires, so a component that reads back during the trigger
// gets the new one. While output 0 fires, m_tempo still holds the previous tempo.
void CInstTimingInfo::SetHostTiming(float sampleRate, float tempo)
{
    if (Differs(sampleRate, m_sampleRate)) {
        m_sampleRate = sampleRate;
        if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(NextId());
    }
    if (Differs(tempo, m_tempo)) {
        m_tempo = tempo;
        if (GetOutputCount() > 1) GetOutput(1)->L2R_TriggerId(NextId());
    }
}

// ---- VST Plugin Info ----

CInstVSTPluginInfo::CInstVSTPluginInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstVSTPluginInfo::GetName(CString* result) { return Put(result, "VST Plugin Info"); }

CString* CInstVSTPluginInfo::GetDescription(CString* result)
{
    return Put(result,
               "Provides default VST plugin information for a module. This is optional but is helpful if you "
               "want to use the same information every time you export a plugin. Any data not provided will "
               "use the global setting");
}

bool CInstVSTPluginInfo::IsTypeLinked() { return GetInputCount() > 0 && GetInput(0)->GetLinkCount() > 0; }

// A type value of 0 means effect and any other value does not; without inputs the answer is false.
// The link is not checked here, which is what IsTypeLinked is for.
bool CInstVSTPluginInfo::IsEffect() { return GetInputCount() > 0 && GetInput(0)->R2L_GetInt(NextId()) == 0; }

// An index past the last input gives an empty string. The index must not be negative, as only the
// upper bound is tested.
CString CInstVSTPluginInfo::ReadText(int in)
{
    CString text;
    if (in < GetInputCount()) GetInput(in)->R2L_GetString(&text, NextId());
    return text;
}

// The text inputs are 1, 2, 4 and 5. Input 0 is the type and input 3 the version, which are read
// as integers instead.
CString CInstVSTPluginInfo::GetPluginName() { return ReadText(1); }
CString CInstVSTPluginInfo::GetVendorName() { return ReadText(2); }
CString CInstVSTPluginInfo::GetTargetFolder() { return ReadText(4); }
CString CInstVSTPluginInfo::GetUniqueId() { return ReadText(5); }

CString CInstVSTPluginInfo::GetVersionText()
{
    CString text;
    // The link test keeps "no version given" apart from a linked version of 0, which gives "0".
    if (GetInputCount() > 3 && GetInput(3)->GetLinkCount() > 0) text.Format("%d", GetInput(3)->R2L_GetInt(NextId()));
    return text;
}

// ---- registration ----

namespace {
// Each instantiation has the same plain function signature, so its address can be registered as
// the creator of that type.
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

struct Registrar {
    // Runs while static objects are constructed, so both types are registered without an explicit
    // call.
    Registrar()
    {
        RegisterComponentClass(kTimingInfoType, &Create<CInstTimingInfo>);
        RegisterComponentClass(kPluginInfoType, &Create<CInstVSTPluginInfo>);
    }
} g_registrar;
}  // namespace
