// Logic, edges, selects, switches and sample-and-hold components through links.
#include "components/data/Logic.h"
#include "tests/data/data_fixture.h"

namespace {
const int kF = 2, kI = 3, kS = 1, kB = 15, kT = 9, kArea = 8;

// Puts the component under test between two probes: src answers its requests by output index, and
// sink records the triggers it passes on.
class LogicTest : public DataTest {
protected:
    // A component with one probe output linked to each of its inputs (same codes) and a
    // sink on output 0.
    CInstBase* Wire(short type, std::vector<int> codes, Probe** src, Probe** sink, int sinkCode) {
        CInstBase* c = Place(type);
        *src = AddProbe(codes);
        // Links are made from input 0 upwards, so the highest input is linked last; the switch
        // test starts from that state.
        for (size_t k = 0; k < codes.size(); k++) Link(*src, int(k), c, int(k));
        *sink = AddProbe({}, {sinkCode});
        // Linking notifies both ends and may reach the sink, so its record is emptied afterwards
        // and the tests count from zero.
        Link(c, 0, *sink, 0);
        (*sink)->triggers.clear();
        return c;
    }
};
}  // namespace

// Type 440 is the OR and 439 the AND. The second input may be read only when the first does not
// settle the result: true settles the OR, false settles the AND.
TEST_F(LogicTest, OrAndShortCircuitAndNot) {
    struct Case {
        short type;
        bool a, b, expect, readsB;
    };
    const Case cases[] = {
        {440, true, false, true, false}, {440, false, true, true, true}, {440, false, false, false, true},
        {439, false, true, false, false}, {439, true, true, true, true}, {439, true, false, false, true},
    };
    for (const Case& c : cases) {
        CInstBase* op = Place(c.type);
        // Two separate probes, because the asked counter belongs to a whole probe and must count
        // reads of the second input alone.
        Probe* a = AddProbe({kB});
        Probe* b = AddProbe({kB});
        Link(a, 0, op, 0);
        Link(b, 0, op, 1);
        a->b[0] = c.a;
        b->b[0] = c.b;
        // Drops reads made while linking, so that only the request below can raise the counter.
        b->asked = 0;
        EXPECT_EQ(B(op), c.expect) << c.type << " " << c.a << " " << c.b;
        EXPECT_EQ(b->asked > 0, c.readsB) << c.type << " " << c.a << " " << c.b;
    }
    Probe* src;
    Probe* sink;
    CInstBase* n = Wire(256, {kB}, &src, &sink, kB);
    src->b[0] = true;
    EXPECT_FALSE(B(n));
    src->b[0] = false;
    EXPECT_TRUE(B(n));
    Trigger(n, 0, 40);
    // A repeated id is dropped: two triggers with id 40 leave one in the sink.
    Trigger(n, 0, 40);
    EXPECT_EQ(sink->triggers.size(), 1u);
}

// Type 197 fires when its input turns true, type 198 when it turns false. Both start from a stored
// false, so a first true fires 197, while 198 has to see a true before a false can fire it.
TEST_F(LogicTest, BoolToTriggerFiresOnEdgesOnly) {
    struct Step {
        bool input;
        bool fires;
    };
    const Step toTrue[] = {{true, true}, {true, false}, {false, false}, {true, true}, {false, false}};
    const Step toFalse[] = {{true, false}, {false, true}, {false, false}, {true, false}, {false, true}};
    for (short type : {short(197), short(198)}) {
        Probe* src;
        Probe* sink;
        CInstBase* c = Wire(type, {kB}, &src, &sink, kT);
        const Step* steps = type == 197 ? toTrue : toFalse;
        int id = 100;
        for (int k = 0; k < 5; k++) {
            src->b[0] = steps[k].input;
            // The sink keeps its record over the five steps, so each step compares the growth in
            // size, not the size itself.
            size_t before = sink->triggers.size();
            Trigger(c, 0, id);  // the same id again: no id check
            EXPECT_EQ(sink->triggers.size() - before, steps[k].fires ? 1u : 0u) << type << " step " << k;
        }
    }
}

// Type 37 passes a repeated id twice. Type 67 blocks triggers only: a request still goes through
// it and gets the source's 2.5.
TEST_F(LogicTest, FloatToTriggerPassesEveryTriggerAndTriggerStopNone) {
    Probe* src;
    Probe* sink;
    CInstBase* f2t = Wire(37, {kF}, &src, &sink, kT);
    Trigger(f2t, 0, 5);
    Trigger(f2t, 0, 5);
    EXPECT_EQ(sink->triggers.size(), 2u);

    CInstBase* stop = Wire(67, {kF}, &src, &sink, kF);
    src->f[0] = 2.5f;
    Trigger(stop, 0, 6);
    EXPECT_EQ(sink->triggers.size(), 0u);
    EXPECT_EQ(F(stop), 2.5f);
}

// Input 0 is the side for false, input 1 the side for true and input 2 the selector. A trigger at
// a value input passes only if the selector currently picks that side; one at the selector passes
// only if its value differs from the stored one.
TEST_F(LogicTest, FloatSelectPassesTriggersOfTheChosenSideAndSelectorChanges) {
    Probe* src;
    Probe* sink;
    CInstBase* sel = Wire(101, {kF, kF, kB}, &src, &sink, kF);
    src->f[0] = 1.0f;
    src->f[1] = 2.0f;
    src->b[2] = true;
    Trigger(sel, 0, 10);  // FALSE side while the selector is true
    EXPECT_EQ(sink->triggers.size(), 0u);
    Trigger(sel, 1, 11);
    EXPECT_EQ(sink->triggers.size(), 1u);
    Trigger(sel, 2, 12);  // true differs from the stored false: passes, stores
    EXPECT_EQ(sink->triggers.size(), 2u);
    Trigger(sel, 2, 13);  // no change
    EXPECT_EQ(sink->triggers.size(), 2u);
    // Input 1 is the chosen side, but id 13 was used at the selector just before. An id therefore
    // counts as seen even when its trigger was not passed on.
    Trigger(sel, 1, 13);  // repeated id
    EXPECT_EQ(sink->triggers.size(), 2u);
    EXPECT_EQ(F(sel), 2.0f);
    // No trigger is sent here: a request with a fresh id reads the selector itself, so the answer
    // changes from 2 to 1.
    src->b[2] = false;
    EXPECT_EQ(F(sel), 1.0f);
    // Once per request id: the cached value answers the same id.
    int id = Id();
    EXPECT_EQ(sel->R2L_GetFloat(id, 0), 1.0f);
    src->f[0] = 9.0f;
    EXPECT_EQ(sel->R2L_GetFloat(id, 0), 1.0f);
}

// Unlike the Float select, requests here do not read the selector. They use m_state, which changes
// only when a trigger reaches input 2.
TEST_F(LogicTest, IntSelectAnswersFromTheStoredSelectorState) {
    Probe* src;
    Probe* sink;
    auto* sel = static_cast<CInstIntSelect*>(Wire(293, {kI, kI, kB}, &src, &sink, kI));
    src->i[0] = 10;
    src->i[1] = 20;
    src->b[2] = true;  // not yet seen by a trigger
    // The selector already reads true, but the stored state is still 0, so input 0 answers with
    // 10.
    EXPECT_EQ(I(sel), 10);
    Trigger(sel, 2, 30);
    EXPECT_EQ(sel->m_state, 1);
    src->b[2] = false;  // changed without a trigger
    EXPECT_EQ(I(sel), 20);
}

// The selector is read on each request, so no trigger is needed between "no" and "yes". Id 50
// passes twice because this type does not compare ids.
TEST_F(LogicTest, StringSelectForwardsAndChecksNoId) {
    Probe* src;
    Probe* sink;
    CInstBase* sel = Wire(94, {kS, kS, kB}, &src, &sink, kS);
    src->s[0] = "no";
    src->s[1] = "yes";
    src->b[2] = false;
    EXPECT_EQ(S(sel), "no");
    src->b[2] = true;
    EXPECT_EQ(S(sel), "yes");
    Trigger(sel, 1, 50);
    Trigger(sel, 1, 50);
    EXPECT_EQ(sink->triggers.size(), 2u);
}

// A trigger chooses its input and, in the Float switch, also stores the value read at that moment.
// A repeat is recognised by id and input together, so id 60 counts once at input 1 and once more
// at input 0.
TEST_F(LogicTest, SwitchesFollowTheInputThatChangedLast) {
    Probe* src;
    Probe* sink;
    CInstBase* sw = Wire(97, {kF, kF}, &src, &sink, kF);  // linking input 1 last chose it
    src->f[0] = 1.0f;
    src->f[1] = 2.0f;
    Trigger(sw, 0, 59);
    EXPECT_EQ(F(sw), 1.0f);
    src->f[0] = 5.0f;
    EXPECT_EQ(F(sw), 1.0f);  // kept until the next trigger
    Trigger(sw, 1, 60);
    EXPECT_EQ(F(sw), 2.0f);
    Trigger(sw, 1, 60);  // same id and input: nothing
    EXPECT_EQ(sink->triggers.size(), 2u);
    Trigger(sw, 0, 60);  // same id, other input: taken
    // This trigger reads input 0 again, so the 5 set earlier shows up only now.
    EXPECT_EQ(F(sw), 5.0f);
    EXPECT_EQ(sink->triggers.size(), 3u);

    // After a load the stored input is read at once.
    ASSERT_TRUE(LoadData(sw, {1}, 77));
    // The one-byte record holds input 1, so the answer moves from input 0's 5 to input 1's 2
    // without a trigger.
    sw->AfterLoad();
    EXPECT_EQ(F(sw), 2.0f);

    CInstBase* isw = Wire(93, {kI, kI}, &src, &sink, kI);
    src->i[0] = 3;
    src->i[1] = 4;
    Trigger(isw, 1, 61);
    EXPECT_EQ(I(isw), 4);

    // The String switch stores only which input was chosen, not the text, in contrast to the Float
    // switch above.
    CInstBase* ssw = Wire(125, {kS, kS}, &src, &sink, kS);
    src->s[0] = "a";
    src->s[1] = "b";
    Trigger(ssw, 0, 62);
    EXPECT_EQ(S(ssw), "a");
    Trigger(ssw, 1, 63);
    EXPECT_EQ(S(ssw), "b");
    src->s[1] = "c";  // forwarded on every request
    EXPECT_EQ(S(ssw), "c");
}

// Input 0 carries the value and input 1 takes the sample. The Float type samples again on a
// repeated id; the Int type does not.
TEST_F(LogicTest, SampleAndHoldTakesAValueOnlyAtTheTriggerInput) {
    Probe* src;
    Probe* sink;
    CInstBase* sh = Wire(100, {kF, kT}, &src, &sink, kF);
    src->f[0] = 1.5f;
    // A trigger at the value input neither samples nor passes on, so the held value is still the
    // initial 0.
    Trigger(sh, 0, 70);
    EXPECT_EQ(F(sh), 0.0f);
    EXPECT_EQ(sink->triggers.size(), 0u);
    Trigger(sh, 1, 71);
    src->f[0] = 9.0f;
    EXPECT_EQ(F(sh), 1.5f);
    Trigger(sh, 1, 71);  // every trigger is taken
    EXPECT_EQ(F(sh), 9.0f);
    EXPECT_EQ(sink->triggers.size(), 2u);

    CInstBase* ish = Wire(90, {kI, kT}, &src, &sink, kI);
    src->i[0] = 7;
    Trigger(ish, 1, 72);
    src->i[0] = 8;
    // Id 72 is a repeat, so the 8 is not sampled: the 7 stays and the sink keeps its single
    // trigger.
    Trigger(ish, 1, 72);  // once per id
    EXPECT_EQ(I(ish), 7);
    EXPECT_EQ(sink->triggers.size(), 1u);

    CInstBase* ssh = Wire(104, {kS, kT}, &src, &sink, kS);
    src->s[0] = "held";
    Trigger(ssh, 1, 73);
    src->s[0] = "new";
    EXPECT_EQ(S(ssh), "held");

    CInstBase* ash = Wire(129, {kArea, kT}, &src, &sink, kArea);
    CAreaF area{1, 2, 3, 4};
    src->area[0] = &area;
    Trigger(ash, 1, 74);
    src->area[0] = nullptr;  // no area: the held one stays, the trigger still passes
    Trigger(ash, 1, 75);
    // The source now answers null, so these numbers can only come from the sample taken with id
    // 74.
    CAreaF* held = ash->R2L_GetArea(Id(), 0);
    EXPECT_EQ(held->x, 1);
    EXPECT_EQ(held->height, 4);
    EXPECT_EQ(sink->triggers.size(), 2u);
}

// Checks three things per type: a record survives loading and saving byte for byte, a file one
// version older leaves the creation value, and an empty record at the version that has the field
// is refused.
TEST_F(LogicTest, SavedFieldsAndTheirVersions) {
    struct Case {
        short type;
        Bytes record;
        short newest;  // first version that reads the field
    };
    // Numbers are little-endian: the Int -7 is F9 FF FF FF and 2.5f is 00 00 20 40. The selects
    // have their field from version 75, the others from version 40.
    const Case cases[] = {
        {101, {1}, 75}, {293, {1}, 75}, {94, {1}, 75}, {97, {1}, 40}, {93, {1}, 40}, {125, {1}, 40},
        {197, {1}, 40}, {198, {1}, 40}, {100, Rec().f32(2.5f).b, 40}, {90, Rec().i32(-7).b, 40},
        {104, Rec().str("abc").b, 40},
    };
    for (const Case& c : cases) {
        CInstBase* fresh = Place(c.type);
        // Saved before a load, this is the reference for what an older file must leave unchanged.
        Bytes created = SaveData(fresh);
        CInstBase* comp = Place(c.type);
        ASSERT_TRUE(LoadData(comp, c.record, c.newest)) << c.type;
        EXPECT_EQ(SaveData(comp), c.record) << c.type;
        // An older file has no field: the creation value stays.
        CInstBase* old = Place(c.type);
        ASSERT_TRUE(LoadData(old, {}, short(c.newest - 1))) << c.type;
        EXPECT_EQ(SaveData(old), created) << c.type;
        // A record cut short fails cleanly.
        CInstBase* cut = Place(c.type);
        EXPECT_FALSE(LoadData(cut, {}, c.newest)) << c.type;
    }
    // These types add no bytes of their own, so a field added to one of them would show up here.
    for (short type : {short(440), short(439), short(256), short(37), short(67), short(129), short(126)})
        EXPECT_TRUE(SaveData(Place(type)).empty()) << type;
}

// The first sync component holds the mark and a second one does not take it over. When the first
// is deleted the mark becomes null; it does not pass to the second, although that one is still in
// the schematic.
TEST_F(LogicTest, SyncMarksTheModuleOnce) {
    auto* first = PlaceAs<CInstSync>(126);
    auto* second = PlaceAs<CInstSync>(126);
    EXPECT_EQ(CInstSync::GetModuleSync(m_module), first);
    // Taken out before the delete, so the schematic does not keep a pointer to a freed component.
    m_module->GetSchematic()->RemoveComponent(first);
    delete first;
    EXPECT_EQ(CInstSync::GetModuleSync(m_module), nullptr);
    (void)second;
}
