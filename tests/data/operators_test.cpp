// Arithmetic and comparison components wired to value sources through links.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include "components/data/Operators.h"
#include "tests/data/data_fixture.h"

namespace {
// Pin codes for the probes. They matter beyond labelling here, since types 127, 164 and 174 start
// with undecided pins of code 20 that take over a code.
const int kF = 2, kI = 3, kS = 1, kB = 15, kT = 9, kGraph = 10, kFloatArray = 23;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// For operators with one input, b is set on the probe but not linked, so its value has no effect.
struct FloatCase {
    short type;
    float a, b, expect;
};

// The comparison test uses this struct as well, with expect read as 0 for false and 1 for true.
struct IntCase {
    short type;
    int a, b, expect;
};

class OperatorTest : public DataTest {
protected:
    // An operator with a Float (or Int) source on each input.
    CInstBase* Wire(short type, int code, Probe** src) {
        CInstBase* op = Place(type);
        *src = AddProbe({code, code});
        Link(*src, 0, op, 0);
        // Negate, absolute value and reciprocal have a single input, so the second probe output
        // stays unlinked for them.
        if (op->GetInputCount() > 1) Link(*src, 1, op, 1);
        return op;
    }
};

// Plain == would not do: it calls two NaNs different and treats -0.0 and +0.0 as equal. A NaN
// matches any other NaN here, whatever its bits.
bool SameFloat(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return std::memcmp(&x, &y, 4) == 0;  // bit for bit, so -0.0 and +0.0 differ
}
}  // namespace

TEST_F(OperatorTest, FloatOperatorsTable) {
    // Zero divisors differ by type: 66 answers 0, 174 gives infinity or NaN, and the reciprocal
    // 306 gives the largest finite float. The remainder 173 truncates both operands first: 7.9 and
    // 2.5 become 7 and 2 and leave 1, while a divisor of 0.5 becomes 0 and yields -1.
    const FloatCase cases[] = {
        {59, 1.5f, 2.25f, 3.75f},    {59, 0.1f, 0.2f, 0.1f + 0.2f}, {63, 1.0f, 3.0f, -2.0f},
        {56, 1.5f, -2.0f, -3.0f},    {66, 7.0f, 2.0f, 3.5f},        {66, 5.0f, 0.0f, 0.0f},
        {66, 5.0f, -0.0f, 0.0f},     {58, 1.0f, 2.0f, 2.0f},        {58, 3.0f, 3.0f, 3.0f},
        {57, 1.0f, 2.0f, 1.0f},
        {306, 4.0f, 0, 0.25f},       {306, 0.0f, 0, 3.4028235e38f}, {305, 2.5f, 0, -2.5f},
        {305, 0.0f, 0, -0.0f},       {304, -2.5f, 0, 2.5f},         {58, kNaN, 1.0f, kNaN},
        {127, 1.25f, 2.5f, 3.75f},   {164, 3.0f, 4.0f, 12.0f},      {174, 1.0f, 0.0f, kInf},
        {174, -1.0f, 0.0f, -kInf},   {174, 0.0f, 0.0f, kNaN},       {173, 7.9f, 2.5f, 1.0f},
        {173, -7.9f, 2.0f, -1.0f},   {173, 5.0f, 0.5f, -1.0f},
    };
    for (const FloatCase& c : cases) {
        Probe* src;
        CInstBase* op = Wire(c.type, kF, &src);
        src->f[0] = c.a;
        src->f[1] = c.b;
        float got = F(op);
        EXPECT_TRUE(SameFloat(got, c.expect)) << "type " << c.type << " a=" << c.a << " b=" << c.b << " got "
                                              << got << " expected " << c.expect;
    }
}

TEST_F(OperatorTest, IntOperatorsTableWrapsAndNeverFaults) {
    // Overflow wraps to 32 bits: 65536 times 65536 is 2^32 and leaves 0. Division by zero gives 0
    // for types 290 and 301 but -1 for 174 and 173. INT_MIN divided by -1 has no 32-bit result and
    // must give INT_MIN instead of a processor fault. The operands used are exact in f32, so the
    // input conversion does not disturb the table.
    const IntCase cases[] = {
        {292, 1073741824, 1073741824, INT_MIN},       {291, INT_MIN, 1, 2147483647},   {289, 65536, 65536, 0},
        {289, -3, 7, -21},                   {290, 7, -2, -3},                {290, -7, 2, -3},
        {290, 5, 0, 0},                      {290, INT_MIN, -1, INT_MIN},     {301, -7, 2, -1},
        {301, 7, -2, 1},                     {301, 5, 0, 0},                  {301, INT_MIN, -1, 0},
        {299, 3, 3, 3},                      {299, -1, 4, 4},                 {300, -1, 4, -1},
        {303, INT_MIN, 0, INT_MIN},          {303, 5, 0, -5},                 {302, INT_MIN, 0, INT_MIN},
        {302, -9, 0, 9},                     {164, 70000, 70000, int(70000u * 70000u)},
        {174, 7, 0, -1},                     {174, -7, 2, -3},                {174, INT_MIN, -1, INT_MIN},
        {173, 7, 0, -1},                     {173, -7, 2, -1},                {173, INT_MIN, -1, 0},
    };
    for (const IntCase& c : cases) {
        Probe* src;
        CInstBase* op = Wire(c.type, kI, &src);
        src->i[0] = c.a;
        src->i[1] = c.b;
        EXPECT_EQ(op->R2L_GetInt(Id(), 0), c.expect) << "type " << c.type << " a=" << c.a << " b=" << c.b;
    }
}

TEST_F(OperatorTest, IntInputsPassThroughF32AndTruncateTheSum) {
    // 2147483647 reads as 2^31 (out of range): the input gives -2147483648.
    Probe* big;
    CInstBase* add0 = Wire(292, kI, &big);
    big->i[0] = 2147483647;
    big->i[1] = 1;
    // The first input becomes -2147483648, and adding 1 gives the expected value.
    EXPECT_EQ(I(add0), -2147483647);

    // Int source above 2^24 loses precision on its way through f32.
    Probe* src;
    CInstBase* add = Wire(292, kI, &src);
    src->i[0] = 16777217;
    src->i[1] = 0;
    // 16777217 is 2^24 + 1, which f32 cannot hold; it rounds to 16777216 before the addition.
    EXPECT_EQ(I(add), 16777216);

    // An Int input with two Float links takes the truncated sum.
    CInstBase* add2 = Place(292);
    Probe* f = AddProbe({kF, kF, kF});
    f->f[0] = 1.6f;
    f->f[1] = 1.6f;
    f->f[2] = -2.7f;
    Link(f, 0, add2, 0);
    Link(f, 1, add2, 0);
    Link(f, 2, add2, 1);
    // The two links at input 0 are summed before truncation: 1.6 + 1.6 = 3.2 gives 3, whereas
    // truncating each one first would give 2. At the other input -2.7 is cut towards zero to -2.
    EXPECT_EQ(add2->R2L_GetInt(Id(), 0), 3 + -2);
}

// The product is formed in floating point and cut afterwards: -2.5 times 3 is -7.5, which gives
// -7. Truncating the inputs first would give -6.
TEST_F(OperatorTest, FloatMultTruncatesForAnIntRequest) {
    Probe* src;
    CInstBase* op = Wire(56, kF, &src);
    src->f[0] = -2.5f;
    src->f[1] = 3.0f;
    EXPECT_EQ(op->R2L_GetInt(Id(), 0), -7);
}

TEST_F(OperatorTest, ComparisonsIncludingNaNAndStrings) {
    struct Case {
        short type;
        float a, b;
        bool expect;
    };
    // A NaN on either side makes the comparison false, equality included. So 315 (less or equal)
    // cannot be rewritten as the negation of 316 (greater), which would turn NaN into true. Both
    // zeros count as equal.
    const Case cases[] = {
        {317, 1, 1, true},  {317, 0, 1, false},   {316, 2, 1, true},  {316, 1, 1, false},
        {315, 1, 1, true},  {315, 2, 1, false},   {208, 0, 1, true},  {208, 1, 1, false},
        {313, 0.5f, 0.5f, true}, {313, 0.0f, -0.0f, true}, {313, 1, 2, false},
        {317, kNaN, 1, false}, {316, kNaN, 1, false}, {315, kNaN, kNaN, false}, {208, 1, kNaN, false},
        {313, kNaN, kNaN, false},
    };
    for (const Case& c : cases) {
        Probe* src;
        CInstBase* op = Wire(c.type, kF, &src);
        src->f[0] = c.a;
        src->f[1] = c.b;
        EXPECT_EQ(B(op), c.expect) << "type " << c.type << " a=" << c.a << " b=" << c.b;
    }
    const IntCase ints[] = {{312, 3, 3, 1}, {312, 2, 3, 0}, {311, 4, 3, 1}, {311, 3, 3, 0}, {310, 3, 3, 1},
                            {310, 4, 3, 0}, {309, 2, 3, 1}, {309, 3, 3, 0}, {95, -5, -5, 1}, {95, 5, -5, 0}};
    for (const IntCase& c : ints) {
        Probe* src;
        CInstBase* op = Wire(c.type, kI, &src);
        src->i[0] = c.a;
        src->i[1] = c.b;
        EXPECT_EQ(B(op), c.expect != 0) << "type " << c.type;
        // The Boolean output also answers a Float request, with exactly 1 or 0.
        EXPECT_EQ(F(op), c.expect ? 1.0f : 0.0f) << "Boolean output read as Float, type " << c.type;
    }
    Probe* src;
    // String equality is exact: letter case matters, and a common prefix such as "abc" in "abcd"
    // is not enough.
    CInstBase* eq = Wire(314, kS, &src);
    src->s[0] = "abc";
    src->s[1] = "abc";
    EXPECT_TRUE(B(eq));
    src->s[1] = "ABC";
    EXPECT_FALSE(B(eq));
    src->s[1] = "abcd";
    EXPECT_FALSE(B(eq));
    // Bytes above 127 are negative where char is signed; equal strings holding them must still
    // compare equal.
    src->s[0] = "\xe9t\xe9";
    src->s[1] = "\xe9t\xe9";
    EXPECT_TRUE(B(eq));
}

// The id check covers the component as a whole, not each input: id 500 at input 1 is dropped
// because input 0 has already passed it on.
TEST_F(OperatorTest, TriggerPassesOncePerIdWhateverTheInput) {
    CInstBase* add = Place(59);
    Probe* sink = AddProbe({}, {kF});
    Link(add, 0, sink, 0);
    Trigger(add, 0, 500);
    Trigger(add, 1, 500);
    Trigger(add, 1, 501);
    ASSERT_EQ(sink->triggers.size(), 2u);
    EXPECT_EQ(sink->triggers[0].first, 500);
    EXPECT_EQ(sink->triggers[1].first, 501);
}

// These operators keep no result between request ids, so a changed source shows at the next
// request without a trigger.
TEST_F(OperatorTest, RequestsReadTheInputsAfresh) {
    Probe* src;
    CInstBase* add = Wire(59, kF, &src);
    src->f[0] = 1;
    src->f[1] = 2;
    EXPECT_EQ(F(add), 3.0f);
    src->f[0] = 10;
    EXPECT_EQ(F(add), 12.0f);
}

TEST_F(OperatorTest, NamesAndDescriptionsComeFromTheTypeId) {
    struct Case {
        short type;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {66, "Float Divide", "Divides one float by another"},
        {302, "Int Abs", "Calculates the absolute value"},
        {315, "Float Less or Equal To", "True when first float is less than or equal to the second."},
        {127, "Add", "General adder component"},
    };
    for (const Case& c : cases) {
        CInstBase* op = Place(c.type);
        CString name, description;
        op->GetName(&name);
        op->GetDescription(&description);
        EXPECT_EQ(name.str(), c.name);
        EXPECT_EQ(description.str(), c.description);
    }
}

// An undecided input takes the pin code of the source linked to it. With an array at input 0 and a
// number at input 1, a trigger multiplies each element by the number and offers the result as a
// graph.
TEST_F(OperatorTest, MultiplyAdaptsToAGraphAndBuildsTheProductOnATrigger) {
    auto* mul = PlaceAs<CInstMultiply>(164);
    Probe* src = AddProbe({kGraph, kF});
    CFloatBuffer graph;
    AllocFloatArray(&graph, 3);
    graph.m_pData[0] = 1;
    graph.m_pData[1] = -2;
    graph.m_pData[2] = 0.5f;
    // The probe hands out this pointer, so the buffer on the test's stack is what the component
    // reads when the trigger arrives.
    src->graph[0] = &graph;
    src->f[1] = 2;
    Link(src, 0, mul, 0);
    Link(src, 1, mul, 1);
    EXPECT_EQ(mul->GetInput(0)->m_code, kGraph);
    EXPECT_EQ(mul->GetInput(1)->m_code, kF);
    Probe* sink = AddProbe({}, {kT});
    Link(mul, 0, sink, 0);
    sink->triggers.clear();
    // A trigger at the number's input is enough to build the product, unlike the divide component
    // in the next test.
    Trigger(mul, 1, 700);
    EXPECT_EQ(sink->Count(0), 1);
    // Elements 1, -2 and 0.5 times 2 give 2, -4 and 1, in the same order and count.
    CFloatBuffer* out = mul->R2L_GetGraph(Id(), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->m_count, 3);
    EXPECT_EQ(out->m_pData[0], 2.0f);
    EXPECT_EQ(out->m_pData[1], -4.0f);
    EXPECT_EQ(out->m_pData[2], 1.0f);

    // A Float at input 0: no array.
    auto* mul2 = PlaceAs<CInstMultiply>(164);
    Probe* floats = AddProbe({kF, kF});
    Link(floats, 0, mul2, 0);
    Link(floats, 1, mul2, 1);
    Trigger(mul2, 0, 701);
    // The answer is a null pointer here, not an empty buffer, so a caller has to check it before
    // reading m_count.
    EXPECT_EQ(mul2->R2L_GetGraph(Id(), 0), nullptr);

    // Removing the link gives the input back its template type.
    CLink* l = mul2->GetInput(0)->GetLink(0);
    Unlink(l);
    // The input falls back to code 20 and can take another type from its next link.
    EXPECT_EQ(mul2->GetInput(0)->m_code, 20);
}

// Only a trigger at input 0 builds the array and is passed on. One at input 1 still uses up its
// id, so a later trigger at input 0 needs a new id to have an effect.
TEST_F(OperatorTest, DivideBuildsItsArrayOnlyForTriggersAtInputZero) {
    auto* div = PlaceAs<CInstDivide>(174);
    Probe* src = AddProbe({kFloatArray, kF});
    CFloatVector values = {1.0f, 3.0f};
    src->floatArray[0] = &values;
    src->f[1] = 3;
    Link(src, 0, div, 0);
    Link(src, 1, div, 1);
    Probe* sink = AddProbe({}, {kT});
    Link(div, 0, sink, 0);
    sink->triggers.clear();

    Trigger(div, 1, 800);  // recorded, neither computed nor passed on
    EXPECT_EQ(sink->triggers.size(), 0u);
    ASSERT_NE(div->R2L_GetGraph(Id(), 0), nullptr);
    // Before the first build the answer is an existing buffer with no elements, where the multiply
    // component answered null for a plain number.
    EXPECT_EQ(div->R2L_GetGraph(Id(), 0)->m_count, 0);
    Trigger(div, 0, 800);  // the same id at input 0 is now a repeat
    EXPECT_EQ(sink->triggers.size(), 0u);
    // Id 801 is new, so this trigger builds two elements, one per source value, and reaches the
    // sink once.
    Trigger(div, 0, 801);
    ASSERT_EQ(sink->triggers.size(), 1u);
    CFloatBuffer* out = div->R2L_GetGraph(Id(), 0);
    ASSERT_EQ(out->m_count, 2);
    EXPECT_EQ(out->m_pData[0], 3.0f);
    EXPECT_EQ(out->m_pData[1], 9.0f);
}

// SetOutputType has no effect on this output, which stays at code 20. A type arriving at input 0
// through L2R_SetType sets both inputs and the output together.
TEST_F(OperatorTest, AddTakesTheTypeItIsGivenAndKeepsItsOutput) {
    CInstBase* add = Place(127);
    EXPECT_TRUE(add->IsInputType20(0));
    add->SetOutputType(0, kI);
    EXPECT_EQ(add->GetOutput(0)->m_code, 20);
    add->L2R_SetType(Id(), 0, kF, 0);
    EXPECT_EQ(add->GetInput(0)->m_code, kF);
    EXPECT_EQ(add->GetInput(1)->m_code, kF);
    EXPECT_EQ(add->GetOutput(0)->m_code, kF);
}

TEST_F(OperatorTest, ALoopOfRequestsOrTriggersEnds) {
    // An adder fed by its own output: the link freezes instead of recursing without end.
    CInstBase* add = Place(59);
    Probe* src = AddProbe({kF});
    src->f[0] = 1.0f;
    Link(src, 0, add, 1);
    // The adder's output feeds its own input 0, so a request for the sum asks for the same sum
    // again.
    CLink* loop = Link(add, 0, add, 0);
    // The exact value is left open; the test asks only that the request returns a finite number
    // and leaves the looping link frozen.
    float v = F(add);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(loop->IsFrozen());
    // Two value components triggering each other pass each id once.
    CInstBase* a = Place(11);
    CInstBase* b = Place(11);
    Link(a, 0, b, 0);
    Link(b, 0, a, 0);
    // No expectation follows because returning at all is the check: the trigger goes from a to b
    // and back, and a drops the id it has already passed.
    Trigger(a, 0, Id());
}
