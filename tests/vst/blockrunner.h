// Runs a hosted plug-in (with at least one output) block by block on a sine or silence, and
// measures its first output.
#pragma once
#include <cmath>
#include <vector>
#include "platform/vst/vsthost.h"

namespace kvtest {

// Opens and resumes a loaded plug-in as a host does before playing.
inline void StartPlugin(kv::VstPluginHost& host, float sampleRate, int blockSize)
{
    host.Open();
    host.SetSampleRate(sampleRate);
    host.SetBlockSize(blockSize);
    host.Resume();
}

// A MIDI message as a VST 2.x event at the start of the next block.
inline VstMidiEvent MidiEvent(unsigned char status, int data1, int data2)
{
    VstMidiEvent e = {};
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.midiData[0] = (char)status;
    e.midiData[1] = (char)data1;
    e.midiData[2] = (char)data2;
    return e;
}

class BlockRunner
{
public:
    BlockRunner(kv::VstPluginHost& host, int blockSize, double sampleRate = 44100.0)
        : m_host(host), m_block(blockSize), m_rate(sampleRate),
          m_in(host.NumInputs(), std::vector<float>(blockSize, 0.f)),
          m_out(host.NumOutputs(), std::vector<float>(blockSize, 0.f))
    {
        for (auto& b : m_in)
            m_inPtr.push_back(b.data());
        for (auto& b : m_out)
            m_outPtr.push_back(b.data());
    }

    // One block; the inputs carry a sine of `amplitude` (0 for silence) that goes on across
    // blocks. Returns the first output.
    const std::vector<float>& Run(float amplitude = 0.f, double hertz = 1000.0)
    {
        for (int f = 0; f < m_block; ++f) {
            float s = amplitude * (float)std::sin(m_phase);
            m_phase += 2.0 * M_PI * hertz / m_rate;
            for (auto& c : m_in)
                c[f] = s;
        }
        m_host.Process(m_inPtr.data(), m_outPtr.data(), m_block);
        return m_out[0];
    }

    // RMS of the first output over `measured` blocks, after `settle` blocks that are not.
    double Level(int settle, int measured, float amplitude = 0.5f, double hertz = 1000.0)
    {
        for (int b = 0; b < settle; ++b)
            Run(amplitude, hertz);
        double sum = 0;
        for (int b = 0; b < measured; ++b)
            for (float s : Run(amplitude, hertz))
                sum += (double)s * s;
        return std::sqrt(sum / ((double)measured * m_block));
    }

    std::vector<std::vector<float>>& Outputs() { return m_out; }
    float** OutputPointers() { return m_outPtr.data(); }
    float** InputPointers() { return m_inPtr.data(); }

private:
    kv::VstPluginHost& m_host;
    int m_block;
    double m_rate;
    double m_phase = 0;
    std::vector<std::vector<float>> m_in, m_out;
    std::vector<float*> m_inPtr, m_outPtr;
};

}  // namespace kvtest
