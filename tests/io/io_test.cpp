// Host connectors: the engine's Mono Out list and block loop, the MIDI relay to the host and
// the engine's host MIDI input slot.
#include <gtest/gtest.h>

#include <vector>

#include "components/dsp/StreamMath.h"
#include "components/dsp/StreamComponents.h"
#include "components/io/HostConnectors.h"
#include "engine/ConnIn.h"
#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "tests/dsp/graph_fixture.h"

using dsptest::Graph;
using dsptest::Values;

namespace {

const short kXMidiIn = 6, kXMidiOut = 331, kMonoOut = 332;

std::vector<CInstBase*> Channels(CSynth& synth) { return synth.m_monoOuts; }

// What the engine relays to the plug-in shell.
struct Relay {
    struct Message {
        UINT message;
        short status, channel, data1, data2;
    };
    std::vector<Message> received;
    BYTE savedMode;

    explicit Relay(CSynth& synth) : savedMode(g_bPluginMode)
    {
        g_bPluginMode = 1;
        synth.SetCallback(&Relay::Callback, this);
    }
    ~Relay() { g_bPluginMode = savedMode; }

    static void Callback(void* user, UINT message, void** args)
    {
        auto* self = static_cast<Relay*>(user);
        auto arg = [&](int k) { return *static_cast<short*>(args[k]); };
        self->received.push_back({message, arg(0), arg(1), arg(2), arg(3)});
    }
};

}  // namespace

TEST(MonoOut, ListPositionIsTheHostChannelAndFollowsRemoveAndInsert)
{
    Graph g;
    auto* a = g.Make<CInstMonoOut>(kMonoOut);
    auto* b = g.Make<CInstMonoOut>(kMonoOut);
    // Construction and the schematic's insert list each component once.
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{a, b}));

    a->OnRemove();
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{b}));
    a->OnRemove();  // a second remove changes nothing
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{b}));
    a->OnInsert();
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{b, a}));

    g.module.GetSchematic()->RemoveComponent(b);
    delete b;
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{a}));

    // Without an engine nothing is listed anywhere.
    CInstMonoOut loose(nullptr, nullptr, GetSymbol(kMonoOut), 0, 0);
    loose.OnInsert();
    loose.OnRemove();
    EXPECT_EQ(Channels(g.synth), (std::vector<CInstBase*>{a}));
}

TEST(MonoOut, UnlinkedContributesNoCodeAndNoSignal)
{
    Graph g;
    auto* out = g.Make<CInstMonoOut>(kMonoOut);
    int cursor = 4160;
    out->AllocateOffsets(g.Id(), &cursor);
    EXPECT_EQ(cursor, 4160);
    int position = 0;
    for (int stage = 1; stage <= 3; stage++) out->Compile(g.Id(), g.process->GetData(), stage, g.main.Data(), &position);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(out->GetSignalAddress(), 0);
    // The engine reads no address for it.
    EXPECT_LT(out->GetSignalOffset(), 0);
}

// A counter (0.5 per sample) feeding channel 0; channel 1's Mono Out is unlinked.
TEST(MonoOut, CompiledSignalReachesTheHostBufferThroughTheBlockLoop)
{
    Graph g;
    auto* step = g.Add<Values>(std::vector<int>{PinCode::Float});
    step->floats[0] = 0.5f;
    auto* toPoly = g.Make<CInstFloatToPoly>(19);
    auto* add = g.Make<CInstStreamAdd>(15);
    auto* delay = g.Make<CInstDelayByOneSample>(30);
    auto* left = g.Make<CInstMonoOut>(kMonoOut);
    auto* right = g.Make<CInstMonoOut>(kMonoOut);
    ASSERT_TRUE(toPoly && add && delay && left && right);
    g.Link(step, 0, toPoly, 0);
    g.Link(toPoly, 0, add, 0);
    g.Link(delay, 0, add, 1);
    g.Link(add, 0, delay, 0);
    g.Link(add, 0, left, 0);
    left->L2R_ReLink(g.Id(), 0);

    g.synth.CompilePlugin(1);
    EXPECT_GE(left->GetSignalAddress(), 4160);
    EXPECT_EQ(left->GetSignalAddress(), add->R2L_GetOffset(0));

    float l[6], r[6];
    std::fill(l, l + 6, -9.0f);
    std::fill(r, r + 6, -9.0f);
    float* outputs[2] = {l, r};
    g.synth.RunBlock(4, outputs, 1, 1, 1, 2);
    const float want[4] = {0.5f, 1.0f, 1.5f, 2.0f};
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(l[1 + f], want[f]) << f;
        EXPECT_EQ(r[1 + f], 0.0f) << f;
    }
    EXPECT_EQ(l[0], -9.0f);  // outside the block's offset and length
    EXPECT_EQ(l[5], -9.0f);

    // Accumulating mode adds the next samples to what the host buffer holds.
    g.synth.RunBlock(2, outputs, 0, 1, 0, 2);
    EXPECT_EQ(l[0], -9.0f + 2.5f);
    EXPECT_EQ(l[1], 0.5f + 3.0f);
}

TEST(XMidiOut, EachMessageReachesTheHostOnceWithAZeroBasedChannel)
{
    Graph g;
    Relay relay(g.synth);
    auto* in = g.Make<CInstXMIDIIn>(kXMidiIn);
    auto* out = g.Make<CInstXMIDIOut>(kXMidiOut);
    ASSERT_TRUE(in && out);
    g.Link(in, 0, out, 0);

    struct Case {
        int status, channel, data1, data2;
    };
    const Case cases[] = {{0x90, 1, 60, 100}, {0x80, 16, 60, 0}, {0xB0, 3, 7, 127}};
    for (const Case& c : cases) in->SendMidiEvent(g.Id(), c.status, c.channel, c.data1, c.data2);
    ASSERT_EQ(relay.received.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        const Relay::Message& m = relay.received[k];
        EXPECT_EQ(m.message, UINT(kSynthMsgMidiOut));
        EXPECT_EQ(m.status, cases[k].status) << k;
        EXPECT_EQ(m.channel, cases[k].channel - 1) << k;
        EXPECT_EQ(m.data1, cases[k].data1) << k;
        EXPECT_EQ(m.data2, cases[k].data2) << k;
    }

    // Without an engine the message goes nowhere.
    CInstXMIDIOut loose(nullptr, nullptr, GetSymbol(kXMidiOut), 0, 0);
    loose.L2R_MidiEvent(1, 0x90, 1, 60, 100, 0);
    EXPECT_EQ(relay.received.size(), 3u);
}

TEST(XMidiIn, TakesTheEngineSlotWhileInTheSchematic)
{
    Graph g;
    auto* in = g.Make<CInstXMIDIIn>(kXMidiIn);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(g.synth.m_pXMidiIn, in);
    // The engine holds one: the factory makes no second.
    EXPECT_EQ(CreateComponent(&g.synth, &g.module, kXMidiIn, 0, 0), nullptr);

    in->OnRemove();
    EXPECT_EQ(g.synth.m_pXMidiIn, nullptr);
    in->OnInsert();
    EXPECT_EQ(g.synth.m_pXMidiIn, in);

    // A component that no longer holds the slot leaves it alone when it goes.
    in->OnRemove();
    CInstXMIDIIn* other = static_cast<CInstXMIDIIn*>(CreateComponent(&g.synth, &g.module, kXMidiIn, 0, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(g.synth.m_pXMidiIn, other);
    g.module.GetSchematic()->RemoveComponent(in);
    delete in;
    EXPECT_EQ(g.synth.m_pXMidiIn, other);
    delete other;
    EXPECT_EQ(g.synth.m_pXMidiIn, nullptr);
}
