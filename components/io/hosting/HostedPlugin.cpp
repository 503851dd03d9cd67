// The host side of one hosted VST 2.x plug-in: loading and starting it, its name, and what it
// reports through the host callback.
#include "components/io/hosting/HostedPlugin.h"

#include <algorithm>
#include <string>

CVstHostedPlugin::CVstHostedPlugin(CHostedPluginOwner* owner) : m_pOwner(owner) { m_host.SetListener(this); }

CVstHostedPlugin::~CVstHostedPlugin()
{
    // Callbacks in progress on other threads finish first; none reaches the owner afterwards.
    m_host.Unload();
}

int CVstHostedPlugin::Load(const CString& path, double sampleRate, int maxFrames, CString* error)
{
    m_host.Unload();
    m_bLoaded = 0;
    std::string why;
    switch (m_host.Load(path.str(), why)) {
    case kv::kVstLoadOk:
        break;
    case kv::kVstLoadNoEntry:
        if (error) *error = why;
        return kHostedNoEntry;
    case kv::kVstLoadNoEffect:
        if (error) *error = why;
        return kHostedNoEffect;
    default:
        if (error) *error = why;
        return kHostedNoLibrary;
    }

    // The effect starts as it always has: a first, large block size, then the one it runs at.
    m_host.Open();
    m_host.SetSampleRate(float(sampleRate));
    m_host.SetBlockSize(kStartBlockSize);
    m_host.Resume();
    m_host.SetBlockSize(std::max(1, maxFrames));
    m_host.Resume();

    m_sName = m_host.EffectName();
    m_bSynth = m_host.IsSynth() ? 1 : 0;
    m_nInputs = m_host.NumInputs();
    m_nOutputs = m_host.NumOutputs();
    m_bLoaded = 1;
    return kHostedLoaded;
}

VstIntPtr CVstHostedPlugin::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return m_host.Dispatch(opcode, index, value, ptr, opt);
}

bool CVstHostedPlugin::CanDo(const CString& text) { return m_host.IsLoaded() && m_host.CanDo(text.str()) >= 1; }

void CVstHostedPlugin::SetSampleRate(double sampleRate)
{
    if (!m_host.IsLoaded()) return;
    const bool resumed = m_host.IsResumed();
    if (resumed) m_host.Suspend();
    m_host.SetSampleRate(float(sampleRate));
    if (resumed) m_host.Resume();
}

VstIntPtr VSTCALLBACK CVstHostedPlugin::HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                     VstIntPtr value, void* ptr, float opt)
{
    return kv::VstPluginHost::Callback(effect, opcode, index, value, ptr, opt);
}

void CVstHostedPlugin::OnAutomate(VstInt32 index, float value)
{
    if (m_pOwner) m_pOwner->OnPluginAutomate(index, value);
}

void CVstHostedPlugin::OnMidiOut(const VstMidiEvent& event)
{
    if (m_pOwner)
        m_pOwner->OnPluginMidiOut(BYTE(event.midiData[0]), BYTE(event.midiData[1]), BYTE(event.midiData[2]));
}
