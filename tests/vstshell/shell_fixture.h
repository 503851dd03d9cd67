// A plug-in whose design answers from a script, and a host that records what it is told.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/EditorWindow.h"
#include "plugin/VstPlugin.h"

namespace shelltest {

// What the host saw.
struct HostLog {
    int versionQueries = 0;
    int wantMidi = 0;
    int displayUpdates = 0;
    std::vector<std::pair<int, float>> automation;
    std::vector<std::vector<VstMidiEvent>> eventBlocks;  // each block as handed over
    VstTimeInfo time{};
    bool hasTime = false;
    int timeRequests = 0;
    VstIntPtr lastTimeFilter = 0;
};
HostLog& Host();
void ResetHost();
VstIntPtr VSTCALLBACK HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt);

class TestPlugin;

// A design that logs every call as text and answers from its tables.
class FakeDesign : public CPluginDesign {
public:
    explicit FakeDesign(std::vector<std::string>* log) : m_log(log) {}
    ~FakeDesign() override { Log("design deleted"); }

    float GetParameter(int index) override {
        Entered("GetParameter");
        return params.count(index) ? params[index] : 0.f;
    }
    void SetParameter(int index, float value) override;
    int GetProgram() override {
        Entered("GetProgram");
        return program;
    }
    void SetProgram(int p) override {
        Entered("SetProgram");
        Log("program " + std::to_string(p));
        program = p;
    }
    void SetProgramName(const CString& name) override {
        Entered("SetProgramName");
        programNames[program] = name.str();
    }
    CString GetProgramName() override {
        Entered("GetProgramName");
        return CString(programNames[program]);
    }
    CString GetParameterName(int) override {
        Entered("GetParameterName");
        return CString(paramText);
    }
    CString GetParameterDisplay(int) override {
        Entered("GetParameterDisplay");
        return CString(paramText);
    }
    CString GetParameterLabel(int) override {
        Entered("GetParameterLabel");
        return CString(paramText);
    }
    bool GetProgramNameIndexed(int category, int index, CString& name) override;
    bool CanParameterBeAutomated(int index) override {
        Entered("CanParameterBeAutomated");
        return index == 1;
    }
    CString GetInputCaption(CConnIn*) override {
        Entered("GetInputCaption");
        return CString(caption);
    }
    CString GetOutputCaption(CConnOut*) override {
        Entered("GetOutputCaption");
        return CString(caption);
    }

    void ProcessBlock(float** inputs, float** outputs, int frames, int offset, BYTE playing, BYTE replacing) override;
    void SendMidiToDesign(int status, int channel, int data1, int data2) override;
    void TransportStopped() override {
        Entered("TransportStopped");
        Log("transport stopped");
    }
    void SetHostSamplePosition(int position) override {
        Entered("SetHostSamplePosition");
        Log("position " + std::to_string(position));
    }
    void SetHostTiming(CInstBase* listener, float rate, float tempo) override;
    void SetSampleRate(float rate) override {
        Entered("SetSampleRate");
        Log("rate " + std::to_string(int(rate)));
    }
    void SetBlockSize(int) override { Entered("SetBlockSize"); }
    int GetDelay() override {
        Entered("GetDelay");
        return 0;
    }

    PanelView GetPanelView() override {
        Entered("GetPanelView");
        return view;
    }
    void SetViewOrigin(float x, float y) override {
        Entered("SetViewOrigin");
        originX = x;
        originY = y;
    }
    // As the engine does: the queued redraws go to the editor window.
    std::function<void()> TakeRedraws() override;
    void SetEditorWindow(CEditorWindow* window) override {
        Entered("SetEditorWindow");
        editorWindow = window;
    }

    void Log(const std::string& text) { if (m_log) m_log->push_back(text); }
    // How long drawing the queued redraws takes (a panel slow to draw).
    int drawMs = 0;

    std::map<int, float> params;
    std::map<int, std::string> programNames;
    int program = 0;
    int programCount = 2;
    std::string paramText;
    std::string caption;
    TestPlugin* plugin = nullptr;  // for calls back into the plug-in
    bool callBackOnSet = false;    // SetParameter calls the plug-in's setParameter again
    bool automateOnSet = false;    // SetParameter makes the design automate a parameter
    float outputValue = 0.5f;      // what each run writes to output 0
    int outputs = 0;               // the host's outputs: replacing, the others get silence, as the engine's
    PanelView view;
    float originX = -1.f, originY = -1.f;
    CEditorWindow* editorWindow = nullptr;
    // The calls that reached the design, and those of them that came without the engine lock.
    std::vector<std::string> entered, unlocked;

private:
    void Entered(const char* call);

    std::vector<std::string>* m_log;
};

// Pin counts of a test plug-in.
struct Pins {
    int audioIns = 0, audioOuts = 0, midiIns = 0, midiOuts = 0;
};

class TestPlugin : public CVstPlugin {
public:
    TestPlugin(const CPluginHeader& header, FakeDesign* design, Pins pins, audioMasterCallback host = HostCallback);
    using CVstPlugin::m_bParamChanged;
    using CVstPlugin::m_bReentry;
    using CVstPlugin::m_bTransportPlaying;
    using CVstPlugin::kMaxMidiOut;
    using CVstPlugin::kMaxQueuedMidi;
    using CVstPlugin::m_midiQueue;
    using CVstPlugin::m_timingListeners;
};

CPluginHeader MakeHeader(const char* id = "KvSh", BYTE instrument = 1);

// A fresh headless window system, which the editor is asked to use, and a quiet message sink.
void UseHeadlessWindows();
// Links out -> in inside module m and sends the link-change notifications of an edit.
void ConnectEdited(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in);
// Makes the module the plug-in file's design entry (g_pPluginFile) under a header with the
// unique id, the parameter count, the name and a zoom of 8.
void InstallDesign(CInstCustom* module, const char* uniqueId, int numParams, const char* name);

// A design made in code: a module in an engine of its own, whose components take places one after
// the other, linked as an edit links them; Install makes it the plug-in file's design entry.
class DesignBuilder {
public:
    DesignBuilder();
    ~DesignBuilder();
    CInstBase* Place(short typeId);
    // A value component holding the text as its value.
    CInstBase* Value(short typeId, const char* text);
    void Connect(CInstBase* from, int out, CInstBase* to, int in);
    // The front panel's start: Module GUI, then Redraw (answered in *redraw), then a face over the
    // area in the colour: the view the controls draw on.
    CInstBase* Backdrop(const char* area, const char* colour, CInstBase** redraw);
    // A Mouse Area over the face's area and a Mouse L Down on it, whose output 2 fires at a press;
    // answers the Mouse L Down.
    CInstBase* PressOn(CInstBase* face, const char* area);
    // A Preset Manager's parameter that counts the triggers of the source's output (a press's
    // output 2 unless given) modulo 2, in a manager of that many programs when `programs` is given;
    // answers the count modulo 2.
    CInstBase* PressesModulo2(CInstBase* source, int out = 2, const char* programs = nullptr);
    // Gives the module its size (grid squares) and its pins.
    void Finish(float width, float height);
    void Install(const char* uniqueId, int numParams, const char* name);
    // Installs the design with one parameter and makes a plug-in of it for the host, the editor's
    // rectangle of the process forgotten first.
    CVstPlugin* MakePlugin(audioMasterCallback host, int programs, const char* uniqueId, const char* name);
    CInstCustom* Module() const { return m_module; }

private:
    CSynth* m_synth;
    CInstCustom* m_module;
    int m_next = 2;
};

// Ends a plug-in made from an installed design and forgets the design and the editor's rectangle.
void EndPlugin(std::unique_ptr<CVstPlugin>& plugin);

// Builds a VstEvents block of MIDI (and other) events.
class EventBlock {
public:
    void Midi(int delta, int status, int data1, int data2);
    void Sysex(int delta);
    VstEvents* Get();

private:
    std::vector<VstMidiEvent> m_events;
    std::vector<BYTE> m_block;
};

}  // namespace shelltest
