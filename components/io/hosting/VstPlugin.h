// "VST plugin" (type 140): runs a hosted VST 2.x plug-in inside the audio graph, and its three
// companions that read the plug-in through a Template link from its last output: "VST CanDo"
// (141), "VST Parameter" (142) and "VST Parameter Change" (143).
//
// Audio moves through rings: the component's generated code writes each sample of its audio
// inputs into the input rings and reads each output sample from the output rings, at the ring
// position, which it then advances. Before each stretch's samples run, the engine's block loop
// calls ProcessBlock: the queued MIDI goes to the plug-in, and the plug-in processes the frames
// written since the last call into the output rings, a fixed delay ahead of where they were read
// in. So every output sample is the plug-in's result for the input sample the delay before,
// however the host and the shell split their blocks. The delay is the host's block size (at most
// the rings' length), and no stretch is longer (CStretchLimit); without a block size from the host
// it is the longest stretch yet, grown by silence.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "components/io/hosting/HostedPlugin.h"
#include "components/io/hosting/VstDialogs.h"
#include "engine/ComponentRoles.h"
#include "engine/SupportRecords.h"
#include "engine/stream/DynBase.h"

class CInstVSTPlugin : public CInstDynBase2,
                       public CHostedPluginOwner,
                       public CHostedPluginView,
                       public CStretchLimit {
public:
    static const int kRingLength = 4096;  // frames; also the most one block gives the plug-in
    static const int kMaxQueuedMidi = 64;

    CInstVSTPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVSTPlugin() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    // Loads the named file of the plug-in folder (a name inside it, from the chooser or a
    // design), makes the pins, rings and code; false, with a message, when it cannot.
    bool LoadPlugin(const CString& fileName);
    // Shows the plug-in's window and takes a picture of it for the box (only where an editor
    // window shows the design).
    void OpenEditor();

    // Schematic.
    void OnMouse(CMouseEvent* event) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    bool HitTestEditArea(float x, float y) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;

    // Audio and MIDI.
    void R2L_GetProcessInsts(int id, CPtrArray* list, int outIndex) override;
    void ProcessBlock(int frames) override;
    int GetMaxStretch() override;
    // Frames by which the outputs follow the inputs, the hosted plug-ins upstream included.
    int GetBlockDelay() override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int inIndex) override;
    void QueueMidiEvent(int status, int data1, int data2);
    void SendQueuedMidi();
    void SampleRateChanged() override;

    // What the plug-in reports.
    void OnPluginAutomate(int index, float value) override;
    void OnPluginMidiOut(BYTE byte0, BYTE byte1, BYTE byte2) override;

    // What the companions ask.
    bool R2L_GetVstCanDo(int id, CString text, int outIndex) override;
    int R2L_GetHostedParamInfo(CVstParamInfo* record, int parameter, int outIndex) override;

    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    CVstHostedPlugin* GetHostedPlugin() override { return m_pPlugin.get(); }
    // The editor drew after its picture was taken: the box shows the new one.
    void OnPictureChanged() override;
    // The generated code's text for the current pins and rings.
    CString BuildCodeText() const;
    // The plug-in's state as stored behind the file name, and putting it back.
    std::vector<BYTE> SaveState();
    bool RestoreState(const std::vector<BYTE>& state);

    // ---- fields ----
    std::unique_ptr<CVstHostedPlugin> m_pPlugin;
    std::unique_ptr<CDlgVstGui> m_pEditorDlg;
    BYTE m_bEditorCreated = 0;
    CString m_sFileName;
    CString m_sBoxText = "<browse>";
    float m_fBoxWidth = 6.0f;  // grid units
    float m_fBoxHeight = 6.0f;
    BYTE m_bLoadFailed = 0;
    BYTE m_bMouseForwarding = 0;
    // MIDI queue of the running block.
    VstMidiEvent m_midiEvents[kMaxQueuedMidi] = {};
    int m_nQueuedMidi = 0;
    kv::VstEventList m_eventList;
    // Rings.
    std::vector<std::unique_ptr<float[]>> m_inRings;
    std::vector<std::unique_ptr<float[]>> m_outRings;
    int m_nRingLength = kRingLength;
    int m_nRingPos = 0;        // advanced by the generated code
    int m_nProcessedPos = 0;   // where the inputs not yet processed start
    int m_nDelay = 0;          // frames; 0 until the first stretch
    int m_nAnnouncedBlock = 0; // the host's block size the delay was last set from
    int m_nAutomationOut = -1;
    int m_nMidiOut = -1;
    CVstParamInfo m_paramInfo;
    // The stored state of a plug-in that could not be loaded, kept for the next save.
    std::vector<BYTE> m_savedState;

private:
    // What the plug-in reported while another thread ran the engine (and may have been inside
    // the plug-in): delivered under the engine lock before the next block.
    struct PluginReport {
        bool midi;
        int index;
        float value;
        BYTE bytes[3];
    };

    void ReleasePlugin();
    void ClearPins();
    void AddInput(int code);
    int AddOutput(int code);
    void MakePins(int inputs, int outputs, bool midiIn, bool midiOut);
    void MakePlaceholders(int inputs, int outputs);
    void PlaceOutputs();
    // The box for a window of width x height pixels: ten grid units wide, in its proportions.
    void SizeBox(int width, int height);
    void Deliver(const PluginReport& report);
    void TakeReport(const PluginReport& report);
    void DeliverPendingReports();
    int AnnouncedBlock() const;
    int PlannedDelay() const;
    void RunPlugin(int start, int frames);
    void SetDelay(int delay);

    std::vector<float*> m_inPtrs;
    std::vector<float*> m_outPtrs;
    // Contiguous copies for a stretch that wraps round the rings' end.
    std::vector<std::unique_ptr<float[]>> m_inScratch;
    std::vector<std::unique_ptr<float[]>> m_outScratch;
    bool m_bInDelayWalk = false;
    std::mutex m_pendingLock;
    std::vector<PluginReport> m_pendingReports;
};

class CInstVSTCanDo : public CInstBase {
public:
    CInstVSTCanDo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int inIndex) override;
    void AfterLoad() override;
    bool R2L_GetBoolean(int id, int outIndex) override;

    BYTE m_bAnswer = 0;

private:
    void Ask(int id, bool fireAlways);
};

class CInstVSTParameterInfo : public CInstBase {
public:
    CInstVSTParameterInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int inIndex) override;
    void L2R_SetVstParameter(int id, int index, float value, int inIndex) override;
    float R2L_GetFloat(int id, int outIndex) override;
    CString* R2L_GetString(CString* result, int id, int outIndex, CInstBase* context) override;

    float m_fValue = 0.0f;
    CString m_sName;
    CString m_sLabel;
    CString m_sDisplay;
};

class CInstVSTParameterChange : public CInstBase {
public:
    CInstVSTParameterChange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_SetVstParameter(int id, int index, float value, int inIndex) override;
    int R2L_GetInt(int id, int outIndex) override;

    int m_nLastIndex = 0;
};
