// The plug-in built from its design file: the engine, the design module wired to the
// host-side connector components, and the shell's access to them.
#include <new>

#include "catalogue/Symbol.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/Factory.h"
#include "plugin/PluginEditor.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "plugin/VstPlugin.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"
#include "plugin/PluginBuild.h"
#include "platform/win/msgsink.h"

namespace {

// Type ids and grid positions of the host-side connector components.
const short kVstInputType = 207;
const short kXMidiInType = 6;
const short kMonoOutType = 332;
const short kXMidiOutType = 331;
const int kHostInColumn = 1, kHostOutColumn = 200, kHostRow = 10;

// Pin type codes.
const int kMidiCode = 4;
const int kMonoCode = 6;
const int kAdaptiveStreamCode = 39;

// The shell's access to a design loaded into an engine.
class CEngineDesign : public CPluginDesign {
public:
    CEngineDesign(CSynth* synth, CInstCustom* module, int numInputs, int numOutputs)
        : m_pSynth(synth), m_pModule(module), m_numInputs(numInputs), m_numOutputs(numOutputs) {}

    // The module adopts a Preset Manager of a child module when it has none of its own,
    // and that manager builds its parameter table.
    void BuildParameterTable() {
        if (!m_pModule->m_pPresetManager) m_pModule->m_pPresetManager = GetPresetManager(m_pModule);
        if (CProgramsAndParameters* manager = Manager()) manager->BuildParameterTable();
    }
    // The module's Preset Manager; without one (or with a stand-in for its class) the design
    // answers as one without programs and parameters.
    CProgramsAndParameters* Manager() const {
        return m_pModule ? RoleOf<CProgramsAndParameters>(m_pModule->m_pPresetManager) : nullptr;
    }

    float GetParameter(int index) override { return Manager() ? Manager()->GetParameter(index) : 0.f; }
    void SetParameter(int index, float value) override {
        if (Manager()) Manager()->SetParameter(index, value);
    }
    int GetProgram() override { return Manager() ? Manager()->GetProgram() : 0; }
    void SetProgram(int program) override {
        if (Manager()) Manager()->SetCurrentProgram(program);
    }
    void SetProgramName(const CString& name) override {
        if (Manager()) Manager()->SetProgramName(name);
    }
    CString GetProgramName() override { return Manager() ? Manager()->GetProgramName() : CString(); }
    CString GetParameterName(int index) override { return Manager() ? Manager()->GetParameterName(index) : CString(); }
    CString GetParameterDisplay(int index) override {
        return Manager() ? Manager()->GetParameterDisplay(index) : CString();
    }
    CString GetParameterLabel(int index) override { return Manager() ? Manager()->GetParameterLabel(index) : CString(); }
    bool GetProgramNameIndexed(int category, int index, CString& name) override {
        return Manager() && Manager()->GetProgramNameIndexed(category, index, name);
    }
    bool CanParameterBeAutomated(int index) override {
        return Manager() && Manager()->CanParameterBeAutomated(index);
    }
    CString GetInputCaption(CConnIn* pin) override {
        for (int i = 0; i < m_pModule->GetInputCount() && i < m_pModule->GetInCompCount(); ++i)
            if (m_pModule->GetInput(i) == pin && m_pModule->GetInComp(i)) return m_pModule->GetInComp(i)->m_caption;
        return CString();
    }
    CString GetOutputCaption(CConnOut* pin) override {
        for (int i = 0; i < m_pModule->GetOutputCount() && i < m_pModule->GetOutCompCount(); ++i)
            if (m_pModule->GetOutput(i) == pin && m_pModule->GetOutComp(i)) return m_pModule->GetOutComp(i)->m_caption;
        return CString();
    }

    void ProcessBlock(float** inputs, float** outputs, int frames, int offset, BYTE playing, BYTE replacing) override {
        m_pSynth->ProcessBlock(inputs, outputs, frames, offset, playing, replacing, m_numInputs, m_numOutputs);
    }
    bool CompileWaiting() const override { return m_pSynth->CompileWaiting(); }
    void SendMidiToDesign(int status, int channel, int data1, int data2) override {
        m_pSynth->SendMidiToDesign(status, channel, data1, data2);
    }
    void TransportStopped() override { m_pSynth->TransportStopped(); }
    void SetHostSamplePosition(int position) override { m_pSynth->m_hostSamplePos = position; }
    void SetHostTiming(CInstBase* timingInfo, float sampleRate, float tempo) override {
        if (CHostTimingListener* listener = RoleOf<CHostTimingListener>(timingInfo))
            listener->SetHostTiming(sampleRate, tempo);
    }
    void SetSampleRate(float rate) override { m_pSynth->SetSampleRate(rate); }
    void SetBlockSize(int frames) override {
        SynthLock lock;
        m_pSynth->m_hostBlockSize = frames;
    }
    int GetDelay() override { return m_pSynth->GetBlockDelay(); }

    PanelView GetPanelView() override {
        PanelView view;
        if (m_pModule->m_pParent) view.zoom = m_pModule->m_pParent->m_zoom;
        if (CModulePanel* panel = RoleOf<CModulePanel>(m_pModule->m_pPanel)) {
            const CAreaF area = panel->GetViewArea();
            view.x = area.x;
            view.y = area.y;
            view.width = area.width;
            view.height = area.height;
        }
        view.column = m_pModule->GetGridX();
        view.row = m_pModule->GetGridY();
        return view;
    }
    void SetViewOrigin(float x, float y) override {
        if (CInstCustom* root = m_pModule->m_pParent) {
            root->m_originX = x;
            root->m_originY = y;
        }
    }
    std::function<void()> TakeRedraws() override { return m_pSynth->TakeRedraws(m_pModule); }
    void SetEditorWindow(CEditorWindow* window) override {
        SynthLock lock;
        m_pSynth->m_pEditorWnd = window;
        if (window) m_pSynth->m_pCurrentModule = m_pModule->m_pParent;
    }

private:
    CSynth* m_pSynth;
    CInstCustom* m_pModule;
    int m_numInputs;
    int m_numOutputs;
};

CInstBase* CreateHostComponent(CSynth* synth, CInstCustom* root, short typeId, int column) {
    CInstBase* c = CreateComponent(synth, root, typeId, column, kHostRow);
    if (!c) {
        CString text;
        text.Format("CVstPlugin::CVstPlugin> CreateComponent(%d)==NULL", int(typeId));
        AfxMessageBox(text, MB_OK);
        AfxThrowInvalidArgException();
    }
    root->GetSchematic()->AddComponent(c);
    return c;
}

}  // namespace

CInstBase* GetPresetManager(CInstCustom* module) { return module ? module->GetPresetManager() : nullptr; }

void CollectTimingInfos(CInstCustom* module, std::list<CInstBase*>& out) {
    CPtrArray found;
    module->CollectTimingInfos(&found);
    for (int i = 0; i < found.GetSize(); ++i) out.push_back(static_cast<CInstBase*>(found.GetAt(i)));
}


// Loads the design that follows the header in the archive into a new engine, wires its
// audio and MIDI pins to the host-side connector components and finishes the load.
void CVstPlugin::BuildFromDesign(CArchive& ar) {
    // The engine, busy and not ready while the design loads.
    m_pSynth = new CSynth();
    g_bPluginMode = 1;
    m_pSynth->SetCallback(&CVstPlugin::EngineCallback, this);
    CInstCustom* root = m_pSynth->m_pRootModule;
    if (!root) AfxThrowInvalidArgException();
    root->SetZoom(m_header.zoom);
    m_pSynth->m_busy = 1;
    m_pSynth->m_loadDepth++;
    m_pSynth->m_ready = 0;

    // The design module.
    WORD typeId = 0;
    ar >> typeId;  // always a module's; not looked at
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(m_pSynth, root, 1, 10, 10));
    if (!module) AfxThrowInvalidArgException();
    try {
        module->Load(ar, GetFileVersion());
        ar.Close();
    } catch (...) {
        delete module;
        throw;
    }
    root->GetSchematic()->AddComponent(module);
    m_pModule = module;

    // Inputs: Mono pins get a "VST input" each, MIDI pins share one XMIDI In.
    CInstBase* xmidiIn = nullptr;
    for (int i = 0; i < module->GetInputCount(); ++i) {
        if (module->GetInput(i)->GetPinCode() == kAdaptiveStreamCode) module->SetInputType(i, kMonoCode);
        CConnIn* pin = module->GetInput(i);
        int code = pin->GetPinCode();
        if (code == kMonoCode) {
            m_audioIns.push_back(pin);
            CInstBase* vstInput = CreateHostComponent(m_pSynth, root, kVstInputType, kHostInColumn);
            root->CreateLink(vstInput, module, 0, i);
        } else if (code == kMidiCode) {
            m_midiIns.push_back(pin);
            if (!xmidiIn) xmidiIn = CreateHostComponent(m_pSynth, root, kXMidiInType, kHostInColumn);
            root->CreateLink(xmidiIn, module, 0, i);
        }
    }
    // Outputs: Mono pins get a "Mono Out" each, MIDI pins share one XMIDI Out.
    CInstBase* xmidiOut = nullptr;
    for (int i = 0; i < module->GetOutputCount(); ++i) {
        if (module->GetOutput(i)->GetPinType() == kAdaptiveStreamCode) module->SetOutputType(i, kMonoCode);
        CConnOut* pin = module->GetOutput(i);
        int code = pin->GetPinType();
        if (code == kMonoCode) {
            m_audioOuts.push_back(pin);
            CInstBase* monoOut = CreateHostComponent(m_pSynth, root, kMonoOutType, kHostOutColumn);
            root->CreateLink(module, monoOut, i, 0);
            monoOut->L2R_ReLink(monoOut->NextId(), 0);
        } else if (code == kMidiCode) {
            m_midiOuts.push_back(pin);
            if (!xmidiOut) xmidiOut = CreateHostComponent(m_pSynth, root, kXMidiOutType, kHostOutColumn);
            root->CreateLink(module, xmidiOut, i, 0);
        }
    }
    SetPinCounts();
    CEngineDesign* design = new CEngineDesign(m_pSynth, module, cEffect.numInputs, cEffect.numOutputs);
    m_pDesign.reset(design);

    // Finish the load, in this order.
    m_pSynth->RelinkWirelessAll();
    module->AfterLoad();
    m_pSynth->m_ready = 1;
    m_pSynth->RelinkWirelessAll();
    design->BuildParameterTable();
    design->SetProgram(0);
    {
        std::list<CInstBase*> listeners;
        CollectTimingInfos(module, listeners);
        SynthLock lock;
        m_timingListeners.swap(listeners);
    }
    m_pSynth->m_busy = 0;
    m_pSynth->Recompile(1);
}

// The rest of the load, after the instance mutex has gone: the After Load chains (which may wait)
// and the editor.
void CVstPlugin::FinishLoad() {
    CInstCustom* module = m_pModule;
    m_pSynth->FireAfterLoad();
    m_bEventsWanted = 1;
    canProcessReplacing(true);

    // The editor, when the design has a front panel.
    if (module->m_pPanel) {
        CVstEditor* editor = new (std::nothrow) CVstEditor(this, m_pSynth, module);
        if (!editor) {
            OutOfMemoryFlag() = 1;
            AfxMessageBox("oome=true", MB_OK);
        }
    }
    m_pSynth->m_loadDepth--;
}
