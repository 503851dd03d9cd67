// The engine's sampling rate and the frequency unit of streams that follows it.
#include <cmath>
#include "engine/InstCustom.h"
#include "engine/StreamFrequency.h"
#include "engine/Synth.h"

double CSynth::GetSampleRate() const { return g_nAudioDriver == 2 ? g_dAsioSampleRate : m_sampleRate; }

void CSynth::SetSampleRate(double rate) {
    if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) return;
    SynthLock lock;
    if (rate == m_sampleRate) return;
    m_sampleRate = rate;
    // Components rebuild what depends on the rate before the graph is compiled from them.
    if (m_pRootModule) m_pRootModule->SampleRateChanged();
    Recompile(1);
}

double StreamSampleRate(const CSynth* synth) { return synth ? synth->GetSampleRate() : 44100.0; }

float HzToStreamFrequency(const CSynth* synth, double hz) { return float(hz / (0.5 * StreamSampleRate(synth))); }

double StreamFrequencyToHz(const CSynth* synth, double frequency) { return frequency * 0.5 * StreamSampleRate(synth); }
