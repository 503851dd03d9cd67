// The code component in its three languages: compiled in graphs and run, its pins following
// the declarations, adaptive pins, events, and any text refused with a message or compiled.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "components/dsp/PolyToMono.h"
#include "engine/SoundProcess.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "platform/win/msgsink.h"
#include "tests/codecomp/code_fixture.h"

using codetest::Inputs;
using codetest::Outputs;
using dsptest::Sink;
using dsptest::Source;
using graphtest::GraphSink;
using Pins = std::vector<std::string>;

namespace {

// Copies the four lanes out of the process buffer, so a result stays as it was when the next run
// overwrites the buffer, and two results compare with ==.
std::vector<float> Lanes(const float* p) { return std::vector<float>(p, p + 4); }

TEST(CodeComponent, FactoryMakesTheFourTypesWithTheirModes)
{
    codetest::Graph g;
    const struct {
        short typeId;
        int mode;
        const char* name;
        int outputCode;
        bool described;
    } cases[] = {{22, 0, "Assembler", PinCode::Code, true},
                 {69, 1, "", PinCode::Code, false},
                 {154, 2, "Code", PinCode::String, true},
                 {155, 3, "Events", PinCode::String, false}};
    // The four types share one class, so the type id alone has to give the mode, the name and the
    // kind of the code output. Without a source there are no declarations, which leaves that
    // output as the only pin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInstCode* code = g.Make<CInstCode>(c.typeId);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->m_nMode, c.mode);
        EXPECT_EQ(codetest::NameOf(code), c.name);
        EXPECT_EQ(codetest::DescriptionOf(code).empty(), !c.described);
        ASSERT_EQ(code->GetOutputCount(), 1);
        EXPECT_EQ(code->GetOutput(0)->m_code, c.outputCode);
        EXPECT_EQ(code->GetInputCount(), 0);
        EXPECT_EQ(code->R2L_GetOffset(0), 0);  // the code output has no slot
    }
    // rfind with position 0 can match only at the start, so the result is 0 when the description
    // begins with this text and npos otherwise.
    EXPECT_EQ(codetest::DescriptionOf(g.Make<CInstCode>(22)).rfind("Allows you to create a component using x86", 0), 0u);
}

// Two poly sources into inputs 0 and 1 of the component, output 1 into a sink; built and run
// once with the lanes given.
struct Run2 {
    codetest::Graph g;
    CInstCode* code;
    Source* in;
    Sink* sink;
    // The order matters: the source is set first because its declarations make the pins that the
    // links need, and the graph is built last, when everything is linked. Output 0 of the
    // component carries its text, so the first declared output is number 1.
    Run2(short typeId, const char* source)
    {
        code = g.Code(typeId, source);
        in = g.Add<Source>(2);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
        g.Link(in, 0, code, 0);
        g.Link(in, 1, code, 1);
        g.Link(code, 1, sink, 0);
        g.Build(sink);
    }
    // Runs the graph that the constructor built, without building it again, so variables keep
    // their values from one call to the next. Both vectors must hold at least four values, one per
    // lane.
    std::vector<float> Step(std::vector<float> a, std::vector<float> b, int counter = 0)
    {
        g.SetLanes(in, a[0], a[1], a[2], a[3], 0);
        g.SetLanes(in, b[0], b[1], b[2], b[3], 1);
        g.Run(counter, 1);
        return Lanes(g.Out(code, 1));
    }
};

TEST(CodeComponent, AssemblerSourceCompilesIntoTheGraph)
{
    // Each lane gives (a + b) * 0.5: lane 0 is (1 + 10) * 0.5 = 5.5 and lane 3 is (4 - 4) * 0.5 =
    // 0.
    Run2 r(22, "polyin a; polyin b; polyout sum; float k=0.5;"
               "movaps xmm0,a; addps xmm0,b; mulps xmm0,k; movaps sum,xmm0;");
    EXPECT_EQ(Inputs(r.code), (Pins{"a:5", "b:5"}));
    // Pins read as name:code. The code output has an empty name, hence the entry that starts with
    // the colon.
    EXPECT_EQ(Outputs(r.code), (Pins{":11", "sum:5"}));
    EXPECT_EQ(r.Step({1, 2, 3, 4}, {10, 20, 30, -4}), (std::vector<float>{5.5f, 11, 16.5f, 0}));
    // The code output carries the assembler text.
    CString text;
    EXPECT_EQ(r.code->R2L_GetString(&text, 0, 0, nullptr)->str(), r.code->m_sSource.str());
}

TEST(CodeComponent, InitStageAndPrivateVariablesLiveInTheDataBlockPerLane)
{
    // Stage 0 loads acc with 10 and stage 1 adds a to it on every run. Lane 1 gives 10 + 2 = 12
    // and then 12 + 2 = 14.
    Run2 r(22, "polyin a; polyin b; polyout y; float acc=0; float start=10;"
               "stage 0; movaps xmm0,start; movaps acc,xmm0;"
               "stage 1; movaps xmm0,acc; addps xmm0,a; movaps acc,xmm0; movaps y,xmm0;");
    EXPECT_EQ(r.Step({1, 2, 3, 4}, {0, 0, 0, 0}), (std::vector<float>{11, 12, 13, 14}));
    // These sums continue from the first run. If stage 0 ran again, or acc were not kept per lane,
    // the first result would come back or the lanes would mix.
    EXPECT_EQ(r.Step({1, 2, 3, 4}, {0, 0, 0, 0}), (std::vector<float>{12, 14, 16, 18}));
}

TEST(CodeComponent, CodeLanguageSourceIsTranslatedAndCompiled)
{
    Run2 r(154, "streamin a; streamin b; streamout y; float k = 2; y = (a + b) * k - a / 4;");
    EXPECT_EQ(Inputs(r.code), (Pins{"a:39", "b:39"}));
    EXPECT_EQ(Outputs(r.code), (Pins{":1", "y:39"}));
    // Division and multiplication bind before the subtraction: lane 0 is (1 + 4) * 2 - 1 / 4 =
    // 9.75, and lane 2 is (-3 + 1) * 2 + 0.75 = -3.25.
    EXPECT_EQ(r.Step({1, 2, -3, 8}, {4, 0, 1, -2}), (std::vector<float>{9.75f, 3.5f, -3.25f, 10}));
    CString text;
    // In this language the text output gives the translated assembler, not the source that was
    // typed in.
    EXPECT_EQ(r.code->R2L_GetString(&text, 0, 0, nullptr)->str(), r.code->m_sAsmCode.str());
    EXPECT_NE(r.code->m_sAsmCode.Find("streamin a;"), -1);
}

TEST(CodeComponent, EventCodeSetsValuesAndSendsTriggersAndNotes)
{
    codetest::Graph g;
    // Each section belongs to one input and one kind of event. Output numbers count the code
    // output first, so b is output 1 and o is output 2.
    CInstCode* code = g.Code(155, "floatin a; monoin m; floatout b; monoout o;"
                                  "a.trigger() { b = 2.5; b.trigger(); }"
                                  "m.midievent(status,channel,data1,data2) { o.midievent(noteon); }");
    EXPECT_EQ(Inputs(code), (Pins{"a:2", "m:6"}));
    EXPECT_EQ(Outputs(code), (Pins{":1", "b:2", "o:6"}));
    auto* triggers = g.Add<GraphSink>(1);
    auto* notes = g.Add<codetest::MidiSink>(1);
    g.Link(code, 1, triggers, 0);
    g.Link(code, 2, notes, 0);

    // Until a section has run, a declared float output reads 0.
    EXPECT_EQ(code->R2L_GetFloat(0, 1), 0.0f);
    code->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(code->R2L_GetFloat(0, 1), 2.5f);
    // One event reaches the sink because the section calls b.trigger() once; the assignment to b
    // sends none by itself.
    EXPECT_EQ(triggers->events.size(), 1u);
    // A note-on is passed on as note 64, velocity 100 on channel 0; any other status is not.
    code->L2R_MidiEvent(g.Id(), 144, 3, 60, 90, 1);
    code->L2R_MidiEvent(g.Id(), 128, 3, 60, 0, 1);
    // The leading 0 is the input of the sink. Channel 3, note 60 and velocity 90 of the incoming
    // event are not carried over, as the section names only noteon.
    EXPECT_EQ(notes->events, (std::vector<std::vector<int>>{{0, 144, 0, 64, 100}}));
    // A trigger on the MIDI input runs nothing.
    code->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(triggers->events.size(), 1u);
    CString listing;
    // The text output in this mode is a listing with a heading for each section, here the one for
    // a.trigger.
    EXPECT_NE(code->R2L_GetString(&listing, 0, 0, nullptr)->Find("\r\n***** a.trigger *****\r\n"), -1);
}

TEST(CodeComponent, OnlyTheEventsModeRunsSections)
{
    codetest::Graph g;
    // The section is the one that sets b to 2.5 in events mode. In assembler mode the trigger
    // finds nothing to run and b stays 0.
    CInstCode* code = g.Code(22, "floatin a; floatout b; a.trigger() { b = 2.5; }");
    code->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(code->R2L_GetFloat(0, 1), 0.0f);
}

TEST(CodeComponent, StoredTextModeCompilesOnlyItsAssemblerText)
{
    codetest::Graph g;
    // In this mode the source is not compiled. The assembler text is still empty, so valid
    // declarations in the source make no pins.
    CInstCode* code = g.Code(69, "polyin a; polyout y; movaps xmm0,a; movaps y,xmm0;");
    EXPECT_TRUE(code->m_sAsmCode.IsEmpty());
    EXPECT_EQ(code->GetInputCount(), 0);
    code->m_sAsmCode = "polyin q; polyout r; movaps xmm0,q; movaps r,xmm0;";
    // Setting a source starts the compile, but what is compiled is the text stored just before:
    // the pin is q, and the text itself is left unchanged.
    code->SetSource("anything");
    EXPECT_EQ(code->m_sAsmCode, "polyin q; polyout r; movaps xmm0,q; movaps r,xmm0;");
    EXPECT_EQ(Inputs(code), (Pins{"q:5"}));
}

// ---- pins --------------------------------------------------------------------------------------

TEST(CodeComponent, RemovedInputsWaitOnTheSpareStackAndComeBackAtTheirPlaces)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyin a; polyin b; polyin c; polyout y;");
    // The pointers are kept to show later that the same pin objects return, not new ones with
    // equal fields.
    CConnIn* b = code->GetInput(1);
    CConnIn* c = code->GetInput(2);
    EXPECT_EQ(b->m_y, 5);
    EXPECT_EQ(c->m_y, 7);
    code->SetSource("polyin a; polyout y;");
    EXPECT_EQ(Inputs(code), (Pins{"a:5"}));
    // Pins are taken off from the last one down, c and then b, so b ends up on top of the stack.
    ASSERT_EQ(code->m_spareIns.GetSize(), 2);
    EXPECT_EQ(code->m_spareIns.GetAt(0), b);  // newest first
    code->SetSource("polyin a; monoin d; polyin e; polyout y;");
    // Reuse goes by place and not by name or kind: b returns as the second input although it is
    // now called d and is mono. Taking the newest first restores the old order, so c is third
    // again.
    EXPECT_EQ(code->GetInput(1), b);
    EXPECT_EQ(code->GetInput(2), c);
    EXPECT_EQ(Inputs(code), (Pins{"a:5", "d:6", "e:5"}));
    EXPECT_EQ(c->m_index, 2);
}

TEST(CodeComponent, LinkedPinsThatLoseTheirDeclarationStayAsTemplatePins)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyin a; polyin b; polyout y; polyout z;");
    auto* src = g.Add<Source>(1);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    // Only the second input and the last output get a link; a and y have none.
    g.Link(src, 0, code, 1);
    g.Link(code, 2, sink, 0);
    code->SetSource("polyin a;");
    // The linked last output stays (with its link) and so does the output before it.
    EXPECT_EQ(Outputs(code), (Pins{":11", "y:5", "z:20"}));
    EXPECT_EQ(code->GetOutput(2)->GetLinkCount(), 1);
    // The linked input b loses its declaration but not its place: it turns into kind 20, so the
    // link still has a pin to end on.
    EXPECT_EQ(Inputs(code), (Pins{"a:5", "b:20"}));
    EXPECT_EQ(code->m_spareOuts.GetSize(), 0);
    // Declared again, the pins take their kinds back.
    code->SetSource("polyin a; monoin b; polyout y; monoout z;");
    EXPECT_EQ(Outputs(code), (Pins{":11", "y:5", "z:6"}));
    EXPECT_EQ(Inputs(code), (Pins{"a:5", "b:6"}));
}

TEST(CodeComponent, AdaptivePinsTakeTheKindALinkedConsumerAsksFor)
{
    codetest::Graph g;
    // The stream pins x, w and y are adaptive and read 39 until a kind is asked for; p and q are
    // declared poly and must not follow them.
    CInstCode* code = g.Code(22, "streamin x; streamin w; polyin p; streamout y; polyout q;");
    EXPECT_EQ(Outputs(code), (Pins{":11", "y:39", "q:5"}));
    EXPECT_TRUE(code->IsOutputStream(1));
    EXPECT_FALSE(code->IsOutputStream(2));
    EXPECT_FALSE(code->IsOutputStream(0));
    // The id is kept in a variable because the second request below has to carry the same one to
    // count as a repeat.
    const int id = g.Id();
    // One request at output 1 changes every stream pin of the component, inputs included, since
    // they share m_nStreamType.
    code->R2L_SetInOutType(id, PinCode::Mono, 1);
    EXPECT_EQ(Inputs(code), (Pins{"x:6", "w:6", "p:5"}));
    EXPECT_EQ(Outputs(code), (Pins{":11", "y:6", "q:5"}));
    code->R2L_SetInOutType(id, PinCode::Poly, 1);  // the same request again
    // The repeated id makes the component ignore the call, so the different kind it asks for has
    // no effect.
    EXPECT_EQ(code->m_nStreamType, PinCode::Mono);
    code->R2L_SetInOutType(g.Id(), PinCode::Poly, 2);  // not an adaptive output
    EXPECT_EQ(code->m_nStreamType, PinCode::Mono);
    // Losing the output's links makes the pins adaptive again.
    code->OnOutLinksChanged(1);
    EXPECT_EQ(Outputs(code), (Pins{":11", "y:39", "q:5"}));
    // The kind survives a recompile.
    code->R2L_SetInOutType(g.Id(), PinCode::Mono4, 1);
    // The new pin x comes out as 28, the Mono4 asked for before the edit, and not as 39.
    code->SetSource("streamin x; streamout y;");
    EXPECT_EQ(Inputs(code), (Pins{"x:28"}));
}

TEST(CodeComponent, ASectionKeepsTheVariablesItTookUntilItIsCompiledAgain)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyout y; float k=5; movaps xmm0,k; movaps y,xmm0;");
    auto* section = new CInstPolyToMono(&g.synth, &g.module, GetSymbol(8), 0, 0);
    g.Place(section);
    g.Link(code, 1, section, 0);
    // Lane offsets are handed out from the first free slot before the code is compiled, because
    // the compiled code refers to its variables by those offsets.
    auto compile = [&] {
        int cursor = kFirstFreeSlot;
        section->AllocateLaneOffsets(g.Id(), &cursor);
        section->vCompile(g.Id(), g.process->GetData());
    };
    compile();
    // Read before the edit, since k and its slot can no longer be looked up in the new code.
    const int oldSlot = code->GetCompiledCode()->FindVar("k")->GetStorage();
    // Edited while the section still runs the old code: a new voice starts with the old
    // variables' values.
    code->SetSource("polyout y; float pad=1; float j=7; movaps xmm0,j; movaps y,xmm0;");
    CSoundProcess voice(&g.synth, section->m_dataSize + 64);
    section->InitLane(g.Id(), &voice, 1);
    // The slot is a byte offset and holds one float per lane, so index 1 is the lane just started.
    // It must get 5, the value that the old code, still in the section, expects there.
    EXPECT_EQ(reinterpret_cast<float*>(voice.GetData() + oldSlot)[1], 5.0f);
    compile();
    const int newSlot = code->GetCompiledCode()->FindVar("j")->GetStorage();
    CSoundProcess next(&g.synth, section->m_dataSize);
    section->InitLane(g.Id(), &next, 2);
    // After the second compile the section has taken the new variables, so lane 2 starts with 7 at
    // the slot of j.
    EXPECT_EQ(reinterpret_cast<float*>(next.GetData() + newSlot)[2], 7.0f);
}

TEST(CodeComponent, ValueStringsSetTheSource)
{
    codetest::Graph g;
    CInstCode* code = g.Make<CInstCode>(22);
    CStringArray none, strings;
    // An empty array has no first string to take, and the source stays empty.
    code->SetValueStrings(none);
    EXPECT_TRUE(code->m_sSource.IsEmpty());
    strings.Add("polyin v;");
    code->SetValueStrings(strings);
    EXPECT_EQ(Inputs(code), (Pins{"v:5"}));
}

TEST(CodeComponent, WithoutAnEngineNothingIsCompiled)
{
    // With no engine there is no compiled code at all, so each query below has to answer with
    // zero, false or an empty text instead of reaching into it.
    CInstCode code(nullptr, nullptr, GetSymbol(22), 0, 0);
    code.SetSource("polyin a; polyout y; movaps xmm0,a;");
    EXPECT_EQ(code.GetCompiledCode(), nullptr);
    EXPECT_EQ(code.GetInputCount(), 0);
    EXPECT_FALSE(code.IsOutputStream(1));
    EXPECT_EQ(code.R2L_GetFloat(0, 0), 0.0f);
    CString s;
    EXPECT_TRUE(code.R2L_GetString(&s, 0, 0, nullptr)->IsEmpty());
}

// ---- texts that cannot run ---------------------------------------------------------------------

TEST(CodeComponent, CodeWithoutMachineCodeIsRefusedOnceWithAMessage)
{
    kv::MessageSink::SetQuiet(true);
    // The messages are shared by all tests, so earlier ones are dropped before the exact count
    // below.
    kv::MessageSink::Clear();
    codetest::Graph g;
    CInstCode* code = g.Code(22, "polyin a; polyout y; movaps xmm0,a; jnz nowhere; movaps y,xmm0;");
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_NE(kv::MessageSink::Messages()[0].find("the code is not run"), std::string::npos);
    // One jump to a label that does not exist empties all four stages, not just the stage that
    // holds it.
    for (int s = 0; s < 4; s++) EXPECT_EQ(code->GetCompiledCode()->GetLength(s), 0);
    EXPECT_EQ(Inputs(code), (Pins{"a:5"}));  // the declarations still make the pins
    code->OnCodeChanged();                    // the same text: told once
    EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
}

// A text the assembler cannot encode says which line and which instruction: one the language
// has with registers it gives no machine code (nothing runs), or one it does not have at all (what
// came before it runs). Told once per text.
TEST(CodeComponent, CodeThatCannotBeEncodedNamesTheLineAndTheInstruction)
{
    kv::MessageSink::SetQuiet(true);
    const struct {
        const char* text;
        const char* said;  // in the message
        bool runs;         // stage 1 keeps the code before it
    } cases[] = {
        {"polyin a; polyout y;\r\nmovaps xmm0,a;\r\nmov edx,eax;\r\nmovaps y,xmm0;",
         "line 3: \"mov edx,eax;\" has no machine code", false},
        {"polyin a; polyout y;\r\nmovaps xmm0,a; push edx; movaps y,xmm0;", "line 2: \"push edx;\" has no machine code",
         false},
        {"polyin a; polyout y;\r\nmovaps xmm0,a;\r\n  // clear it\r\n  xor edx,edx;\r\nmovaps y,xmm0;",
         "line 4: \"xor edx,edx;\" is no statement of the language", true},
        {"polyin a; polyout y; movaps xmm0,a; jnz nowhere; movaps y,xmm0;",
         "line 1: \"jnz nowhere;\" has no machine code", false},
        {"polyin a;\r\npolyout y;\r\nmovaps xmm0,a; movaps y,xmm0; mul ebx", "line 3: \"mul ebx\" is no statement", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each text, since every one of them must add exactly one message.
        kv::MessageSink::Clear();
        codetest::Graph g;
        CInstCode* code = g.Code(22, c.text);
        ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
        const std::string said = kv::MessageSink::Messages()[0];
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Only stage 1 is looked at, because the statements stand there when no stage is named.
        EXPECT_EQ(code->GetCompiledCode()->GetLength(1) > 0, c.runs) << said;
        EXPECT_EQ(Inputs(code), (Pins{"a:5"}));  // the declarations before it still make the pins
        // Compiling the unchanged text again must not add a second message.
        code->OnCodeChanged();
        EXPECT_EQ(kv::MessageSink::Messages().size(), 1u);
    }
    // A text read to its end, comments and blanks after its last statement, says nothing.
    kv::MessageSink::Clear();
    codetest::Graph g;
    g.Code(22, "polyin a; polyout y; movaps xmm0,a; movaps y,xmm0; // done\r\n  ");
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

TEST(CodeComponent, VariablesBeyondTheDataLimitAreRefused)
{
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    codetest::Graph g;
    std::string text = "polyin a; polyout y;";
    // The names run from biga to bigq, so no declaration repeats another. Together they ask for 17
    // * 65536 = 1114112 elements.
    for (int i = 0; i < 17; i++) text += "float big" + std::string(1, char('a' + i)) + "[65536];";
    text += "movaps xmm0,a; movaps y,xmm0;";
    CInstCode* code = g.Code(22, text.c_str());
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    // All variables are dropped, not only those past the limit, and the code that could refer to
    // them goes too.
    EXPECT_EQ(code->GetCompiledCode()->GetVarCount(), 0);
    EXPECT_EQ(code->GetCompiledCode()->GetLength(1), 0);
    EXPECT_EQ(Inputs(code), (Pins{"a:5"}));
    int cursor = kFirstFreeSlot;
    code->R2L_AllocateOffsets(g.Id(), &cursor, 0);
    // The cursor moves by 16 bytes, four lanes of one float, so the refused arrays take no room in
    // the data block.
    EXPECT_EQ(cursor, kFirstFreeSlot + 16);
}

// Words of each language, joined at random: most texts stop somewhere, some compile.
std::string RandomText(std::mt19937& rng, const std::vector<const char*>& words)
{
    // Both bounds are inclusive, hence the - 1. The word list must not be empty, or the unsigned
    // subtraction would wrap round.
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::string s;
    // Words are joined without a separator, so neighbours can merge: "a" and "y" become the name
    // "ay". A length of 0 gives the empty text, which has to compile or be refused like the rest.
    for (int n = length(rng); n > 0; n--) s += words[pick(rng)];
    return s;
}

TEST(CodeComponent, AnyTextCompilesWithinItsBuffersOrIsRefused)
{
    kv::MessageSink::SetQuiet(true);
    const std::vector<const char*> assembler = {
        "polyin a;", "polyout y;", "streamin s;", "monoout m;", "float k=1.5;", "float arr[4]=rand(0,1);",
        "int n=3;", "stage 0;", "stage 2;", "stage 9;", "movaps xmm0,a;", "movaps y,xmm0;", "addps xmm0,k;",
        "mulps xmm1,xmm0;", "jnz end;", "end:", "mov eax,ecx;", "and eax,3;", "cmp eax,0;", " ", ";", "a",
        "y", "xmm", "[", "]", "movaps xmm0,arr[2];", "fld k[1];", "fstp y[3];", "// note\n", "/* x */"};
    const std::vector<const char*> codeLanguage = {
        "streamin a;", "streamout y;", "polyin p;", "float k = 2;", "float buf[8];", "y = a * k;",
        "y = buf[a];", "buf[a] = y + 1;", "y = sin1(a);", "y = max(a, k);", "stage(2) {", "hop(4) {",
        "loop(3) {", "}", "y = (a + 1", ")", " ", ";", "+", "y = y % 3;", "y = log10(a);", "y = rndint(a);"};
    const std::vector<const char*> events = {
        "floatin a;", "floatout b;", "monoin m;", "polyout o;", "a.trigger() {", "b = 2;", "b = 1 + 2;",
        "b.trigger();", "o.midievent(noteon);", "}", "m.midievent(status,channel,data1,data2) {", " ", ";",
        "floatin a;", "x."};
    const struct {
        short typeId;
        const std::vector<const char*>* words;
    } languages[] = {{22, &assembler}, {154, &codeLanguage}, {155, &events}};
    // The fixed seed gives the same sequence on each run, so a failing text can be met again.
    std::mt19937 rng(2024);
    for (const auto& l : languages) {
        codetest::Graph g;
        // One component takes all 150 texts of a language, so each compile starts from the pins
        // and spare pins that the one before left behind.
        CInstCode* code = g.Make<CInstCode>(l.typeId);
        for (int round = 0; round < 150; round++) {
            const std::string text = RandomText(rng, *l.words);
            SCOPED_TRACE(text);
            code->SetSource(text.c_str());
            CCompiledCode* compiled = code->GetCompiledCode();
            ASSERT_NE(compiled, nullptr);
            for (int s = 0; s < 4; s++) ASSERT_LE(compiled->GetLength(s), compiled->GetCapacity(s));
            for (int i = 0; i < compiled->GetVarCount(); i++) {
                CVar* v = compiled->GetVar(i);
                // A reference is the place of a 4-byte offset inside the machine code, and all
                // four bytes must lie within the stage: in a stage of 10 bytes offset 6 fits and 7
                // does not.
                for (int r = 0; r < v->GetReferenceCount(); r++)
                    ASSERT_LE(v->GetReferenceOffset(r) + 4, compiled->GetLength(v->GetReferenceStage(r)));
            }
            // The code output is not declared in the text, so it is taken off before the counts
            // are compared.
            EXPECT_EQ(code->GetOutputCount() - 1, compiled->m_outNames.GetSize());
            EXPECT_EQ(code->GetInputCount(), compiled->m_inNames.GetSize());
            // The record of whatever was compiled reads back.
            const std::string record = graphtest::SaveRecord(code);
            CInstCode copy(&g.synth, nullptr, GetSymbol(l.typeId), 0, 0);
            // The copy is constructed directly, not by the factory, so it needs its mode before
            // the record is read.
            copy.SetMode(code->m_nMode);
            ASSERT_TRUE(graphtest::LoadRecord(&copy, record));
            // Saving the copy must give the same bytes, which also shows that loading lost no
            // field of the record.
            EXPECT_EQ(graphtest::SaveRecord(&copy), record);
        }
    }
}

TEST(CodeComponent, CodeLanguageTextsThatCompileRunInAGraph)
{
    kv::MessageSink::SetQuiet(true);
    const std::vector<const char*> statements = {
        "y = a * k;", "y = buf[a];", "buf[a] = y + 1;", "y = sin1(a);", "y = max(a, k) - min(a, 1);",
        "y = y % 3;", "y = log10(a + 2);", "y = rndint(a);", "buf[y] = buf[a + 1];", "y = int(a * 100);",
        "y = (a > 0) & 1;", "y = tan1(a);", "y = cos1(a) / k;"};
    std::mt19937 rng(77);
    std::uniform_int_distribution<size_t> pick(0, statements.size() - 1);
    int ran = 0;
    for (int round = 0; round < 40; round++) {
        // The header is the same for every text, so each statement finds its names declared; buf
        // has 8 elements, which the indexes below leave on purpose.
        std::string text = "streamin a; streamin b; streamout y; float k = 2; float buf[8];";
        for (int n = 0; n < 6; n++) text += statements[pick(rng)];
        SCOPED_TRACE(text);
        Run2 r(154, text.c_str());
        // A text that was refused has an empty stage 1 and is left out of the count.
        if (r.code->GetCompiledCode()->GetLength(1) == 0) continue;
        // Lane 0 goes from -3.5 to 3.5 in steps of 1, giving negative and fractional indexes; the
        // other lanes lie far outside buf, and 1e30 does not even fit a 32-bit integer. No output
        // is compared: the runs only have to finish.
        for (int n = 0; n < 8; n++) r.Step({float(n) - 3.5f, 1e9f, -1e9f, 1e30f}, {0, 0, 0, 0}, n);
        ran++;
    }
    // At least 31 of the 40 texts must have run, or the skip above could let the test pass with
    // hardly anything tried.
    EXPECT_GT(ran, 30);
}

}  // namespace
