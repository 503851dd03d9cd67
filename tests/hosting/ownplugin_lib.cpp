// A plug-in library of the environment's own kind for the hosting tests: two Float inputs
// ("Frequency", a fraction of half the sampling rate, and "Level") and one Frame output ("Out")
// that plays a sine, recording every call the host makes. Build variants (KV_OWNPLUGIN_*) export
// no entry, or an entry that gives no object.
#include <cmath>
#include <cstring>
#include "components/io/hosting/OwnPluginAbi.h"
#include "tests/hosting/ownplugin_calls.h"

namespace {

OwnPluginCallRecord g_calls;

class SineObject : public CKVPluginObject {
public:
    explicit SineObject(PluginHostRecord* host) : m_host(host) {}

    int32_t GetInputCount() override { return 2; }
    int32_t GetOutputCount() override { return 1; }
    const char* GetInputName(int32_t i) override { return i == 0 ? "Frequency" : "Level"; }
    const char* GetOutputName(int32_t) override { return "Out"; }
    int32_t GetInputPinCode(int32_t) override { return 2; }
    int32_t GetOutputPinCode(int32_t) override { return 22; }

    void Trigger(int32_t id, int16_t input) override
    {
        g_calls.triggers++;
        g_calls.lastTriggerInput = input;
        g_calls.lastTriggerId = id;
        float* v = m_host->getInputAddress(m_host->component, input);
        g_calls.lastTriggerValue = v ? *v : -1.0f;
    }

    void Process(uint8_t* data, int32_t frames, int32_t lane) override
    {
        g_calls.processes[lane & 3]++;
        g_calls.lastFrames = frames;
        const int32_t area = m_host->getOutputOffset(m_host->component, 0);
        if (area <= 0) return;
        float* out = reinterpret_cast<float*>(data + area + 16 + 1024 * lane);
        const float* frequency = m_host->getInputAddress(m_host->component, 0);
        const float* level = m_host->getInputAddress(m_host->component, 1);
        const double step = (frequency ? *frequency : 0.01) * M_PI;  // cycles per sample: half the fraction
        for (int f = 0; f < frames; f++) {
            out[f] = float((level ? *level : 1.0f) * std::sin(m_phase[lane & 3]));
            m_phase[lane & 3] += step;
        }
    }

    void FramesAllocated(int32_t* counter) override
    {
        g_calls.allocated++;
        g_calls.outputOffset = m_host->getOutputOffset(m_host->component, 0);
        g_calls.missingOffset = m_host->getOutputOffset(m_host->component, 5);
        (void)counter;
    }
    void FramesInitialised(uint8_t*, int32_t lane) override { g_calls.initialised[lane & 3]++; }

private:
    PluginHostRecord* m_host;
    double m_phase[4] = {0, 0, 0, 0};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void OwnPluginCalls(OwnPluginCallRecord* calls, int reset)
{
    if (calls) *calls = g_calls;
    if (reset) std::memset(&g_calls, 0, sizeof g_calls);
}

#if !defined(KV_OWNPLUGIN_NO_ENTRY)
// g++ refuses a function called main that does not return int: the symbol gets its name from an
// assembler label.
extern "C" __attribute__((visibility("default"))) CKVPluginObject* OwnPluginMain(PluginHostRecord* host)
    __asm__("main");
extern "C" CKVPluginObject* OwnPluginMain(PluginHostRecord* host)
{
#if defined(KV_OWNPLUGIN_NO_OBJECT)
    (void)host;
    return nullptr;
#else
    g_calls.objects++;
    return new SineObject(host);
#endif
}
#endif
