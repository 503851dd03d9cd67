// The plug-in built from a design file: the engine, the design module, the host-side
// connector components and the finishing steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Globals.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "plugin/PluginEditor.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"
#include "plugin/PluginBuild.h"
#include "platform/win/msgsink.h"
#include "tests/vstshell/shell_fixture.h"

namespace {

// Stands in for the host. It answers the version query with 2400, which is VST 2.4, and every
// other opcode with 0, so the plug-in gets no further help from its host in these tests.
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Type ids of the module connector components and a few others.
const short kMonoIn = 75, kMonoOut = 76, kMidiIn = 73, kMidiOut = 74, kTimingInfo = 179;

// Re-exports the plug-in's pin lists and event flag as public through using-declarations, so that
// the tests can compare them with the components found in the root module. It adds no behaviour of
// its own.
class PluginProbe : public CVstPlugin {
public:
    PluginProbe(VstInt32 programs, VstInt32 params) : CVstPlugin(Host, programs, params) {}
    using CVstPlugin::m_audioIns;
    using CVstPlugin::m_audioOuts;
    using CVstPlugin::m_midiIns;
    using CVstPlugin::m_midiOuts;
    using CVstPlugin::m_timingListeners;
    using CVstPlugin::m_bEventsWanted;
};

// Writes a design file: the plug-in header, then the module record that `fill` builds.
class Design {
public:
    // Type id 1 creates a module, which is why the result can be cast to CInstCustom. The module
    // sits in the root schematic of a private engine, and the header values set here are the ones
    // the build test later looks for in the plug-in, such as zoom 6 and the id KvBd.
    Design() : m_synth(new CSynth()) {
        m_module = static_cast<CInstCustom*>(CreateComponent(m_synth.get(), m_synth->m_pRootModule, 1, 10, 10));
        m_synth->m_pRootModule->GetSchematic()->AddComponent(m_module);
        header.uniqueId = "KvBd";
        header.instrument = 1;
        header.zoom = 6.f;
        header.effectName = "Build Test";
    }
    // Leaving out `in` places the component in the design module; passing a nested module places
    // it there instead. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value, so a failed creation is reported and null is returned.
    CInstBase* Place(short typeId, int x, int y, CInstCustom* in = nullptr) {
        CInstCustom* m = in ? in : m_module;
        CInstBase* c = CreateComponent(m_synth.get(), m, typeId, x, y);
        EXPECT_TRUE(c) << typeId;
        if (c) m->GetSchematic()->AddComponent(c);
        return c;
    }
    CInstCustom* Module() const { return m_module; }
    // Links out -> in inside the design module, with the notifications of an edit.
    void Connect(CInstBase* from, int out, CInstBase* to, int in) { shelltest::ConnectEdited(m_module, from, out, to, in); }
    // Installs the design as the plug-in file's design entry.
    void Install() {
        m_module->UpdateBoxSize();
        CMemFile* file = new CMemFile(1024);
        CArchive ar(file, CArchive::store, 4096);
        // The header has to go in before the module record, since the two are stored back to back
        // in one archive.
        header.Write(ar);
        m_module->Save(ar);
        // Closing flushes the archive's 4096-byte buffer into the file. Before that the file may
        // lack the tail of the record, so its data and length must not be read earlier.
        ar.Close();
        bytes.assign(file->GetData(), file->GetData() + file->GetLength());
        // The global owns the installed file, so the previous one is freed before it is replaced.
        // Deleting null is harmless on the first install.
        delete g_pPluginFile;
        g_pPluginFile = file;
    }

    CPluginHeader header;
    std::vector<BYTE> bytes;

private:
    // Keeps the engine alive for as long as the Design exists. m_module is a plain pointer to a
    // component in that engine's root schematic and must not be used after it.
    std::unique_ptr<CSynth> m_synth;
    CInstCustom* m_module;
};

// Installs raw bytes as the design entry, bypassing the archive, so that a test can supply a
// truncated record. The 1024 is only the step by which the memory file grows, not a limit on its
// size.
void InstallBytes(const std::vector<BYTE>& bytes) {
    CMemFile* file = new CMemFile(1024);
    file->Write(bytes.data(), UINT(bytes.size()));
    delete g_pPluginFile;
    g_pPluginFile = file;
}

class PluginBuild : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        // Baselines are taken before a test creates its Design, so later checks count only the
        // engines and drawing users added by that test.
        m_engines = g_synthList.size();
        m_users = GetGdiplusUsers();
    }
    void TearDown() override {
        // The plug-in goes first, while the design file still exists. The pointer is then set to
        // null so that the next install does not delete the same file twice.
        plugin.reset();
        delete g_pPluginFile;
        g_pPluginFile = nullptr;
    }
    void Build(Design& d) {
        // The design must be in place before the plug-in is constructed, because the constructor
        // is what loads it.
        d.Install();
        plugin.reset(new PluginProbe(0, 0));
    }
    // The root module's components of a type id.
    std::vector<CInstBase*> RootComponents(short typeId) {
        // Matches keep the order of the schematic, which lets a test pair the k-th component found
        // with the k-th pin.
        std::vector<CInstBase*> out;
        CSchematic* s = plugin->GetSynth()->m_pRootModule->GetSchematic();
        for (int i = 0; i < s->GetCount(); ++i)
            if (s->GetAt(i)->GetTypeId() == typeId) out.push_back(s->GetAt(i));
        return out;
    }
    // Searches from the input's side, comparing the source of each link with `out`. An input
    // without links gives false.
    static bool Linked(CConnOut* out, CConnIn* in) {
        for (int i = 0; i < in->GetLinkCount(); ++i)
            if (in->GetLink(i)->m_pOut == out) return true;
        return false;
    }

    std::unique_ptr<PluginProbe> plugin;
    size_t m_engines = 0;
    int m_users = 0;
};

TEST_F(PluginBuild, AudioAndMidiPinsGetHostSideComponents) {
    // Each input passes straight through to an output.
    Design d;
    CInstBase* in0 = d.Place(kMonoIn, 2, 2);
    CInstBase* in1 = d.Place(kMonoIn, 2, 4);
    CInstBase* midiIn = d.Place(kMidiIn, 2, 6);
    CInstBase* out0 = d.Place(kMonoOut, 20, 2);
    CInstBase* out1 = d.Place(kMonoOut, 20, 4);
    CInstBase* midiOut = d.Place(kMidiOut, 20, 6);
    d.Connect(in0, 0, out0, 0);
    d.Connect(in1, 0, out1, 0);
    d.Connect(midiIn, 0, midiOut, 0);
    Build(d);

    CInstCustom* module = plugin->GetModule();
    ASSERT_TRUE(module);
    CSynth* synth = plugin->GetSynth();
    EXPECT_EQ(module->m_pParent, synth->m_pRootModule);
    // Two mono pins and one MIDI pin make three on each side, while the effect's channel counts
    // below are 2 because MIDI pins are not audio channels.
    ASSERT_EQ(module->GetInputCount(), 3);
    ASSERT_EQ(module->GetOutputCount(), 3);
    AEffect* e = plugin->getAeffect();
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(plugin->m_audioIns.size(), 2u);
    EXPECT_EQ(plugin->m_midiIns.size(), 1u);
    EXPECT_EQ(plugin->m_midiOuts.size(), 1u);

    // As the link checks below show, 207 feeds an audio input of the module, 6 feeds its MIDI
    // input and 332 receives an audio output. 331 is the MIDI output side.
    std::vector<CInstBase*> vstInputs = RootComponents(207);
    std::vector<CInstBase*> xmidiIns = RootComponents(6);
    std::vector<CInstBase*> monoOuts = RootComponents(332);
    ASSERT_EQ(vstInputs.size(), 2u);
    ASSERT_EQ(xmidiIns.size(), 1u);
    ASSERT_EQ(monoOuts.size(), 2u);
    EXPECT_EQ(RootComponents(331).size(), 1u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(Linked(vstInputs[size_t(k)]->GetOutput(0), plugin->m_audioIns[size_t(k)]));
        EXPECT_TRUE(Linked(plugin->m_audioOuts[size_t(k)], monoOuts[size_t(k)]->GetInput(0)));
        EXPECT_EQ(vstInputs[size_t(k)]->GetGridX(), 1);
        EXPECT_EQ(monoOuts[size_t(k)]->GetGridX(), 200);
        // Both output components are expected at the same grid position, 200 by 10; the row does
        // not depend on k.
        EXPECT_EQ(monoOuts[size_t(k)]->GetGridY(), 10);
    }
    EXPECT_TRUE(Linked(xmidiIns[0]->GetOutput(0), plugin->m_midiIns[0]));

    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0.f), 1);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent"), 0.f), 1);

    // The engine after the load: plug-in mode, ready, not busy, no load depth left,
    // the plug-in as its callback's user data, the header's zoom on the root module.
    EXPECT_EQ(g_bPluginMode, 1);
    EXPECT_EQ(synth->m_ready, 1);
    EXPECT_EQ(synth->m_busy, 0);
    EXPECT_EQ(synth->m_loadDepth.load(), 0);
    EXPECT_EQ(synth->m_pCallback, &CVstPlugin::EngineCallback);
    EXPECT_EQ(synth->m_pUserData, static_cast<void*>(plugin.get()));
    EXPECT_FLOAT_EQ(synth->m_pRootModule->m_zoom, 6.f);
    EXPECT_EQ(plugin->m_bEventsWanted, 1);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_EQ(e->flags & effFlagsHasEditor, 0) << "no front panel, no editor";
    EXPECT_EQ(e->uniqueID, UniqueIdFromText("KvBd"));
}

TEST_F(PluginBuild, DesignWithoutMonoPinsKeepsTheDefaultChannelCounts) {
    Design d;
    d.Connect(d.Place(kMidiIn, 2, 2), 0, d.Place(kMidiOut, 20, 2), 0);
    Build(d);
    // With only MIDI pins the counts stay at one input and two outputs, and no audio components
    // are created in the root module.
    EXPECT_EQ(plugin->getAeffect()->numInputs, 1);
    EXPECT_EQ(plugin->getAeffect()->numOutputs, 2);
    EXPECT_TRUE(RootComponents(207).empty());
    EXPECT_TRUE(RootComponents(332).empty());

    // Its blocks give silence.
    std::vector<float> a(64, 3.f), b(64, 3.f);
    // The buffers start at 3, so an untouched sample pair would sum to 6 and fail. Zero shows that
    // the block was really written, even with no input buffers passed.
    float* outs[2] = {a.data(), b.data()};
    plugin->getAeffect()->processReplacing(plugin->getAeffect(), nullptr, outs, 64);
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(a[i] + b[i], 0.f);
}

TEST_F(PluginBuild, MidiOutputsShareOneXmidiOut) {
    Design d;
    CInstBase* source = d.Place(kMidiIn, 2, 2);
    d.Connect(source, 0, d.Place(kMidiOut, 20, 2), 0);
    d.Connect(source, 0, d.Place(kMidiOut, 20, 4), 0);
    Build(d);
    std::vector<CInstBase*> xmidiOuts = RootComponents(331);
    ASSERT_EQ(xmidiOuts.size(), 1u);
    ASSERT_EQ(plugin->m_midiOuts.size(), 2u);
    // Two links on a single input show that both MIDI pins share the component rather than one
    // replacing the other.
    EXPECT_EQ(xmidiOuts[0]->GetInput(0)->GetLinkCount(), 2);
    for (CConnOut* out : plugin->m_midiOuts) EXPECT_TRUE(Linked(out, xmidiOuts[0]->GetInput(0)));
    EXPECT_EQ(plugin->canDo(const_cast<char*>("sendVstMidiEvent")), 1);
    EXPECT_EQ(plugin->getAeffect()->numOutputs, 2);
}

TEST_F(PluginBuild, TimingInfoComponentsAreCollectedDepthFirst) {
    Design d;
    CInstBase* first = d.Place(kTimingInfo, 2, 2);
    CInstCustom* inner = static_cast<CInstCustom*>(d.Place(1, 5, 5));
    CInstBase* deep = d.Place(kTimingInfo, 2, 2, inner);
    CInstBase* last = d.Place(kTimingInfo, 8, 8);
    d.Place(kMonoIn, 1, 1);
    std::list<CInstBase*> got;
    CollectTimingInfos(d.Module(), got);
    // The inner module was placed between the two outer components, so its content must come
    // between them. A breadth-first walk would give first, last, deep instead.
    EXPECT_EQ(std::vector<CInstBase*>(got.begin(), got.end()), (std::vector<CInstBase*>{first, deep, last}));
    got.clear();
    CollectTimingInfos(inner, got);
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(PluginBuild, PresetManagerIsFoundInChildModules) {
    Design d;
    CInstCustom* a = static_cast<CInstCustom*>(d.Place(1, 2, 2));
    CInstCustom* b = static_cast<CInstCustom*>(d.Place(1, 2, 8));
    CInstCustom* deep = static_cast<CInstCustom*>(d.Place(1, 2, 2, b));
    CInstBase* m1 = d.Place(kTimingInfo, 4, 4, deep);  // any component stands for a manager
    CInstBase* m2 = d.Place(kTimingInfo, 6, 6, b);
    EXPECT_EQ(GetPresetManager(d.Module()), nullptr);
    deep->m_pPresetManager = m1;
    // The search has to pass the empty module `a` and then descend through `b`, which has no
    // manager yet, to reach `deep`.
    EXPECT_EQ(GetPresetManager(d.Module()), m1) << "two modules deep";
    EXPECT_EQ(GetPresetManager(a), nullptr);
    b->m_pPresetManager = m2;
    EXPECT_EQ(GetPresetManager(d.Module()), m2) << "a module's own manager comes first";
    d.Module()->m_pPresetManager = m1;
    EXPECT_EQ(GetPresetManager(d.Module()), m1);
    // The managers were assigned by hand and m1 is referenced from two modules, so all the
    // pointers are cleared before the design is destroyed.
    d.Module()->m_pPresetManager = nullptr;
    b->m_pPresetManager = nullptr;
    deep->m_pPresetManager = nullptr;
}

TEST_F(PluginBuild, DestructionRemovesTheEngineAndTheDrawingShare) {
    Design d;
    d.Place(kMonoOut, 20, 2);
    Build(d);
    EXPECT_EQ(g_synthList.size(), m_engines + 1 + 1);  // the design's own engine and the plug-in's
    EXPECT_EQ(GetGdiplusUsers(), m_users + 1);
    plugin.reset();
    // The design's engine is still registered because `d` is alive; only the plug-in's has gone.
    EXPECT_EQ(g_synthList.size(), m_engines + 1);
    EXPECT_EQ(GetGdiplusUsers(), m_users);
}

TEST_F(PluginBuild, DamagedDesignFailsCleanly) {
    Design d;
    d.Place(kMonoIn, 2, 2);
    d.Place(kMonoOut, 20, 2);
    d.Install();
    std::vector<BYTE> whole = d.bytes;
    size_t engines = g_synthList.size();
    // Cut at several places after the header: every load fails without leaving anything.
    for (size_t cut : {whole.size() - 1, whole.size() / 2, size_t(40), size_t(3)}) {
        // The cuts run from a record missing just its last byte down to a mere three bytes, so
        // loading is interrupted at both late and early stages.
        std::vector<BYTE> part(whole.begin(), whole.begin() + long(cut));
        InstallBytes(part);
        bool threw = false;
        try {
            // When a constructor throws, the object's own destructor does not run. The unchanged
            // counts below therefore show that the failed construction released its engine and
            // drawing share itself.
            PluginProbe p(0, 0);
        } catch (CException* e) {
            // MFC exceptions are thrown as pointers and are released through Delete by whoever
            // catches them.
            e->Delete();
            threw = true;
        }
        EXPECT_TRUE(threw) << "cut at " << cut;
        EXPECT_EQ(g_synthList.size(), engines) << "cut at " << cut;
        EXPECT_EQ(GetGdiplusUsers(), m_users) << "cut at " << cut;
    }
}

}  // namespace
