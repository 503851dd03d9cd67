// Array components through links: growable arrays, the fixed-size container, Get At,
// array arithmetic, biquad response curves, the float stack and graph pairing.
#include <cmath>
#include "components/data/Arrays.h"
#include "tests/data/data_fixture.h"

namespace {
// Pin type codes for AddProbe. A probe's value slots go by output number, not by a count per type:
// with codes {kF, kI} the float is f[0] and the int is i[1].
const int kF = 2, kI = 3, kS = 1, kB = 15, kT = 9, kFA = 23, kG = 10;
const float kPi = 3.14159265f;

class ArraysTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        // Runs for each test after the base set-up, because the tests place the array components
        // by type number.
        RegisterArrayComponents();
    }
    // A component whose inputs are all fed by one probe with outputs of the given codes.
    CInstBase* Wire(short type, std::vector<int> codes, Probe** src) {
        CInstBase* c = Place(type);
        *src = AddProbe(codes);
        // Output k feeds input k, so slot numbers in the probe equal input numbers on the
        // component. Inputs past the end of codes stay unlinked; tests fire those directly with
        // Trigger, such as input 2 of the arrays.
        for (size_t k = 0; k < codes.size(); k++) Link(*src, int(k), c, int(k));
        return c;
    }
    // A probe whose inputs listen to every output of the component.
    Probe* Listen(CInstBase* c) {
        // Each sink pin uses kT whatever the output's own type, since the sink is only there to
        // record triggers.
        std::vector<int> codes(size_t(c->GetOutputCount()), kT);
        Probe* sink = AddProbe({}, codes);
        for (int k = 0; k < c->GetOutputCount(); k++) Link(c, k, sink, k);
        // Linking can itself fire triggers, so the log is emptied here and the counts in the tests
        // start at zero.
        sink->triggers.clear();
        return sink;
    }
    // Returns a copy, so a result stays valid for comparison after later triggers. A null array
    // comes back as an empty one; a test that must tell the two apart has to call
    // R2L_GetFloatArray itself.
    CFloatVector FA(CInstBase* c, int out = 0) {
        CFloatVector* v = c->GetOutput(out)->R2L_GetFloatArray(Id());
        return v ? *v : CFloatVector{};
    }
};
}  // namespace

TEST_F(ArraysTest, NamesAndClassesByTypeId) {
    struct Case {
        short type;
        const char* name;
    };
    const Case cases[] = {{350, "Float Array"}, {87, "Float Array"}, {336, "Int Array"}, {338, "String Array"},
                          {348, "Float Get At"}, {337, "Int Get At"}, {360, "Float Array Add Array"},
                          {359, "Float Array Add"}, {358, "Float Array Mult"},
                          {356, "Biquad Frequency Response"}, {357, "Biquad Phase Response"},
                          {238, "Float Stack"}, {242, "Graph To Point Array"}};
    for (const Case& c : cases) {
        CInstBase* comp = Place(c.type);
        ASSERT_NE(dynamic_cast<CInstArrayBase*>(comp), nullptr) << c.type;
        CString name;
        EXPECT_EQ(comp->GetName(&name)->str(), c.name);
    }
    CString d;
    EXPECT_NE(Place(87)->GetDescription(&d)->str().find("set or retrieved"), std::string::npos);
}

TEST_F(ArraysTest, FloatArraySetGrowsAndFires) {
    Probe* src;
    CInstBase* a = Wire(350, {kF, kI}, &src);
    Probe* sink = Listen(a);
    src->f[0] = 7.5f;
    src->i[1] = 3;
    // Input 0 is the value, 1 the index and 2 the set trigger. Writing index 3 into an empty array
    // grows it to four entries and fills the gap with zeros.
    Trigger(a, 2, 100);
    EXPECT_EQ(FA(a), (CFloatVector{0, 0, 0, 7.5f}));
    src->f[0] = 2;
    // A negative index writes to entry 0: -2 replaces the leading 0 with 2 and the size stays 4.
    src->i[1] = -2;
    Trigger(a, 2, 101);
    EXPECT_EQ(FA(a), (CFloatVector{2, 0, 0, 7.5f}));
    // Two sets, each firing both outputs, make four triggers.
    ASSERT_EQ(sink->triggers.size(), 4u);
    EXPECT_EQ(sink->Count(0), 2);
    EXPECT_EQ(sink->Count(1), 2);
    for (auto& t : sink->triggers) EXPECT_NE(t.first, 100);  // fresh ids
    EXPECT_EQ(S(a), "2.000000\r\n0.000000\r\n0.000000\r\n7.500000\r\n");
    // An index far beyond any sensible size leaves the array as it was, but still reports.
    src->i[1] = 100000000;
    Trigger(a, 2, 102);
    EXPECT_EQ(FA(a).size(), 4u);
    EXPECT_EQ(sink->Count(1), 3);
}

TEST_F(ArraysTest, IntAndStringArrays) {
    Probe* src;
    CInstBase* ia = Wire(336, {kI, kI}, &src);
    src->i[0] = -4;
    src->i[1] = 1;
    Trigger(ia, 2, 1);
    EXPECT_EQ(*ia->GetOutput(0)->R2L_GetIntArray(Id()), (CIntVector{0, -4}));
    EXPECT_EQ(S(ia), "0\r\n-4\r\n");
    // Unlike the float and string arrays, the int array writes nothing into its record.
    EXPECT_TRUE(SaveData(ia).empty());

    CInstBase* sa = Wire(338, {kS, kI}, &src);
    Probe* sink = Listen(sa);
    src->s[0] = "b";
    src->i[1] = 2;
    Trigger(sa, 2, 5);
    src->s[0] = "a";
    src->i[1] = 0;
    Trigger(sa, 2, 6);
    EXPECT_EQ(I(sa, 2), 3);
    EXPECT_EQ(I(sa, 0), 0);
    // The text of a string array joins its entries without a separator: "a", the empty gap entry
    // and "b" give "ab".
    EXPECT_EQ(S(sa), "ab");
    EXPECT_EQ(sink->Count(2), 2);
    EXPECT_EQ(SaveData(sa), Rec().i32(3).str("a").str("").str("b").b);
    // Input 3 clears the array. After two sets and one clear, outputs 0 and 2 have fired three
    // times but output 1 only twice, so a clear is not signalled there.
    Trigger(sa, 3, 7);
    EXPECT_EQ(I(sa, 2), 0);
    EXPECT_EQ(sink->Count(0), 3);
    EXPECT_EQ(sink->Count(1), 2);
    EXPECT_EQ(sink->Count(2), 3);
}

TEST_F(ArraysTest, Records) {
    Bytes floats = Rec().i32(2).f32(1.5f).f32(-2).b;
    CInstBase* fa = Place(350);
    ASSERT_TRUE(LoadData(fa, floats, 77));
    EXPECT_EQ(FA(fa), (CFloatVector{1.5f, -2}));
    EXPECT_EQ(SaveData(fa), floats);
    CInstBase* old = Place(350);
    // The last argument of LoadData is the record version. An empty record is accepted here at 76
    // and for the string array at 69, while entries are read at 77 and 70. The container below
    // reads its entries even at version 1.
    EXPECT_TRUE(LoadData(old, {}, 76));  // older designs store no entries
    EXPECT_TRUE(FA(old).empty());

    CInstBase* sa = Place(338);
    Bytes strings = Rec().i32(2).str("x").str("yz").b;
    ASSERT_TRUE(LoadData(sa, strings, 70));
    EXPECT_EQ(SaveData(sa), strings);
    EXPECT_TRUE(LoadData(Place(338), {}, 69));

    CInstBase* fc = Place(87);
    ASSERT_TRUE(LoadData(fc, floats, 1));
    EXPECT_EQ(SaveData(fc), floats);

    // Damaged records: negative, huge and cut counts fail and keep what was there.
    const Bytes bad[] = {Rec().i32(-1).b, Rec().i32(0x7FFFFFFF).b, Rec().i32(1000).f32(1).b, Rec().i32(3).f32(1).b};
    // The same three components take every bad record in turn, so one partial load would show up
    // in the comparisons after it. The count of 1000 is plausible but followed by a single value,
    // so the old contents may only be replaced once the whole record has been read.
    for (const Bytes& r : bad) {
        EXPECT_FALSE(LoadData(fa, r, 80));
        EXPECT_EQ(FA(fa), (CFloatVector{1.5f, -2}));
        EXPECT_FALSE(LoadData(fc, r, 80));
        EXPECT_EQ(SaveData(fc), floats);
        EXPECT_FALSE(LoadData(sa, r, 80));
        EXPECT_EQ(SaveData(sa), strings);
    }
}

TEST_F(ArraysTest, FloatContainer) {
    Probe* src;
    // Input 0 sets the size, 1 the index and 2 writes the value at the current index. Each input
    // acts on its own trigger, so the order of the steps below matters.
    CInstFloatContainer* c = dynamic_cast<CInstFloatContainer*>(Wire(87, {kI, kI, kF}, &src));
    ASSERT_NE(c, nullptr);
    Probe* sink = Listen(c);
    src->i[1] = 1;
    Trigger(c, 1, 1);  // no data yet: nothing happens
    EXPECT_EQ(sink->Count(0), 0);
    src->i[0] = 3;
    Trigger(c, 0, 2);
    EXPECT_EQ(c->m_count, 3);
    EXPECT_EQ(sink->Count(0), 0);
    src->f[2] = 4.25f;
    Trigger(c, 2, 3);  // index 1 was kept
    Trigger(c, 2, 3);  // same id: once
    EXPECT_EQ(F(c), 4.25f);
    EXPECT_EQ(sink->Count(0), 1);
    src->i[0] = 2;  // shrinking keeps the first entries
    Trigger(c, 0, 4);
    EXPECT_EQ(SaveData(c), Rec().i32(2).f32(0).f32(4.25f).b);
    src->i[1] = 5;  // beyond the end: the value stays
    Trigger(c, 1, 5);
    EXPECT_EQ(sink->Count(0), 1);
    src->i[1] = -3;  // clamped to 0
    Trigger(c, 1, 6);
    EXPECT_EQ(F(c), 0.0f);
    EXPECT_EQ(sink->Count(0), 2);
    // Negative sizes empty the container; impossible sizes change nothing.
    src->i[0] = 100000000;
    Trigger(c, 0, 7);
    EXPECT_EQ(c->m_count, 2);
    src->i[0] = -5;
    Trigger(c, 0, 8);
    EXPECT_EQ(c->m_count, 0);
    // With no entries left there is nowhere to write, so the value trigger does not fire the
    // output either.
    Trigger(c, 2, 9);
    EXPECT_EQ(sink->Count(0), 2);
}

TEST_F(ArraysTest, GetAt) {
    struct Case {
        int index;
        float expect;
    };
    // Indexes outside 0 to 2 read as 0 instead of being clamped to the nearest entry.
    const Case cases[] = {{0, 1}, {2, 3}, {3, 0}, {-1, 0}};
    CFloatVector values{1, 2, 3};
    for (const Case& k : cases) {
        Probe* src;
        CInstBase* g = Wire(348, {kFA, kI}, &src);
        Probe* sink = Listen(g);
        src->floatArray[0] = &values;
        src->i[1] = k.index;
        Trigger(g, 2, 42);
        EXPECT_EQ(F(g), k.expect) << k.index;
        ASSERT_EQ(sink->triggers.size(), 2u);
        EXPECT_EQ(sink->triggers[0].first, 42);
    }
    Probe* src;
    CInstBase* g = Wire(348, {kFA, kI}, &src);  // no array at all
    Trigger(g, 2, 1);
    EXPECT_EQ(F(g), 0.0f);

    // Int Get At reads an Int Array component.
    Probe* feed;
    CInstBase* ints = Wire(336, {kI, kI}, &feed);
    feed->i[0] = 6;
    feed->i[1] = 1;
    Trigger(ints, 2, 2);
    CInstBase* ig = Place(337);
    // Only output 1 is linked; the unused first output keeps the slot number i[1] equal to the
    // index input's number.
    Probe* index = AddProbe({kI, kI});
    Link(ints, 0, ig, 0);
    Link(index, 1, ig, 1);
    // The int array holds {0, 6}, so index 2 is already past its end and gives 0.
    const int expect[] = {0, 6, 0};
    for (int k = 0; k < 3; k++) {
        index->i[1] = k;
        Trigger(ig, 2, 10 + k);
        EXPECT_EQ(I(ig), expect[k]) << k;
    }
}

TEST_F(ArraysTest, ArrayArithmetic) {
    CFloatVector a{1, 2}, b{10};
    struct Case {
        short type;
        CFloatVector* x;
        CFloatVector* y;
        float f;
        CFloatVector expect;
    };
    // Type 360 adds entry by entry and keeps the tail of the longer array: {1, 2} and {10} give
    // {11, 2} in either order. A null array counts as empty. Types 359 and 358 add or multiply by
    // one number.
    const Case cases[] = {{360, &a, &b, 0, {11, 2}}, {360, &b, &a, 0, {11, 2}}, {360, nullptr, &a, 0, {1, 2}},
                          {360, nullptr, nullptr, 0, {}}, {359, &a, nullptr, 0.5f, {1.5f, 2.5f}},
                          {358, &a, nullptr, -2, {-2, -4}}, {358, nullptr, nullptr, 3, {}}};
    for (const Case& c : cases) {
        CInstBase* op = Place(c.type);
        Probe* src = AddProbe({kFA, c.type == 360 ? kFA : kF});
        // The inputs are filled before linking because no Trigger follows; the links alone must
        // produce the result. Both floatArray[1] and f[1] are set, and the type of output 1
        // decides which is used.
        src->floatArray[0] = c.x;
        src->floatArray[1] = c.y;
        src->f[1] = c.f;
        Link(src, 0, op, 0);  // linking triggers a first computation
        Link(src, 1, op, 1);
        EXPECT_EQ(FA(op), c.expect) << c.type;
    }
}

TEST_F(ArraysTest, ArithmeticRecomputesOnTriggersAndInFanOut) {
    CFloatVector a{1, 2};
    Probe* src;
    CInstBase* op = Wire(359, {kFA, kF}, &src);
    Probe* sink = Listen(op);
    src->floatArray[0] = &a;
    src->f[1] = 1;
    // Wire linked the probe while its slots were still unset, so an explicit trigger is needed to
    // bring in the values.
    Trigger(op, 0, 499);
    EXPECT_EQ(FA(op), (CFloatVector{2, 3}));
    src->f[1] = 5;
    EXPECT_EQ(FA(op), (CFloatVector{2, 3}));  // outside a trigger fan-out: kept
    Trigger(op, 1, 500);
    Trigger(op, 1, 500);
    EXPECT_EQ(sink->Count(0), 2);  // ids 499 and 500, each once
    EXPECT_EQ(FA(op), (CFloatVector{6, 7}));
}

TEST_F(ArraysTest, BiquadResponses) {
    Probe* src;
    CInstBase* mag = Wire(356, {kF, kF, kF, kF, kF, kF, kF, kF, kI, kF, kB, kB}, &src);
    // Inputs 0 and 1 are the first numerator coefficients and 3 the leading denominator one.
    // Inputs 6 and 7 bound the frequency range, 8 is the number of points and 9 the sample rate.
    src->f[0] = src->f[3] = 1;
    src->f[6] = 0;
    src->f[7] = 400;
    src->i[8] = 4;
    src->f[9] = 44100;
    // No trigger has been sent and linking sends none, as TriggersOnLink shows at the end, so this
    // request itself must compute the curve.
    CFloatVector m = FA(mag);
    ASSERT_EQ(m.size(), 4u);
    for (float v : m) EXPECT_FLOAT_EQ(v, 1.0f);
    src->b[10] = true;
    Trigger(mag, 0, 900);
    // Input 10 selects a logarithmic scale, where a gain of 1 becomes 0. Adding 1 gives
    // EXPECT_FLOAT_EQ a usable tolerance, since it allows almost no error around zero.
    for (float v : FA(mag)) EXPECT_FLOAT_EQ(v + 1, 1.0f);
    // A one-zero filter 1 + z^-1 at 100 Hz steps of sr 400: |A|^2 = 2 + 2 cos w.
    src->b[10] = false;
    src->f[1] = 1;
    src->f[9] = 400;
    Trigger(mag, 0, 901);
    m = FA(mag);
    // The range 0 to 400 in four points gives 0, 100, 200 and 300 Hz, without the end. At rate 400
    // w is 0, pi/2, pi and 3pi/2, so 2 + 2 cos w is 4, 2, 0, 2. The entries are squared
    // magnitudes.
    const float expect[] = {4, 2, 0, 2};
    ASSERT_EQ(m.size(), 4u);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(m[size_t(k)], expect[k], 1e-5) << k;
    // Log spacing: 10, 100 (of 10..1000 in two points).
    src->f[1] = 0;
    // The start moves up from 0 because a logarithmic scale cannot begin at zero.
    src->f[6] = 10;
    src->f[7] = 1000;
    src->i[8] = 2;
    src->b[11] = true;
    Trigger(mag, 0, 902);
    EXPECT_EQ(FA(mag).size(), 2u);
    for (int n : {0, -3}) {
        src->i[8] = n;
        // The ids become 903 and 933, so the second trigger is not taken for a repeat of the
        // first.
        Trigger(mag, 0, 903 - n * 10);
        EXPECT_TRUE(FA(mag).empty());
    }

    CInstBase* phase = Wire(357, {kF, kF, kF, kF, kF, kF, kF, kF, kI, kF, kB}, &src);
    src->f[0] = src->f[3] = 1;
    src->f[7] = 400;
    src->i[8] = 4;
    src->f[9] = 44100;
    // A flat filter has phase 0, so pi/2 is the offset added to each entry.
    for (float v : FA(phase)) EXPECT_FLOAT_EQ(v, kPi / 2);
    // A pure delay z^-1 over 1: arg = -w, so the entry is pi/2 - w.
    src->f[0] = 0;
    src->f[1] = 1;
    src->f[9] = 1600;
    Trigger(phase, 0, 950);
    CFloatVector p = FA(phase);
    ASSERT_EQ(p.size(), 4u);
    // Steps of 100 Hz at rate 1600 turn w by pi/8 each, so the entries fall from pi/2 through
    // 3pi/8 and pi/4 to pi/8.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(p[size_t(k)], kPi / 2 - 2 * kPi * 100 * k / 1600, 1e-5) << k;
    EXPECT_FALSE(mag->TriggersOnLink(0));
    EXPECT_FALSE(phase->TriggersOnLink(0));
}

TEST_F(ArraysTest, FloatStack) {
    Probe* src;
    CInstBase* st = Wire(238, {kF}, &src);
    Probe* sink = Listen(st);
    EXPECT_EQ(F(st), 0.0f);
    src->f[0] = 1;
    // Input 1 pushes the value at input 0 and input 2 pops. Output 0 is the top entry, or 0 when
    // empty, and output 1 the number of entries.
    Trigger(st, 1, 10);
    src->f[0] = 2;
    Trigger(st, 1, 11);
    EXPECT_EQ(F(st), 2.0f);
    Trigger(st, 2, 12);
    EXPECT_EQ(F(st), 1.0f);
    EXPECT_EQ(I(st, 1), 1);
    Trigger(st, 2, 13);
    Trigger(st, 2, 14);  // empty: still reports
    EXPECT_EQ(I(st, 1), 0);
    // Two pushes and three pops, the last on an empty stack, each fire both outputs once.
    EXPECT_EQ(sink->Count(0), 5);
    EXPECT_EQ(sink->Count(1), 5);
    EXPECT_EQ(sink->triggers.back().first, 14);
    EXPECT_FALSE(st->TriggersOnLink(0));
}

TEST_F(ArraysTest, GraphToPointArray) {
    Probe* src;
    CInstBase* g = Wire(242, {kG, kG}, &src);
    EXPECT_EQ(g->GetOutput(0)->R2L_GetPointArray(Id()), nullptr);
    CFloatBuffer x, y;
    AllocFloatArray(&x, 3);
    // The lengths differ on purpose: pairing stops at the shorter graph, so three x and two y
    // values give two points.
    AllocFloatArray(&y, 2);
    for (int k = 0; k < 3; k++) x.m_pData[k] = float(k);
    y.m_pData[0] = 10;
    y.m_pData[1] = 20;
    src->graph[0] = &x;
    src->graph[1] = &y;
    CPointArray* p = g->GetOutput(0)->R2L_GetPointArray(Id());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_count, 2);
    EXPECT_EQ(p->m_pPoints[1].x, 1.0f);
    EXPECT_EQ(p->m_pPoints[1].y, 20.0f);
    y.m_pData[1] = 30;
    // The point array belongs to the component and is rewritten in place, so a pointer from an
    // earlier request sees the new values.
    EXPECT_EQ(g->GetOutput(0)->R2L_GetPointArray(Id()), p);  // same count: reused
    EXPECT_EQ(p->m_pPoints[1].y, 30.0f);
    src->graph[1] = nullptr;
    EXPECT_EQ(g->GetOutput(0)->R2L_GetPointArray(Id()), p);  // kept unchanged
    EXPECT_EQ(p->m_count, 2);
}
