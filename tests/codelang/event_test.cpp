// Event code: splitting into sections, reading the declarations into pins, and running the
// sections on a trigger or a MIDI event.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "codegen/CompiledCode.h"
#include "codegen/EventCode.h"
#include "codegen/Grammar.h"

namespace {

// Records what the statements send out of the owner's outputs; a trigger out of an output
// named "loop" runs the owner's section "loop.trigger" again, as a link back would.
struct Outputs {
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    static CCompiledCode*& Code()
    {
        static CCompiledCode* code = nullptr;
        return code;
    }
    static void Trigger(CInstBase*, const char* name)
    {
        Log().push_back(std::string("trigger ") + name);
        if (std::string(name) == "back" && Code()) Code()->RunTrigger("inner");
    }
    static void Midi(CInstBase*, const char* name, BYTE status)
    {
        Log().push_back(std::string("midi ") + name + " " + std::to_string(status));
    }
};

class EventCode : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CompiledCodeServices();
        CompiledCodeServices().callOutTrigger = &Outputs::Trigger;
        CompiledCodeServices().sendMidiEvent = &Outputs::Midi;
        Outputs::Log().clear();
    }
    void TearDown() override
    {
        CompiledCodeServices().callOutTrigger = saved.callOutTrigger;
        CompiledCodeServices().sendMidiEvent = saved.sendMidiEvent;
        Outputs::Code() = nullptr;
    }

    // Compiles event code the way the code component does in its "Events" mode.
    void Compile(const char* source)
    {
        code.reset(new CCompiledCode(reinterpret_cast<CInstBase*>(&owner), 0, 0, 0, 0));
        code->m_source = source;
        CAssCodeSplitter::Split(code.get());
        CAssEventGlobal::GetDeclarations(code->m_declarations, code.get());
    }

    std::vector<std::string> Sections() const
    {
        std::vector<std::string> s;
        for (CObject* o : code->m_sections) {
            auto* c = static_cast<CCodeSection*>(o);
            s.push_back((c->m_name + "." + c->m_event + ":" + c->m_code).str());
        }
        return s;
    }
    std::vector<std::string> Pins() const
    {
        std::vector<std::string> s;
        for (int i = 0; i < code->m_inNames.GetSize(); ++i)
            s.push_back("in " + code->m_inNames.GetAt(i).str() + " " + std::to_string(code->m_inTypes.GetAt(i)));
        for (int i = 0; i < code->m_outNames.GetSize(); ++i)
            s.push_back("out " + code->m_outNames.GetAt(i).str() + " " + std::to_string(code->m_outTypes.GetAt(i)));
        return s;
    }

    int owner = 0;
    CCompiledCodeServices saved;
    std::unique_ptr<CCompiledCode> code;
};

TEST_F(EventCode, TriggerSetsAValueAndTriggersAnOutput)
{
    Compile("floatin a; floatout b; a.trigger() { b = 2.5; b.trigger(); }");
    EXPECT_EQ(Pins(), (std::vector<std::string>{"in a 2", "out b 2"}));
    EXPECT_EQ(code->m_declarations, "floatin a;floatout b;");
    EXPECT_EQ(Sections(), (std::vector<std::string>{"a.trigger:b = 2.5; b.trigger();"}));
    EXPECT_EQ(code->GetNamedFloat("b"), 0.0f);
    code->RunTrigger("a");
    EXPECT_EQ(code->GetNamedFloat("b"), 2.5f);
    EXPECT_EQ(Outputs::Log(), (std::vector<std::string>{"trigger b"}));
    // A trigger on an input without a section runs nothing.
    code->RunTrigger("b");
    EXPECT_EQ(Outputs::Log().size(), 1u);
    // Of two sections for one input and event, the first runs; a recompile starts without values.
    Compile("floatin a; a.trigger() { b = 1; } a.trigger() { b = 2; }");
    EXPECT_EQ(code->GetNamedFloat("b"), 0.0f);
    code->RunTrigger("a");
    EXPECT_EQ(code->GetNamedFloat("b"), 1.0f);
}

TEST_F(EventCode, DeclarationsGivePinsInOrder)
{
    struct Case {
        const char* source;
        std::vector<std::string> pins;
    };
    const Case cases[] = {
        {"polyin p; monoin m; floatin f; polyout q; monoout n; floatout g;",
         {"in p 5", "in m 6", "in f 2", "out q 5", "out n 6", "out g 2"}},
        {"midiin a; floatin b;", {}},                 // no such declaration: nothing at all
        {"floatin a; floatin a; floatout b;", {"in a 2"}},  // a name declared twice stops the reading
        {"floatin a; floatout a;", {"in a 2"}},
        {"floatin a b; floatout x_1;", {"in a b 2", "out x_1 2"}},  // blanks inside a name stay in it
        {"FLOATIN a;", {}},                           // keywords are lower case
    };
    for (const Case& c : cases) {
        Compile(c.source);
        EXPECT_EQ(Pins(), c.pins) << c.source;
    }
}

TEST_F(EventCode, SplittingStopsAtTextItDoesNotKnow)
{
    struct Case {
        const char* source;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {"floatin a; floatin c; a.trigger() { b = 1; } c.trigger() { sleep(); } a.trigger() { b = 2; }",
         {"a.trigger:b = 1;", "c.trigger:sleep();", "a.trigger:b = 2;"}},
        {"floatin a; a.midievent(status,channel,data1,data2) { b.midievent(noteon); }",
         {"a.midievent:b.midievent(noteon);"}},
        // A statement of no known form ends the section there; the section stays, nothing after.
        {"floatin a; a.trigger() { b = 1; a.b(); } a.trigger() { b = 2; }", {"a.trigger:b = 1;"}},
        // The splitter knows no comments.
        {"floatin a; a.trigger() { b = 1; } // note\n a.trigger() { b = 2; }", {"a.trigger:b = 1;"}},
        // An expression assignment is a statement; names in it are not.
        {"floatin a; a.trigger() { b = (1 + 2) * 3 / 4 - 5; }", {"a.trigger:b = (1 + 2) * 3 / 4 - 5;"}},
        {"floatin a; a.trigger() { b = 1 + c; }", {"a.trigger:"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Compile(c.source);
        EXPECT_EQ(Sections(), c.sections) << c.source;
    }
}

TEST_F(EventCode, StatementsTakeEffectAsTheyAreRead)
{
    Compile("floatin a; floatout b; a.trigger() { b = 1 + 2; c = 3; b = -4e1; b.trigger(); x y = 7; b.bogus(); c = 9; }");
    code->RunTrigger("a");
    EXPECT_EQ(code->GetNamedFloat("b"), -40.0f);  // the expression form changes nothing
    EXPECT_EQ(code->GetNamedFloat("c"), 3.0f);     // the run stopped before c = 9
    EXPECT_EQ(code->GetNamedFloat("x y"), 7.0f);   // blanks inside a name stay in it
    EXPECT_EQ(Outputs::Log(), (std::vector<std::string>{"trigger b"}));
}

TEST_F(EventCode, NoteMessagesFollowTheLastMidiEvent)
{
    Compile("floatin a; polyin k; polyout out;"
            "a.trigger() { out.midievent(noteoff); }"
            "k.midievent(status,channel,data1,data2) { out.midievent(noteon); out.midievent(NoteOff); }");
    // Only the lower-case words are statements: the section ends before NoteOff.
    EXPECT_EQ(Sections().back(), "k.midievent:out.midievent(noteon);");
    code->RunTrigger("a");  // no MIDI event handled yet
    EXPECT_TRUE(Outputs::Log().empty());
    code->RunMidiEvent("k", 144, 1, 60, 100);
    EXPECT_EQ(Outputs::Log(), (std::vector<std::string>{"midi out 144"}));
    EXPECT_EQ(code->m_midiData1, 60);
    code->RunTrigger("a");  // the stored event is still a note-on
    EXPECT_EQ(Outputs::Log().back(), "midi out 128");
    Outputs::Log().clear();
    code->RunMidiEvent("k", 128, 1, 60, 0);
    code->RunTrigger("a");
    EXPECT_TRUE(Outputs::Log().empty());
}

TEST_F(EventCode, NestedRunKeepsTheOuterRunsState)
{
    // "back" runs the section "inner" while the section "outer" is still being read.
    Compile("floatin outer; floatin inner; floatout back; floatout done;"
            "outer.trigger() { v = 1; back.trigger(); w = 2; done.trigger(); }"
            "inner.trigger() { v = 5; u = 6; }");
    Outputs::Code() = code.get();
    code->RunTrigger("outer");
    EXPECT_EQ(code->GetNamedFloat("v"), 5.0f);
    EXPECT_EQ(code->GetNamedFloat("u"), 6.0f);
    EXPECT_EQ(code->GetNamedFloat("w"), 2.0f);
    EXPECT_EQ(Outputs::Log(), (std::vector<std::string>{"trigger back", "trigger done"}));
}

TEST_F(EventCode, SleepBlocksTheRunningThread)
{
    Compile("floatin a; a.trigger() { sleep(); b = 1; }");
    const auto start = std::chrono::steady_clock::now();
    code->RunTrigger("a");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(CAssEventCode::kSleepMilliseconds));
    EXPECT_EQ(code->GetNamedFloat("b"), 1.0f);
}

// Holds a trigger's thread until the test has looked at the grammar lock.
struct LockProbe {
    static std::mutex& M()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Cv()
    {
        static std::condition_variable cv;
        return cv;
    }
    static int& Stage()
    {
        static int stage = 0;
        return stage;
    }
    static void Trigger(CInstBase*, const char*)
    {
        std::unique_lock<std::mutex> lock(M());
        Stage() = 1;
        Cv().notify_all();
        Cv().wait(lock, [] { return Stage() == 2; });
    }
};

TEST_F(EventCode, RunningStatementsHoldNoGrammarLock)
{
    // While a run's trigger (or sleep) is under way, other threads compile.
    Compile("floatin a; floatout b; a.trigger() { b.trigger(); sleep(); }");
    CompiledCodeServices().callOutTrigger = &LockProbe::Trigger;
    LockProbe::Stage() = 0;
    std::thread run([&] { code->RunTrigger("a"); });
    bool free = false;
    {
        std::unique_lock<std::mutex> lock(LockProbe::M());
        LockProbe::Cv().wait(lock, [] { return LockProbe::Stage() == 1; });
        free = GrammarMutex().try_lock();
        if (free) GrammarMutex().unlock();
        LockProbe::Stage() = 2;
        LockProbe::Cv().notify_all();
    }
    run.join();
    EXPECT_TRUE(free);
}

TEST_F(EventCode, HostileTextStopsCleanly)
{
    const std::string deep = "floatin a; a.trigger() { b = " + std::string(100000, '(') + "1" +
                             std::string(100000, ')') + "; }";
    Compile(deep.c_str());
    EXPECT_EQ(Sections(), (std::vector<std::string>{"a.trigger:"}));
    code->m_source = std::string(200000, 'a').c_str();
    CAssCodeSplitter::Split(code.get());
    EXPECT_TRUE(Sections().empty());
    CAssEventCode::Run(("b = " + std::string(50000, '(')).c_str(), code.get());
    CAssEventCode::Run(CString(), code.get());
    CAssEventCode::Run("b = 1;", nullptr);
    CAssCodeSplitter::Split(nullptr);
    CAssEventGlobal::GetDeclarations("floatin a;", nullptr);
}

}  // namespace
