// A tiny synth plug-in for the host tests: a sine per note, MIDI echo and automation back to the
// host, and the host's tempo shown as a parameter.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "platform/vst/audioeffectx.h"

namespace {

constexpr VstInt32 kNumPrograms = 2;
constexpr VstInt32 kNumParams = 3;
enum { kGain, kVelocity, kTempo };

const char* const kProgramNames[kNumPrograms] = {"Soft", "Loud"};
const float kProgramGain[kNumPrograms] = {0.25f, 0.5f};

class TestTone : public AudioEffectX
{
public:
    explicit TestTone(audioMasterCallback host) : AudioEffectX(host, kNumPrograms, kNumParams)
    {
        setUniqueID(VstFourCC('K', 'v', 'T', 't'));
        setNumInputs(0);
        setNumOutputs(2);
        isSynth();
        canProcessReplacing();
        setProgram(0);
    }

    void setProgram(VstInt32 program) override
    {
        curProgram = program;
        m_gain = kProgramGain[program];
    }
    void getProgramName(char* name) override { std::strcpy(name, kProgramNames[curProgram]); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override
    {
        if (index < 0 || index >= kNumPrograms)
            return false;
        std::strcpy(text, kProgramNames[index]);
        return true;
    }

    void setParameter(VstInt32 index, float value) override
    {
        if (index == kGain)
            m_gain = value;
        else if (index == kVelocity)
            m_velocity = value;
    }
    float getParameter(VstInt32 index) override
    {
        return index == kGain ? m_gain : index == kVelocity ? m_velocity : m_tempo / 1000.f;
    }
    void getParameterName(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == kGain ? "Gain" : index == kVelocity ? "Velocity" : "Tempo");
    }
    void getParameterDisplay(VstInt32 index, char* text) override
    {
        std::snprintf(text, kVstMaxParamStrLen, "%g",
                      index == kTempo ? m_tempo : getParameter(index));
    }
    void getParameterLabel(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == kTempo ? "bpm" : "");
    }
    bool canParameterBeAutomated(VstInt32 index) override { return index != kTempo; }

    bool getEffectName(char* name) override { return std::strcpy(name, "Test Tone"), true; }
    bool getProductString(char* text) override { return std::strcpy(text, "KV Test Tone"), true; }
    bool getVendorString(char* text) override { return std::strcpy(text, "Korvalumen"), true; }
    VstInt32 getVendorVersion() override { return 1001; }
    VstPlugCategory getPlugCategory() override { return kPlugCategSynth; }
    VstInt32 canDo(char* text) override
    {
        if (!text)
            return -1;
        for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                "sendVstMidiEvent", "receiveVstTimeInfo"})
            if (std::strcmp(text, yes) == 0)
                return 1;
        return -1;
    }

    // Starts or stops the tone at the event's frame; each note on is echoed an octave up and its
    // velocity reported as an automated parameter.
    VstInt32 processEvents(VstEvents* events) override
    {
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            if (events->events[i]->type != kVstMidiType || m_pending >= kMaxPending)
                continue;
            m_queue[m_pending++] = *reinterpret_cast<VstMidiEvent*>(events->events[i]);
        }
        return 1;
    }

    void processReplacing(float**, float** outputs, VstInt32 frames) override
    {
        if (VstTimeInfo* time = getTimeInfo(kVstTempoValid))
            if (time->flags & kVstTempoValid)
                m_tempo = (float)time->tempo;
        VstInt32 next = 0;
        for (VstInt32 f = 0; f < frames; ++f) {
            while (next < m_pending && m_queue[next].deltaFrames <= f)
                Apply(m_queue[next++]);
            float s = 0.f;
            if (m_note >= 0) {
                s = m_gain * m_level * std::sin(m_phase);
                m_phase += 2.f * 3.14159265f * m_frequency / getSampleRate();
                if (m_phase > 2.f * 3.14159265f)
                    m_phase -= 2.f * 3.14159265f;
            }
            outputs[0][f] = s;
            outputs[1][f] = s;
        }
        while (next < m_pending)
            Apply(m_queue[next++]);
        m_pending = 0;
    }

private:
    void Apply(const VstMidiEvent& e)
    {
        int status = e.midiData[0] & 0xF0, note = e.midiData[1] & 0x7F, vel = e.midiData[2] & 0x7F;
        if (status == 0x90 && vel > 0) {
            m_note = note;
            m_level = vel / 127.f;
            m_frequency = 440.f * std::pow(2.f, (note - 69) / 12.f);
            m_phase = 0.f;
            VstMidiEvent echo = e;
            echo.midiData[1] = (char)(note + 12 <= 127 ? note + 12 : note);
            VstEvents block{};
            block.numEvents = 1;
            block.events[0] = reinterpret_cast<VstEvent*>(&echo);
            sendVstEventsToHost(&block);
            setParameterAutomated(kVelocity, m_level);
        } else if ((status == 0x80 || status == 0x90) && note == m_note) {
            m_note = -1;
        }
    }

    static constexpr VstInt32 kMaxPending = 256;
    VstMidiEvent m_queue[kMaxPending];
    VstInt32 m_pending = 0;
    float m_gain = 0.25f, m_velocity = 0.f, m_tempo = 0.f;
    int m_note = -1;
    float m_level = 0.f, m_frequency = 0.f, m_phase = 0.f;
};

AEffect* CreateEffect(audioMasterCallback host)
{
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0)
        return nullptr;
#if defined(KV_TESTPLUGIN_NO_EFFECT)
    return nullptr;
#else
    return (new TestTone(host))->getAeffect();
#endif
}

}  // namespace

#if defined(KV_TESTPLUGIN_ENTRY_MAIN)
// The name older hosts look for; g++ refuses a function called main that does not return int.
extern "C" __attribute__((visibility("default"))) AEffect* TestPluginMain(audioMasterCallback host)
    __asm__("main");
extern "C" AEffect* TestPluginMain(audioMasterCallback host)
{
    return CreateEffect(host);
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return CreateEffect(host);
}
#endif
