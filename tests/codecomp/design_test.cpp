// A design holding every new family, written and read back as the loader reads designs, then
// compiled and run: links reach the code components' declared pins, and each family works
// after loading.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "components/dsp/Frames.h"
#include "components/dsp/GraphOps.h"
#include "components/dsp/GraphTaps.h"
#include "components/dsp/SignalAnalyser.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Schematic.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/codecomp/code_fixture.h"

using Pins = std::vector<std::string>;

namespace {

// The caption is the key by which Find later picks this component's counterpart out of the
// duplicated module, because the pointer returned here belongs to the original design only.
CInstBase* Place(CInstCustom* m, short typeId, const char* caption)
{
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, 0, 0);
    EXPECT_NE(c, nullptr) << typeId;
    c->m_caption = caption;
    m->GetSchematic()->AddComponent(c);
    return c;
}

// The first component with the caption decides the result: when it is not a T, the cast gives null
// and the search does not go on to later components.
template <class T>
T* Find(CInstCustom* m, const char* caption)
{
    for (int i = 0; i < m->GetSchematic()->GetCount(); i++) {
        CInstBase* c = m->GetSchematic()->GetAt(i);
        if (c->m_caption == caption) return dynamic_cast<T*>(c);
    }
    return nullptr;
}

TEST(Design, EveryFamilyReadsBackLinkedAndRuns)
{
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    codetest::Graph g;
    auto* design = new CInstCustom(&g.synth, &g.module, GetSymbol(1), 4, 4);
    g.module.GetSchematic()->AddComponent(design);

    auto* one = static_cast<CInstCode*>(Place(design, 22, "one"));
    // The constant 1 feeds the whole chain, so the later values follow from it: scale makes 1 * 3
    // + 1 = 4 for capture and analyser, and toFrame passes 1 on as the phase.
    one->SetSource("polyout c; float v=1; movaps xmm0,v; movaps c,xmm0;");
    auto* scale = static_cast<CInstCode*>(Place(design, 154, "scale"));
    scale->SetSource("streamin x; streamout y; y = x * 3 + 1;");
    auto* events = static_cast<CInstCode*>(Place(design, 155, "events"));
    events->SetSource("floatin go; floatout n; go.trigger() { n = 7; n.trigger(); }");
    CInstBase* toFrame = Place(design, 153, "toFrame");
    CInstBase* sine = Place(design, 152, "sine");
    CInstBase* fromFrame = Place(design, 151, "fromFrame");
    CInstBase* capture = Place(design, 177, "capture");
    CInstBase* analyser = Place(design, 145, "analyser");
    auto* create = static_cast<CInstGraphCreate*>(Place(design, 182, "create"));
    CInstBase* sum = Place(design, 148, "sum");
    CInstBase* fft = Place(design, 178, "fft");
    // The last two arguments are the producer's output and the consumer's input. A code
    // component's declared outputs start at index 1, as output 0 is the unnamed pin that the check
    // of scale2 lists as ":1".
    design->CreateLink(one, scale, 1, 0);
    design->CreateLink(scale, capture, 1, 0);
    design->CreateLink(scale, analyser, 1, 0);
    design->CreateLink(one, toFrame, 1, 0);
    design->CreateLink(toFrame, sine, 0, 1);  // Phase
    design->CreateLink(sine, fromFrame, 0, 0);
    design->CreateLink(create, sum, 0, 0);
    design->CreateLink(create, fft, 0, 0);
    // A value that differs from the default ramp shows that the edited entries, and not freshly
    // made ones, reach the copy.
    create->m_graph.m_pData[3] = 10.0f;

    // The checks from here on look at the copy alone. The message list was cleared at the start,
    // so an empty list means that neither building nor duplicating reported anything.
    CInstCustom* copy = design->DuplicateModule(&g.module);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(kv::MessageSink::Messages().empty());

    // The code components' pins and their links.
    auto* scale2 = Find<CInstCode>(copy, "scale");
    ASSERT_NE(scale2, nullptr);
    EXPECT_EQ(codetest::Inputs(scale2), (Pins{"x:5"}));  // the linked producer's kind
    EXPECT_EQ(codetest::Outputs(scale2), (Pins{":1", "y:5"}));
    EXPECT_EQ(scale2->GetInput(0)->GetLinkCount(), 1);
    // Output 1 is y, and its two links go to capture and analyser.
    EXPECT_EQ(scale2->GetOutput(1)->GetLinkCount(), 2);
    auto* events2 = Find<CInstCode>(copy, "events");
    // Input 0 is go. Its handler sets n to 7, which is read from output 1.
    events2->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(events2->R2L_GetFloat(0, 1), 7.0f);

    // Graphs announced after loading: the sum of Graph Create's entries (0 .. 15/16, with 10
    // at index 3), and its spectrum.
    EXPECT_FLOAT_EQ(Find<CInstGraphSum>(copy, "sum")->R2L_GetFloat(0, 0), 7.5f - 0.1875f + 10.0f);
    auto* fft2 = Find<CInstFFT>(copy, "fft");
    // The wait has to come before m_magnitude is read, so that the check sees the finished
    // spectrum.
    fft2->WaitIdle();
    EXPECT_EQ(fft2->m_magnitude.m_count, 16);
    // The analyser compiled its section (1 * 3 + 1 in every sample) after loading.
    auto* analyser2 = Find<CInstRunOnce>(copy, "analyser");
    ASSERT_NE(analyser2->R2L_GetGraph(0, 0), nullptr);
    EXPECT_EQ(analyser2->R2L_GetGraph(0, 0)->m_pData[0], 4.0f);

    // The stream families compiled into one graph and run.
    auto* sink = new dsptest::Sink(&g.synth, copy, {PinCode::Poly, PinCode::Poly});
    copy->GetSchematic()->AddComponent(sink);
    copy->CreateLink(Find<CInstBase>(copy, "fromFrame"), sink, 0, 0);
    copy->CreateLink(Find<CInstBase>(copy, "capture"), sink, 0, 1);
    g.Build(sink);
    int32_t* active = reinterpret_cast<int32_t*>(g.At(kActiveMaskSlot));
    // Setting each of the four lanes to -1 sets every bit of the mask.
    active[0] = active[1] = active[2] = active[3] = -1;
    g.Run(0, 300);
    auto* capture2 = Find<CInstPolyToGraph>(copy, "capture");
    EXPECT_EQ(g.Out(capture2)[2], 4.0f);
    // The phase frame holds 1 in every position: sin(2 pi) at every sample of the second frame.
    EXPECT_NEAR(g.Out(Find<CInstBase>(copy, "fromFrame"))[1], 0.0f, 1e-5);
    EXPECT_EQ(capture2->R2L_GetGraph(0, 1)->m_pData[5], 4.0f);
}

std::string ModuleBytes(CInstCustom* m)
{
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store, 4096);
    m->Save(ar);
    // The archive buffers up to 4096 bytes, so it is closed before the length is taken; otherwise
    // the unflushed tail would be absent from the string.
    ar.Close();
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

// Loads a module record (type id first) into a module of the engine; null when it failed.
CInstCustom* LoadModule(CSynth* synth, std::string bytes)
{
    // The module is created outside the try block so that a failed load can still delete it. On
    // success it passes to the caller, who deletes it.
    auto* m = new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10);
    try {
        // The memory file reads straight from the by-value string, which outlives both the file
        // and the archive.
        CMemFile file(reinterpret_cast<BYTE*>(&bytes[0]), unsigned(bytes.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        // ModuleBytes puts the type id in front of the record, and Load expects the stream to
        // stand just behind it.
        ar >> typeId;
        m->Load(ar, 77);
        ar.Close();
        return m;
    } catch (CException* e) {
        e->Delete();
    }
    delete m;
    return nullptr;
}

TEST(Design, DamagedDesignsOfTheNewFamiliesFailOrReadBackWhatTheyWrite)
{
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    CInstCustom design(&synth, nullptr, GetSymbol(1), 4, 4);
    // A null source marks a component that gets no SetSource call; the cast to CInstCode below is
    // made only for entries with a source, the empty one included.
    const struct {
        short typeId;
        const char* source;
    } parts[] = {{22, "polyin a; polyout y; float k[3]=2; movaps xmm0,k[1]; movaps y,xmm0;"},
                 {154, "streamin a; streamout y; y = a * 2;"},
                 {155, "floatin a; floatout b; a.trigger() { b = 1; }"},
                 {69, ""}, {182, nullptr}, {168, nullptr}, {233, nullptr}, {184, nullptr}, {153, nullptr},
                 {152, nullptr}, {151, nullptr}, {145, nullptr}};
    CInstBase* previous = nullptr;
    for (const auto& p : parts) {
        CInstBase* c = Place(&design, p.typeId, "c");
        if (p.source) static_cast<CInstCode*>(c)->SetSource(p.source);
        // Links go from output 1 to input 0, and only where both pins exist, so the record holds
        // links as well as components.
        if (previous && previous->GetOutputCount() > 1 && c->GetInputCount() > 0) design.CreateLink(previous, c, 1, 0);
        previous = c;
    }
    const std::string record = ModuleBytes(&design);
    std::mt19937 rng(5);
    // Positions start at 2, which leaves the two-byte type id at the front of the record intact.
    std::uniform_int_distribution<size_t> at(2, record.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    int loaded = 0;
    for (int round = 0; round < 1500; round++) {
        std::string mutant = record;
        // Rounds 0, 1 and 2 write one, two and three bytes, and so on in turn. A position may be
        // drawn twice, and a drawn byte may equal the old one.
        for (int n = 1 + round % 3; n > 0; n--) mutant[at(rng)] = char(byte(rng));
        CInstCustom* m = LoadModule(&synth, mutant);
        if (!m) continue;
        loaded++;
        // What a damaged record loads as need not match the original design, but once written
        // again it must load, and the second writing must have the same size. The bytes themselves
        // are not compared.
        const std::string again = ModuleBytes(m);
        CSynth other;
        CInstCustom* back = LoadModule(&other, again);
        ASSERT_NE(back, nullptr) << round;
        EXPECT_EQ(ModuleBytes(back).size(), again.size()) << round;
        m->AfterLoad();
        // The module goes before the engine it was loaded into, which ends with this round's
        // scope.
        delete back;
        delete m;
    }
    // Rejected mutants skip the checks above, so this keeps the test from passing when hardly any
    // mutant loads.
    EXPECT_GT(loaded, 100);
}

}  // namespace
