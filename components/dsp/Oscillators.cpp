// Oscillators and LFOs.
#include "components/dsp/Oscillators.h"
#include <algorithm>
#include "components/dsp/StreamTexts.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"

namespace {
// Gives each oscillator its code text at construction; the signal itself is computed by the code
// that Build makes from it. Four of the types pass a SharedCode object from this file, the same
// one for every instance of the type, while the others build without one. The impulse also acts at
// run time: vCompile gathers the sections downstream, a trigger starts one process in them, and
// RemoveProcess makes it ready for the next trigger.
SharedCode g_sineCode, g_sawtoothCode, g_sawtoothHbCode, g_triangleCode;

// The address goes into the code text as a 32-bit number. A high address becomes negative here,
// but its bits stay the same.
int32_t SineTableAddress() { return int32_t(reinterpret_cast<uintptr_t>(&g_sineTable[0])); }
}  // namespace

CInstSine::CInstSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sine", "Basic Sine wave oscillator")
{
    // The processor's SSE2 support selects the text, so the choice is made once, when the
    // component is built.
    Build(dsptext::SineText(g_bHasSse2 != 0, SineTableAddress()), &g_sineCode);
}

CInstRamp::CInstRamp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Ramp", "Non-bandlimited ramp wave running between zero and one")
{
    Build(dsptext::RampText());
}

CInstSawtooth::CInstSawtooth(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sawtooth",
                      "Generates a bandlimited Sawtooth wave using a 256*2K sample wave table and linear "
                      "interpolation")
{
    // Only a component with an engine sets off the table work; one made without an engine still
    // gets its code.
    if (synth) StartBuildWaveTables();
    Build(dsptext::SawtoothText(dsptext::kSawPlain, g_bHasSse2 != 0), &g_sawtoothCode);
}

CInstSawtoothDB::CInstSawtoothDB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sawtooth DB",
                      "Same as the Sawtooth but uses harmonics up to double the available bandwidth.\nThis is "
                      "provided primarily for learning purposes.")
{
    if (synth) StartBuildWaveTables();
    // Uses the same text function as the other sawtooths, and only the kind differs. No shared
    // code is passed here.
    Build(dsptext::SawtoothText(dsptext::kSawDoubleBand, g_bHasSse2 != 0));
}

CInstSawtoothHB::CInstSawtoothHB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sawtooth HB",
                      "Same as the Sawtooth but only using harmonics up to half of the available bandwidth")
{
    if (synth) StartBuildWaveTables();
    Build(dsptext::SawtoothText(dsptext::kSawHalfBand, g_bHasSse2 != 0), &g_sawtoothHbCode);
}

CInstSawtoothNI::CInstSawtoothNI(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sawtooth NI", "")
{
    if (synth) StartBuildWaveTables();
    // The SSE2 argument is fixed to false, so this kind gets the same text on every processor.
    Build(dsptext::SawtoothText(dsptext::kSawNoInterpolation, false));
}

CInstTriangle::CInstTriangle(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Triangle",
                      "Generates a bandlimited Triangle wave using a 256*2K sample wave table and linear "
                      "interpolation")
{
    // The triangle has a separate build call from the sawtooths, so starting theirs does not start
    // this one.
    if (synth) StartBuildWaveTables2();
    Build(dsptext::SawtoothText(dsptext::kSawTriangle, g_bHasSse2 != 0), &g_triangleCode);
}

CInstSineLFO::CInstSineLFO(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Sine LFO", "Low frequency Sine wave oscillator")
{
    Build(dsptext::SineLfoText(g_bHasSse2 != 0));
}

CInstRampLFO::CInstRampLFO(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Ramp LFO", "")
{
    Build(dsptext::RampLfoText());
}

// ---- Impulse ----

CInstImpulse::CInstImpulse(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Impulse",
                      "Generates an impulse signal. This has a value of one as the first sample and zero for all "
                      "others")
{
    Build(dsptext::ImpulseText());
    // The engine is told of this object as a source of processes; the destructor takes that back
    // before the lists are emptied.
    if (synth) synth->AddPolySource(this);
}

CInstImpulse::~CInstImpulse()
{
    if (m_pSynth) m_pSynth->RemovePolySource(this);
    m_processes.RemoveAll();
    m_downstream.RemoveAll();
}

void CInstImpulse::vCompile(int id, BYTE*)
{
    // Emptied first, so that a second compile does not list a section twice and hand it the same
    // process twice.
    m_downstream.RemoveAll();
    for (int k = 0; k < GetOutputCount(); ++k) GetOutput(k)->L2R_GetCompileInsts(id, &m_downstream);
}

void CInstImpulse::L2R_TriggerId(int, int)
{
    // One impulse at a time: further triggers are ignored until RemoveProcess clears m_started.
    if (m_started || !m_pSynth) return;
    // Processes and the sections' process tables change only under the engine mutex, which
    // the audio thread holds while it runs them.
    SynthLock lock;
    m_started = 1;
    // Sized for the largest section downstream, as a voice started from MIDI.
    int size = kDefaultProcessDataSize;
    const int id = NextId();
    // Starts from the default size and only grows, so the process is never smaller than the
    // default, even with nothing connected.
    for (int i = 0; i < m_downstream.GetSize(); ++i)
        size = std::max(size, static_cast<CInstBase*>(m_downstream.GetAt(i))->GetSoundBlock(id));
    CSoundProcess* process = new CSoundProcess(m_pSynth, size);
    // The lane is started and released at once, because no note-off will ever come for an impulse.
    process->StartLane(0);
    process->ReleaseLane(0);
    m_processes.Add(process);
    process->AddUser(this);
    for (int i = 0; i < m_downstream.GetSize(); ++i) {
        CInstBase* comp = static_cast<CInstBase*>(m_downstream.GetAt(i));
        // Lane 0 gets its initial data before the section receives the process, so the section
        // never holds it without that data.
        comp->InitLane(NextId(), process, 0);
        comp->AddProcess(process);
    }
}

void CInstImpulse::RemoveProcess(CSoundProcess* process)
{
    // Going backwards lets the loop remove every matching entry without skipping one.
    for (int i = m_processes.GetSize() - 1; i >= 0; --i)
        if (m_processes.GetAt(i) == process) m_processes.RemoveAt(i);
    m_started = 0;
}
