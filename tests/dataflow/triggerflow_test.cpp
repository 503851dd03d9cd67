// Trigger flow components through real links: counters, loop, transition, gate, divider
// and the after-load trigger.
#include "components/data/TriggerFlow.h"
#include "tests/data/data_fixture.h"

namespace {
const int kI = 3, kB = 15, kT = 9;

class FlowTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterTriggerFlowComponents();
    }
    // A sink probe with one trigger input linked from each given output of c.
    Probe* Sink(CInstBase* c, int out, int code) {
        Probe* p = AddProbe({}, {code});
        Link(c, out, p, 0);
        // Drops whatever making the link sent, so a test counts from zero.
        p->triggers.clear();
        return p;
    }
};
}  // namespace

TEST_F(FlowTest, CounterCountsWrapsFiresAndKeepsItsCount) {
    auto* c = PlaceAs<CInstCounter>(326);
    Probe* sink = Sink(c, 0, kI);
    for (int k = 0; k < 3; k++) Trigger(c, 0, Id());
    EXPECT_EQ(I(c), 3);
    Trigger(c, 1, Id());
    EXPECT_EQ(I(c), 0);
    Trigger(c, 1, Id());  // no change, still fires
    // Three counts and two resets: the second reset fires although the count was already 0.
    EXPECT_EQ(sink->triggers.size(), 5u);
    // From the largest int the next count goes to 0, not to a negative number.
    c->m_count = 2147483647;
    Trigger(c, 0, Id());
    EXPECT_EQ(c->m_count, 0);

    c->m_count = 7;
    EXPECT_EQ(SaveData(c), Rec().i32(7).b);
    auto* d = PlaceAs<CInstCounter>(326);
    struct Case { short version; Bytes rec; int expect; };
    // From version 75 the record holds the count as one int. Version 74 loads from an empty record
    // and the count stays 0.
    const Case cases[] = {{75, Rec().i32(7).b, 7}, {80, Rec().i32(7).b, 7}, {74, Bytes(), 0}};
    for (const Case& k : cases) {
        // Put back to 0 so that the 7 loaded by an earlier case cannot pass for the result of this
        // one.
        d->m_count = 0;
        EXPECT_TRUE(LoadData(d, k.rec, k.version)) << k.version;
        EXPECT_EQ(d->m_count, k.expect) << k.version;
    }
    EXPECT_FALSE(LoadData(d, Rec().u8(1).b, 75));  // a cut record fails cleanly
    EXPECT_FALSE(c->TriggersOnLink(0));
}

TEST_F(FlowTest, CounterAdvancedSequences) {
    struct Case {
        int type, min, max;
        std::vector<int> values;  // after each Step
        std::vector<int> maxFires, minFires;  // cumulative counts after each Step
    };
    // Type 0 counts up and stays at max: 1, 2, 3, 3, firing at max once, on arrival. Type 2 turns
    // round at both ends: with 0 to 2 it gives 1, 2, 1, 0, 1, so max fires on the second step and
    // min on the fourth.
    const Case cases[] = {
        {0, 0, 3, {1, 2, 3, 3}, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {1, 0, 3, {0, 0}, {0, 0}, {0, 0}},  // from 0 down: already at min, no fire
        {2, 0, 2, {1, 2, 1, 0, 1}, {0, 1, 1, 1, 1}, {0, 0, 0, 1, 1}},
    };
    for (const Case& k : cases) {
        auto* c = PlaceAs<CInstCounterAdvanced>(257);
        Probe* src = AddProbe({kI, kI, kI, kI});
        // Inputs 2 to 5 are max, min, type and start, in that order.
        Link(src, 0, c, 2);
        Link(src, 1, c, 3);
        Link(src, 2, c, 4);
        Link(src, 3, c, 5);
        src->i[0] = k.max;
        src->i[1] = k.min;
        src->i[2] = k.type;
        src->i[3] = k.min;
        // The probe's values were set after the links were made and no trigger announced them;
        // AfterLoad makes the counter take them in.
        c->AfterLoad();
        // Set directly, so the sequences are counted from min whatever linking and loading left
        // behind.
        c->m_current = k.min;
        Probe* atMax = Sink(c, 1, kT);
        Probe* atMin = Sink(c, 2, kT);
        Probe* value = Sink(c, 0, kI);
        for (size_t s = 0; s < k.values.size(); s++) {
            Trigger(c, 0, Id());
            EXPECT_EQ(I(c), k.values[s]) << "type " << k.type << " step " << s;
            EXPECT_EQ(int(atMax->triggers.size()), k.maxFires[s]) << "type " << k.type << " step " << s;
            EXPECT_EQ(int(atMin->triggers.size()), k.minFires[s]) << "type " << k.type << " step " << s;
        }
        // The value output fires on every step, also on one that leaves the value as it was.
        EXPECT_EQ(value->triggers.size(), k.values.size());
    }
}

TEST_F(FlowTest, CounterAdvancedResetLinksAndRecord) {
    auto* c = PlaceAs<CInstCounterAdvanced>(257);
    Probe* atMax = Sink(c, 1, kT);
    Probe* atMin = Sink(c, 2, kT);
    c->AfterLoad();
    EXPECT_EQ(c->m_max, 2147483646);  // Max unlinked
    // One below the limit: the first step arrives at 2147483646 and fires, the second stays there
    // and fires nothing, hence one trigger in all.
    c->m_current = 2147483645;
    Trigger(c, 0, Id());
    Trigger(c, 0, Id());
    EXPECT_EQ(I(c), 2147483646);
    EXPECT_EQ(atMax->triggers.size(), 1u);

    // Linking Start / Max takes effect at once; unlinking Max falls back.
    Probe* src = AddProbe({kI, kI});
    // Set before linking, because the links below read the values at once.
    src->i[0] = 5;  // max
    src->i[1] = 5;  // start
    CLink* maxLink = Link(src, 0, c, 2);
    Link(src, 1, c, 5);
    EXPECT_EQ(c->m_max, 5);
    // Linking Start moves the current count to the new start as well, not just m_start.
    EXPECT_EQ(I(c), 5);
    EXPECT_EQ(c->m_start, 5);
    // Clears what the links may have fired, so the reset below is counted alone.
    atMax->triggers.clear();
    c->m_current = 2;
    Trigger(c, 1, Id());  // reset to start == max
    EXPECT_EQ(atMax->triggers.size(), 1u);
    EXPECT_EQ(atMin->triggers.size(), 0u);
    // A new value at the source is taken in only when input 5 is triggered. The reset then lands
    // on 3, below the max of 5, and the counts stay at 1 and 0.
    src->i[1] = 3;
    Trigger(c, 5, Id());
    c->m_current = 1;
    Trigger(c, 1, Id());  // start between min and max: neither fires
    EXPECT_EQ(atMax->triggers.size(), 1u);
    EXPECT_EQ(atMin->triggers.size(), 0u);
    Unlink(maxLink);
    EXPECT_EQ(c->m_max, 2147483646);

    c->m_current = 4;
    c->m_goingUp = false;
    // The record is the current count as an int, then one byte for the direction, 0 meaning down.
    EXPECT_EQ(SaveData(c), Rec().i32(4).u8(0).b);
    auto* d = PlaceAs<CInstCounterAdvanced>(257);
    EXPECT_TRUE(LoadData(d, Rec().i32(9).u8(0).b, 40));
    EXPECT_EQ(d->m_current, 9);
    EXPECT_FALSE(d->m_goingUp);
    // Without the direction byte the record is cut short, and loading it fails.
    EXPECT_FALSE(LoadData(d, Rec().i32(9).b, 40));
}

TEST_F(FlowTest, IntLoopEmitsBoundedRuns) {
    struct Case { int n, first; int count, last; };
    // 5000 is cut to 1002 values, 0 to 1001. Counts of 0 and -4 give no value. From 2147483520
    // only 127 more values fit in an int, so a run of 200 would overflow and ends after its first
    // value. That start is 2^31 - 128, which a float holds exactly.
    const Case cases[] = {{3, 5, 3, 7}, {5000, 0, 1002, 1001}, {0, 5, 0, 0}, {-4, 5, 0, 0},
                          {200, 2147483520, 1, 2147483520}};
    for (const Case& k : cases) {
        auto* loop = PlaceAs<CInstIntLoop>(272);
        Probe* src = AddProbe({kI, kI});
        Link(src, 0, loop, 0);
        Link(src, 1, loop, 1);
        src->i[0] = k.n;
        src->i[1] = k.first;
        std::vector<int> seen;
        // Reads the loop's value while the trigger is being delivered, since after the run only
        // the last value is left. The base call comes first so that triggers still records the
        // order of all three outputs.
        struct Recorder : Probe {
            using Probe::Probe;
            CInstIntLoop* loop = nullptr;
            std::vector<int>* seen = nullptr;
            void L2R_TriggerId(int id, int in) override {
                Probe::L2R_TriggerId(id, in);
                if (ConnIndex(in) == 0) seen->push_back(loop->m_current);
            }
        };
        CSymbol* pins = AddProbe({}, {kI, kT, kT})->m_pSymbol;  // borrows a probe's pins
        auto* rec = new Recorder(m_synth, m_module, pins);
        m_module->GetSchematic()->AddComponent(rec);
        // Both pointers are set before the links are made, because a link can deliver a trigger
        // and the recorder follows them on input 0.
        rec->loop = loop;
        rec->seen = &seen;
        for (int o = 0; o < 3; o++) Link(loop, o, rec, o);
        rec->triggers.clear();
        seen.clear();
        Trigger(loop, 2, Id());
        // Stops the test on a wrong count, as the next loop indexes seen up to k.count.
        ASSERT_EQ(int(seen.size()), k.count) << k.n << " " << k.first;
        for (int v = 0; v < k.count; v++) EXPECT_EQ(seen[v], k.first + v);
        // An empty run has no last value, and back() on an empty vector is undefined.
        if (k.count) {
            EXPECT_EQ(seen.back(), k.last);
        }
        EXPECT_EQ(rec->Count(1), k.count);
        // Done fires once per run, also when the run gave no values.
        EXPECT_EQ(rec->Count(2), 1);
        // every value is followed by its step trigger
        for (size_t t = 0; t + 1 < rec->triggers.size(); t += 2) {
            // For three values the inputs hit are 0, 1, 0, 1, 0, 1, 2. The loop takes the pairs at
            // 0, 2 and 4 and leaves out the final Done, which has no partner.
            EXPECT_EQ(rec->triggers[t].second, 0);
            EXPECT_EQ(rec->triggers[t + 1].second, 1);
        }
    }
}

TEST_F(FlowTest, IntLoopFeedingItsOwnStartEnds) {
    auto* loop = PlaceAs<CInstIntLoop>(272);
    Probe* src = AddProbe({kI, kI});
    Link(src, 0, loop, 0);
    src->i[0] = 3;
    Link(loop, 1, loop, 2);  // step -> Start
    Probe* done = Sink(loop, 2, kT);
    // Each step triggers Start again in the middle of the run. That must neither recurse nor
    // restart: the values go 0, 1, 2 and Done fires once.
    Trigger(loop, 2, Id());
    EXPECT_EQ(done->triggers.size(), 1u);
    EXPECT_EQ(I(loop), 2);
}

TEST_F(FlowTest, IntTransitionFiresOnTheWatchedStep) {
    struct Case { std::vector<int> values; int fires; };
    // The watched step is 2 to 3. It counts only when 3 comes directly after 2, so 2, 4, 3 gives
    // nothing, while 2, 3, 2, 3 gives two.
    const Case cases[] = {{{1, 2, 3}, 1}, {{2, 2, 3}, 1}, {{3, 2, 3}, 1}, {{2, 4, 3}, 0}, {{2, 3, 2, 3}, 2}};
    for (const Case& k : cases) {
        // A new component per case, because it remembers the previous value and would carry it
        // into the next sequence.
        auto* t = PlaceAs<CInstIntTransition>(266);
        Probe* src = AddProbe({kI, kI, kI});
        for (int i = 0; i < 3; i++) Link(src, i, t, i);
        src->i[1] = 2;
        src->i[2] = 3;
        Probe* sink = Sink(t, 0, kT);
        for (int v : k.values) {
            src->i[0] = v;
            int id = Id();
            Trigger(t, 0, id);
        }
        EXPECT_EQ(int(sink->triggers.size()), k.fires) << k.values.size();
    }
}

TEST_F(FlowTest, BSwitchTrigGatesAndPassesAnIdOnce) {
    auto* g = PlaceAs<CInstBSwitchTrig>(259);
    Probe* sw = AddProbe({kB});
    Link(sw, 0, g, 1);
    Probe* sink = Sink(g, 0, kT);
    struct Step { bool on; int id; bool passes; };
    // 100 passes once and its repeat is held back. 101 arrives while the switch is off and stays
    // blocked when it is on again, so an id counts as seen even when it was not passed. After 102
    // the old 100 passes again: only the latest id is remembered.
    const Step steps[] = {{true, 100, true}, {true, 100, false}, {false, 101, false},
                          {true, 101, false}, {true, 102, true}, {true, 100, true}};
    for (const Step& s : steps) {
        sw->b[0] = s.on;
        size_t before = sink->triggers.size();
        Trigger(g, 0, s.id);
        EXPECT_EQ(sink->triggers.size() - before, s.passes ? 1u : 0u) << s.id;
        if (s.passes) {
            EXPECT_EQ(sink->triggers.back().first, s.id);
        }
    }
}

TEST_F(FlowTest, TriggerDivPassesEveryNth) {
    struct Case { int divisor; int triggers; std::vector<int> passed; };
    // A divisor of 3 passes triggers 3, 6 and 9. Divisors of 0 and -5 act like 1 and pass them
    // all.
    const Case cases[] = {{3, 9, {3, 6, 9}}, {1, 3, {1, 2, 3}}, {0, 2, {1, 2}}, {-5, 2, {1, 2}}};
    for (const Case& k : cases) {
        auto* d = PlaceAs<CInstTriggerDiv>(231);
        Probe* src = AddProbe({kI});
        Link(src, 0, d, 1);
        src->i[0] = k.divisor;
        d->AfterLoad();
        Probe* sink = Sink(d, 0, kT);
        std::vector<int> passed;
        for (int n = 1; n <= k.triggers; n++) {
            size_t before = sink->triggers.size();
            Trigger(d, 0, 1000 + n);
            if (sink->triggers.size() > before) passed.push_back(n);
        }
        EXPECT_EQ(passed, k.passed) << k.divisor;
    }
    // A new divisor restarts the count.
    auto* d = PlaceAs<CInstTriggerDiv>(231);
    Probe* src = AddProbe({kI});
    Link(src, 0, d, 1);
    src->i[0] = 2;
    Trigger(d, 1, Id());
    Probe* sink = Sink(d, 0, kT);
    Trigger(d, 0, Id());
    // The divisor is announced again with the same value 2, and that alone restarts the count.
    // Without the restart the next trigger would be the second and would fire; instead it takes
    // one more.
    Trigger(d, 1, Id());
    Trigger(d, 0, Id());
    EXPECT_EQ(sink->triggers.size(), 0u);
    Trigger(d, 0, Id());
    EXPECT_EQ(sink->triggers.size(), 1u);
}

TEST_F(FlowTest, AfterLoadFiresOnceAndFollowsInsertAndRemove) {
    auto* a = PlaceAs<CInstAfterLoad>(258);
    Probe* sink = Sink(a, 0, kT);
    a->OnInsert();  // registered once only
    m_synth->FireAfterLoad();
    EXPECT_EQ(sink->triggers.size(), 1u);
    // Removal takes the component off the engine's after-load list, so the total stays at 1 on the
    // next firing.
    a->OnRemove();
    m_synth->FireAfterLoad();
    EXPECT_EQ(sink->triggers.size(), 1u);
    a->OnInsert();  // restored by undo
    m_synth->FireAfterLoad();
    // Exactly one more, so inserting it again registered it once.
    EXPECT_EQ(sink->triggers.size(), 2u);
}

TEST_F(FlowTest, NamesAndLinkTriggers) {
    struct Case { short type; const char* name; bool onLink; };
    // Only the loop and the transition answer that a new link on input 0 triggers them.
    const Case cases[] = {{326, "Counter", false}, {257, "Counter Advanced", false}, {272, "Int Loop", true},
                          {266, "Int Transition", true}, {259, "BSwitchTrig", false},
                          {258, "After Load", false}, {231, "Trigger Div", false}};
    for (const Case& k : cases) {
        CInstBase* c = Place(k.type);
        ASSERT_NE(c, nullptr) << k.type;
        CString s;
        EXPECT_EQ(c->GetName(&s)->str(), std::string(k.name));
        EXPECT_FALSE(c->GetDescription(&s)->IsEmpty());
        EXPECT_EQ(c->TriggersOnLink(0), k.onLink) << k.type;
    }
}
