// Pin types of the Module Input and Module Output components: sequences of link and
// unlink steps with the type that the component, its state byte and the module pin take.
#include "module_fixture.h"
#include <memory>

namespace {
// Answers float requests and counts the type requests that reach it.
class Producer : public CInstBase {
public:
    // Takes a component type with an output of code 2, so a link from it offers a float. The
    // constructor does not put it into a schematic; the caller does that with AddComponent before
    // linking.
    explicit Producer(CInstCustom* m) : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithOutput(2)), 0, 0) {}
    // The base class is not called, so a request ends here: it is counted and its code kept, and
    // nothing in this class retypes the output. Tests compare m_requests before and after a step,
    // because linking may send requests too.
    void R2L_SetInOutType(int, int code, int) override {
        m_requests++;
        m_lastCode = code;
    }
    int m_requests = 0;
    int m_lastCode = 0;
};

// Counts the relinks that reach it.
class Consumer : public CInstBase {
public:
    explicit Consumer(CInstCustom* m) : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithInput(2)), 0, 0) {}
    // The relink is counted and goes no further, since the base class is not called. The count
    // therefore shows what the module sent out through its pin.
    void L2R_ReLink(int, int) override { m_relinks++; }
    int m_relinks = 0;
};

// A module inside a top module, with one generic Module Input (or Output) and the
// components its steps link to.
struct Bench {
    // Two modules are nested because a module pin can be linked from outside only within a
    // parent's schematic. Links inside m are made with m as owner, links to its pins with top as
    // owner.
    explicit Bench(CSynth* synth) : top(synth, nullptr, GetSymbol(1), 0, 0) {
        m = new CInstCustom(synth, &top, GetSymbol(1), 10, 10);
        top.GetSchematic()->AddComponent(m);
        in = static_cast<CInstAllIn*>(Place(m, 138, 1, 2));
        out = static_cast<CInstAllOut*>(Place(m, 139, 20, 2));
        // The array is indexed by type code, so slots 0, 1 and 4 stay null. The y position also
        // comes from the code, which gives each consumer its own row: 10 for code 2, 14 for code 3
        // and 22 for code 5.
        for (int code : {2, 3, 5}) consumers[code] = Place(m, TypeWithInput(code), 8, 2 + 4 * code);
        innerFloat = Place(m, TypeWithOutput(2), 8, 40);
        outside = new Producer(&top);
        top.GetSchematic()->AddComponent(outside);
        sink = new Consumer(&top);
        top.GetSchematic()->AddComponent(sink);
    }

    // Carries out one step by name. The names are tested one after another with no final else, so
    // a name that matches nothing leaves the bench as it was. Effects add up, since links stay in
    // inner and outer until a drop step takes them out.
    void Run(const std::string& op) {
        if (op == "in:float") inner.push_back(Connect(m, in, 0, consumers[2], 0));
        if (op == "in:int") inner.push_back(Connect(m, in, 0, consumers[3], 0));
        if (op == "in:poly") inner.push_back(Connect(m, in, 0, consumers[5], 0));
        if (op == "out:float") outer.push_back(Connect(&top, outside, 0, m, 0));
        // Removes the newest link inside the module. Steps for the Module Input and the Module
        // Output share this list, so "-in" also undoes "oin:float". A link step must come first,
        // because Drop reads back() of the list.
        if (op == "-in") Drop(inner);
        if (op == "-out") Drop(outer);
        // The type code follows the colon: "fix:20" gives atoi("20") = 20. "ofix:3" does not match
        // here, as its first four characters are "ofix".
        if (op.compare(0, 4, "fix:") == 0) in->SetOutputType(0, atoi(op.c_str() + 4));
        // Module Output steps.
        if (op == "oin:float") inner.push_back(Connect(m, innerFloat, 0, out, 0));
        if (op == "oout:float") outer.push_back(Connect(&top, m, 0, sink, 0));
        if (op.compare(0, 5, "ofix:") == 0) out->SetInputType(0, atoi(op.c_str() + 5));
    }
    static void Drop(std::vector<CLink*>& links) {
        // Disconnect needs the pointer while it is still in the list; popping afterwards keeps a
        // removed link from being dropped a second time.
        Disconnect(links.back());
        links.pop_back();
    }

    CInstCustom top;
    CInstCustom* m;
    CInstAllIn* in;
    CInstAllOut* out;
    CInstBase* consumers[6] = {};
    CInstBase* innerFloat;
    Producer* outside;
    Consumer* sink;
    std::vector<CLink*> inner, outer;
};

// One operation and the values expected after it has run. Later steps start from the state that
// the earlier ones left.
struct Step {
    const char* op;
    int code;    // the component's connector
    int state;   // its type state byte
    int pin;     // the module pin
};
}  // namespace

// Walks the Module Input through typed, fixed and stream states. In the table, state 0 goes with a
// type taken from the links, 1 with a type fixed by the user, 2 with a stream marked by a poly
// consumer and 3 with an explicitly chosen Stream.
TEST_F(ModuleTest, ModuleInputTypeSequences) {
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // The Template sequence shows how fixing and links interact: the Int link gives 3, "fix:2"
    // overrides it with 2 and state 1, and "fix:20" lifts the override. The Int link is still
    // there, so the code returns to 3, not to 20.
    std::vector<Sequence> sequences = {
        {"typed by a float consumer, generic again without links",
         {{"in:float", 2, 0, 2}, {"-in", 20, 0, 20}}},
        {"fixed by the user keeps its type without links",
         {{"fix:2", 2, 1, 2}, {"in:float", 2, 1, 2}, {"-in", 2, 1, 2}}},
        {"a poly consumer marks a stream; losing it falls back to Stream",
         {{"in:poly", 5, 2, 5}, {"out:float", 5, 2, 5}, {"-in", 39, 2, 39}}},
        {"Template chosen while the consumers want Int",
         {{"in:int", 3, 0, 3}, {"fix:2", 2, 1, 2}, {"fix:20", 3, 0, 3}}},
        {"typed from outside, generic when the only outside link goes",
         {{"out:float", 2, 0, 2}, {"-out", 20, 0, 20}}},
        {"explicit Stream", {{"fix:39", 39, 3, 39}}},
    };
    for (const Sequence& s : sequences) {
        // Each sequence gets a new bench, so links and type states of one cannot reach the next.
        Bench b(m_synth);
        for (const Step& step : s.steps) {
            b.Run(step.op);
            EXPECT_EQ(b.in->GetOutput(0)->m_code, step.code) << s.name << " / " << step.op;
            EXPECT_EQ(b.in->m_typeState, step.state) << s.name << " / " << step.op;
            // The pin is looked up by its component instead of by a fixed index, which ties the
            // check to the pin that belongs to b.in.
            EXPECT_EQ(b.m->GetInConnFor(b.in)->m_code, step.pin) << s.name << " / " << step.op;
            // The pin symbols always follow the codes.
            EXPECT_EQ(b.in->GetOutput(0)->GetPinType(), step.code) << s.name << " / " << step.op;
            EXPECT_EQ(b.m->GetInConnFor(b.in)->GetPinCode(), step.pin) << s.name << " / " << step.op;
        }
    }
}

TEST_F(ModuleTest, LostPolyConsumerSendsStreamUpstream) {
    Bench b(m_synth);
    b.Run("in:poly");
    b.Run("out:float");
    // Read after both links exist, so requests sent while linking are not counted. Only those
    // caused by losing the poly consumer can raise the number.
    int before = b.outside->m_requests;
    b.Run("-in");
    // The test asks for at least one more request, not an exact number. What matters is the last
    // code, 39, the same Stream code that the component itself falls back to.
    EXPECT_GT(b.outside->m_requests, before);
    EXPECT_EQ(b.outside->m_lastCode, 39);
}

// The same walk for the Module Output, whose type comes from a producer inside. Here "-in" drops
// the link made by "oin:float", and a type fixed by "ofix:" outlasts both gaining and losing
// links.
TEST_F(ModuleTest, ModuleOutputTypeSequences) {
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    } sequences[] = {
        {"typed by a float producer, generic again", {{"oin:float", 2, 0, 2}, {"-in", 20, 0, 20}}},
        {"fixed Int stays", {{"ofix:3", 3, 1, 3}, {"oin:float", 3, 1, 3}, {"-in", 3, 1, 3}}},
        {"fixed Float with a link outside", {{"ofix:2", 2, 1, 2}, {"oout:float", 2, 1, 2}, {"-out", 2, 1, 2}}},
    };
    for (const Sequence& s : sequences) {
        Bench b(m_synth);
        for (const Step& step : s.steps) {
            b.Run(step.op);
            EXPECT_EQ(b.out->GetInput(0)->m_code, step.code) << s.name << " / " << step.op;
            EXPECT_EQ(b.out->m_typeState, step.state) << s.name << " / " << step.op;
            EXPECT_EQ(b.m->GetOutConnFor(b.out)->m_code, step.pin) << s.name << " / " << step.op;
        }
    }
}

TEST_F(ModuleTest, FixedPolyOutputRelinksInsideOncePerId) {
    Bench b(m_synth);
    auto* p = new Producer(b.m);
    b.m->GetSchematic()->AddComponent(p);
    // This is a second output of the module, besides b.out. The outside link below therefore takes
    // its pin from m_outIndex instead of assuming 0.
    CInstAllOut* poly = static_cast<CInstAllOut*>(Place(b.m, 24, 20, 8));
    poly->SetInputType(0, 5);
    ASSERT_TRUE(poly->IsFixedStreamType());
    b.m->CreateLink(p, poly, 0, 0);
    b.top.CreateLink(b.m, b.sink, poly->m_outIndex, 0);
    // Both counts are read after the links are made, because linking may itself send messages to
    // the two ends.
    int requests = p->m_requests, relinks = b.sink->m_relinks;
    // Both calls carry the same id, so the second must be recognised as already handled. The
    // inside producer gets one request with code 5, and the outside consumer gets no relink.
    poly->L2R_ReLink(900001, 0);
    poly->L2R_ReLink(900001, 0);
    EXPECT_EQ(p->m_requests, requests + 1);
    EXPECT_EQ(p->m_lastCode, 5);
    EXPECT_EQ(b.sink->m_relinks, relinks);
}

// A copy has no links, so a type that came from a link is lost: "in:float" gives 20 with state 0.
// A type chosen by the user is copied with its state, as "fix:39" and "fix:2" show.
TEST_F(ModuleTest, DuplicateResetsOrKeepsTheType) {
    struct Case {
        const char* setup;
        int copyCode;
        int copyState;
    } cases[] = {{"in:float", 20, 0}, {"fix:39", 39, 3}, {"fix:2", 2, 1}};
    for (const Case& c : cases) {
        Bench b(m_synth);
        b.Run(c.setup);
        CInstBase* copy = b.in->Duplicate(b.m);
        ASSERT_NE(copy, nullptr) << c.setup;
        auto* in = static_cast<CInstAllIn*>(copy);
        EXPECT_EQ(in->GetOutput(0)->m_code, c.copyCode) << c.setup;
        EXPECT_EQ(in->m_typeState, c.copyState) << c.setup;
        // The copy is also registered with the module, as the last of its input components.
        EXPECT_EQ(b.m->GetInComp(b.m->GetInCompCount() - 1), in);
    }
}

TEST_F(ModuleTest, CaptionAndPinLabelEditing) {
    Bench b(m_synth);
    // In these literals "\\n" is a backslash followed by the letter n, not a line break. The text
    // splits at the first such pair, so "a\\nb\\nc" gives caption "a" and label "b\\nc". An empty
    // label after the pair is stored as "<0>" and reads back as nothing, which keeps it apart from
    // a text without the pair.
    struct Case {
        const char* text;
        const char* caption;
        const char* label;
        const char* back;
    } cases[] = {
        {"Gain\\ndB", "Gain", "dB", "Gain\\ndB"},
        {"Gain\\n", "Gain", "<0>", "Gain\\n"},
        {"Gain", "Gain", "", "Gain"},
        {"a\\nb\\nc", "a", "b\\nc", "a\\nb\\nc"},
    };
    for (const Case& c : cases) {
        b.in->SetCaptionText(c.text);
        EXPECT_STREQ(b.in->m_caption, c.caption);
        EXPECT_STREQ(b.in->m_pinLabel, c.label);
        EXPECT_STREQ(b.in->GetCaptionText(), c.back);
    }
    // Other kinds edit their caption alone.
    CInstAllIn* f = static_cast<CInstAllIn*>(Place(b.m, 3, 1, 30));
    f->SetCaptionText("x\\ny");
    EXPECT_STREQ(f->m_caption, "x\\ny");
}

TEST_F(ModuleTest, TypeMessagesAroundALoopThroughTheModuleEnd) {
    // Inside, the Module Input feeds the Module Output; outside, the module's output feeds
    // its own input. Relinks and type requests must come to an end.
    Bench b(m_synth);
    Connect(b.m, b.in, 0, b.out, 0);
    Connect(&b.top, b.m, 0, b.m, 0);
    // Each message sent by hand takes a new id from the synth, so none is mistaken for a repeat of
    // an earlier one. Reaching the end of the test is the main check, as an endless loop would
    // hang or exhaust the stack.
    b.m->L2R_ReLink(m_synth->m_nextId++, 0);
    b.in->SetOutputType(0, 39);
    b.out->SetInputType(0, 39);
    b.m->R2L_SetInOutType(m_synth->m_nextId++, 5, 0);
    b.m->SyncInputTypes();
    b.m->SyncOutputTypes();
    // The loop holds no source of a value, so the read must come back with 0 instead of circling.
    EXPECT_EQ(b.m->R2L_GetFloat(m_synth->m_nextId++, 0), 0.0f);
}
