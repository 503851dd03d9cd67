// Stream kind converters.
#include "components/dsp/Converters.h"
#include "components/dsp/StreamTexts.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/StreamFrequency.h"
#include "engine/Synth.h"

namespace {
// Handed to Build by CInstPitchToFreq and shared by its instances, which works only while they all
// use one sample rate.
SharedCode g_pitchToFreqCode;

const int kPinMono = 6;
const int kPinPoly = 5;
const int kPinMono4 = 28;

void AskInput(CInstBase* comp, int index, int code)
{
    // An index beyond the present inputs is skipped. Each request draws a new id, so the four
    // requests of one Pack relink count as separate passes.
    if (index < comp->GetInputCount()) comp->GetInput(index)->R2L_SetInOutType(comp->NextId(), code);
}
}  // namespace

// ---- Mono to Float ----

CInstMonoToFloat::CInstMonoToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Mono to Float", "")
{
    // The text is made with the address of this object's m_value, the field R2L_GetFloat returns.
    // It therefore belongs to this instance alone, and no shared code is passed to Build.
    Build(dsptext::MonoToFloatText(&m_value));
    if (synth) synth->AddMonoToFloat(this);
}

CInstMonoToFloat::~CInstMonoToFloat()
{
    if (m_pSynth) m_pSynth->RemoveMonoToFloat(this);
}

float CInstMonoToFloat::R2L_GetFloat(int, int)
{
    // Remembers what the reader was given, which L2R_TriggerId compares with the current value.
    m_lastRead = m_value;
    return m_value;
}

void CInstMonoToFloat::L2R_TriggerId(int id, int)
{
    // A trigger passes only if the value differs from the last one read. After a read of 0.5,
    // triggers stop here while the value stays 0.5; once it is 0.7 each trigger passes until
    // somebody reads again.
    if (m_value == m_lastRead) return;  // a NaN never equals, so it always passes on
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
}

// There is no check for a repeated id here, so every call asks the input again.
void CInstMonoToFloat::L2R_ReLink(int, int) { AskInput(this, 0, kPinMono); }

void CInstMonoToFloat::AfterLoad()
{
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

// Counterpart of OnRemove: a component taken out and put back is registered with the engine again.
void CInstMonoToFloat::OnInsert()
{
    CInstTextStream::OnInsert();
    if (m_pSynth) m_pSynth->AddMonoToFloat(this);
}

void CInstMonoToFloat::OnRemove()
{
    // Unregisters before the base class removes the component, the reverse of the order in
    // OnInsert.
    if (m_pSynth) m_pSynth->RemoveMonoToFloat(this);
    CInstTextStream::OnRemove();
}

// This and the next two methods run the base class steps for output 0. The qualified names call
// CInstDynBase2 directly and bypass any override in between.
void CInstMonoToFloat::CompileStage(int id, void* data, int stage, BYTE* buffer, int* position)
{
    CInstDynBase2::R2L_Compile(id, data, stage, buffer, position, 0);
}

void CInstMonoToFloat::AllocateOffsets(int id, int* cursor) { CInstDynBase2::R2L_AllocateOffsets(id, cursor, 0); }

void CInstMonoToFloat::InitData(int id, CSoundProcess* process, int lane)
{
    CInstDynBase2::R2L_InitData(id, process, lane, 0);
}

// ---- Pack and Unpack ----

CInstPack::CInstPack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Pack",
                      "Packs 4 mono channels into one Mono4 which can then be connected to Poly components to process "
                      "4 channels at the same time.\nThis component is used to enhance performance in the mono section "
                      "by taking advantage of SSE")
{
    Build(dsptext::PackText());
}

void CInstPack::L2R_ReLink(int id, int)
{
    // One relink pass can arrive through several inputs with the same id; only the first arrival
    // asks the four inputs, the others return.
    if (id == m_lastRelinkId) return;
    m_lastRelinkId = id;
    for (int k = 0; k < 4; ++k) AskInput(this, k, kPinMono);
}

void CInstPack::AfterLoad()
{
    // A fresh id differs from the one remembered, so the check in L2R_ReLink lets this request
    // through.
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

CInstUnpack::CInstUnpack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Unpack",
                      "Unpacks 4 mono channels that were previously packed into a Mono4 using the Pack component")
{
    Build(dsptext::UnpackText());
}

void CInstUnpack::L2R_ReLink(int id, int)
{
    if (id == m_lastRelinkId) return;
    m_lastRelinkId = id;
    AskInput(this, 0, kPinMono4);
}

void CInstUnpack::AfterLoad()
{
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

// ---- poly kinds ----

CInstPolyToPoly::CInstPolyToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CInstPolyToPoly::~CInstPolyToPoly() = default;

CString* CInstPolyToPoly::GetName(CString* result)
{
    *result = "Poly To Poly";
    return result;
}

CInstPolyIntToPoly::CInstPolyIntToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "PolyInt to Poly",
                      "Converts a poly int signal to a poly signal by changing each sample from an int to a float")
{
    // The text depends on whether the processor has SSE2, and without an engine no text is built
    // at all.
    if (synth) Build(dsptext::PolyIntToPolyText(g_bHasSse2 != 0));
}

CInstPolyToPolyInt::CInstPolyToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Poly to PolyInt",
                      "Converts a poly signal to a poly int signal by rounding each sample from a float to an int")
{
    if (synth) Build(dsptext::PolyToPolyIntText(g_bHasSse2 != 0));
}

void CInstPolyToPolyInt::L2R_ReLink(int id, int)
{
    if (id == m_lastRelinkId) return;
    m_lastRelinkId = id;
    AskInput(this, 0, kPinPoly);
}

// ---- Pitch to Freq ----

CInstPitchToFreq::CInstPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Pitch to Freq", "Converts from pitch to frequency")
{
    BuildForRate();
}

// The text contains 440 Hz converted for the engine's current rate, so it is valid for that rate
// only. The rate is stored along with it for SampleRateChanged to compare.
void CInstPitchToFreq::BuildForRate()
{
    m_builtRate = StreamSampleRate(m_pSynth);
    Build(dsptext::PitchToFreqText(HzToStreamFrequency(m_pSynth, 440.0)), &g_pitchToFreqCode);
}

// The shared code is dropped before the rebuild because BuildForRate hands the same object to
// Build, which must not find code made for the old rate. Going from 44100 to 48000 rebuilds the
// text; if the rate is unchanged, only the shared code is dropped.
void CInstPitchToFreq::SampleRateChanged()
{
    // Also the library's last engine going: the class-wide object goes with it.
    g_pitchToFreqCode.Reset();
    if (m_pSynth && StreamSampleRate(m_pSynth) != m_builtRate) BuildForRate();
}
