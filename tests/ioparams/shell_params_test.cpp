// The host's parameter calls through the plug-in shell into a design's Preset Manager.
#include <gtest/gtest.h>

#include <memory>

#include "components/io/VstParams.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/VstPlugin.h"
#include "platform/win/msgsink.h"
#include "tests/dsp/graph_fixture.h"

namespace {

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

const short kManager = 190, kParam = 189, kBoolean = 406;

CInstBase* Place(CInstCustom* m, short typeId)
{
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, 2, 2);
    m->GetSchematic()->AddComponent(c);
    return c;
}

void Connect(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in)
{
    m->CreateLink(from, to, out, in);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

// A design of two parameters behind a Preset Manager; the first one's Auto input is linked
// to a Boolean holding True. Installed as the plug-in file's design entry.
void InstallDesign()
{
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    CInstBase* manager = Place(module, kManager);
    CInstBase* first = Place(module, kParam);
    CInstBase* second = Place(module, kParam);
    CInstBase* automatable = Place(module, kBoolean);
    CStringArray values;
    values.Add("True");
    automatable->SetValueStrings(values);
    Connect(module, manager, 0, first, 0);
    Connect(module, manager, 0, second, 0);
    Connect(module, automatable, 0, first, 5);
    module->UpdateBoxSize();
    CPluginHeader header;
    header.numParams = 2;
    header.uniqueId = "KvPa";
    InstallPluginDesign(header, *module);
}

CInstBase* FindType(CInstCustom* module, short typeId, int skip = 0)
{
    CSchematic* s = module->GetSchematic();
    for (int i = 0; i < s->GetCount(); i++)
        if (s->GetAt(i)->GetTypeId() == typeId && skip-- == 0) return s->GetAt(i);
    return nullptr;
}

// Throws from its trigger input while `fail` is set.
class Thrower : public CInstBase {
public:
    explicit Thrower(CInstCustom* module) : CInstBase(module->m_pSynth, module, dsptest::MakeSymbol({9}, {}), 0, 0) {}
    void L2R_TriggerId(int, int) override
    {
        if (fail) AfxThrowInvalidArgException();
    }
    bool fail = true;
};

}  // namespace

TEST(ShellParameters, AutomationAnswerIsTheParametersOwnAndGoneParametersAnswerNothing)
{
    kv::MessageSink::SetQuiet(true);
    InstallDesign();
    {
        std::unique_ptr<CVstPlugin> plugin(new CVstPlugin(Host, 1, 2));
        CInstCustom* module = plugin->GetModule();
        ASSERT_TRUE(module);
        EXPECT_TRUE(plugin->canParameterBeAutomated(0));
        EXPECT_TRUE(plugin->canParameterBeAutomated(1));
        EXPECT_FALSE(plugin->canParameterBeAutomated(2));

        // The parameter says it can no longer be automated: the host hears so.
        CStringArray values;
        values.Add("False");
        FindType(module, kBoolean)->SetValueStrings(values);
        EXPECT_FALSE(plugin->canParameterBeAutomated(0));
        EXPECT_TRUE(plugin->canParameterBeAutomated(1));

        // The editor deletes the second parameter: the host's calls on its index answer nothing.
        plugin->setParameter(1, 0.75f);
        EXPECT_EQ(plugin->getParameter(1), 0.75f);
        CInstBase* second = FindType(module, kParam, 1);
        ASSERT_TRUE(second);
        module->GetSchematic()->RemoveComponent(second);
        delete second;
        EXPECT_EQ(plugin->getParameter(1), 0.0f);
        plugin->setParameter(1, 0.5f);
        char text[64] = "unchanged";
        plugin->getParameterName(1, text);
        EXPECT_STREQ(text, "");
        EXPECT_FALSE(plugin->canParameterBeAutomated(1));
    }
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
}

// A host write that fails inside the design is reported and stops there; the host's next
// write goes through.
TEST(ShellParameters, AWriteThatFailsInTheDesignLeavesTheNextOneThrough)
{
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    InstallDesign();
    {
        std::unique_ptr<CVstPlugin> plugin(new CVstPlugin(Host, 1, 2));
        CInstCustom* module = plugin->GetModule();
        ASSERT_TRUE(module);
        auto* thrower = new Thrower(module);
        module->GetSchematic()->AddComponent(thrower);
        thrower->fail = false;
        Connect(module, FindType(module, kParam), 2, thrower, 0);
        thrower->fail = true;
        AEffect* e = plugin->getAeffect();
        e->setParameter(e, 0, 0.25f);
        EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
        thrower->fail = false;
        e->setParameter(e, 0, 0.75f);
        EXPECT_EQ(e->getParameter(e, 0), 0.75f);
    }
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
}
