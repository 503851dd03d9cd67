// A hosted plug-in played by the design environment's own output (Direct Sound Out), as a
// device asks for blocks: a block of any length goes through the plug-in whole, in stretches
// its rings hold, and comes out a fixed delay later, as in the plug-in's own block loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "components/io/drivers/AudioOutputs.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "tests/hosting/hosting_fixture.h"

using namespace hostingtest;
using dsptest::Values;

namespace {

const short kDirectSoundOutType = 169;

// What the output rendered: the plug-in's output 0 on the left, the sine it hears on the right;
// and the delay the design reports after the blocks.
struct DeviceRender {
    std::vector<short> left, right;
    int delay = 0;
};

// A sine into our own example effect (inputs passed to outputs); the effect's output 0 and the
// sine itself into a Direct Sound Out, which renders the frames in blocks of the size.
DeviceRender RenderThroughDevice(int block, size_t frames)
{
    Graph g;
    auto* p = g.Make<CInstVSTPlugin>(kVstPluginType);
    if (!p || !p->LoadPlugin("Effect.so")) {
        ADD_FAILURE() << AllMessages();
        return {};
    }
    auto* frequency = g.Add<Values>(std::vector<int>{PinCode::Float});
    frequency->floats[0] = 0.0137f;  // no whole number of frames to a period
    auto* toPoly = g.Make<CInstBase>(kFloatToPolyType);
    auto* sine = g.Make<CInstBase>(kSineType);
    // Made as in a plug-in, it lists no devices of the machine: the test asks for the blocks.
    g_bPluginMode = 1;
    auto* out = g.Make<CInstDirectSoundOut>(kDirectSoundOutType);
    g_bPluginMode = 0;
    g.Link(frequency, 0, toPoly, 0);
    g.Link(toPoly, 0, sine, 0);
    g.Link(sine, 0, p, 0);
    g.Link(p, 0, out, 0);
    g.Link(sine, 0, out, 1);
    out->L2R_ReLink(g.Id(), 0);
    out->Compile();
    DeviceRender r;
    std::vector<short> samples(size_t(2 * block));
    while (r.left.size() < frames) {
        out->RenderInt16(2 * block, samples.data());
        for (int i = 0; i < block; i++) {
            r.left.push_back(samples[size_t(2 * i)]);
            r.right.push_back(samples[size_t(2 * i + 1)]);
        }
    }
    r.left.resize(frames);
    r.right.resize(frames);
    r.delay = g.synth.GetBlockDelay();
    return r;
}

}  // namespace

// Each block size against the render in blocks of 512: the sine the same, frame for frame; the
// plug-in's output silent until the delay, then every frame of the sine, none lost or repeated,
// the delay later. The device's own blocks are 8192 frames at most, the rings 4096.
TEST(HostedPluginOnADevice, ABlockOfAnyLengthGoesThroughThePluginWhole)
{
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    InstallFolder folder;
    ASSERT_TRUE(folder.AddVst(KV_OWN_EFFECT, "Effect.so"));
    const size_t frames = 45000;
    const DeviceRender reference = RenderThroughDevice(512, frames);
    ASSERT_EQ(reference.right.size(), frames);
    ASSERT_EQ(reference.delay, 512);
    int moving = 0;
    for (size_t t = 1; t < 200; t++) moving += reference.right[t] != reference.right[t - 1];
    ASSERT_GT(moving, 150) << "the sine moves from frame to frame";

    struct Case {
        int block, delay;
    };
    const Case cases[] = {{1, 1}, {512, 512}, {4096, 4096}, {5000, 4096}, {8192, 4096}, {20000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const DeviceRender r = c.block == 512 ? reference : RenderThroughDevice(c.block, frames);
        ASSERT_EQ(r.left.size(), frames);
        EXPECT_EQ(r.delay, c.delay);
        EXPECT_EQ(r.right, reference.right);
        int wrong = 0, firstWrong = -1;
        for (size_t t = 0; t < frames; t++) {
            const short expected = t < size_t(c.delay) ? 0 : r.right[t - size_t(c.delay)];
            if (r.left[t] == expected) continue;
            if (wrong++ == 0) firstWrong = int(t);
        }
        EXPECT_EQ(wrong, 0) << "first at frame " << firstWrong;
    }
}
