// Midi Chord and the inert Crash component through links.
#include "components/data/Diagnostics.h"
#include "tests/data/data_fixture.h"

namespace {
const int kI = 3, kS = 1;

class DiagTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterDiagnosticComponents();
    }
};

struct MidiSink : Probe {
    using Probe::Probe;
    std::vector<std::vector<int>> got;
    void L2R_MidiEvent(int, short status, short channel, short d1, short d2, int) override {
        got.push_back({status, channel, d1, d2});
    }
};
}  // namespace

TEST_F(DiagTest, MidiChordSpreadsNotesOnly) {
    CInstBase* chord = Place(34);
    ASSERT_NE(chord, nullptr);
    Probe* shape = AddProbe({}, {chord->GetOutput(0)->GetPinType()});
    auto* sink = new MidiSink(m_synth, m_module, shape->m_pSymbol);
    m_module->GetSchematic()->AddComponent(sink);
    Link(chord, 0, sink, 0);
    struct Case { short status; size_t count; };
    const Case cases[] = {{144, 100}, {128, 100}, {176, 0}, {224, 0}};
    for (const Case& k : cases) {
        sink->got.clear();
        chord->L2R_MidiEvent(Id(), k.status, 3, 60, 99, 0);
        ASSERT_EQ(sink->got.size(), k.count) << k.status;
        for (size_t n = 0; n < k.count; n++)
            EXPECT_EQ(sink->got[n], (std::vector<int>{k.status, 3, int(10 + n), 99}));
    }
}

TEST_F(DiagTest, CrashNamesTheFaultAndNeverRaisesIt) {
    auto* c = PlaceAs<CInstCrash>(204);
    Probe* src = AddProbe({kI});
    Link(src, 0, c, 0);
    Probe* sink = AddProbe({}, {kS});
    Link(c, 0, sink, 0);
    struct Case { int type; const char* name; };
    const Case cases[] = {{1, "Illegal Write"}, {4, "Illegal code read - jump to address zero"},
                          {9, "Illegal code read - jump to address zero"}, {5, "Divide by zero"}};
    for (const Case& k : cases) {
        src->i[0] = k.type;
        Trigger(c, 0, Id());
        EXPECT_EQ(S(c), std::string(k.name)) << k.type;
        Trigger(c, 1, Id());  // the fault request does nothing
    }
    EXPECT_EQ(sink->triggers.size(), 4u);
}
