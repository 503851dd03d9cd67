// Maths functions through links: values, caching rules and link changes.
#include <cmath>
#include "components/data/Maths.h"
#include "engine/module/ComponentFactory.h"
#include "tests/data/data_fixture.h"

namespace {
const int kF = 2;

// Wire feeds a component from a probe with two Float outputs, linking the second only where there
// is a second input. The optional link result is the one at input 0, for tests that remove it.
class MathsTest : public DataTest {
protected:
    CInstBase* Wire(short type, Probe** src, CLink** link = nullptr) {
        CInstBase* c = Place(type);
        *src = AddProbe({kF, kF});
        CLink* l = Link(*src, 0, c, 0);
        if (link) *link = l;
        if (c->GetInputCount() > 1) Link(*src, 1, c, 1);
        return c;
    }
};
}  // namespace

TEST_F(MathsTest, FunctionsOfTheTypeId) {
    struct Case {
        short type;
        float x, expect;
    };
    // Arguments outside a function's domain give 0, not NaN: the inverse sine of 1.5, the inverse
    // cosine of -1.5 and the logarithm of 0 or -5. For type 283 an input 12 higher doubles the
    // result, as 57 and 69 show. Types 412 and 39 share one result.
    const Case cases[] = {
        {410, 0.5f, float(sinl(0.5L))},  {411, 0.5f, float(cosl(0.5L))}, {413, 1.5f, 0.0f},
        {413, 1.0f, 1.5707964f},         {413, -1.0f, -1.5707964f},      {414, -1.5f, 0.0f},
        {414, 0.0f, 1.5707964f},         {415, 1.0f, 0.78539819f},       {416, 1.0f, float(sinhl(1.0L))},
        {417, 0.0f, 1.0f},               {418, 100.0f, 1.0f},            {412, 2.0f, -2.1850398f},
        {39, 2.0f, -2.1850398f},         {240, 1000.0f, 3.0f},           {240, 0.0f, 0.0f},
        {240, -5.0f, 0.0f},              {283, 57.0f, 0.009977324f},     {283, 69.0f, 2 * 0.009977324f},
    };
    for (const Case& c : cases) {
        Probe* src;
        CInstBase* comp = Wire(c.type, &src);
        src->f[0] = c.x;
        // The trigger comes first because some of these types, such as 240, keep an older result
        // when they are merely asked.
        Trigger(comp, 0, Id());
        EXPECT_FLOAT_EQ(F(comp), c.expect) << "type " << c.type << " x=" << c.x;
    }
}

// The result is kept together with the id it was computed for. A trigger or request with that id
// changes nothing; a new id computes again from the source.
TEST_F(MathsTest, TrigComputesOnTriggersAndForNewRequestIds) {
    Probe* src;
    CInstBase* sinc = Wire(410, &src);
    src->f[0] = 0.0f;
    Probe* sink = AddProbe({}, {kF});
    Link(sinc, 0, sink, 0);
    sink->triggers.clear();
    Trigger(sinc, 0, 900);
    Trigger(sinc, 0, 900);
    EXPECT_EQ(sink->triggers.size(), 1u);
    src->f[0] = 1.0f;
    // The source already holds 1, but id 900 was computed while it held 0, so the answer is still
    // sin 0.
    EXPECT_EQ(sinc->R2L_GetFloat(900, 0), 0.0f);  // the id of the last computation
    EXPECT_FLOAT_EQ(sinc->R2L_GetFloat(901, 0), float(sinl(1.0L)));
}

// Unlinking computes at once with 0 as the argument, so the cosine goes from about -0.99 for 3 to
// exactly 1.
TEST_F(MathsTest, RemovingTheLastLinkComputesTheFunctionOfZero) {
    Probe* src;
    CLink* link;
    CInstBase* cosc = Wire(411, &src, &link);
    src->f[0] = 3.0f;
    Trigger(cosc, 0, Id());
    EXPECT_NE(F(cosc), 1.0f);
    Unlink(link);
    EXPECT_EQ(cosc->R2L_GetFloat(-5, 0), 1.0f);
}

// In contrast to the trigonometric types, a fresh request id is not enough here: the 2 for an
// input of 100 stays until a trigger arrives, and only then does 1000 give 3.
TEST_F(MathsTest, Log10KeepsItsFirstResultWithoutATrigger) {
    Probe* src;
    CInstBase* log = Wire(240, &src);
    src->f[0] = 100.0f;
    Trigger(log, 0, Id());
    EXPECT_EQ(F(log), 2.0f);
    src->f[0] = 1000.0f;
    EXPECT_EQ(F(log), 2.0f);
    Trigger(log, 0, Id());
    EXPECT_EQ(F(log), 3.0f);
}

// Input 0 is the exponent and input 1 the base, so {2, -3, 9} is -3 squared and {-1, 0} divides by
// zero and gives infinity.
TEST_F(MathsTest, PowerCases) {
    struct Case {
        float exponent, base, expect;
    };
    const Case cases[] = {{2, -3, 9}, {0.5f, 4, 2}, {-1, 0, INFINITY}, {0, 0, 1}, {3, 2, 8}};
    for (const Case& c : cases) {
        Probe* src;
        CInstBase* pw = Wire(99, &src);
        src->f[0] = c.exponent;
        src->f[1] = c.base;
        Trigger(pw, 0, Id());
        EXPECT_EQ(F(pw), c.expect) << c.exponent << " " << c.base;
    }
    // The root of a negative base is checked apart from the table because NaN compares unequal to
    // itself, so EXPECT_EQ could not match it.
    Probe* src;
    CInstBase* pw = Wire(99, &src);
    src->f[0] = 0.5f;
    src->f[1] = -4;
    Trigger(pw, 0, Id());
    EXPECT_TRUE(std::isnan(F(pw)));
}

TEST_F(MathsTest, PowerRecomputesOnRequestsOnlyDuringAFanOut) {
    Probe* src;
    CInstBase* pw = Wire(99, &src);
    src->f[0] = 2;
    src->f[1] = 3;
    Trigger(pw, 0, Id());
    EXPECT_EQ(F(pw), 9.0f);
    src->f[1] = 4;
    EXPECT_EQ(F(pw), 9.0f);  // no fan-out: the kept result
    // Stands in for a fan-out in progress. While the counter is not zero a request reads the
    // inputs again, so the base 4 now gives 16 where the kept result was 9.
    m_synth->m_nTriggerFanOut++;
    EXPECT_EQ(F(pw), 16.0f);
    m_synth->m_nTriggerFanOut--;
}

TEST_F(MathsTest, PitchToFrequencyAnswersOnlyOutputZeroAndPassesEveryTrigger) {
    Probe* src;
    CInstBase* p2f = Wire(283, &src);
    src->f[0] = 57;
    // Asks the component directly with output index 1, where it answers 0 although the source
    // holds 57.
    EXPECT_EQ(p2f->R2L_GetFloat(Id(), 1), 0.0f);
    Probe* sink = AddProbe({}, {kF});
    Link(p2f, 0, sink, 0);
    sink->triggers.clear();
    Trigger(p2f, 0, 3);
    Trigger(p2f, 0, 3);
    EXPECT_EQ(sink->triggers.size(), 2u);
}

// Both type ids must produce the same class, and the factory's table must agree with it on class
// name and display name. The last check shows that another maths type gets its own name.
TEST_F(MathsTest, TangentComponentsAreFloatTangent) {
    for (short type : {short(412), short(39)}) {
        CInstBase* c = Place(type);
        EXPECT_NE(dynamic_cast<CInstFloatTangent*>(c), nullptr);
        CString name, description;
        c->GetName(&name);
        c->GetDescription(&description);
        EXPECT_EQ(name.str(), "Float Tangent");
        EXPECT_TRUE(description.IsEmpty());
        // The factory's table names the class it makes: a stand-in of the type matches it.
        const ComponentTypeRow* row = FindComponentType(type);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->className, "CInstFloatTangent") << type;
        EXPECT_STREQ(row->name, "Float Tangent") << type;
    }
    CString name;
    Place(414)->GetName(&name);
    EXPECT_EQ(name.str(), "Cos Inverse");
}
