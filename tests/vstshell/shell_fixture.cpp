/*
 * Supports plug-in tests from three sides: designs assembled from components in code, a scripted
 * design that stands in for a real one, and a host that records callbacks. A builder places and
 * links components in its own engine, then installs the module as the process-wide design entry,
 * from which a plug-in is constructed; EndPlugin takes both down again. The scripted design logs
 * calls as text and notes which arrived without the engine lock. The host callback writes to one
 * log shared by the whole process, so a test that reads it has to start from a reset one.
 */
#include "tests/vstshell/shell_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/gdiplus/gdiplus.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include <cstdlib>

namespace shelltest {

HostLog& Host() {
    static HostLog log;
    return log;
}

// Assigns over the same object, so references already obtained from Host() stay valid and see the
// emptied log. It also drops hasTime, after which time requests are answered with 0 again.
void ResetHost() { Host() = HostLog(); }

// Replaces an existing KV_WINDOWS value too. Clearing the sink drops messages left by an earlier
// test, so a later check that it is empty concerns the current test only.
void UseHeadlessWindows() {
    setenv("KV_WINDOWS", "headless", 1);
    kv::wnd::Headless::Reset();
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
}

void InstallDesign(CInstCustom* module, const char* uniqueId, int numParams, const char* name) {
    CPluginHeader header;
    header.uniqueId = uniqueId;
    header.zoom = 8.f;
    header.numParams = numParams;
    header.effectName = name;
    InstallPluginDesign(header, *module);
}

// Takes the last link of the schematic as the one just created, so it relies on CreateLink
// succeeding and appending. Note that CreateLink wants both components first and then both pins,
// unlike the parameter order here.
void ConnectEdited(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in) {
    m->CreateLink(from, to, out, in);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

DesignBuilder::DesignBuilder() : m_synth(new CSynth()) {
    m_module = static_cast<CInstCustom*>(CreateComponent(m_synth, m_synth->m_pRootModule, 1, 10, 10));
    m_synth->m_pRootModule->GetSchematic()->AddComponent(m_module);
}

DesignBuilder::~DesignBuilder() { delete m_synth; }

// A type that cannot be created fails the test without stopping it and comes back as null, so
// callers have to cope with null. The position counter starts at 2 and advances even then.
CInstBase* DesignBuilder::Place(short typeId) {
    CInstBase* c = CreateComponent(m_synth, m_module, typeId, m_next++, 2);
    EXPECT_TRUE(c) << typeId;
    if (c) m_module->GetSchematic()->AddComponent(c);
    return c;
}

CInstBase* DesignBuilder::Value(short typeId, const char* text) {
    CInstBase* c = Place(typeId);
    CStringArray values;
    values.Add(text);
    if (c) c->SetValueStrings(values);
    return c;
}

void DesignBuilder::Connect(CInstBase* from, int out, CInstBase* to, int in) { ConnectEdited(m_module, from, out, to, in); }

// Input 1 of the redraw component stays free, so the caller can link a trigger to it through
// *redraw.
CInstBase* DesignBuilder::Backdrop(const char* area, const char* colour, CInstBase** redraw) {
    CInstBase* gui = Place(16);
    *redraw = Place(132);
    CInstBase* face = Place(53);
    Connect(gui, 0, *redraw, 0);
    Connect(*redraw, 0, face, 0);
    Connect(Value(88, area), 0, face, 1);
    Connect(Value(88, colour), 0, face, 2);
    return face;
}

CInstBase* DesignBuilder::PressOn(CInstBase* face, const char* area) {
    CInstBase* mouse = Place(65);
    Connect(face, 0, mouse, 0);
    Connect(Value(88, area), 0, mouse, 1);
    CInstBase* press = Place(89);
    Connect(mouse, 0, press, 0);
    return press;
}

// The chain is count, then remainder by 2, then input 1 of the parameter: presses 1, 2 and 3 give
// 1, 0 and 1. Without programs, input 0 of the manager stays unlinked.
CInstBase* DesignBuilder::PressesModulo2(CInstBase* source, int out, const char* programs) {
    CInstBase* count = Place(326);
    CInstBase* state = Place(301);
    Connect(source, out, count, 0);
    Connect(count, 0, state, 0);
    Connect(Value(29, "2"), 0, state, 1);
    CInstBase* manager = Place(190);
    if (programs) Connect(Value(29, programs), 0, manager, 0);
    CInstBase* param = Place(189);
    Connect(manager, 0, param, 0);
    Connect(state, 0, param, 1);
    return state;
}

void DesignBuilder::Finish(float width, float height) {
    m_module->SetSize(width, height);
    m_module->UpdateBoxSize();
}

void DesignBuilder::Install(const char* uniqueId, int numParams, const char* name) {
    InstallDesign(m_module, uniqueId, numParams, name);
}

// The caller owns the returned plug-in, while the installed design stays in g_pPluginFile until
// EndPlugin deletes it.
CVstPlugin* DesignBuilder::MakePlugin(audioMasterCallback host, int programs, const char* uniqueId, const char* name) {
    CVstEditor::ResetProcessRect();
    Install(uniqueId, 1, name);
    return new CVstPlugin(host, programs, 1);
}

// The plug-in goes first, while the design entry it was made from still exists. Nulling the global
// keeps the next test from reaching the deleted entry.
void EndPlugin(std::unique_ptr<CVstPlugin>& plugin) {
    plugin.reset();
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
    CVstEditor::ResetProcessRect();
}

VstIntPtr VSTCALLBACK HostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    HostLog& h = Host();
    switch (opcode) {
    case audioMasterVersion: ++h.versionQueries; return 2400;
    case audioMasterWantMidi: ++h.wantMidi; return 1;
    case audioMasterUpdateDisplay: ++h.displayUpdates; return 1;
    case audioMasterAutomate: h.automation.push_back({index, opt}); return 1;
    case audioMasterGetTime:
        ++h.timeRequests;
        // The filter is only recorded; the answer is the same whatever was asked for. The pointer
        // returned leads into the static log, so it outlives the call.
        h.lastTimeFilter = value;
        return h.hasTime ? reinterpret_cast<VstIntPtr>(&h.time) : 0;
    case audioMasterProcessEvents: {
        VstEvents* events = static_cast<VstEvents*>(ptr);
        std::vector<VstMidiEvent> block;
        // Copies the events by value, so the log does not depend on the sender's buffer after the
        // call. Every event is read as a VstMidiEvent, whatever its type field says.
        for (int i = 0; i < events->numEvents; ++i) block.push_back(*reinterpret_cast<VstMidiEvent*>(events->events[i]));
        h.eventBlocks.push_back(block);
        return 1;
    }
    default: return 0;
    }
}

void FakeDesign::Entered(const char* call) {
    entered.push_back(call);
    if (g_synthMutex.HeldByThisThread() == 0) unlocked.push_back(call);
}

// The value is stored before either callback, so a read made from inside one sees it. The log text
// has six decimals: index 1 with 0.5 gives "set 1 0.500000".
void FakeDesign::SetParameter(int index, float value) {
    Entered("SetParameter");
    Log("set " + std::to_string(index) + " " + std::to_string(value));
    params[index] = value;
    // Adding 1 tells the nested value from the outer one, 0.25 becoming 1.25. Nothing here ends
    // the recursion, so the plug-in must keep the nested call from reaching the design again.
    if (callBackOnSet && plugin) plugin->setParameter(index, value + 1.f);
    if (automateOnSet && plugin) {
        int i = index;
        float v = value;
        void* args[2] = {&i, &v};
        CVstPlugin::EngineCallback(plugin, kSynthMsgAutomate, args);
    }
}

// On an index out of range, name is left untouched. An unnamed program gets a one-based name, so
// index 0 reads "Program 1".
bool FakeDesign::GetProgramNameIndexed(int, int index, CString& name) {
    Entered("GetProgramNameIndexed");
    if (index < 0 || index >= programCount) return false;
    std::string text = programNames[index];
    if (text.empty()) text = "Program " + std::to_string(index + 1);
    name = text.c_str();
    return true;
}

// The log gives start and end rather than a length: 32 frames at offset 64 read "run 64 96". The
// entry is written before the null check, so a run without outputs still shows.
void FakeDesign::ProcessBlock(float**, float** outputs, int frames, int offset, BYTE playing, BYTE replacing) {
    Entered("ProcessBlock");
    Log("run " + std::to_string(offset) + " " + std::to_string(offset + frames) + (playing ? " playing" : "") +
        (replacing ? " replacing" : " adding"));
    if (!outputs) return;
    for (int f = 0; outputs[0] && f < frames; ++f) {
        if (replacing)
            outputs[0][offset + f] = outputValue;
        else
            outputs[0][offset + f] += outputValue;
    }
    // The parameter hides the field of the same name, hence this->. When adding, the other
    // channels keep what they held.
    for (int ch = 1; replacing && ch < this->outputs; ++ch)
        if (outputs[ch]) std::fill(outputs[ch] + offset, outputs[ch] + offset + frames, 0.f);
}

void FakeDesign::SendMidiToDesign(int status, int channel, int data1, int data2) {
    Entered("SendMidiToDesign");
    Log("midi " + std::to_string(status) + " " + std::to_string(channel) + " " + std::to_string(data1) + " " +
        std::to_string(data2));
}

void FakeDesign::SetHostTiming(CInstBase* listener, float rate, float tempo) {
    Entered("SetHostTiming");
    Log("timing " + std::to_string(reinterpret_cast<uintptr_t>(listener)) + " " + std::to_string(int(rate)) + " " +
        std::to_string(int(tempo)));
}

std::function<void()> FakeDesign::TakeRedraws() {
    Entered("TakeRedraws");
    Log("take redraws");
    // The window is fixed when the redraws are taken, not when they are drawn, so a later
    // SetEditorWindow does not redirect them. The returned function also uses this, so the design
    // must still exist when it runs.
    CEditorWindow* window = editorWindow;
    return [this, window] {
        Log(g_synthMutex.HeldByThisThread() ? "draw redraws under the lock" : "draw redraws");
        if (window) window->RepaintAll();
        if (drawMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(drawMs));
    };
}

namespace {
// Makes distinct addresses to serve as pin identities, such as 0x1000, 0x1010 and 0x1020 for three
// pins. No objects lie behind them, so they may be compared or passed on but never dereferenced.
// Lists of different pin kinds start at the same address.
template <class T>
std::vector<T*> Stand(int n) {
    std::vector<T*> v;
    for (int i = 0; i < n; ++i) v.push_back(reinterpret_cast<T*>(uintptr_t(0x1000 + 16 * i)));
    return v;
}
}  // namespace

TestPlugin::TestPlugin(const CPluginHeader& header, FakeDesign* design, Pins pins, audioMasterCallback host)
    : CVstPlugin(host, header, design, Stand<CConnIn>(pins.audioIns), Stand<CConnOut>(pins.audioOuts),
                 Stand<CConnIn>(pins.midiIns), Stand<CConnOut>(pins.midiOuts)) {
    // This runs after the base constructor, so calls the design receives during construction still
    // see a null plugin and zero outputs.
    if (design) {
        design->plugin = this;
        design->outputs = pins.audioOuts;
    }
}

CPluginHeader MakeHeader(const char* id, BYTE instrument) {
    CPluginHeader h;
    h.numPrograms = 2;
    h.numParams = 3;
    h.uniqueId = id;
    h.instrument = instrument;
    h.zoom = 8.f;
    h.effectName = "Shell Test";
    h.vendor = "Ombrisk";
    h.vendorVersion = 7;
    return h;
}

void EventBlock::Midi(int delta, int status, int data1, int data2) {
    VstMidiEvent e;
    memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
    m_events.push_back(e);
}

// The data bytes would pass for a note-on if read without checking the type, so only the type
// field marks this event as something else. Its byteSize stays 0.
void EventBlock::Sysex(int delta) {
    VstMidiEvent e;
    memset(&e, 0, sizeof e);
    e.type = kVstSysExMidiType;
    e.deltaFrames = delta;
    e.midiData[0] = char(0x90);
    e.midiData[1] = 1;
    e.midiData[2] = 1;
    m_events.push_back(e);
}

// The block holds pointers into m_events, so adding another event, calling Get again or destroying
// this object can invalidate the result. Fetch it after the last event is added.
VstEvents* EventBlock::Get() {
    size_t n = m_events.size();
    m_block.assign(sizeof(VstEvents) + n * sizeof(VstEvent*), 0);
    VstEvents* events = reinterpret_cast<VstEvents*>(m_block.data());
    events->numEvents = int(n);
    for (size_t i = 0; i < n; ++i) events->events[i] = reinterpret_cast<VstEvent*>(&m_events[i]);
    return events;
}

}  // namespace shelltest
