// The plug-in's host connectors and their registration with the component factory.
#include "components/io/HostConnectors.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"

namespace {
const int kMonoCode = 5;  // pin code that adaptive stream pins upstream of a Mono Out take
const short kXMidiInType = 6;

CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}
}  // namespace

// ---- Mono Out ----

CInstMonoOut::CInstMonoOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
    if (m_pSynth) {
        m_pSynth->AddMonoOut(this);
        m_listed = true;
    }
}

CInstMonoOut::~CInstMonoOut()
{
    if (m_pSynth && m_listed) m_pSynth->RemoveMonoOut(this);
}

CString* CInstMonoOut::GetName(CString* result) { return Put(result, "Mono Out"); }

CString* CInstMonoOut::GetDescription(CString* result)
{
    return Put(result, "Sends a mono signal to the host when Korvalumen is running as a VST plugin");
}

// Inserting a component that is already listed (the schematic inserts every component it
// is given, right after construction) keeps its channel; a removed one joins at the end.
void CInstMonoOut::OnInsert()
{
    CInstBase::OnInsert();
    if (m_pSynth && !m_listed) {
        m_pSynth->AddMonoOut(this);
        m_listed = true;
    }
}

void CInstMonoOut::OnRemove()
{
    CInstBase::OnRemove();
    if (m_pSynth && m_listed) {
        m_pSynth->RemoveMonoOut(this);
        m_listed = false;
    }
}

void CInstMonoOut::L2R_Compile(int id, int)
{
    if (m_pSynth) m_pSynth->CompileHostOutputs(id);
}

void CInstMonoOut::L2R_ReLink(int, int)
{
    if (GetInputCount() > 0) GetInput(0)->R2L_SetInOutType(NextId(), kMonoCode);
}

bool CInstMonoOut::IsLinked() const { return GetInputCount() > 0 && GetInput(0)->GetLinkCount() > 0; }

void CInstMonoOut::AllocateOffsets(int id, int* dataOffset)
{
    if (IsLinked()) GetInput(0)->R2L_AllocateOffsets(id, dataOffset);
}

void CInstMonoOut::Compile(int id, void* data, int stage, BYTE* code, int* position)
{
    if (IsLinked()) GetInput(0)->R2L_Compile(id, data, stage, code, position);
}

int CInstMonoOut::GetSignalAddress() { return IsLinked() ? GetInput(0)->R2L_GetOffset() : 0; }

void CInstMonoOut::InitData(int id, CSoundProcess* process, int stage)
{
    if (IsLinked()) GetInput(0)->R2L_InitData(id, process, stage);
}

// The engine reads no signal from an unlinked Mono Out: offset 0 is the reserved head of
// the data block, not a signal, so it is reported as none.
int CInstMonoOut::GetSignalOffset() { return IsLinked() ? GetSignalAddress() : -1; }

// ---- XMIDI Out ----

CInstXMIDIOut::CInstXMIDIOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstXMIDIOut::GetName(CString* result) { return Put(result, "XMIDI Out"); }

CString* CInstXMIDIOut::GetDescription(CString* result)
{
    return Put(result, "Sends midi messages to the host when running as a plugin");
}

void CInstXMIDIOut::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int)
{
    if (m_pSynth) m_pSynth->HostSendMidi(status, channel, data1, data2);
}

// ---- XMIDI In ----

CInstXMIDIIn::CInstXMIDIIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
    if (m_pSynth) Claim();
}

CInstXMIDIIn::~CInstXMIDIIn()
{
    if (m_pSynth) Release();
}

CString* CInstXMIDIIn::GetName(CString* result) { return Put(result, "XMIDI In"); }

CString* CInstXMIDIIn::GetDescription(CString* result)
{
    return Put(result,
               "Gets MIDI messages from an external MIDI controller. At the moment external MIDI input is "
               "only taken from your PC keyboard");
}

void CInstXMIDIIn::OnInsert()
{
    CInstBase::OnInsert();
    if (m_pSynth) Claim();
}

void CInstXMIDIIn::OnRemove()
{
    CInstBase::OnRemove();
    if (m_pSynth) Release();
}

void CInstXMIDIIn::SendMidiEvent(int id, int status, int channel, int data1, int data2)
{
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_MidiEvent(id, short(status), short(channel), short(data1), short(data2));
}

// The engine's slot and the factory's single-instance slot of the type.
void CInstXMIDIIn::Claim()
{
    SynthLock lock;
    m_pSynth->m_pXMidiIn = this;
    if (CInstBase** slot = EngineSingleSlot(m_pSynth, kXMidiInType)) *slot = this;
}

void CInstXMIDIIn::Release()
{
    SynthLock lock;
    if (m_pSynth->m_pXMidiIn == this) m_pSynth->m_pXMidiIn = nullptr;
    if (CInstBase** slot = EngineSingleSlot(m_pSynth, kXMidiInType))
        if (*slot == this) *slot = nullptr;
}

// ---- registration ----

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

// Registered when this part of the library is linked in.
struct Registrar {
    Registrar()
    {
        RegisterComponentClass(kXMidiInType, &Create<CInstXMIDIIn>);
        RegisterComponentClass(331, &Create<CInstXMIDIOut>);
        RegisterComponentClass(332, &Create<CInstMonoOut>);
    }
} g_registrar;
}  // namespace
