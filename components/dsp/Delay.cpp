// Delay.
#include "components/dsp/Delay.h"
#include <algorithm>
#include <cstring>
#include "components/dsp/EngineLock_p.h"
#include "engine/ConnIn.h"

// Gives the generated code the addresses of the index, ring and length, so a length set later by
// UpdateLength reaches that code without building the text again. The ring is zeroed first, and
// every new length, voice start or data init zeroes it again.
CInstDelay::CInstDelay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Delay", "Delays a mono signal by a specified number of samples")
{
    ClearLine();
    Build(dsptext::DelayText(&m_index, m_ring, &m_length));
}

void CInstDelay::ClearLine() { std::memset(m_ring, 0, sizeof m_ring); }

void CInstDelay::UpdateLength()
{
    if (!m_pSynth) return;
    if (GetInputCount() < 2) AfxThrowInvalidArgException();
    CEngineLock lock(m_pSynth);
    const int n = GetInput(1)->R2L_GetInt(NextId());
    // With an engine, a length of 0 or -5 becomes 1, and one above kMaxLength becomes kMaxLength.
    m_length = std::min(std::max(n, 1), kMaxLength);
    ClearLine();
    m_index = 0;
}

void CInstDelay::L2R_TriggerId(int, int) { UpdateLength(); }

void CInstDelay::AfterLoad()
{
    L2R_ReLink(NextId(), 0);
    UpdateLength();
}

void CInstDelay::R2L_InitSound(int id, CVoiceSection* block, int outIndex)
{
    CInstTextStream::R2L_InitSound(id, block, outIndex);
    // The voices share one ring, so this also cuts the tail of notes still sounding.
    ClearLine();
}

void CInstDelay::R2L_InitData(int id, CSoundProcess* process, int lane, int outIndex)
{
    CInstTextStream::R2L_InitData(id, process, lane, outIndex);
    ClearLine();
}
