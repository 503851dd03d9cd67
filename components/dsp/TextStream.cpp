// Stream components of a fixed assembly text.
#include "components/dsp/TextStream.h"
#include "engine/Synth.h"

namespace {
// Texts name the tables "sine", "sawtooth" and "triangle"; their addresses are compiled in.
// The engine's tables live at fixed addresses, so they can be given out before they are filled.
void PublishEngineWaveTables()
{
    if (GetWaveTableAddress(kWaveSine) == 0)
        SetWaveTableAddresses(g_sineTable, GetSawWaveTables(), GetTriangleWaveTables());
}
}  // namespace

CInstTextStream::CInstTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 const char* name, const char* description)
    : CInstDynBase2(synth, parent, symbol, x, y), m_name(name), m_description(description)
{
}

CString* CInstTextStream::GetName(CString* result)
{
    *result = m_name;
    return result;
}

CString* CInstTextStream::GetDescription(CString* result)
{
    *result = m_description;
    return result;
}

void CInstTextStream::Build(const CString& text, SharedCode* shared)
{
    m_sAsmCode = text;
    if (m_pSynth) PublishEngineWaveTables();
    if (shared)
        CompileShared(&shared->code);
    else
        CompileCode();
}
