#pragma once
// The hosting components in small designs: an install folder of their own with its "VST" and
// "KVPlugins" folders (named in a settings store of its own), the engine's plug-in compile and
// block loop driven over the design's Mono Outs, and recorders for MIDI and triggers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "platform/x11/wnd.h"
#include "tests/dsp/graph_fixture.h"

class CInstVSTPlugin;

namespace hostingtest {

using dsptest::Graph;

const short kVstPluginType = 140, kCanDoType = 141, kParamInfoType = 142, kParamChangeType = 143;
const short kOwnPluginType = 150, kMonoOutType = 332, kXMidiInType = 6, kFloatToPolyType = 19, kSineType = 33;
const short kFrameToPolyType = 151;
const short kModuleMidiInType = 73, kModuleMonoInType = 75;

// A temporary install folder with empty "VST" and "KVPlugins" folders, named as the install
// folder in a settings store in a temporary folder; both go with the object.
class InstallFolder {
public:
    InstallFolder();
    ~InstallFolder();
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Vst() const { return m_root + "/VST"; }
    std::string Own() const { return m_root + "/KVPlugins"; }
    // Copies a file into a folder of the install folder under the name; false when it cannot.
    static bool Copy(const std::string& from, const std::string& to);
    bool AddVst(const std::string& from, const std::string& name) const { return Copy(from, Vst() + "/" + name); }
    bool AddOwn(const std::string& from, const std::string& name) const { return Copy(from, Own() + "/" + name); }
    // Writes a file with the bytes.
    static bool Write(const std::string& path, const std::string& bytes);

private:
    std::string m_root;
    std::string m_config;
    std::string m_savedConfig;
    bool m_hadConfig = false;
};

// The engine's block loop over the design's Mono Outs (in plug-in mode).
class Player {
public:
    explicit Player(Graph& g, int block = 512) : m_g(g), m_block(block) {}
    // Compiles the design as the plug-in does, ready for blocks.
    void Compile();
    // One block: every Mono Out's samples.
    const std::vector<std::vector<float>>& Block();
    // RMS of a Mono Out's samples over `measured` blocks after `settle` blocks.
    double Level(int channel, int settle, int measured);
    // Zero crossings from below of a Mono Out over `blocks` blocks.
    int RisingCrossings(int channel, int blocks);

private:
    Graph& m_g;
    int m_block;
    std::vector<std::vector<float>> m_out;
};

// Records the MIDI messages that arrive at its input.
class MidiLog : public CInstBase {
public:
    struct Message {
        int status, channel, data1, data2;
        bool operator==(const Message& o) const
        {
            return status == o.status && channel == o.channel && data1 == o.data1 && data2 == o.data2;
        }
    };
    MidiLog(CSynth* synth, CInstCustom* parent);
    void L2R_MidiEvent(int, short status, short channel, short data1, short data2, int) override
    {
        messages.push_back({status, channel, data1, data2});
    }
    std::vector<Message> messages;
};

// Text values on String outputs.
class Texts : public CInstBase {
public:
    Texts(CSynth* synth, CInstCustom* parent, int count);
    CString* R2L_GetString(CString* result, int, int out, CInstBase*) override;
    std::vector<std::string> texts;
};

// A window that shows the design, as the editor's window does.
class EditorWindow : public CEditorWindow {
public:
    EditorWindow();
    ~EditorWindow();
    CWnd* GetWindow() override { return &m_wnd; }
    bool IsVisible() override { return true; }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase* comp) override { redrawn.push_back(comp); }
    void RedrawLinkArea(const int*) override {}
    void RepaintAll() override { repaints++; }
    void RefreshNavigator(bool) override {}
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override {}
    void GetRegionBounds(Gdiplus::Region*, Gdiplus::RectF*) override {}

    // What the design asked to be drawn again.
    std::vector<CInstBase*> redrawn;
    int repaints = 0;

private:
    CWnd m_wnd;
};

// A design module in an engine of its own, built as the editor builds one and written to the
// file that kvmkplugin takes.
class DesignBuilder {
public:
    DesignBuilder();
    CInstBase* Place(short type, int x, int y, const char* caption = "");
    // A value component (Float, Int, String, ...) holding the text.
    CInstBase* Value(short type, const char* text);
    // Links inside the module with the notifications an edit sends.
    void Connect(CInstBase* from, int out, CInstBase* to, int in);
    bool Write(const std::string& path);

    CSynth synth;
    CInstCustom* module = nullptr;
};

// A design that hosts a plug-in file of the install folder's VST folder: the module input of the
// type feeds the component's first `links` inputs, its output 0 feeds a Mono module output. The
// loaded component goes to `prepare` (when given) before the design is written. False, with a
// test failure, when the plug-in does not load or the file cannot be written.
bool WriteHostingDesign(const std::string& path, short inputType, int links, const char* file,
                        const std::function<void(CInstVSTPlugin*)>& prepare = {});

// The component's stored record, and a new component of its type loaded from it in the graph.
std::vector<BYTE> SaveRecord(CInstBase* c);
CInstBase* LoadRecord(Graph& g, const std::vector<BYTE>& record);

// A module's record, and a module loaded from one into the graph's module.
std::vector<BYTE> SaveModule(CInstCustom& m);
CInstCustom* LoadModule(Graph& g, const std::vector<BYTE>& record);

// Writes the picture to a PNG file, for a person to look at; false when it cannot.
bool SavePng(Gdiplus::Bitmap* picture, const std::string& path);

// The messages the sink holds that contain the text.
int MessagesWith(const std::string& text);
std::string AllMessages();

}  // namespace hostingtest
