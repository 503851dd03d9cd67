// The plug-in object the host talks to: one per host instance.
#pragma once
#include <list>
#include <vector>

#include "engine/PluginHeader.h"
#include "platform/vst/audioeffectx.h"

class CSynth;
class CInstCustom;
class CConnIn;
class CConnOut;
class CInstBase;

extern BYTE g_bPluginMode;
extern BYTE g_bOutOfMemory;

// Process-wide share of the drawing library: the first user starts it, the last stops it.
void AcquireGdiplus();
void ReleaseGdiplus();

class CVstPlugin : public AudioEffectX {
public:
    // Reads the plug-in header from the design file; raises CArchiveException when it is
    // damaged and CInvalidArgException when the unique ID has fewer than four characters.
    CVstPlugin(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~CVstPlugin() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    VstPlugCategory getPlugCategory() override { return VstPlugCategory(m_category); }
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override { return m_header.vendorVersion; }

    const CPluginHeader& GetHeader() const { return m_header; }
    int GetCategory() const { return m_category; }

private:
    CInstCustom* m_pModule = nullptr;
    CSynth* m_pSynth = nullptr;
    BYTE m_bEventsWanted = 0;
    int m_category = 0;
    std::vector<CConnIn*> m_audioIns;
    std::vector<CConnOut*> m_audioOuts;
    std::vector<CConnIn*> m_midiIns;
    std::vector<CConnOut*> m_midiOuts;
    CPluginHeader m_header;
    BYTE m_bReentry = 0;
    BYTE m_bParamChanged = 0;
    std::list<CInstBase*> m_timingListeners;
    std::list<VstMidiEvent> m_midiQueue;
    BYTE m_bTransportPlaying = 0;
    float m_lastSampleRate = 0.f;
    float m_lastTempo = 0.f;
    std::vector<VstMidiEvent> m_midiOut;
    VstEvents* m_pLastEventBlock = nullptr;
    bool m_bHoldsGdiplus = false;
};

// The plug-in entry: the host's first call. Null when no plug-in can be made.
AEffect* PluginMain(audioMasterCallback audioMaster);
