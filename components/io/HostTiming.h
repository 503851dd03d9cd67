// "Timing Info" (the host's sample rate and tempo) and "VST Plugin Info" (the defaults the
// plug-in exporter of a module offers).
#pragma once
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

class CInstTimingInfo : public CInstBase, public CHostTimingListener {
public:
    CInstTimingInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;

    // Called by the plug-in shell when the host's sample rate or tempo changed: fires the
    // sample-rate output, then the tempo output, each only when its own value changed.
    void SetHostTiming(float sampleRate, float tempo) override;

private:
    float m_tempo = 120.0f;
    float m_sampleRate;
};

class CInstVSTPluginInfo : public CInstBase {
public:
    CInstVSTPluginInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    bool IsTypeLinked();
    bool IsEffect();
    CString GetPluginName();
    CString GetVendorName();
    CString GetVersionText();  // empty when the version input is unlinked
    CString GetTargetFolder();
    CString GetUniqueId();

private:
    CString ReadText(int in);
};
