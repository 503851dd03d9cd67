// Connectors: link lists, fan-in, conversions at the producer, notifications, the
// compile protocol of stream pins and stream constants.
#include <cstring>
#include "codegen/CodeSpace.h"
#include "engine/SupportRecords.h"
#include "tests/framework/fixture.h"

using namespace fw;

namespace {
// n producers with outputs of the given code, all linked to input 0 of one consumer.
struct FanIn {
    // The links are made in loop order, so src[i] starts as link i of the input. An inCode of 0
    // gives the consumer the producers' code; any other value lets the two ends differ. With n = 0
    // the input stays unlinked.
    FanIn(int code, int n, int inCode = 0) {
        dst = d.Add({inCode ? inCode : code}, {});
        for (int i = 0; i < n; i++) {
            src.push_back(d.Add({}, {code}));
            d.Link(src.back(), 0, dst, 0);
        }
    }
    CConnIn* In() { return dst->GetInput(0); }
    Design d;
    TestInst* dst;
    std::vector<TestInst*> src;
};
}  // namespace

TEST(ConnIn, UnlinkedInputAnswersNeutralValues) {
    FanIn f(2, 0);
    // Starts non-empty, so the IsEmpty check below fails if the call leaves the string alone.
    CString text = "x";
    EXPECT_EQ(f.In()->R2L_GetFloat(1), 0.0f);
    EXPECT_EQ(f.In()->R2L_GetInt(1), 0);
    EXPECT_FALSE(f.In()->R2L_GetBoolean(1));
    EXPECT_TRUE(f.In()->R2L_GetString(&text, 1)->IsEmpty());
    EXPECT_EQ(f.In()->R2L_GetColor(1), nullptr);
    EXPECT_EQ(f.In()->GetLinkedOutType(), 0);
    EXPECT_EQ(f.In()->R2L_GetOffset(), 0);
}

// The producers' floats are added first and the sum is truncated towards zero afterwards: 2.6 +
// 2.6 = 5.2 gives 5, where truncating each value first would give 4. Likewise -2.7 gives -2, not
// -3.
TEST(ConnIn, FanInOfFloatsAndInts) {
    struct {
        int code;
        std::vector<float> values;
        float asFloat;
        int asInt;
    } cases[] = {
        {2, {1.5f, 2.25f}, 3.75f, 3},
        {2, {2.6f, 2.6f}, 5.2f, 5},
        {2, {-2.7f}, -2.7f, -2},
        {2, {1e10f}, 1e10f, int(0x80000000u)},  // out of range: as the processor truncates
        {3, {2, 3}, 5.0f, 5},                   // Int producers are asked for floats
    };
    for (auto& t : cases) {
        FanIn f(t.code, int(t.values.size()));
        for (size_t i = 0; i < t.values.size(); i++) {
            f.src[i]->floats[0] = t.values[i];
            f.src[i]->ints[0] = int(t.values[i]);
        }
        EXPECT_FLOAT_EQ(f.In()->R2L_GetFloat(1), t.asFloat);
        EXPECT_EQ(f.In()->R2L_GetInt(2), t.asInt);
    }
}

// The asked counters show the short cut: the second producer answers true, so the third is not
// consulted at all.
TEST(ConnIn, BooleanFanInStopsAtTheFirstTrue) {
    FanIn f(15, 3);
    f.src[1]->bools[0] = true;
    EXPECT_TRUE(f.In()->R2L_GetBoolean(1));
    EXPECT_EQ(f.src[0]->asked, 1);
    EXPECT_EQ(f.src[1]->asked, 1);
    EXPECT_EQ(f.src[2]->asked, 0);
}

TEST(ConnIn, StringFanInConcatenatesInLinkOrder) {
    FanIn f(1, 2);
    f.src[0]->texts[0] = "ab";
    f.src[1]->texts[0] = "cd";
    CString s;
    EXPECT_STREQ(*f.In()->R2L_GetString(&s, 1), "abcd");
    // Swapping the two links must change the text, because the order comes from the link list and
    // not from the producers. The same s goes in again, yet the answer is cdab alone, with nothing
    // kept from the first call.
    ASSERT_TRUE(f.In()->MoveLink(1, 0));
    EXPECT_STREQ(*f.In()->R2L_GetString(&s, 2), "cdab");
}

// Colours cannot be summed or joined, so the second link is ignored: its producer is not even
// asked.
TEST(ConnIn, OtherKindsComeFromTheFirstLinkOnly) {
    FanIn f(13, 2);
    f.src[0]->colours[0] = 0xFF112233;
    f.src[1]->colours[0] = 0xFF445566;
    UINT* c = f.In()->R2L_GetColor(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c, 0xFF112233u);
    EXPECT_EQ(f.src[1]->asked, 0);
    EXPECT_EQ(f.In()->GetLinkedOutType(), 13);
}

TEST(ConnIn, InTypeIsTheOwnCodeUnlessUndecided) {
    struct {
        int code;
        int ownerAnswer;
        int expected;
    } cases[] = {{2, 6, 2}, {39, 6, 39}, {20, 6, 6}};
    for (auto& t : cases) {
        FanIn f(2, 0, t.code);
        // ints[100] holds the answer the test instance gives when asked for its input type. Just
        // the row with code 20 takes that answer; inputs of code 2 and 39 report their own code
        // although the owner would say 6.
        f.dst->ints[100] = t.ownerAnswer;
        EXPECT_EQ(f.In()->L2R_GetInType(1), t.expected);
    }
}

TEST(ConnIn, WndAreaRestoresTheValuesBeforeEachTry) {
    struct Area : TestInst {
        using TestInst::TestInst;
        bool answer = false;
        std::vector<float> seen;
        // Records the x it was handed, then overwrites all four values even when it refuses. A
        // second producer therefore sees 1 only if the input put the caller's values back in
        // between.
        bool R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) override {
            seen.push_back(*x);
            *x = 99, *y = 99, *w = 99, *h = 99;
            return answer;
        }
    };
    Design d;
    TestInst* dst = d.Add({7}, {});
    Area* a = new Area(nullptr, &d.module, MakeSymbol(906, {}, {7}));
    Area* b = new Area(nullptr, &d.module, MakeSymbol(906, {}, {7}));
    d.Sch().AddComponent(a);
    d.Sch().AddComponent(b);
    d.Link(a, 0, dst, 0);
    d.Link(b, 0, dst, 0);
    float x = 1, y = 2, w = 3, h = 4;
    // Both producers refuse, so the caller's own values must also come back unchanged after the
    // last try.
    EXPECT_FALSE(dst->GetInput(0)->R2L_GetWndArea(1, &x, &y, &w, &h));
    EXPECT_EQ(b->seen, std::vector<float>{1});
    EXPECT_EQ(x, 1);
    EXPECT_EQ(h, 4);
    // Now the first producer still refuses and the second accepts, so its 99s are kept. The id is
    // 1 again and the producers are still asked anew: this answer is not remembered per id.
    b->answer = true;
    EXPECT_TRUE(dst->GetInput(0)->R2L_GetWndArea(1, &x, &y, &w, &h));
    EXPECT_EQ(x, 99);
}

// ---- link lists ----

namespace {
// Gives the input's link list as producer indices, so {1, 0, 2} means that the second producer's
// link comes first. On the way it checks that each link's m_inOrder equals its position, which
// tests the renumbering after refused moves too.
std::vector<int> Order(FanIn& f) {
    std::vector<int> v;
    for (int i = 0; i < f.In()->GetLinkCount(); i++) {
        CLink* l = f.In()->GetLink(i);
        EXPECT_EQ(l->m_inOrder, i);
        for (size_t k = 0; k < f.src.size(); k++)
            if (l->m_pOut == f.src[k]->GetOutput(0)) v.push_back(int(k));
    }
    return v;
}
}  // namespace

// The target is the position the link has after the move. As a source, -1 means the last link; as
// a target, both -1 and the link count (3 here) mean the end. A source equal to the count, a
// target beyond it, and -2 are refused and leave the order as it was.
TEST(ConnIn, MoveLinkRules) {
    struct {
        int from, to;
        bool ok;
        std::vector<int> order;
    } cases[] = {
        {1, 0, true, {1, 0, 2}}, {-1, 0, true, {2, 0, 1}}, {0, -1, true, {1, 2, 0}}, {0, 3, true, {1, 2, 0}},
        {2, 2, true, {0, 1, 2}}, {5, 0, false, {0, 1, 2}}, {0, 4, false, {0, 1, 2}}, {-2, 0, false, {0, 1, 2}},
        {3, 0, false, {0, 1, 2}}, {0, 1, true, {1, 0, 2}},
    };
    for (auto& t : cases) {
        FanIn f(2, 3);
        EXPECT_EQ(f.In()->MoveLink(t.from, t.to), t.ok) << t.from << "->" << t.to;
        EXPECT_EQ(Order(f), t.order) << t.from << "->" << t.to;
    }
    FanIn none(2, 0);
    // In an empty list -1 names no link, so the move is refused.
    EXPECT_FALSE(none.In()->MoveLink(-1, -1));
}

TEST(ConnIn, AddLinkNumbering) {
    FanIn f(2, 0);
    CLink a(&f.d.module), b(&f.d.module), c(&f.d.module);
    // With the last argument true, AddLink keeps these values and sorts by them; with false, as
    // further down, it replaces the value by the link's position.
    a.m_inOrder = 5, b.m_inOrder = 1, c.m_inOrder = 5;
    EXPECT_EQ(f.In()->AddLink(&a, false, true), 0);
    // The result is the count before the call, not the place after sorting: b returns 1 although
    // its lower value puts it at index 0.
    EXPECT_EQ(f.In()->AddLink(&b, false, true), 1);
    EXPECT_EQ(f.In()->AddLink(&c, false, true), 2);
    EXPECT_EQ(f.In()->GetLink(0), &b);  // sorted; equal bytes keep their order
    EXPECT_EQ(f.In()->GetLink(1), &a);
    EXPECT_EQ(f.In()->GetLink(2), &c);
    EXPECT_EQ(a.m_inOrder, 5);          // sorting leaves the bytes alone
    // Removal renumbers the links that remain, so the 5s of a and c become 0 and 1.
    f.In()->RemoveLink(&b);
    EXPECT_EQ(a.m_inOrder, 0);
    EXPECT_EQ(c.m_inOrder, 1);
    b.m_inOrder = 9;
    EXPECT_EQ(f.In()->AddLink(&b, false, false), 2);
    EXPECT_EQ(b.m_inOrder, 2);
    // The three links are locals declared after f and are destroyed before it, so the list must
    // let go of them first or it would hold pointers to dead objects.
    f.In()->m_links.RemoveAll();
}

TEST(ConnIn, InsertLinkAtOrderNeverListsALinkTwice) {
    FanIn f(2, 3);
    CLink* l = f.In()->GetLink(2);
    // The link still stands at index 2 while its number says 0, so the insertion has to find the
    // existing entry and take it out before placing it.
    l->m_inOrder = 0;
    f.In()->InsertLinkAtOrder(l);  // listed at 2 already: moved to 0
    EXPECT_EQ(f.In()->GetLinkCount(), 3);
    EXPECT_EQ(f.In()->GetLink(0), l);
    f.In()->RemoveLink(l);
    // Two links remain, so 7 lies past the end. The number is rewritten to 2, the position the
    // link really gets.
    l->m_inOrder = 7;
    f.In()->InsertLinkAtOrder(l);  // past the end: appended
    EXPECT_EQ(f.In()->GetLink(2), l);
    EXPECT_EQ(l->m_inOrder, 2);
}

TEST(ConnIn, LinkChangesTellTheOwnerInOrderWithFreshIds) {
    CSynth synth;
    // A known starting id makes the ids drawn during the notification predictable.
    synth.m_nextId = 100;
    Design d(&synth);
    TestInst* a = d.Add({}, {2});
    TestInst* b = d.Add({2}, {});
    d.Link(a, 0, b, 0);
    // Drops whatever was recorded while the link was made, so the list below holds the calls of
    // one OnLinkAttached.
    b->calls.clear();
    b->GetInput(0)->OnLinkAttached();
    ASSERT_EQ(b->calls.size(), 4u);
    EXPECT_EQ(b->calls[0].op, "Trigger");
    EXPECT_EQ(b->calls[1].op, "InLinksChanged");
    EXPECT_EQ(b->calls[2].op, "ReLink");
    EXPECT_EQ(b->calls[3].op, "RelinkInLinksChanged");
    EXPECT_EQ(b->calls[0].id, 100);
    // ReLink follows directly on the Trigger's 100, so the InLinksChanged between them uses up no
    // id. Trigger, ReLink and RelinkInLinksChanged each need a new one, since a repeated id can be
    // taken for a request already served.
    EXPECT_EQ(b->calls[2].id, 101);
    EXPECT_EQ(b->calls[3].id, 102);

    b->calls.clear();
    // An owner may decline the trigger on a link change; the relink must reach it all the same.
    b->triggersOnLink = false;
    b->GetInput(0)->OnLinkAttached();
    EXPECT_EQ(b->Count("Trigger"), 0);
    EXPECT_EQ(b->Count("ReLink"), 1);

    // A design made without a synth has no source of ids, and the owner is then told nothing.
    Design noEngine;
    TestInst* c = noEngine.Add({2}, {});
    c->GetInput(0)->OnLinkAttached();
    EXPECT_TRUE(c->calls.empty());
}

// ---- conversions at the producer ----

TEST(ConnOut, ConversionsByPinCode) {
    // Each row holds the pin code, the producer's four values, then the four expected answers.
    // Float to int truncates with a small tolerance: 2.5 gives 2, but 2.999995 gives 3, and
    // negatives mirror this. As text it is 2.99999, because the nearest float lies just below
    // 2.999995 and six significant digits are printed. Text yields its leading number, after
    // blanks and up to the first foreign character. As a boolean, yes and On count as true, while
    // 1 and truly do not.
    struct {
        int code;
        float f;
        int i;
        bool b;
        const char* text;
        float asFloat;
        int asInt;
        bool asBool;
        const char* asText;
    } cases[] = {
        {2, 2.5f, 0, false, "", 2.5f, 2, true, "2.5"},
        {2, 0.0f, 0, false, "", 0.0f, 0, false, "0"},
        {2, 2.999995f, 0, false, "", 2.999995f, 3, true, "2.99999"},
        {2, -2.999995f, 0, false, "", -2.999995f, -3, true, "-2.99999"},
        {2, 0.4f, 0, false, "", 0.4f, 0, true, "0.4"},
        {3, 0, 7, false, "", 7.0f, 7, true, "7"},
        {3, 0, 0, false, "", 0.0f, 0, false, "0"},
        {1, 0, 0, false, "  12.5xyz", 12.5f, 12, false, "  12.5xyz"},
        {1, 0, 0, false, "yes", 0.0f, 0, true, "yes"},
        {1, 0, 0, false, "On", 0.0f, 0, true, "On"},
        {1, 0, 0, false, "1", 1.0f, 1, false, "1"},
        {1, 0, 0, false, "truly", 0.0f, 0, false, "truly"},
        {15, 0, 0, true, "", 1.0f, 1, true, "True"},
        {15, 0, 0, false, "", 0.0f, 0, false, "False"},
        {9, 5, 5, true, "x", 0.0f, 0, false, ""},
        {11, 0, 0, false, "", 0.0f, 0, false, ""},  // no compiled code: empty listing
    };
    // A new design for each row starts the asked count at zero, which the Trigger row relies on.
    for (auto& t : cases) {
        Design d;
        TestInst* p = d.Add({}, {t.code});
        p->floats[0] = t.f;
        p->ints[0] = t.i;
        p->bools[0] = t.b;
        p->texts[0] = t.text;
        CConnOut* out = p->GetOutput(0);
        CString s;
        EXPECT_FLOAT_EQ(out->R2L_GetFloat(1), t.asFloat) << t.code << " " << t.text;
        EXPECT_EQ(out->R2L_GetInt(1), t.asInt) << t.code << " " << t.text;
        EXPECT_EQ(out->R2L_GetBoolean(1), t.asBool) << t.code << " " << t.text;
        EXPECT_STREQ(*out->R2L_GetString(&s, 1, nullptr), t.asText) << t.code;
        if (t.code == 9) {
            EXPECT_EQ(p->asked, 0);  // a Trigger output never asks its owner
        }
    }
}

TEST(ConnOut, UnownedOutputAnswersNeutralValues) {
    CConnOut out(nullptr, 2, 3, 2);
    // The pin is set by hand because there is no owner to supply one. Without an owner the values
    // fall back to 0 or empty text, but the grid answers fall back to 1.
    out.m_pPin = g_outPinSymbols[2];
    CString s = "x";
    EXPECT_EQ(out.R2L_GetFloat(1), 0.0f);
    EXPECT_EQ(out.R2L_GetInt(1), 0);
    EXPECT_TRUE(out.R2L_GetString(&s, 1, nullptr)->IsEmpty());
    EXPECT_EQ(out.GetGridX(), 1);
    EXPECT_EQ(out.GetGridY(), 1);
}

// ---- notifications ----

TEST(ConnOut, TriggerGoesToLinksInOrderInsideTheFanOut) {
    CSynth synth;
    Design d(&synth);
    TestInst* src = d.Add({}, {2});
    std::vector<int> order;
    struct Sink : TestInst {
        using TestInst::TestInst;
        std::vector<int>* order;
        int tag;
        bool inFanOut = false;
        void L2R_TriggerId(int, int) override {
            order->push_back(tag);
            // The state has to be sampled while the trigger is being delivered; once the call has
            // returned, the counter is back at zero.
            inFanOut = IsInTriggerFanOut();
        }
    };
    std::vector<Sink*> sinks;
    for (int i = 0; i < 3; i++) {
        Sink* s = new Sink(&synth, &d.module, MakeSymbol(907, {2}, {}));
        s->order = &order;
        s->tag = i;
        d.Sch().AddComponent(s);
        d.Link(src, 0, s, 0);
        sinks.push_back(s);
    }
    // GetLink goes by the old positions until SortLinks runs, so all three numbers are set first.
    // Links 2, 0 and 1 get 0, 1 and 2, which is the order the sinks must report.
    src->GetOutput(0)->GetLink(2)->m_outOrder = 0;  // the last link goes first
    src->GetOutput(0)->GetLink(0)->m_outOrder = 1;
    src->GetOutput(0)->GetLink(1)->m_outOrder = 2;
    src->GetOutput(0)->SortLinks();
    src->GetOutput(0)->L2R_TriggerId(5);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(sinks[0]->inFanOut);
    // The count has to balance, or later calls would look as if they still came from within a
    // fan-out.
    EXPECT_EQ(synth.m_nTriggerFanOut, 0);
}

// Mouse events run against the link order, unlike triggers: link 2 is asked first and passes, link
// 1 handles the event, and link 0 never hears of it.
TEST(ConnOut, MouseEventsGoLastToFirstAndStopWhenHandled) {
    Design d;
    TestInst* src = d.Add({}, {7});
    std::vector<TestInst*> dst;
    for (int i = 0; i < 3; i++) {
        dst.push_back(d.Add({7}, {}));
        d.Link(src, 0, dst.back(), 0);
    }
    dst[1]->handleMouse = true;
    CMouseEvent e;
    src->GetOutput(0)->L2R_MouseEvent(1, &e);
    EXPECT_EQ(dst[2]->Count("Mouse"), 1);
    EXPECT_EQ(dst[1]->Count("Mouse"), 1);
    EXPECT_EQ(dst[0]->Count("Mouse"), 0);
    EXPECT_EQ(e.m_handled, 1);
}

// An answer of 20 counts as undecided and is skipped. In link order a says 20 and b says 39, so 39
// wins. With b moved to the end, c's 6 is the first decided answer.
TEST(ConnOut, InTypeIsTheFirstDecidedAnswer) {
    Design d;
    TestInst* src = d.Add({}, {39});
    TestInst* a = d.Add({20}, {});
    TestInst* b = d.Add({39}, {});
    TestInst* c = d.Add({20}, {});
    d.Link(src, 0, a, 0);
    d.Link(src, 0, b, 0);
    d.Link(src, 0, c, 0);
    a->ints[100] = 20;  // undecided
    c->ints[100] = 6;
    EXPECT_EQ(src->GetOutput(0)->L2R_GetInType(1), 39);
    src->GetOutput(0)->GetLink(1)->m_outOrder = 9;  // b goes last
    src->GetOutput(0)->SortLinks();
    EXPECT_EQ(src->GetOutput(0)->L2R_GetInType(2), 6);
}

TEST(ConnOut, RelinkInLinksChangedOnlyFromStreamCodes) {
    // Of these codes 5, 6, 28 and 39 pass the notification on, while 2 and 9 drop it.
    for (int code : {2, 5, 6, 9, 28, 39}) {
        Design d;
        TestInst* src = d.Add({}, {code});
        TestInst* dst = d.Add({code}, {});
        d.Link(src, 0, dst, 0);
        src->GetOutput(0)->L2R_RelinkInLinksChanged(3);
        bool stream = code == 5 || code == 6 || code == 28 || code == 39;
        EXPECT_EQ(dst->Count("RelinkInLinksChanged"), stream ? 1 : 0) << code;
    }
}

// ---- compile protocol ----

namespace {
std::vector<BYTE> Bytes(const BYTE* p, int n) { return std::vector<BYTE>(p, p + n); }
// Builds the seven bytes of an SSE instruction between xmm0 and [ebp+offset]: 0x28 loads, 0x58
// adds, 0x29 stores. The offset is 32 bits, low byte first, so 4176 (0x1050) becomes 50 10 00 00.
std::vector<BYTE> Instr(BYTE op, int offset) {
    return {0x0F, op, 0x85, BYTE(offset), BYTE(offset >> 8), BYTE(offset >> 16), BYTE(offset >> 24)};
}
}  // namespace

// Each slot takes 16 bytes, one float for each of four lanes. From 4160 the sum, the first and the
// second producer take one slot each, which leaves the cursor at 4208. Asking again with the same
// id must not move it, or the slots would no longer match the offsets already given out.
TEST(ConnIn, TwoStreamsGetASummingSlotAndSummingCode) {
    FanIn f(6, 2);
    int cursor = 4160;
    f.In()->R2L_AllocateOffsets(1, &cursor);
    EXPECT_EQ(f.In()->m_sumSlot, 4160);  // taken before the producers take theirs
    EXPECT_EQ(f.src[0]->streamSlot, 4176);
    EXPECT_EQ(f.src[1]->streamSlot, 4192);
    EXPECT_EQ(cursor, 4208);
    EXPECT_EQ(f.In()->R2L_GetOffset(), 4160);
    f.In()->R2L_AllocateOffsets(1, &cursor);  // same id: nothing
    EXPECT_EQ(cursor, 4208);

    BYTE code[64] = {};
    // For an ordinary stream input the summing code belongs to stage 1, so the other stages add no
    // bytes.
    for (int stage : {0, 2, 3}) {
        int length = 0;
        f.In()->R2L_Compile(2, nullptr, stage, code, &length);
        EXPECT_EQ(length, 0) << stage;
    }
    // Compilation appends at the given position: the first 3 bytes are left alone, and load, add
    // and store bring the length to 3 + 3 * 7 = 24.
    int length = 3;
    f.In()->R2L_Compile(2, nullptr, 1, code, &length);
    std::vector<BYTE> expected = Instr(0x28, 4176);
    for (BYTE b : Instr(0x58, 4192)) expected.push_back(b);
    for (BYTE b : Instr(0x29, 4160)) expected.push_back(b);
    ASSERT_EQ(length, 3 + 21);
    EXPECT_EQ(Bytes(code + 3, 21), expected);
    f.In()->R2L_Compile(2, nullptr, 1, code, &length);  // same id and stage: nothing more
    EXPECT_EQ(length, 24);
    // The first producer was asked every time, the second once per stage.
    EXPECT_EQ(f.src[0]->Count("Compile"), 9);
    // The input was compiled five times: once for each of four stages and once as a repeat. The
    // second producer gets the 4 first-time calls. The first gets two for each new stage and one
    // for the repeat, 4 * 2 + 1 = 9.
    EXPECT_EQ(f.src[1]->Count("Compile"), 4);
}

// The sum takes slot 0 and the producers 16, 32 and 48. The code loads 16, adds 32 and 48 and
// stores to 0: four instructions, 28 bytes.
TEST(ConnIn, ThreeStreamsSumInLinkOrder) {
    FanIn f(5, 3);
    int cursor = 0;
    f.In()->R2L_AllocateOffsets(1, &cursor);
    BYTE code[64];
    int length = 0;
    f.In()->R2L_Compile(2, nullptr, 1, code, &length);
    ASSERT_EQ(length, 28);
    EXPECT_EQ(Bytes(code + 7, 7), Instr(0x58, 32));
    EXPECT_EQ(Bytes(code + 14, 7), Instr(0x58, 48));
    EXPECT_EQ(Bytes(code + 21, 7), Instr(0x29, 0));
}

// A single link needs no sum, so the input takes no slot of its own, reports the producer's offset
// and adds no code.
TEST(ConnIn, OneStreamOnlyForwards) {
    FanIn f(6, 1);
    int cursor = 100;
    f.In()->R2L_AllocateOffsets(1, &cursor);
    EXPECT_EQ(f.src[0]->streamSlot, 100);
    EXPECT_EQ(f.In()->R2L_GetOffset(), 100);
    BYTE code[8];
    int length = 0;
    f.In()->R2L_Compile(2, nullptr, 1, code, &length);
    EXPECT_EQ(length, 0);
}

TEST(ConnIn, CompileProtocolOnlyOnStreamPinCodes) {
    struct {
        int code;
        bool stream;
    } cases[] = {{5, true}, {6, true}, {20, true}, {25, true}, {26, true}, {28, true}, {39, true},
                 {2, false}, {3, false}, {21, false}, {1, false}};
    for (auto& t : cases) {
        // The producers stay at code 6, so the input's own code decides. A stream input uses 48
        // bytes, a sum slot and two producer slots; any other leaves the cursor alone and does not
        // pass the request on.
        FanIn f(6, 2, t.code);
        int cursor = 0;
        f.In()->R2L_AllocateOffsets(1, &cursor);
        EXPECT_EQ(cursor, t.stream ? 48 : 0) << t.code;
    }
}

// Four calls carry three different pairs of id and lane: (1,0), (1,1) and (2,1). The lane has to
// be part of the check, or one id would initialise a single lane.
TEST(ConnIn, InitDataOncePerIdAndLane) {
    FanIn f(6, 2);
    struct Counter : TestInst {
        using TestInst::TestInst;
        int n = 0;
        void R2L_InitData(int, CSoundProcess*, int, int) override { n++; }
    };
    Counter* c = new Counter(nullptr, &f.d.module, MakeSymbol(908, {}, {6}));
    f.d.Sch().AddComponent(c);
    f.d.Link(c, 0, f.dst, 0);
    f.In()->R2L_InitData(1, nullptr, 0);
    f.In()->R2L_InitData(1, nullptr, 1);
    f.In()->R2L_InitData(1, nullptr, 1);
    f.In()->R2L_InitData(2, nullptr, 1);
    EXPECT_EQ(c->n, 3);
}

TEST(ConnIn, BusSummingUsesTheRegisteredSlotAtEveryStage) {
    FanIn f(21, 2);
    // The producers' slots are set by hand. The test instance reports its bus offset as 1000 above
    // its slot, hence the 1010 in the expected load.
    f.src[0]->streamSlot = 10;
    f.src[1]->streamSlot = 20;
    int cursor = 500;
    f.In()->R2L_BusAllocateOffsets("a", 1, &cursor);
    // The cursor moves by a single slot, the input's own sum for this bus, which is kept under the
    // bus name.
    EXPECT_EQ(cursor, 516);
    EXPECT_EQ(f.In()->R2L_BusGetOffset("a"), 500);
    EXPECT_EQ(f.In()->R2L_BusGetOffset("b"), 0);
    BYTE code[64];
    // Unlike an ordinary stream input, a bus input adds its 21 bytes at all four stages. The id
    // stays the same throughout, so a repeat is judged by id and stage together.
    for (int stage = 0; stage < 4; stage++) {
        int length = 0;
        f.In()->R2L_BusCompile("a", 2, nullptr, stage, code, &length);
        ASSERT_EQ(length, 21) << stage;
        EXPECT_EQ(Bytes(code, 7), Instr(0x28, 1010));
        EXPECT_EQ(Bytes(code + 14, 7), Instr(0x29, 500));
    }
    int length = 0;
    f.In()->R2L_BusCompile("b", 2, nullptr, 1, code, &length);  // never allocated: nothing
    EXPECT_EQ(length, 0);
}

TEST(ConnIn, SummingCodeNeverWritesPastARegisteredBuffer) {
    FanIn f(6, 2);
    int cursor = 0;
    f.In()->R2L_AllocateOffsets(1, &cursor);
    BYTE code[40];
    std::memset(code, 0xC3, sizeof code);
    // The limit is 30 although the array has 40 bytes, so a write past the limit lands in memory
    // the test can inspect. From 20 the 21 bytes would end at 41. Not even the first instruction,
    // which would end at 27, may be written.
    RegisterCodeBuffer(code, 30);
    int length = 20;
    f.In()->R2L_Compile(2, nullptr, 1, code, &length);
    EXPECT_EQ(length, 41);  // the overflow shows in the position
    for (BYTE b : code) EXPECT_EQ(b, 0xC3);
    // The buffer is registered by its address on the stack, so the entry must go before the array
    // does.
    UnregisterCodeBuffer(code);
}

// ---- stream constants ----

TEST(ConnOut, FloatOutputKeepsStreamConstantsPerProcessAndLane) {
    CSynth synth;
    Design d(&synth);
    TestInst* p = d.Add({}, {2});
    CConnOut* out = p->GetOutput(0);
    p->floats[0] = 0.5f;
    int cursor = 4160;
    // The repeat with the same id must leave the slot where it is, so the cursor moves on by 16
    // bytes once.
    out->R2L_AllocateOffsets(1, &cursor);
    out->R2L_AllocateOffsets(1, &cursor);
    EXPECT_EQ(out->R2L_GetOffset(), 4160);
    EXPECT_EQ(cursor, 4176);

    CVoiceSection section;
    // The output must be listed once in the section, however often the same request reaches it.
    out->R2L_InitSound(2, &section);
    out->R2L_InitSound(2, &section);
    EXPECT_EQ(section.m_constOutputs.GetSize(), 1);

    CSoundProcess a(&synth, 8192), b(&synth, 8192);
    // Each call gets its own id, 3 to 10, so none is taken for a repeat. Two processes with four
    // lanes make 8 slots, while each process lists the output once.
    int id = 3;
    for (CSoundProcess* proc : {&a, &b})
        for (int lane = 0; lane < 4; lane++) out->R2L_InitData(id++, proc, lane);
    EXPECT_EQ(out->GetStreamConstSlotCount(), 8);
    EXPECT_EQ(a.m_connectors.GetSize(), 1);
    // Reads one lane of the output's slot at 4160 straight from the process data, where a compiled
    // routine would find it.
    auto lane = [](CSoundProcess& s, int l) { return reinterpret_cast<float*>(s.GetData() + 4160)[l]; };
    EXPECT_EQ(lane(a, 3), 0.5f);

    p->floats[0] = 0.75f;
    // A trigger fetches the owner's value again and writes it to all the slots kept, in both
    // processes.
    out->L2R_TriggerId(20);
    for (int l = 0; l < 4; l++) {
        EXPECT_EQ(lane(a, l), 0.75f);
        EXPECT_EQ(lane(b, l), 0.75f);
    }
    // While this is non-zero a trigger leaves the slots alone: the owner already says 0.25, but
    // the lane still holds 0.75.
    synth.m_outputMute = 1;
    p->floats[0] = 0.25f;
    out->L2R_TriggerId(21);
    EXPECT_EQ(lane(b, 0), 0.75f);
    synth.m_outputMute = 0;

    // Only the slots that point into this process go; the four of b stay. It is also the way to
    // stop the output from writing into a process that is about to end.
    out->RemoveStreamConstSlots(&a);
    EXPECT_EQ(out->GetStreamConstSlotCount(), 4);
    CString dump;
    out->DumpValues(&dump);
    // The compared part is 16 characters of title, 3 for the count and two line ends, plus the 2
    // that open the first entry: 25 in all.
    EXPECT_EQ(dump.Left(25), CString("**** Output ****\r\nn=4\r\n*("));
}

TEST(ConnOut, StreamConstantOutsideTheDataBlockIsNotWritten) {
    CSynth synth;
    Design d(&synth);
    TestInst* p = d.Add({}, {3});
    int cursor = 4096;
    p->GetOutput(0)->R2L_AllocateOffsets(1, &cursor);
    // Lane 3 of the slot at 4096 covers bytes 4108 to 4111, beyond a block of 4100. No slot is
    // kept for it either, so a later trigger cannot write there.
    CSoundProcess small(&synth, 4100);
    p->GetOutput(0)->R2L_InitData(2, &small, 3);
    EXPECT_EQ(p->GetOutput(0)->GetStreamConstSlotCount(), 0);
}

TEST(ConnOut, DeletingTheOutputLeavesTheProcessList) {
    CSynth synth;
    Design d(&synth);
    TestInst* p = d.Add({}, {2});
    CSoundProcess proc(&synth, 8192);
    p->GetOutput(0)->R2L_InitData(1, &proc, 0);
    ASSERT_EQ(proc.m_connectors.GetSize(), 1);
    // The schematic has to drop the instance before it is deleted. The output's destruction must
    // then take it out of the process's list, which would otherwise keep a pointer to a deleted
    // object.
    d.Sch().RemoveComponent(p);
    delete p;
    EXPECT_EQ(proc.m_connectors.GetSize(), 0);
}

// ---- delivery with the connector index ----

TEST(ConnIn, NotificationsReachTheOwnerWithTheInputIndex) {
    struct Seen : TestInst {
        using TestInst::TestInst;
        std::vector<std::pair<std::string, int>> got;
        int L2R_GetMouseCursor(int, int in, float, float) override {
            got.push_back({"Cursor", in});
            // -1 means no answer, so the question has to go past input 1 to reach the 5 at input
            // 2.
            return in == 2 ? 5 : -1;
        }
        void L2R_Draw(int, Gdiplus::Graphics*, float, float, float, int in, CInstBase*, CAreaF*) override {
            got.push_back({"Draw", in});
        }
        void L2R_BusOffsetChange(int, CString bus, int in) override { got.push_back({bus.GetString(), in}); }
        void L2R_SaveCurrentProg(int in) override { got.push_back({"Save", in}); }
    };
    Design d;
    TestInst* src = d.Add({}, {7});
    Seen* dst = new Seen(nullptr, &d.module, MakeSymbol(910, {7, 7, 7}, {}));
    d.Sch().AddComponent(dst);
    // One output feeds inputs 1 and 2 and input 0 stays free, so the link's position (0, 1)
    // differs from the input index (1, 2). Passing on the wrong one would show in the recorded
    // pairs.
    d.Link(src, 0, dst, 1);
    d.Link(src, 0, dst, 2);
    CConnOut* out = src->GetOutput(0);
    EXPECT_EQ(out->L2R_GetMouseCursor(1, 0, 0), 5);  // the first answer other than -1
    out->L2R_Draw(1, nullptr, 0, 0, 1, nullptr, nullptr);
    out->L2R_BusOffsetChange(1, "bus");
    out->L2R_SaveCurrentProg();
    std::vector<std::pair<std::string, int>> expected = {{"Cursor", 1}, {"Cursor", 2}, {"Draw", 1}, {"Draw", 2},
                                                         {"bus", 1},    {"bus", 2},    {"Save", 1}, {"Save", 2}};
    EXPECT_EQ(dst->got, expected);
}

TEST(ConnIn, BroadcastsAndSumsOverEveryLink) {
    struct Up : TestInst {
        using TestInst::TestInst;
        int redraws = 0, inits = 0;
        void R2L_Redraw(int, int) override { redraws++; }
        // The size depends on the stage, which shows that the stage is passed on: stage 2 gives 21
        // for each producer and 63 for the three.
        int R2L_GetCodeSize(int, int stage, int) override { return 10 * stage + 1; }
        void R2L_InitSound(int, CVoiceSection*, int) override { inits++; }
    };
    Design d;
    TestInst* dst = d.Add({6}, {});
    std::vector<Up*> ups;
    for (int i = 0; i < 3; i++) {
        ups.push_back(new Up(nullptr, &d.module, MakeSymbol(911, {}, {6})));
        d.Sch().AddComponent(ups.back());
        d.Link(ups.back(), 0, dst, 0);
    }
    CConnIn* in = dst->GetInput(0);
    in->R2L_Redraw(1);
    // The last producer is checked because a broadcast that stopped early would miss it.
    EXPECT_EQ(ups[2]->redraws, 1);
    EXPECT_EQ(in->R2L_GetCodeSize(1, 2), 63);
    in->R2L_InitSound(4, nullptr);
    // The same id again must not reach the producers a second time.
    in->R2L_InitSound(4, nullptr);
    for (Up* u : ups) EXPECT_EQ(u->inits, 1);
}
