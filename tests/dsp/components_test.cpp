// The stream components on their catalogue symbols: what the factory makes, their names, their
// code inside compiled graphs, and their dealings with the engine.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/dsp/Adsr.h"
#include "components/dsp/Biquad.h"
#include "components/dsp/Converters.h"
#include "components/dsp/HostStreams.h"
#include "components/dsp/Oscillators.h"
#include "components/dsp/StreamMath.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "tests/dsp/dsp_runner.h"
#include "tests/dsp/graph_fixture.h"

using dsptest::Graph;
using dsptest::Sink;
using dsptest::Source;
using dsptest::Values;

namespace {

// GetName fills the caller's CString and returns a pointer to a string. The text is copied into
// the returned std::string before s is destroyed, so callers may keep the result.
std::string Name(CInstBase* c)
{
    CString s;
    return c->GetName(&s)->str();
}

std::string Description(CInstBase* c)
{
    CString s;
    return c->GetDescription(&s)->str();
}

// ---- factory, names and pins -------------------------------------------------------------------

TEST(StreamComponents, FactoryMakesEachTypeWithItsNameAndPins)
{
    // One row per type id. Several ids share a name, such as 15 and 298 for "Stream Add", so a row
    // is told apart by its id and not by its name.
    struct Case {
        short typeId;
        const char* name;
        int inputs, outputs;
    };
    // clang-format off
    const Case cases[] = {
        { 15, "Stream Add", 2, 1},          {298, "Stream Add", 2, 1},
        {295, "Stream Subtract", 2, 1},     {297, "Stream Subtract", 2, 1},
        { 20, "Stream Multiply", 2, 1},     { 78, "Stream Multiply", 2, 1},
        {294, "Stream Divide", 2, 1},       {296, "Stream Divide", 2, 1},
        { 86, "Stream Min", 2, 1},          {307, "Stream Min", 2, 1},
        { 85, "Stream Max", 2, 1},          {308, "Stream Max", 2, 1},
        {318, "Poly Less", 2, 1},           {322, "Mono Less", 2, 1},
        {319, "Poly Less or Equal To", 2, 1}, {323, "Mono Less or Equal To", 2, 1},
        {320, "Poly Greater", 2, 1},        {324, "Mono Greater", 2, 1},
        {321, "Poly Greater or Equal To", 2, 1}, {325, "Mono Greater or Equal To", 2, 1},
        { 38, "Poly Invert", 1, 1},         { 42, "Poly Sine", 1, 1},
        { 43, "Poly Cosine", 1, 1},         { 44, "Poly Tangent", 1, 1},
        { 30, "Delay by One Sample", 1, 1}, { 19, "Float to Poly", 1, 1},
        { 33, "Sine", 2, 1},                { 32, "Ramp", 1, 1},
        { 27, "Sawtooth", 2, 1},            {196, "Sawtooth DB", 2, 1},
        {157, "Sawtooth HB", 2, 1},         { 72, "Sawtooth NI", 2, 1},
        {165, "Triangle", 2, 1},            { 46, "Sine LFO", 2, 1},
        { 45, "Ramp LFO", 1, 1},            { 36, "Impulse", 0, 1},
        { 28, "ADSR", 5, 1},                {217, "ADSR (sampling rate)", 5, 1},
        { 47, "Low Pass Filter", 3, 1},     { 79, "Low Pass Filter", 3, 1},
        { 41, "Filter Coefficients", 2, 5}, { 40, "Low Pass Filter", 6, 1},
        {227, "Mono to Float", 2, 1},       {205, "Pack", 4, 1},
        {206, "Unpack", 1, 4},              {201, "Poly To Poly", 1, 1},
        {186, "PolyInt to Poly", 1, 1},     {185, "Poly to PolyInt", 1, 1},
        {207, "VST input", 0, 1},           {180, "Sample Position", 1, 1},
        {  9, "XLeft Out", 1, 0},           { 10, "XRight Out", 1, 0},
        { 12, "Mono Test", 0, 1},           {284, "Clock Cycles", 2, 3},
        { 77, "Delay", 2, 1},               { 35, "Pitch to Freq", 1, 1},
        { 21, "Poly Display", 1, 2},        {156, "Wave File", 1, 2},
        {342, "Wave Read", 2, 2},           {349, "Wave Read", 2, 1},
        {345, "Wave Write", 4, 2},          {355, "Wave Write", 3, 1},
        {343, "Mono Counter", 1, 1},
    };
    // clang-format on
    Graph g;
    for (const Case& c : cases) {
        // The id goes into the trace because names repeat in the table and would not identify the
        // failing row.
        SCOPED_TRACE(c.typeId);
        CInstBase* comp = g.Create(c.typeId);
        ASSERT_NE(comp, nullptr);
        // A non-null result alone does not show that a real component was made, so the fixture's
        // own Sink is ruled out as well.
        EXPECT_EQ(dynamic_cast<dsptest::Sink*>(comp), nullptr);
        EXPECT_EQ(Name(comp), c.name);
        EXPECT_EQ(comp->GetInputCount(), c.inputs);
        EXPECT_EQ(comp->GetOutputCount(), c.outputs);
        // Code is checked just for types derived from CInstDynBase2. The cast gives null for the
        // others, which are tested for name and pin counts alone. Nothing is linked at this point,
        // so code and text must exist from creation on.
        if (auto* stream = dynamic_cast<CInstDynBase2*>(comp)) {
            EXPECT_NE(stream->GetCompiledCode(), nullptr);
            EXPECT_FALSE(stream->m_sAsmCode.IsEmpty());
        }
    }
}

// Each object is built directly on the stack, so the symbol argument can be left null. Without a
// symbol the adder has an empty name but still a description, Stream Min keeps its name, and a
// comparison falls back to its Mono name. With symbol 320 the comparison reads "Poly Greater",
// while its description is empty.
TEST(StreamComponents, ArithmeticIsNamedOnlyWithASymbolWhileMinMaxAndComparisonsAlwaysAre)
{
    CSynth synth;
    CInstStreamAdd add(&synth, nullptr, nullptr, 0, 0);
    CInstStreamMin min(&synth, nullptr, nullptr, 0, 0);
    CInstPolyLess less(&synth, nullptr, nullptr, 0, 0);
    CInstPolyGreater greater(&synth, nullptr, GetSymbol(320), 0, 0);
    EXPECT_EQ(Name(&add), "");
    EXPECT_EQ(Description(&add), "Adds two signals together");
    EXPECT_EQ(Name(&min), "Stream Min");
    EXPECT_EQ(Name(&less), "Mono Less");  // no symbol: not the Poly id
    EXPECT_EQ(Name(&greater), "Poly Greater");
    EXPECT_EQ(Description(&greater), "");
}

// The symbols are valid here and the engine pointer is the one thing missing, so the null code can
// be put down to that alone.
TEST(StreamComponents, WithoutAnEngineNothingIsCompiled)
{
    CInstSine sine(nullptr, nullptr, GetSymbol(33), 0, 0);
    CInstPolyToPolyInt toInt(nullptr, nullptr, GetSymbol(185), 0, 0);
    EXPECT_EQ(sine.GetCompiledCode(), nullptr);
    EXPECT_EQ(toInt.GetCompiledCode(), nullptr);
    EXPECT_TRUE(toInt.m_sAsmCode.IsEmpty());
}

TEST(StreamComponents, TextsThatReadTablesGetTheEngineTablesWhenNoneWereGiven)
{
    const dsptest::TestTables& tables = dsptest::InstallTestTables();
    // The table addresses are global state shared with other tests. They are cleared first, so
    // that values found after the component is built cannot be left over from InstallTestTables.
    SetWaveTableAddresses(nullptr, nullptr, nullptr);
    SetGuardedWaveTableAddresses(nullptr, nullptr);
    CSynth synth;
    CInstPolySine sine(&synth, nullptr, GetSymbol(42), 0, 0);
    // Addresses are held as 32-bit integers, hence the casts on the expected side. Building a
    // single Poly Sine is expected to leave the engine's addresses in place for sawtooth and
    // triangle too, plain and guarded, and not just for the sine it uses itself.
    EXPECT_EQ(GetWaveTableAddress(kWaveSine), int32_t(reinterpret_cast<uintptr_t>(&g_sineTable[0])));
    EXPECT_EQ(GetWaveTableAddress(kWaveSawtooth), int32_t(reinterpret_cast<uintptr_t>(GetSawWaveTables())));
    EXPECT_EQ(GetWaveTableAddress(kWaveTriangle), int32_t(reinterpret_cast<uintptr_t>(GetTriangleWaveTables())));
    EXPECT_EQ(GetGuardedWaveTableAddress(kWaveSawtooth), int32_t(reinterpret_cast<uintptr_t>(GetGuardedSawWaveTables())));
    EXPECT_EQ(GetGuardedWaveTableAddress(kWaveTriangle),
              int32_t(reinterpret_cast<uintptr_t>(GetGuardedTriangleWaveTables())));
    // Puts the test tables back for whatever runs next in this process. The checks above are
    // EXPECT and not ASSERT, so a failed one still reaches these two calls.
    SetWaveTableAddresses(tables.sine, tables.sawtooth, tables.triangle);
    SetGuardedWaveTableAddresses(tables.guardedSawtooth, tables.guardedTriangle);
}

// ---- graphs ------------------------------------------------------------------------------------

TEST(StreamComponents, SineDrivenFromAStreamAdvancesByHalfItsFrequency)
{
    BuildNoteFrequencyTable();
    Graph g;
    Source* freq = g.Add<Source>(1);
    CInstSine* sine = g.Make<CInstSine>(33);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(freq, 0, sine, 0);
    g.Link(sine, 0, sink, 0);
    g.Build(sink);
    // 0.5 is a quarter of the sampling rate: a quarter cycle per sample.
    g.SetLanes(freq, 0.5f, 1.0f, 0.25f, 0.0f);
    // The phase moves before the sine is read: with 0.5 the step is 0.25 cycle, so the first
    // output is sin(90 degrees) = 1 and not 0. That is also why lane 2, with a step of 0.125, is
    // compared at n + 1. Lane 3 has frequency 0 and stays at 0.
    const float lane0[] = {1, 0, -1, 0};
    for (int n = 0; n < 4; ++n) {
        g.Run(n, 1);
        EXPECT_NEAR(g.Out(sine)[0], lane0[n], 1e-6) << n;
        EXPECT_NEAR(g.Out(sine)[2], std::sin(2 * M_PI * 0.125 * (n + 1)), 1e-4) << n;
        EXPECT_EQ(g.Out(sine)[3], 0.0f);
    }
}

// Two multipliers, made from different ids of the same class, are chained, and both sources feed
// two places each. An instance reading another instance's offsets would change the sum.
TEST(StreamComponents, SharedObjectsBindEachInstanceOnItsOwn)
{
    Graph g;
    Source* a = g.Add<Source>(1);
    Source* b = g.Add<Source>(1);
    auto* m1 = g.Make<CInstStreamMultiply>(20);
    auto* m2 = g.Make<CInstStreamMultiply>(78);
    auto* sum = g.Make<CInstStreamAdd>(15);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(a, 0, m1, 0);
    g.Link(b, 0, m1, 1);
    g.Link(m1, 0, m2, 0);
    g.Link(a, 0, m2, 1);
    g.Link(m2, 0, sum, 0);
    g.Link(b, 0, sum, 1);
    g.Link(sum, 0, sink, 0);
    g.Build(sink);
    // Each instance needs code of its own, since the operand offsets differ between m1 and m2.
    EXPECT_NE(m1->GetCompiledCode(), m2->GetCompiledCode());
    g.SetLanes(a, 1, 2, 3, -1);
    g.SetLanes(b, 10, 20, 30, 40);
    g.Run(0, 1);
    // a * b * a + b
    const float want[4] = {20, 100, 300, 80};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Out(sum)[k], want[k]) << k;
}

TEST(StreamComponents, DelayByOneSampleMakesAFeedbackLoopACounter)
{
    Graph g;
    Source* step = g.Add<Source>(1);
    auto* add = g.Make<CInstStreamAdd>(15);
    auto* delay = g.Make<CInstDelayByOneSample>(30);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(step, 0, add, 0);
    // These two links close a loop: the adder reads the delay and the delay reads the adder. The
    // delay hands over the previous sample's sum, which gives the loop a defined order within one
    // sample.
    g.Link(delay, 0, add, 1);
    g.Link(add, 0, delay, 0);
    g.Link(add, 0, sink, 0);
    g.Build(sink);
    g.SetLanes(step, 1, 2, 0.5f, -1);
    g.Run(0, 5);
    // The delay starts at 0, so after five samples each lane holds five times its step: 0.5
    // becomes 2.5 and -1 becomes -5.
    const float want[4] = {5, 10, 2.5f, -5};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Out(add)[k], want[k]) << k;
}

TEST(StreamComponents, LowPassFilterFedByACoefficientDesignerIsOneSection)
{
    dsptest::InstallTestTables();
    Graph g;
    Source* control = g.Add<Source>(3);
    auto* coefficients = g.Make<CInstFilterCoefficients>(41);
    auto* filter = g.Make<CInstLowPassFilterCoeffInputs>(40);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(control, 0, coefficients, 0);
    g.Link(control, 1, coefficients, 1);
    g.Link(control, 2, filter, 0);
    // Input 0 of the filter is the signal, so the five coefficients land one pin higher: output 0
    // goes to input 1, output 4 to input 5.
    for (int k = 0; k < 5; ++k) g.Link(coefficients, k, filter, k + 1);
    g.Link(filter, 0, sink, 0);
    g.Build(sink);
    g.SetLanes(control, 0.2f, 0.2f, 0.2f, 0.2f, 0);
    g.SetLanes(control, 0.7071f, 0.7071f, 0.7071f, 0.7071f, 1);
    g.SetLanes(control, 1, 1, 1, 1, 2);  // a step
    // The step is held for 400 samples so that the transient can die away. What remains is the
    // response to a constant, which the check below allows to be off by 0.01.
    g.Run(0, 400);
    EXPECT_NEAR(g.Out(filter)[0], 1.0f, 1e-2);  // unity gain at DC
}

// ---- envelopes ---------------------------------------------------------------------------------

struct EnvelopeGraph {
    Graph g;
    Values* values;
    CInstAdsrBase* adsr;
    Sink* sink;
    // Builds an envelope with its five inputs fed from one Values component. Taking the type id as
    // a parameter and holding the result as CInstAdsrBase lets the same graph serve ids 28 and
    // 217.
    EnvelopeGraph(short typeId, float a, float d, float s, float r, bool hold)
    {
        // The pin types follow the order of the envelope's inputs: the lengths are Int, the
        // sustain level is Float and the hold flag is Boolean.
        values = g.Add<Values>(std::vector<int>{PinCode::Int, PinCode::Int, PinCode::Float, PinCode::Int,
                                                PinCode::Boolean});
        // The values must be set before Build, because the tests look at registered stages and run
        // the envelope straight after it. They are all stored as floats, including the lengths and
        // the flag, where 1 means hold.
        values->floats = {a, d, s, r, hold ? 1.0f : 0.0f};
        adsr = g.Make<CInstAdsrBase>(typeId);
        for (int k = 0; k < 5; ++k) g.Link(values, k, adsr, k);
        sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
        g.Link(adsr, 0, sink, 0);
        g.Build(sink);
    }
};

TEST(StreamComponents, EnvelopeTakesItsParametersFromItsInputsForEveryVoice)
{
    EnvelopeGraph e(28, 100, 100, 0.5f, 100, true);
    // With hold on, Build has already started all four lanes, and each has one stage registered
    // with the process.
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(e.g.process->GetStageCount(lane), 1) << lane;
    e.g.Run(0, 100);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(e.g.Out(e.adsr)[k], 1.0f, 1e-5) << k;
    // These 200 samples cover the decay of 100 and then 100 more on the sustain level, which has
    // to be exactly 0.5 by then.
    e.g.Run(100, 200);
    EXPECT_EQ(e.g.Out(e.adsr)[0], 0.5f);
    // The note ends: the registered stage moves into release, which ends at 0.
    e.g.process->ReleaseLane(1);
    // 120 samples exceed the release length of 100, so lane 1 must have come to rest at 0. Lane 0
    // was not released and shows that the other voices go on holding.
    e.g.Run(300, 120);
    EXPECT_EQ(e.g.Out(e.adsr)[1], 0.0f);
    EXPECT_EQ(e.g.Out(e.adsr)[0], 0.5f);
}

TEST(StreamComponents, EnvelopeWithoutHoldIsNotRegisteredAndShortLengthsAreRaised)
{
    // With hold off there is no stage waiting for the end of the note, so none is registered. The
    // lengths of 0 are raised by the envelope, and the peak of 1 is reached after two samples.
    EnvelopeGraph e(217, 0, 0, 0.25f, 0, false);
    EXPECT_EQ(e.g.process->GetStageCount(0), 0);
    e.g.Run(0, 2);  // attack over 2 samples at the sampling rate
    EXPECT_NEAR(e.g.Out(e.adsr)[0], 1.0f, 1e-6);
}

TEST(StreamComponents, EnvelopeAddsItselfToTheVoiceSectionAndNeedsFiveInputs)
{
    EnvelopeGraph e(28, 10, 10, 0.5f, 10, false);
    CVoiceSection section;
    const int id = e.g.Id();
    e.adsr->R2L_InitSound(id, &section, 0);
    // The second call repeats the id and the section, and must not add the envelope again. A
    // duplicate would show as a size of 2 below.
    e.adsr->R2L_InitSound(id, &section, 0);
    ASSERT_EQ(section.m_insts.GetSize(), 1);
    EXPECT_EQ(section.m_insts.GetAt(0), e.adsr);
    EXPECT_GT(section.m_vars.GetSize(), 10);

    CSynth synth;
    // Built without a symbol or links, so it lacks the five inputs that InitVoice reads its
    // parameters from. The exception is thrown as a pointer, as MFC does, and the expected type
    // has to be the pointer type.
    CInstADSR bare(&synth, nullptr, nullptr, 0, 0);
    CSoundProcess process(&synth, 60000);
    EXPECT_THROW(bare.InitVoice(1, &process, 0), CInvalidArgException*);
}

// ---- converters --------------------------------------------------------------------------------

TEST(StreamComponents, FloatToPolyGivesEachNewVoiceTheCurrentValue)
{
    Graph g;
    Values* value = g.Add<Values>(std::vector<int>{PinCode::Float});
    auto* toPoly = g.Make<CInstFloatToPoly>(19);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(value, 0, toPoly, 0);
    g.Link(toPoly, 0, sink, 0);
    value->floats = {0.25f};
    g.Build(sink);
    // There is no Run in this test. Build starts the lanes, and that start is what copies the
    // float into the stream.
    EXPECT_EQ(g.Out(toPoly)[3], 0.25f);
    value->floats = {0.75f};
    // Changing the float does not touch the stream by itself. Starting lane 2 copies 0.75 into
    // that lane alone, while lane 1 keeps the 0.25 it started with.
    g.InitLane(sink, 2);
    EXPECT_EQ(g.Out(toPoly)[2], 0.75f);
    EXPECT_EQ(g.Out(toPoly)[1], 0.25f);  // sounding voices keep theirs

    CSynth synth;
    CInstFloatToPoly bare(&synth, nullptr, nullptr, 0, 0);
    EXPECT_THROW(bare.R2L_InitData(1, g.process.get(), 0, 0), CInvalidArgException*);
}

TEST(StreamComponents, MonoToFloatPassesTriggersOnlyWhenTheValueMoved)
{
    Graph g;
    Source* source = g.Add<Source>(1);
    auto* toFloat = g.Make<CInstMonoToFloat>(227);
    Sink* listener = g.Add<Sink>(std::vector<int>{PinCode::Trigger});
    g.Link(source, 0, toFloat, 0);
    g.Link(toFloat, 0, listener, 0);
    // Making the component is enough to put it on the engine's list. No Build is needed, and this
    // test does not call it.
    ASSERT_EQ(g.synth.m_monoToFloats.size(), 1u);

    // The engine's steps for its Mono to Float list.
    int cursor = kFirstFreeSlot;
    // Offsets come first, because the stages compiled below refer to the slots handed out here.
    toFloat->AllocateOffsets(g.Id(), &cursor);
    int position = 0;
    BYTE* code = g.main.Data();
    const BYTE head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
    std::memcpy(code, head, 3);
    // The stages append at position and move it forward. It starts at 3, just behind the head, and
    // the tail goes wherever the last stage left it.
    position = 3;
    const int id = g.Id();
    // The three stages run in order under one id, taken before the loop, so that they count as the
    // same pass.
    for (int stage = 1; stage <= 3; ++stage) toFloat->CompileStage(id, g.process->GetData(), stage, code, &position);
    std::memcpy(code + position, tail, 2);

    // The stream is mono, so lane 0 is the one that counts. The 9s in the other lanes would show
    // up in m_value if another lane were read.
    g.SetLanes(source, 0.0f, 9, 9, 9);
    g.Run(0, 1);
    toFloat->L2R_TriggerId(g.Id(), 1);
    EXPECT_TRUE(listener->triggers.empty());  // 0.0 is what was last read
    g.SetLanes(source, 0.5f, 9, 9, 9);
    g.Run(1, 1);
    EXPECT_EQ(toFloat->m_value, 0.5f);
    // A trigger does not mark the value as read; R2L_GetFloat does. Both triggers therefore pass
    // while 0.5 is unread, and after the read the next one is held back, leaving the count at 2.
    toFloat->L2R_TriggerId(g.Id(), 1);
    toFloat->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(listener->triggers.size(), 2u);  // not read in between
    EXPECT_EQ(toFloat->R2L_GetFloat(g.Id(), 0), 0.5f);
    toFloat->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(listener->triggers.size(), 2u);
    g.SetLanes(source, NAN, 9, 9, 9);
    g.Run(2, 1);
    // The read would normally silence the next trigger. NaN compares unequal even to itself, so
    // the value still looks moved and the trigger passes.
    toFloat->R2L_GetFloat(g.Id(), 0);
    toFloat->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(listener->triggers.size(), 3u);  // NaN never equals what was read

    // The engine's list has to follow the schematic: removal takes the component off it, and
    // inserting the same object again puts it back once.
    g.module.GetSchematic()->RemoveComponent(toFloat);
    EXPECT_TRUE(g.synth.m_monoToFloats.empty());
    g.module.GetSchematic()->InsertComponent(toFloat);
    EXPECT_EQ(g.synth.m_monoToFloats.size(), 1u);
}

TEST(StreamComponents, PackAndUnpackRoundTripFourMonoStreams)
{
    Graph g;
    Source* sources = g.Add<Source>(4);
    auto* pack = g.Make<CInstPack>(205);
    auto* unpack = g.Make<CInstUnpack>(206);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono, PinCode::Mono, PinCode::Mono, PinCode::Mono});
    for (int k = 0; k < 4; ++k) {
        g.Link(sources, k, pack, k);
        g.Link(unpack, k, sink, k);
    }
    g.Link(pack, 0, unpack, 0);
    g.Build(sink);
    // Each source output carries its value in lane 0, the mono lane. The values 1 to 4 all differ,
    // so swapped lanes in Pack or Unpack cannot go unnoticed.
    for (int k = 0; k < 4; ++k) g.SetLanes(sources, 1.0f + k, 0, 0, 0, k);
    g.Run(0, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Out(unpack, k)[0], 1.0f + k) << k;
}

// ---- host streams ------------------------------------------------------------------------------

TEST(StreamComponents, VstInputPlaysEachStretchFromItsStart)
{
    Graph g;
    auto* input = g.Make<CInstVSTInput>(207);
    ASSERT_EQ(g.synth.m_vstInputs.size(), 1u);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono});
    g.Link(input, 0, sink, 0);
    g.Build(sink);
    std::vector<float> stretch(10);
    for (int i = 0; i < 10; ++i) stretch[i] = 0.1f * i;
    // The engine reaches the component as the host input of its VST input list.
    CHostInput* host = RoleOf<CHostInput>(g.synth.m_vstInputs[0]);
    // The static_cast makes the compiler adjust the pointer to the CHostInput base, so both sides
    // name the same subobject even if that base does not lie at the start of the component.
    ASSERT_EQ(host, static_cast<CHostInput*>(input));
    host->CopyInputBuffer(stretch.data(), 10);
    for (int n = 0; n < 10; ++n) {
        g.Run(n, 1);
        EXPECT_EQ(g.Out(input)[0], stretch[n]);
    }
    // A new stretch restarts reading at its first sample, although the run index goes on to 10.
    // The next output is therefore stretch[5], the start of the five samples passed here.
    host->CopyInputBuffer(stretch.data() + 5, 5);
    g.Run(10, 1);
    EXPECT_EQ(g.Out(input)[0], stretch[5]);

    g.module.GetSchematic()->RemoveComponent(input);
    EXPECT_TRUE(g.synth.m_vstInputs.empty());
    g.module.GetSchematic()->InsertComponent(input);
    EXPECT_EQ(g.synth.m_vstInputs.size(), 1u);
}

TEST(StreamComponents, SamplePositionFollowsTheMainProcessAndItsStart)
{
    Graph g;
    auto* position = g.Make<CInstSamplePosition>(180);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    g.Link(position, 0, sink, 0);
    g.Build(sink);
    g.Run(0, 1);
    EXPECT_EQ(g.Out(position)[0], 0.0f);  // no main process yet

    // The engine makes a main sound process; the next compile reads its counter.
    delete g.synth.m_pMainProcess;
    g.synth.m_pMainProcess = new CSoundProcess(&g.synth, 8192);
    *reinterpret_cast<float*>(g.synth.m_pMainProcess->GetData() + kSamplePosSlot) = 1000.0f;
    // Another Build is needed after the main process is made, because the compiled code is tied to
    // the process that exists at compile time.
    g.Build(sink);
    g.Run(1, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g.Out(position)[k], 1000.0f);
    g.synth.m_hostSamplePos = 640;
    // The trigger takes the host position as the new start, so the output becomes 1000 - 640 =
    // 360. The main process does not run here, and its counter stays at 1000.
    position->L2R_TriggerId(g.Id(), 0);
    g.Run(2, 1);
    EXPECT_EQ(g.Out(position)[3], 360.0f);
}

TEST(StreamComponents, OnlyOneLeftAndOneRightOutputAtATime)
{
    Graph g;
    CInstBase* left = g.Create(9);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(g.synth.m_pXLeftOut, left);
    // While one left output exists the factory refuses another and returns null. Callers have to
    // expect that for ids 9 and 10.
    EXPECT_EQ(CreateComponent(&g.synth, &g.module, 9, 0, 0), nullptr);
    CInstBase* right = g.Create(10);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(g.synth.m_pXRightOut, right);

    // Removal from the schematic frees the engine's place but does not delete the object. That is
    // why a new one can be made while left is still alive, and why the test deletes left itself at
    // the end.
    g.module.GetSchematic()->RemoveComponent(left);
    EXPECT_EQ(g.synth.m_pXLeftOut, nullptr);
    CInstBase* again = CreateComponent(&g.synth, &g.module, 9, 0, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(g.synth.m_pXLeftOut, again);
    // Deletion must free the place as removal does, or the engine would keep a dangling pointer.
    // Left goes after this check, so the null is due to this destructor.
    delete again;
    EXPECT_EQ(g.synth.m_pXLeftOut, nullptr);
    delete left;
}

TEST(StreamComponents, MonoTestOutputsSilenceAndSetsItsVariables)
{
    Graph g;
    auto* test = g.Make<CInstMonoTestOsc>(12);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Mono});
    g.Link(test, 0, sink, 0);
    // Fills the slots with a non-zero pattern before Build, so that the zeros and ones found later
    // must have been written by the component's own set-up. Nothing is run in between.
    std::memset(g.process->GetData() + kFirstFreeSlot, 0x7F, 64);
    g.Build(sink);
    // The component takes 64 bytes, which is four slots of four floats.
    EXPECT_EQ(g.cursor, kFirstFreeSlot + 64);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.Out(test)[k], 0.0f);
        EXPECT_EQ(g.At(test->m_vars[0].offset)[k], 1.0f);
    }
}

TEST(StreamComponents, ClockCyclesTimesTheSectionAndPassesItsStreamThrough)
{
    Graph g;
    Source* source = g.Add<Source>(1);
    auto* doubled = g.Make<CInstStreamAdd>(15);
    auto* clock = g.Make<CInstClockCycles>(284);
    Sink* sink = g.Add<Sink>(std::vector<int>{PinCode::Poly});
    Sink* listener = g.Add<Sink>(std::vector<int>{PinCode::Trigger, PinCode::Trigger});
    g.Link(source, 0, doubled, 0);
    g.Link(source, 0, doubled, 1);
    g.Link(doubled, 0, clock, 0);
    g.Link(clock, 0, sink, 0);
    g.Link(clock, 2, listener, 0);
    g.Build(sink);
    // The stream output hands on the offset of whatever is linked to input 0, so the component
    // passes the signal through without copying it to a slot of its own.
    EXPECT_EQ(clock->R2L_GetOffset(0), doubled->R2L_GetOffset(0));
    EXPECT_EQ(clock->R2L_GetInt(g.Id(), 1), 0);
    g.SetLanes(source, 1, 2, 3, 4);
    g.Run(0, 1);
    EXPECT_EQ(sink->GetInput(0)->R2L_GetOffset(), doubled->R2L_GetOffset(0));
    EXPECT_EQ(g.Out(clock)[3], 8.0f);
    EXPECT_NE(clock->m_before, 0u);
    EXPECT_GE(clock->m_after, clock->m_before);
    // Real cycle counts vary from run to run, so the two readings are replaced with a known
    // difference of 4000. The average covers 40 entries of which just this one is filled: 4000 /
    // 40 = 100.
    clock->m_before = 1000;
    clock->m_after = 1000 + 4000;
    clock->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(clock->R2L_GetInt(g.Id(), 1), 100);  // one of 40 entries
    EXPECT_EQ(listener->triggers.size(), 1u);
    clock->L2R_TriggerId(g.Id(), 0);  // only the Update input measures
    EXPECT_EQ(listener->triggers.size(), 1u);
}

// ---- Impulse -----------------------------------------------------------------------------------

// Stands for the section downstream that runs the Impulse's voice.
class VoiceSink : public Sink {
public:
    VoiceSink(CSynth* synth, CInstCustom* parent) : Sink(synth, parent, std::vector<int>{PinCode::Poly}) {}
    // Names itself as the instance to compile, so the Impulse finds a voice to run without a real
    // section behind it.
    void L2R_GetCompileInsts(int, CPtrArray* list, int) override { list->Add(this); }
    // Starting a lane is merely recorded, letting the test see which process and lane the Impulse
    // chose.
    void InitLane(int, CSoundProcess* process, int lane) override { lanes.push_back({process, lane}); }
    void AddProcess(CSoundProcess* process) override { added.push_back(process); }
    // The size asked for here has to be honoured by the Impulse: the test expects the data of the
    // new process to be at least this large.
    int GetSoundBlock(int) override { return 200000; }
    std::vector<std::pair<CSoundProcess*, int>> lanes;
    // Plain pointers without ownership. The test detaches and deletes the processes itself.
    std::vector<CSoundProcess*> added;
};

TEST(StreamComponents, ImpulseStartsOneVoiceAtATime)
{
    Graph g;
    auto* impulse = g.Make<CInstImpulse>(36);
    auto* voice = g.Add<VoiceSink>();
    g.Link(impulse, 0, voice, 0);
    ASSERT_EQ(g.synth.m_polySources.size(), 1u);
    impulse->vCompile(g.Id(), nullptr);
    impulse->L2R_TriggerId(g.Id(), 0);
    // The second trigger arrives while the first voice's process still exists, so it must not
    // start another one.
    impulse->L2R_TriggerId(g.Id(), 0);
    ASSERT_EQ(voice->added.size(), 1u);
    CSoundProcess* process = voice->added[0];
    EXPECT_EQ(voice->lanes[0].first, process);
    EXPECT_EQ(voice->lanes[0].second, 0);
    EXPECT_GE(process->GetDataSize(), 200000);
    EXPECT_EQ(process->m_sounding[0], 0);  // started and released at once

    // The Impulse has to let go of the process before it is deleted; otherwise it would hold a
    // dangling pointer. Once it has, the next trigger may start a second voice.
    impulse->RemoveProcess(process);
    process->Detach(impulse);
    delete process;
    impulse->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(voice->added.size(), 2u);
    voice->added[1]->Detach(nullptr);
    delete voice->added[1];
}

}  // namespace
