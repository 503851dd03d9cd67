// A plug-in driven as hosts drive it, from two threads at once: the audio thread sets a parameter
// before every block, while the host's window thread changes programs, asks for names and opens,
// serves and closes the editor. The design stays whole: what it derives from the parameter agrees
// with the parameter in every program afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Factory.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "plugin/PluginEditor.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tests/vstshell/shell_fixture.h"
#include "tools/testkit/wait.h"

using kv::wnd::Headless;

namespace {

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// A Preset Manager with that many programs and its one parameter, answered.
CInstBase* OneParameter(shelltest::DesignBuilder& d, const char* programs) {
    CInstBase* manager = d.Place(190);
    d.Connect(d.Value(29, programs), 0, manager, 0);
    CInstBase* param = d.Place(189);
    d.Connect(manager, 0, param, 0);
    return param;
}

// An effect (audio passes through) with two programs and one parameter: each change of the
// parameter redraws the panel's face and sets "Twice", a Float, to twice the parameter.
class TwoProgramDesign : public shelltest::DesignBuilder {
public:
    TwoProgramDesign() {
        for (int pin = 0; pin < 2; pin++) Connect(Place(75), 0, Place(76), 0);
        CInstBase* redraw = nullptr;
        Backdrop("1,1,6,3", "(255:90:90:100)", &redraw);
        CInstBase* param = OneParameter(*this, "2");
        CInstBase* times = Place(56);
        Connect(param, 0, times, 0);
        Connect(Value(11, "2"), 0, times, 1);
        CInstBase* twice = Place(11);
        twice->m_caption = "Twice";
        Connect(times, 0, twice, 0);
        Connect(param, 0, redraw, 1);
        Finish(14, 8);
    }
};

class HostThreads : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::UseHeadlessWindows();
        plugin.reset(TwoProgramDesign().MakePlugin(Host, 2, "KvTh", "Threads"));
        e = plugin->getAeffect();
    }
    void TearDown() override { shelltest::EndPlugin(plugin); }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return e->dispatcher(e, opcode, index, value, ptr, 0.f);
    }
    // What the design derived from the parameter last.
    float Twice() {
        SynthLock lock;
        CSchematic* s = plugin->GetModule()->GetSchematic();
        for (int i = 0; i < s->GetCount(); i++)
            if (s->GetAt(i)->m_caption == "Twice") return s->GetAt(i)->R2L_GetFloat(s->GetAt(i)->NextId(), 0);
        ADD_FAILURE() << "no Twice";
        return -1.f;
    }
    std::unique_ptr<CVstPlugin> plugin;
    AEffect* e = nullptr;
};

TEST_F(HostThreads, ParametersProgramsAndTheEditorFromTwoThreadsLeaveTheDesignWhole) {
    ASSERT_EQ(e->numPrograms, 2);
    ASSERT_EQ(e->numParams, 1);
    ASSERT_NE(e->flags & effFlagsHasEditor, 0);
    e->setParameter(e, 0, 0.5f);
    ASSERT_FLOAT_EQ(Twice(), 1.f) << "the design derives its value";

    const int kBlocks = 400;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        float in[2][64] = {}, out[2][64] = {};
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        for (int k = 0; k < kBlocks; k++, blocks++) {
            for (float& v : in[0]) v = float(k % 7);
            e->setParameter(e, 0, float(k % 10) / 10.f);
            e->processReplacing(e, ins, outs, 64);
            if (out[0][63] != in[0][63]) ADD_FAILURE() << "block " << k << " did not pass the audio through";
        }
        done = true;
    });

    // The host's window thread, until the audio thread is through.
    int rounds = 0;
    char text[kVstMaxProgNameLen + 1];
    while (!done || rounds < 3) {
        Dispatch(effSetProgram, 0, rounds % 2);
        Dispatch(effGetProgramName, 0, 0, text);
        Dispatch(effGetParamDisplay, 0, 0, text);
        e->getParameter(e, 0);
        void* parent = reinterpret_cast<void*>(uintptr_t(Headless::CreateForeign(0, 0, 300, 200)));
        EXPECT_EQ(Dispatch(effEditOpen, 0, 0, parent), 1);
        for (int i = 0; i < 3; i++) {
            Dispatch(effEditIdle);
            std::this_thread::yield();
        }
        Dispatch(effEditClose);
        Headless::DestroyForeign(uintptr_t(parent));
        Dispatch(effEditIdle);
        rounds++;
    }
    audio.join();
    EXPECT_EQ(blocks.load(), kBlocks);
    EXPECT_GE(rounds, 3);
    EXPECT_EQ(plugin->GetSynth()->m_pEditorWnd, nullptr) << "the closed editor is not the engine's window";

    // Whatever the order of the calls was, every program holds one of the values set, and what the
    // design derives agrees with the parameter.
    for (int program : {0, 1, 0}) {
        SCOPED_TRACE(program);
        Dispatch(effSetProgram, 0, program);
        const float value = e->getParameter(e, 0);
        EXPECT_NEAR(value * 10.f, float(int(value * 10.f + 0.5f)), 1e-4f) << value;
        EXPECT_FLOAT_EQ(Twice(), 2.f * value);
    }
    e->setParameter(e, 0, 0.25f);
    EXPECT_FLOAT_EQ(Twice(), 0.5f);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << kv::MessageSink::Messages().front();
}

// One parameter whose every change sleeps kSleepMs and then raises a message box.
class ParameterThenSleep : public shelltest::DesignBuilder {
public:
    static const int kSleepMs = 1000;
    ParameterThenSleep() {
        for (int pin = 0; pin < 2; pin++) Connect(Place(75), 0, Place(76), 0);
        CInstBase* param = OneParameter(*this, "1");
        CInstBase* sleep = Place(261);
        Connect(param, 2, sleep, 0);
        Connect(Value(29, std::to_string(kSleepMs).c_str()), 0, sleep, 1);
        CInstBase* box = Place(18);
        Connect(sleep, 0, box, 0);
        Connect(Value(88, "slept"), 0, box, 1);
        Finish(14, 8);
    }
};

// A host that sets a parameter from the thread that runs its process calls: the change is the
// audio thread's, so the sleep it starts is not waited for there (the box comes later, from the
// sleep's own thread); set from any other thread, the call waits as a sleep does.
TEST(HostThreadsWait, AParameterSetOnTheProcessThreadNeverWaitsThere) {
    struct Row {
        const char* name;
        bool fromProcessThread;
    };
    const Row rows[] = {{"the process thread", true}, {"another thread", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shelltest::UseHeadlessWindows();
        std::unique_ptr<CVstPlugin> plugin(ParameterThenSleep().MakePlugin(Host, 1, "KvSl", "Sleeps"));
        AEffect* e = plugin->getAeffect();
        kv::MessageSink::Clear();
        float in[2][64] = {}, out[2][64] = {};
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        auto block = [&] { e->processReplacing(e, ins, outs, 64); };
        double callMs = 0;
        auto set = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            e->setParameter(e, 0, 0.75f);
            callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        bool boxAfterTheCall = false;
        std::thread audio([&] {
            block();
            if (row.fromProcessThread) {
                set();
                boxAfterTheCall = kv::MessageSink::Messages().empty();
            }
            block();
        });
        audio.join();
        if (!row.fromProcessThread) {
            // This thread lives beside the process thread (a thread made after it ended could
            // have its id).
            set();
            boxAfterTheCall = kv::MessageSink::Messages().empty();
        }
        EXPECT_TRUE(kvtest::WaitUntil(30, [] { return !kv::MessageSink::Messages().empty(); }));
        EXPECT_EQ(kv::MessageSink::Messages(), std::vector<std::string>{"slept"});
        if (row.fromProcessThread) {
            EXPECT_TRUE(boxAfterTheCall) << "the process thread waited for the sleep";
        } else {
            EXPECT_GE(callMs, ParameterThenSleep::kSleepMs - 1);
            EXPECT_FALSE(boxAfterTheCall) << "the box comes before the call returns";
        }
        shelltest::EndPlugin(plugin);
    }
}

// The host's audio entries take the engine lock as soon as it is free, ahead of a thread that began
// to wait for it earlier (which may be slow to wake: the audio thread would wait for it); the
// host's other entries, even on the process thread, wait their turn.
TEST(HostThreadsLock, TheAudioEntriesGoAheadOfThreadsWaitingForTheEngineLock) {
    float in[2][64] = {}, out[2][64] = {};
    float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    struct Row {
        const char* name;
        const char* call;  // what the entry runs in the design
        bool ahead;
        std::function<void(AEffect*)> entry;
    };
    const Row rows[] = {
        {"processReplacing", "ProcessBlock", true, [&](AEffect* e) { e->processReplacing(e, ins, outs, 64); }},
        {"process", "ProcessBlock", true, [&](AEffect* e) { e->process(e, ins, outs, 64); }},
        {"setParameter on the process thread", "SetParameter", true, [](AEffect* e) { e->setParameter(e, 0, 0.5f); }},
        {"getParameter on the process thread", "GetParameter", false, [](AEffect* e) { e->getParameter(e, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shelltest::ResetHost();
        shelltest::FakeDesign* design = new shelltest::FakeDesign(nullptr);
        std::unique_ptr<shelltest::TestPlugin> plugin(
            new shelltest::TestPlugin(shelltest::MakeHeader("KvAh"), design, {2, 2, 0, 0}));
        AEffect* e = plugin->getAeffect();
        std::atomic<bool> ready{false}, go{false};
        std::thread audio([&] {
            e->processReplacing(e, ins, outs, 64);  // the host's process thread
            ready = true;
            while (!go) std::this_thread::yield();
            row.entry(e);
        });
        ASSERT_TRUE(kvtest::WaitUntil(30, [&] { return ready.load(); }));
        LockSynth();
        design->entered.clear();
        std::thread earlier([&] {
            SynthLock lock;
            design->entered.push_back("earlier");
        });
        EXPECT_TRUE(kvtest::WaitUntil(30, [] { return g_synthMutex.Waiting() == 1; }));
        go = true;
        EXPECT_TRUE(kvtest::WaitUntil(30, [] { return g_synthMutex.Waiting() == 2; }));
        UnlockSynth();
        audio.join();
        earlier.join();
        const std::vector<std::string> expected =
            row.ahead ? std::vector<std::string>{row.call, "earlier"} : std::vector<std::string>{"earlier", row.call};
        EXPECT_EQ(design->entered, expected);
    }
}

}  // namespace
