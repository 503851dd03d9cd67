// The "Korvalumen plugin" component with a library of the environment's own kind (a sine with
// Frequency and Level inputs that records the host's calls) and with a plug-in file this program
// exported (made by kvmkplugin from a design whose parameter sets a sine's pitch).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "components/io/HostConnectors.h"
#include "components/io/hosting/OwnPlugin.h"
#include "components/io/hosting/OwnPluginFile.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tools/testkit/program.h"
#include "tests/hosting/hosting_fixture.h"
#include "tests/hosting/ownplugin_calls.h"

using namespace hostingtest;
using kvtest::RunProgram;
using dsptest::Values;

namespace {

// The record the test library keeps of the host's calls, read through the library the
// component loaded (the same file, so the same library).
OwnPluginCallRecord Calls(const std::string& path, bool reset = false)
{
    OwnPluginCallRecord calls = {};
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return calls;
    if (auto proc = reinterpret_cast<OwnPluginCallsProc>(dlsym(library, "OwnPluginCalls"))) proc(&calls, reset);
    dlclose(library);
    return calls;
}

class OwnPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::wnd::Headless::Reset();
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        ASSERT_TRUE(folder.AddOwn(KV_OWNLIB, "Sine.so"));
        library = folder.Own() + "/Sine.so";
    }

    // The component with the test library, its inputs set, its frames played through a Frame
    // to Poly into a Mono Out.
    struct Design {
        CInstKorvalumenPlugin* own;
        Values* frequency;
        Values* level;
    };
    Design Build(Graph& g, float frequency, float level)
    {
        Design d;
        d.own = g.Make<CInstKorvalumenPlugin>(kOwnPluginType);
        EXPECT_TRUE(d.own->LoadPlugin("Sine.so")) << AllMessages();
        d.frequency = g.Add<Values>(std::vector<int>{PinCode::Float});
        d.level = g.Add<Values>(std::vector<int>{PinCode::Float});
        d.frequency->floats[0] = frequency;
        d.level->floats[0] = level;
        g.Link(d.frequency, 0, d.own, 0);
        g.Link(d.level, 0, d.own, 1);
        auto* frames = g.Make<CInstBase>(kFrameToPolyType);
        auto* out = g.Make<CInstMonoOut>(kMonoOutType);
        g.Link(d.own, 0, frames, 0);
        g.Link(frames, 0, out, 0);
        d.own->AfterLoad();  // as a loaded design reads its inputs
        return d;
    }

    InstallFolder folder;
    std::string library;
};

TEST_F(OwnPluginTest, PinsComeFromThePluginObject)
{
    Graph g;
    auto* own = g.Make<CInstKorvalumenPlugin>(kOwnPluginType);
    EXPECT_EQ(own->GetInputCount(), 0);
    EXPECT_TRUE(own->HitTestEditArea(3, 3)) << "an empty component takes clicks";
    ASSERT_TRUE(own->LoadPlugin("Sine.so")) << AllMessages();
    EXPECT_FALSE(own->HitTestEditArea(3, 3)) << "a loaded one takes no more";
    EXPECT_FALSE(own->LoadPlugin("Sine.so")) << "one plug-in per component";

    ASSERT_EQ(own->GetInputCount(), 2);
    ASSERT_EQ(own->GetOutputCount(), 1);
    const struct {
        CConnIn* pin;
        int code, row;
        const char* label;
    } inputs[] = {{own->GetInput(0), PinCode::Float, 3, "Frequency"}, {own->GetInput(1), PinCode::Float, 5, "Level"}};
    for (const auto& i : inputs) {
        EXPECT_EQ(i.pin->GetPinCode(), i.code);
        EXPECT_EQ(i.pin->m_y, i.row);
        EXPECT_STREQ(i.pin->m_sName, i.label);
    }
    EXPECT_EQ(own->GetOutput(0)->GetPinType(), PinCode::Frame);
    EXPECT_EQ(own->GetOutput(0)->m_y, 3);
    EXPECT_STREQ(own->GetOutput(0)->m_sName, "Out");

    int x, y, w, h;
    own->m_x = 4;
    own->m_y = 6;
    own->GetBounds(&x, &y, &w, &h, 10.0f);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);

    // Without output offsets the host answers 0.
    EXPECT_EQ(CInstKorvalumenPlugin::HostGetOutputOffset(own, 0), 0);
    EXPECT_EQ(CInstKorvalumenPlugin::HostGetOutputOffset(nullptr, 0), 0);
    EXPECT_EQ(CInstKorvalumenPlugin::HostGetInputAddress(own, 7), nullptr);
    EXPECT_EQ(CInstKorvalumenPlugin::HostGetInputAddress(own, 0), nullptr) << "an unlinked input carries nothing";
}

TEST_F(OwnPluginTest, PlaysFramesOfTheSoundingLanesEvery256Samples)
{
    Graph g;
    Calls(library, true);
    Design d = Build(g, 0.05f, 0.5f);
    Player play(g, 512);
    play.Compile();
    OwnPluginCallRecord calls = Calls(library, true);
    EXPECT_GE(calls.allocated, 1);
    EXPECT_GT(calls.outputOffset, 0);
    EXPECT_EQ(calls.outputOffset, d.own->m_outOffsets[0]);
    EXPECT_EQ(calls.missingOffset, 0);
    EXPECT_GE(calls.initialised[0], 1);

    // 1102.5 Hz (0.05 of half the rate) at level 0.5.
    EXPECT_NEAR(play.Level(0, 1, 40), 0.5 / std::sqrt(2.0), 0.005);
    calls = Calls(library, true);
    EXPECT_EQ(calls.processes[0], 2 * 41) << "once per 256 samples";
    EXPECT_EQ(calls.processes[1] + calls.processes[2] + calls.processes[3], 0) << "only lane 0 sounds";
    EXPECT_EQ(calls.lastFrames, 256);
    EXPECT_NEAR(play.RisingCrossings(0, 100), 1102.5 * 51200 / 44100.0, 1.5);

    // A lane that starts to sound is processed too, in lane order.
    CSoundProcess* main = g.synth.GetMainSoundProcess();
    ASSERT_NE(main, nullptr);
    int32_t* active = reinterpret_cast<int32_t*>(main->GetData() + kActiveMaskOffset);
    active[2] = -1;
    Calls(library, true);
    play.Block();
    calls = Calls(library, false);
    EXPECT_EQ(calls.processes[0], 2);
    EXPECT_EQ(calls.processes[2], 2);
    active[2] = 0;

    // A trigger at an input reaches the object, which reads the input's value through the host.
    d.level->floats[0] = 0.25f;
    d.own->L2R_TriggerId(4711, 1);
    calls = Calls(library, false);
    EXPECT_EQ(calls.triggers, 1);
    EXPECT_EQ(calls.lastTriggerInput, 1);
    EXPECT_EQ(calls.lastTriggerId, 4711);
    EXPECT_EQ(calls.lastTriggerValue, 0.25f);
    EXPECT_NEAR(play.Level(0, 1, 20), 0.25 / std::sqrt(2.0), 0.005);
}

TEST_F(OwnPluginTest, FilesThatCannotLoadLeaveTheComponentEmpty)
{
    ASSERT_TRUE(folder.AddOwn(KV_OWNLIB_NOENTRY, "noentry.so"));
    ASSERT_TRUE(folder.AddOwn(KV_OWNLIB_NOOBJECT, "noobject.so"));
    ASSERT_TRUE(InstallFolder::Write(folder.Own() + "/text.so", "text"));
    {
        // The library's headers only: the loader would die of SIGBUS on its missing segments.
        std::ifstream whole(KV_OWNLIB, std::ios::binary);
        std::string head(4096, '\0');
        whole.read(&head[0], std::streamsize(head.size()));
        ASSERT_TRUE(InstallFolder::Write(folder.Own() + "/cut.so", head));
    }
    ASSERT_TRUE(InstallFolder::Copy(KV_OWNLIB, folder.Root() + "/outside.so"));
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"noentry.so", "error trying to find plugin's main"},
        {"noobject.so", "error loading " + folder.Own() + "/noobject.so"},
        {"text.so", "error loading " + folder.Own() + "/text.so"},
        {"cut.so", "error loading " + folder.Own() + "/cut.so: cannot load " + folder.Own() + "/cut.so: the file is cut short"},
        {"../outside.so", "climbs out of the plug-in folder"},
        {"/tmp/outside.so", "is an absolute path"},
        {"missing.so", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::MessageSink::Clear();
        Graph g;
        auto* own = g.Make<CInstKorvalumenPlugin>(kOwnPluginType);
        EXPECT_FALSE(own->LoadPlugin(c.name));
        EXPECT_EQ(MessagesWith(c.message), 1) << AllMessages();
        EXPECT_EQ(own->m_bLoaded, 0);
        EXPECT_EQ(own->GetInputCount() + own->GetOutputCount(), 0);
        EXPECT_TRUE(own->HitTestEditArea(2, 2));
    }
}

// The chosen file travels with the design, so that its pins and their links come back; a file
// missing at load leaves placeholder pins that keep the links and the name.
TEST_F(OwnPluginTest, DesignKeepsThePluginAndItsLinks)
{
    std::vector<BYTE> design;
    {
        Graph g;
        auto* m = static_cast<CInstCustom*>(g.Create(1));
        auto* own = static_cast<CInstKorvalumenPlugin*>(CreateComponent(&g.synth, m, kOwnPluginType, 4, 4));
        m->GetSchematic()->AddComponent(own);
        own->m_caption = "my sine";
        ASSERT_TRUE(own->LoadPlugin("Sine.so"));
        auto* level = CreateComponent(&g.synth, m, 11, 0, 0);  // Float
        auto* frames = CreateComponent(&g.synth, m, kFrameToPolyType, 20, 4);
        m->GetSchematic()->AddComponent(level);
        m->GetSchematic()->AddComponent(frames);
        m->CreateLink(level, own, 0, 1);
        m->CreateLink(own, frames, 0, 0);
        design = SaveModule(*m);
        EXPECT_STREQ(own->m_caption, "my sine") << "the caption shown stays the user's";
    }
    {
        Graph g;
        CInstCustom* m = LoadModule(g, design);
        auto* own = dynamic_cast<CInstKorvalumenPlugin*>(m->GetSchematic()->GetAt(0));
        ASSERT_TRUE(own && own->m_bLoaded) << AllMessages();
        EXPECT_STREQ(own->m_caption, "my sine");
        EXPECT_EQ(m->GetSchematic()->GetLinkCount(), 2);
        EXPECT_EQ(own->GetInput(1)->GetLinkCount(), 1);
        EXPECT_EQ(own->GetOutput(0)->GetLinkCount(), 1);
        EXPECT_EQ(SaveModule(*m), design);
    }

    ASSERT_EQ(unlink(library.c_str()), 0);
    std::vector<BYTE> again;
    {
        Graph g;
        CInstCustom* m = LoadModule(g, design);
        auto* own = dynamic_cast<CInstKorvalumenPlugin*>(m->GetSchematic()->GetAt(0));
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->m_bLoaded, 0);
        EXPECT_EQ(MessagesWith("does not exist"), 1) << AllMessages();
        EXPECT_EQ(m->GetSchematic()->GetLinkCount(), 2) << "the placeholders keep the links";
        again = SaveModule(*m);
    }
    EXPECT_EQ(again, design);

    // Back again: chosen anew, the placeholders become the plug-in's pins with their links.
    ASSERT_TRUE(folder.AddOwn(KV_OWNLIB, "Sine.so"));
    Graph g;
    CInstCustom* m = LoadModule(g, again);
    auto* own = dynamic_cast<CInstKorvalumenPlugin*>(m->GetSchematic()->GetAt(0));
    ASSERT_TRUE(own && own->m_bLoaded);
    EXPECT_EQ(own->GetInput(1)->GetPinCode(), PinCode::Float);
    EXPECT_EQ(own->GetInput(1)->GetLinkCount(), 1);

    // A damaged name record says so and leaves an empty component.
    kv::MessageSink::Clear();
    Graph h;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CString caption = std::string("x") + '\0' + "KVR1" + "\x01\xff";
        ar << WORD(kOwnPluginType) << BYTE(1) << BYTE(1) << caption;
        ar.Close();
    }
    auto* damaged = dynamic_cast<CInstKorvalumenPlugin*>(
        LoadRecord(h, std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength())));
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->m_bLoaded, 0);
    EXPECT_STREQ(damaged->m_caption, "x");
    EXPECT_EQ(MessagesWith("stored plug-in name is damaged"), 1) << AllMessages();
}

// A plug-in file exported by this program: a design whose parameter "Pitch" sets the frequency
// of a sine, made into a plug-in file by kvmkplugin. Two components run the same file
// independently, each at the pitch its input gives.
TEST_F(OwnPluginTest, ExportedPluginFilePlaysAtTheParameterItsInputSets)
{
    const std::string design = folder.Root() + "/pitch.bin";
    {
        DesignBuilder d;
        CInstBase* manager = d.Place(190, 2, 2);
        CInstBase* param = d.Place(189, 12, 2);
        CInstBase* sine = d.Place(kSineType, 28, 2);
        CInstBase* out = d.Place(76, 40, 2, "Out");
        d.Connect(d.Value(29, "1"), 0, manager, 0);  // one program
        d.Connect(manager, 0, param, 0);
        d.Connect(d.Value(88, "Pitch"), 0, param, 2);
        // A Float output straight into a stream input follows every change of the value.
        d.Connect(param, 0, sine, 0);
        d.Connect(sine, 0, out, 0);
        ASSERT_TRUE(d.Write(design));
    }
    ASSERT_TRUE(RunProgram({KV_MKPLUGIN, "--template", KV_TEMPLATE, "--out", folder.Own() + "/Pitch.so", "--design",
                            design, "--id", "KvPt", "--name", "Pitch Sine", "--params", "1", "--programs", "1"}));
    ASSERT_TRUE(COwnPluginFile::IsOwnPluginFile((folder.Own() + "/Pitch.so").c_str()));
    EXPECT_FALSE(COwnPluginFile::IsOwnPluginFile(library.c_str()));

    Graph g;
    CInstKorvalumenPlugin* own[2];
    const float pitch[2] = {0.05f, 0.1f};
    for (int k = 0; k < 2; k++) {
        own[k] = g.Make<CInstKorvalumenPlugin>(kOwnPluginType);
        ASSERT_TRUE(own[k]->LoadPlugin("Pitch.so")) << AllMessages();
        ASSERT_NE(own[k]->m_pOwnFile, nullptr);
        ASSERT_EQ(own[k]->GetInputCount(), 1);
        EXPECT_EQ(own[k]->GetInput(0)->GetPinCode(), PinCode::Float);
        EXPECT_STREQ(own[k]->GetInput(0)->m_sName, "Pitch");
        ASSERT_EQ(own[k]->GetOutputCount(), 1);
        EXPECT_EQ(own[k]->GetOutput(0)->GetPinType(), PinCode::Frame);
        auto* value = g.Add<Values>(std::vector<int>{PinCode::Float});
        value->floats[0] = pitch[k];
        g.Link(value, 0, own[k], 0);
        auto* frames = g.Make<CInstBase>(kFrameToPolyType);
        auto* out = g.Make<CInstMonoOut>(kMonoOutType);
        g.Link(own[k], 0, frames, 0);
        g.Link(frames, 0, out, 0);
        own[k]->AfterLoad();
    }
    Player play(g, 512);
    play.Compile();
    play.Level(0, 2, 1);
    const double seconds = 100 * 512 / 44100.0;
    std::vector<int> crossings(2);
    float last[2] = {0, 0};
    // Both play in the same blocks; each keeps its own pitch.
    for (int b = 0; b < 100; b++) {
        const auto& block = play.Block();
        for (int k = 0; k < 2; k++) {
            for (float s : block[size_t(k)]) {
                if (last[k] < 0.0f && s >= 0.0f) crossings[size_t(k)]++;
                last[k] = s;
            }
        }
    }
    EXPECT_NEAR(crossings[0], 0.05 * 22050 * seconds, 2);
    EXPECT_NEAR(crossings[1], 0.1 * 22050 * seconds, 2);
    EXPECT_NEAR(play.Level(0, 0, 10), 1.0 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(play.Level(1, 0, 10), 1.0 / std::sqrt(2.0), 0.01);
}

}  // namespace
