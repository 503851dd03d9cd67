// The host's time information reaching a Timing Info component of a plug-in built from a design.
#include <gtest/gtest.h>

#include <list>

#include "components/io/HostTiming.h"
#include "engine/Factory.h"
#include "engine/Globals.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "plugin/VstPlugin.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {

// Host hands out the address of this one record, and the test rewrites it between blocks.
VstTimeInfo g_time{};

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(&g_time);
    return 0;
}

// The using-declaration opens the listener list to the test, which finds the component there.
class Probe : public CVstPlugin {
public:
    Probe() : CVstPlugin(Host, 0, 0) {}
    using CVstPlugin::m_timingListeners;
};

// A design module holding one Timing Info, written as the plug-in file's design entry.
void InstallDesign()
{
    // The synth and its module end with this function, before the plug-in is built, so the
    // installed design has to stand without them.
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    module->GetSchematic()->AddComponent(CreateComponent(&synth, module, 179, 4, 4));
    module->UpdateBoxSize();
    CPluginHeader header;
    header.uniqueId = "KvTi";
    header.instrument = 1;
    header.zoom = 6.f;
    header.effectName = "Timing Test";
    InstallPluginDesign(header, *module);
}

}  // namespace

TEST(TimingInfoInPlugin, HostTempoAndRateReachTheComponent)
{
    kv::MessageSink::SetQuiet(true);
    // The design must be installed before Probe is constructed, since the listener list is checked
    // straight after construction.
    InstallDesign();
    {
        Probe plugin;
        ASSERT_EQ(plugin.m_timingListeners.size(), 1u);
        auto* timing = dynamic_cast<CInstTimingInfo*>(plugin.m_timingListeners.front());
        ASSERT_NE(timing, nullptr);

        g_time.sampleRate = 48000.0;
        g_time.tempo = 96.0;
        g_time.flags = kVstTempoValid;
        plugin.processEvents(nullptr);
        EXPECT_EQ(timing->R2L_GetFloat(1, 0), 48000.0f);
        EXPECT_EQ(timing->R2L_GetFloat(1, 1), 96.0f);

        // Without a valid tempo the last one stays.
        g_time.sampleRate = 44100.0;
        // The tempo of 10 is a decoy: with flags at 0 it must be ignored, so output 1 keeps 96
        // while output 0 still follows the rate to 44100.
        g_time.tempo = 10.0;
        g_time.flags = 0;
        plugin.processEvents(nullptr);
        EXPECT_EQ(timing->R2L_GetFloat(1, 0), 44100.0f);
        EXPECT_EQ(timing->R2L_GetFloat(1, 1), 96.0f);
    }
    // The inner scope has already destroyed the plug-in. Clearing the pointer keeps later tests in
    // this process from meeting a deleted design.
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
}
