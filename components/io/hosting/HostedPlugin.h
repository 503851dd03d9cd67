// CVstHostedPlugin: the host side of one VST 2.x plug-in that a design hosts. It loads the
// library through the platform's host, starts the effect in a fixed order, names it, and hands
// what the plug-in reports through the host callback (automation, MIDI) to its owner.
#pragma once
#include "platform/mfc/afx.h"
#include "platform/vst/vsthost.h"

// What a hosted plug-in tells the component that owns it. The calls come on whatever thread
// the plug-in calls from: its processing on the engine's audio thread, its editor on the window
// thread, or a thread of its own.
class CHostedPluginOwner {
public:
    virtual void OnPluginAutomate(int index, float value) = 0;
    virtual void OnPluginMidiOut(BYTE byte0, BYTE byte1, BYTE byte2) = 0;

protected:
    ~CHostedPluginOwner() = default;
};

// Results of CVstHostedPlugin::Load.
enum : int {
    kHostedLoaded = 0,
    kHostedNoLibrary = -1,  // not a loadable 32-bit x86 library
    kHostedNoEntry = -2,    // exports no entry
    kHostedNoEffect = -3,   // no effect, or not a VST 2.x effect record
};

class CVstHostedPlugin : public CObject, private kv::VstHostListener {
public:
    // The first block size the effect hears while it starts.
    static const int kStartBlockSize = 11025;

    explicit CVstHostedPlugin(CHostedPluginOwner* owner);
    // Closes the editor, suspends and closes the effect, frees the library.
    ~CVstHostedPlugin() override;
    CVstHostedPlugin(const CVstHostedPlugin&) = delete;
    CVstHostedPlugin& operator=(const CVstHostedPlugin&) = delete;

    // Loads the library at path and starts its effect: open, sample rate, block size 11025,
    // resume, block size maxFrames (the most frames one process call will get), resume. The
    // name comes from the effect, else from the file name. On failure nothing stays loaded and
    // error says why.
    int Load(const CString& path, double sampleRate, int maxFrames, CString* error);

    // The effect's dispatcher; 0 without an effect.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // effCanDo with the text (cut to 255 characters): true for an answer of 1 or more.
    bool CanDo(const CString& text);
    bool CanReceiveMidi() { return CanDo("receiveVstMidiEvent"); }
    bool CanSendMidi() { return CanDo("sendVstMidiEvent"); }
    // A new rate: suspended, told and resumed.
    void SetSampleRate(double sampleRate);

    // The host callback every hosted effect gets.
    static VstIntPtr VSTCALLBACK HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);

    kv::VstPluginHost& Host() { return m_host; }
    AEffect* GetEffect() const { return m_host.Effect(); }
    // The record answered to audioMasterGetTime: 4/4 at 120 bpm, no field marked valid.
    VstTimeInfo& TimeInfo() { return m_host.TimeInfo(); }
    bool NeedsIdle() const { return m_host.NeedsIdle(); }

    BYTE m_bLoaded = 0;
    BYTE m_bSynth = 0;  // the effect's effFlagsIsSynth
    int m_nInputs = 0;
    int m_nOutputs = 0;
    CString m_sName;

private:
    void OnAutomate(VstInt32 index, float value) override;
    void OnMidiOut(const VstMidiEvent& event) override;

    kv::VstPluginHost m_host;
    CHostedPluginOwner* m_pOwner;
};
