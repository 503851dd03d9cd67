// Module component: pins from the connector components, their order, the traffic across
// the module boundary, removal and re-insertion of a pin, and parking on removal.
#include "module_fixture.h"
#include <memory>

namespace {
// A component with the pins of a catalogue type that answers float requests itself.
class FloatSource : public CInstBase {
public:
    // Takes the pins of the first catalogue type whose output 0 has code 2 (Float), while the
    // answers come from the overrides below, so no behaviour of that type is involved.
    FloatSource(CInstCustom* m, float value)
        : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithOutput(2)), 0, 0), m_value(value) {}
    float R2L_GetFloat(int, int) override { return m_value; }
    void R2L_SetInOutType(int id, int code, int) override {
        m_typeRequests++;
        m_lastCode = code;
        (void)id;
    }
    float m_value;
    int m_typeRequests = 0;
    int m_lastCode = 0;
};

class TriggerSink : public CInstBase {
public:
    explicit TriggerSink(CInstCustom* m) : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithInput(9)), 0, 0) {}
    void L2R_TriggerId(int, int) override { m_triggers++; }
    int m_triggers = 0;
};

// A transmitter the engine keeps in its wireless list.
class Transmitter : public CInstBase {
public:
    explicit Transmitter(CInstCustom* m) : CInstBase(m->m_pSynth, m, GetSymbol(401), 0, 0) {}
    bool IsWirelessOutput() override { return true; }
    void UnregisterFromSynth() override { m_registered = false; }
    void RegisterWithSynth() override { m_registered = true; }
    // Starts as true though nothing has registered it, so that a test sees the flag fall on
    // removal and rise again on insertion.
    bool m_registered = true;
};

// Hands the component over to the module's schematic, which deletes it later, and returns the
// typed pointer, so a test can still reach the fields of its own classes.
template <class T>
T* Add(CInstCustom* m, T* c) {
    m->GetSchematic()->AddComponent(c);
    return c;
}
}  // namespace

TEST_F(ModuleTest, NewModuleDefaults) {
    CInstCustom m(m_synth, nullptr, GetSymbol(1), 10, 10);
    EXPECT_EQ(m.m_boxWidth, 6);
    EXPECT_EQ(m.m_boxHeight, 3);
    EXPECT_FLOAT_EQ(m.GetZoom(), 8.0f);
    EXPECT_EQ(m.m_recordVersion, 77);
    EXPECT_EQ(m.GetInputCount() + m.GetOutputCount(), 0);
    int x, y, w, h;
    m.GetBounds(&x, &y, &w, &h, 1.0f);
    // The bounds start two units left of the component and are two wider than its box: 10 - 2 = 8
    // and 6 + 2 = 8. Top and height are unchanged.
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 3);
    CString name, text;
    EXPECT_STREQ(*m.GetName(&name), "Module");
    EXPECT_EQ(m.GetDescription(&text)->Find("Empty module component."), 0);
}

TEST_F(ModuleTest, NextKindTable) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 0, 0);
    // The index is the current kind. From 0 the chain runs 0, 1, 2, 3 and stays at 3; 4 goes to 6,
    // and 5 and 6 go back to 0.
    int expected[] = {1, 2, 3, 3, 6, 0, 0};
    for (int k = 0; k < 7; k++) EXPECT_EQ(m.NextKind(k), expected[k]) << k;
    EXPECT_EQ(m.GetKind(), 3);
}

TEST_F(ModuleTest, ModuleWithoutPinsAnswersDefaults) {
    CInstCustom m(m_synth, nullptr, GetSymbol(1), 0, 0);
    EXPECT_EQ(m.R2L_GetFloat(1, 0), 0.0f);
    EXPECT_EQ(m.R2L_GetInt(1, 3), 0);
    CString s = "x";
    EXPECT_STREQ(*m.R2L_GetString(&s, 1, 0, nullptr), "");
    EXPECT_EQ(m.L2R_GetMouseCursor(1, 0, 0, 0), -1);
    EXPECT_EQ(m.R2L_GetArea(1, 0), nullptr);
    m.L2R_TriggerId(1, 0);
    // A negative pin index is an internal error.
    EXPECT_THROW(
        {
            try {
                m.R2L_GetFloat(1, 0xFFFF);
            } catch (CInvalidArgException* e) {
                // The exception is caught by pointer and has to be freed, so it is deleted here
                // and replaced by an int for EXPECT_THROW to match.
                e->Delete();
                throw 1;
            }
        },
        int);
}

TEST_F(ModuleTest, PinsFollowTheRowOfTheirComponents) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    CInstBase* a = Place(&m, 138, 2, 9);
    CInstBase* b = Place(&m, 138, 2, 3);
    CInstBase* c = Place(&m, 138, 2, 3);
    // The pins are remembered before the layout to show that each pin object moves along with its
    // component: rows 9, 3 and 3 give the order b, c, a, and the two on row 3 keep their placement
    // order.
    CConnIn* pa = m.GetInput(0);
    CConnIn* pb = m.GetInput(1);
    m.UpdateBoxSize();
    EXPECT_EQ(m.GetInComp(0), b);
    EXPECT_EQ(m.GetInComp(1), c);
    EXPECT_EQ(m.GetInComp(2), a);
    EXPECT_EQ(m.GetInput(0), pb);
    EXPECT_EQ(m.GetInput(2), pa);
    for (int k = 0; k < 3; k++) {
        // Pins are spaced two units apart from 2 on: 2, 4 and 6.
        EXPECT_EQ(m.GetInput(k)->m_y, 2 + 2 * k);
        EXPECT_EQ(m.GetInput(k)->m_index, k);
        EXPECT_EQ(m.GetInComp(k)->m_inIndex, k);
    }
    // Moving a component above another swaps the pins at the next layout.
    a->SetPosition(2, 1, 0);
    m.UpdateBoxSize();
    EXPECT_EQ(m.GetInComp(0), a);
    EXPECT_EQ(m.GetInput(0), pa);
}

TEST_F(ModuleTest, BoxGrowsToFitThePins) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    for (int i = 0; i < 5; i++) Place(&m, 3, 1, 2 + 2 * i);
    Place(&m, 5, 20, 2);
    m.UpdateBoxSize();
    // Five inputs reach down to 2 + 2 * 4 = 10, and two more units below the last pin make 12.
    EXPECT_GE(m.m_boxHeight, 12);
    EXPECT_EQ(m.GetOutput(0)->m_x, m.m_boxWidth + m.m_pinX);
    m.SetSize(30, 40);  // without a panel the height goes back to what the pins need
    // SetSize takes the outer width, which includes the two extra units of the bounds: 30 - 2 =
    // 28.
    EXPECT_EQ(m.m_boxWidth, 28);
    EXPECT_EQ(m.m_boxHeight, 12);
}

TEST_F(ModuleTest, RequestsAndNotificationsCrossThePins) {
    CInstCustom top(m_synth, nullptr, GetSymbol(1), 0, 0);
    auto* m = Add(&top, new CInstCustom(m_synth, &top, GetSymbol(1), 10, 10));
    auto* s1 = Add(&top, new FloatSource(&top, 1.5f));
    auto* s2 = Add(&top, new FloatSource(&top, 2.25f));
    CInstBase* in = Place(m, 3, 1, 2);    // Float In
    CInstBase* out = Place(m, 5, 10, 2);  // Float Out
    Connect(&top, s1, 0, m, 0);
    Connect(&top, s2, 0, m, 0);
    Connect(m, in, 0, out, 0);

    // Inside, the Module Input asks the module's pin, which sums its two links.
    EXPECT_FLOAT_EQ(in->R2L_GetFloat(m_synth->m_nextId++, 0), 3.75f);
    // Outside, the module's output asks the Module Output's input, linked to the Module Input.
    EXPECT_FLOAT_EQ(m->R2L_GetFloat(m_synth->m_nextId++, 0), 3.75f);
    // A request that does not cross stays inside.
    EXPECT_EQ(in->R2L_GetPointArray(1, 0), nullptr);

    // A trigger fired inside leaves through the module's output pin to every consumer.
    CInstBase* tIn = Place(m, 112, 1, 6);
    CInstBase* tOut = Place(m, 113, 10, 6);
    auto* sinkA = Add(&top, new TriggerSink(&top));
    auto* sinkB = Add(&top, new TriggerSink(&top));
    Connect(m, tIn, 0, tOut, 0);
    m->UpdateBoxSize();
    // The layout orders pins by row, which may change their indexes, so the pin number is read
    // after it. Here the trigger connectors on row 6 come after the Float ones on row 2 and get
    // index 1.
    int tPin = static_cast<CInstAllOut*>(tOut)->m_outIndex;
    Connect(&top, m, tPin, sinkA, 0);
    Connect(&top, m, tPin, sinkB, 0);
    // Making the links can already trigger the sinks, so the test counts from here. The one number
    // serves both sinks, which were linked in the same way.
    int before = sinkA->m_triggers;
    m->L2R_TriggerId(m_synth->m_nextId++, static_cast<CInstAllIn*>(tIn)->m_inIndex);
    EXPECT_EQ(sinkA->m_triggers, before + 1);
    EXPECT_EQ(sinkB->m_triggers, before + 1);
}

TEST_F(ModuleTest, UnboundConnectorShowsItsMessage) {
    // Built directly, because the factory refuses a connector kind without a parent module. Its
    // index stays at -1, and a request then gives a neutral answer and shows a message.
    std::unique_ptr<CInstAllIn> in(new CInstAllIn(nullptr, nullptr, GetSymbol(3), 0, 0));
    EXPECT_EQ(in->R2L_GetFloat(1, 0), 0.0f);
    EXPECT_NE(Messages().find("CInstAllIn::R2L_GetFloat> m_inIndex==-1"), std::string::npos);
    std::unique_ptr<CInstAllOut> out(new CInstAllOut(nullptr, nullptr, GetSymbol(113), 0, 0));
    out->L2R_TriggerId(1, 0);
    EXPECT_NE(Messages().find("CInstAllOut::L2R_TriggerId> m_outIndex==-1"), std::string::npos);
    EXPECT_EQ(out->L2R_GetMouseCursor(1, 0, 0, 0), -1);
}

TEST_F(ModuleTest, RemovedInputTakesItsPinAlongAndBringsItBack) {
    CInstCustom top(m_synth, nullptr, GetSymbol(1), 0, 0);
    auto* m = Add(&top, new CInstCustom(m_synth, &top, GetSymbol(1), 10, 10));
    CInstBase* ins[3];
    FloatSource* src[3];
    for (int i = 0; i < 3; i++) {
        ins[i] = Place(m, 3, 1, 2 + 4 * i);
        src[i] = Add(&top, new FloatSource(&top, float(i + 1)));
        Connect(&top, src[i], 0, m, i);
    }
    CConnIn* pin1 = m->GetInput(1);
    int topLinks = top.GetSchematic()->GetLinkCount();

    m->GetSchematic()->RemoveComponent(ins[1]);
    // The third input moves up from index 2 to 1, and the link that led to the removed pin from
    // outside goes with it: 3 links become 2.
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(m->GetInComp(1), ins[2]);
    EXPECT_EQ(top.GetSchematic()->GetLinkCount(), topLinks - 1);

    m->GetSchematic()->InsertComponent(ins[1]);
    EXPECT_EQ(m->GetInputCount(), 3);
    // The same pin object returns to its old index with its outside link, so the value below is
    // that of the second source, 2.0, again.
    EXPECT_EQ(m->GetInput(1), pin1);
    EXPECT_EQ(m->GetInComp(1), ins[1]);
    EXPECT_EQ(top.GetSchematic()->GetLinkCount(), topLinks);
    EXPECT_FLOAT_EQ(ins[1]->R2L_GetFloat(m_synth->m_nextId++, 0), 2.0f);
}

TEST_F(ModuleTest, ReinsertedPinIsAppendedWhenItsIndexIsPastTheEnd) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 10, 10);
    Place(&m, 3, 1, 2);
    CInstBase* second = Place(&m, 3, 1, 6);
    CConnIn* pin = m.GetInput(1);
    m.GetSchematic()->RemoveComponent(second);
    m.GetSchematic()->RemoveComponent(m.GetSchematic()->GetAt(0));
    EXPECT_EQ(m.GetInputCount(), 0);
    // The component left from index 1, but the module has no inputs now, so its pin goes to the
    // end, which is index 0.
    m.GetSchematic()->InsertComponent(second);
    EXPECT_EQ(m.GetInputCount(), 1);
    EXPECT_EQ(m.GetInput(0), pin);
}

TEST_F(ModuleTest, RemovalParksTheTransmittersOfTheSubtree) {
    CInstCustom top(m_synth, nullptr, GetSymbol(1), 0, 0);
    auto* m = Add(&top, new CInstCustom(m_synth, &top, GetSymbol(1), 10, 10));
    auto* inner = Add(m, new CInstCustom(m_synth, m, GetSymbol(1), 10, 10));
    auto* t1 = Add(m, new Transmitter(m));
    auto* t2 = Add(inner, new Transmitter(inner));
    top.GetSchematic()->RemoveComponent(m);
    EXPECT_FALSE(t1->m_registered);
    EXPECT_FALSE(t2->m_registered);
    // The removed module itself keeps the list for its whole subtree, including the transmitter
    // inside the inner module.
    EXPECT_EQ(m->m_parkedInsts.GetSize(), 2);
    top.GetSchematic()->InsertComponent(m);
    EXPECT_TRUE(t1->m_registered);
    EXPECT_TRUE(t2->m_registered);
    EXPECT_EQ(m->m_parkedInsts.GetSize(), 0);
}

TEST_F(ModuleTest, FixedStreamRelinkGoesUpstreamOncePerId) {
    CInstCustom top(m_synth, nullptr, GetSymbol(1), 0, 0);
    auto* m = Add(&top, new CInstCustom(m_synth, &top, GetSymbol(1), 10, 10));
    auto* src = Add(&top, new FloatSource(&top, 0));
    CInstBase* in = Place(m, 23, 1, 2);  // Poly In
    in->SetOutputType(0, 5);             // fixed Poly
    ASSERT_TRUE(static_cast<CInstAllIn*>(in)->IsFixedStreamType());
    Connect(&top, src, 0, m, 0);
    // Connecting may already pass type requests upstream, so only the increase counts. Two relinks
    // under one id must give one request, since the repeated id stops the second.
    int before = src->m_typeRequests;
    m->L2R_ReLink(700000, 0);
    m->L2R_ReLink(700000, 0);
    EXPECT_EQ(src->m_typeRequests, before + 1);
    EXPECT_EQ(src->m_lastCode, 5);
}

TEST_F(ModuleTest, ChildNumberingAndBroadcasts) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 0, 0);
    auto* a = Add(&m, new CInstCustom(nullptr, &m, GetSymbol(1), 1, 1));
    Add(&m, new CInstCustom(nullptr, &m, GetSymbol(1), 1, 1));
    EXPECT_EQ(m.IsChanged(), 0);
    EXPECT_EQ(a->m_itemBase, 0);
    CInstCustom* copy = m.DuplicateModule(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSchematic()->GetCount(), 2);
    delete copy;
}

namespace {
class TextSource : public CInstBase {
public:
    TextSource(CInstCustom* m, const char* text)
        : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithOutput(1)), 0, 0), m_text(text) {}
    CString* R2L_GetString(CString* result, int, int, CInstBase*) override {
        *result = m_text;
        return result;
    }
    CString m_text;
};

class ModulePointer : public CInstBase {
public:
    ModulePointer(CInstCustom* m, CInstCustom* target)
        : CInstBase(m->m_pSynth, m, GetSymbol(TypeWithOutput(19)), 0, 0), m_target(target) {}
    CInstCustom* R2L_GetInstCustom(int, int) override { return m_target; }
    CInstCustom* m_target;
};
}  // namespace

// A reference component has two inputs: the first names a module, the second supplies a text. When
// it is given as the context of a text request and names the module of the asking connector, its
// own text replaces the one from the module's pin.
TEST_F(ModuleTest, TextRequestWithAModuleReferenceAsContext) {
    CInstCustom top(m_synth, nullptr, GetSymbol(1), 0, 0);
    auto* m = Add(&top, new CInstCustom(m_synth, &top, GetSymbol(1), 10, 10));
    CInstBase* in = Place(m, 2, 1, 2);  // String In
    top.CreateLink(Add(&top, new TextSource(&top, "pin")), m, 0, 0);
    CInstBase* ref = Place(&top, 120, 30, 2);
    ASSERT_TRUE(ref->IsModuleReference());
    ASSERT_EQ(ref->GetInputCount(), 2);
    top.CreateLink(Add(&top, new ModulePointer(&top, m)), ref, 0, 0);
    top.CreateLink(Add(&top, new TextSource(&top, "copy")), ref, 0, 1);
    CInstBase* otherRef = Place(&top, 120, 30, 8);
    // This reference names top and not m, so as a context it has no effect on a connector inside
    // m.
    top.CreateLink(Add(&top, new ModulePointer(&top, &top)), otherRef, 0, 0);

    CString s;
    EXPECT_STREQ(*in->R2L_GetString(&s, m_synth->m_nextId++, 0, ref), "copy");
    EXPECT_STREQ(*in->R2L_GetString(&s, m_synth->m_nextId++, 0, nullptr), "pin");
    EXPECT_STREQ(*in->R2L_GetString(&s, m_synth->m_nextId++, 0, otherRef), "pin");
}

namespace {
class ControlOwner : public CInstBase {
public:
    explicit ControlOwner(CInstCustom* m) : CInstBase(nullptr, m, GetSymbol(TypeWithOutput(2)), 0, 0) {
        m_caption = "Owner";
    }
    float R2L_GetFloat(int, int) override { return 2.5f; }
    void OnEmbeddedChanged(int id, int tag) override {
        m_changes++;
        m_lastId = id;
        m_tag = tag;
    }
    // The tag starts at -1 so that the 0 expected after a trigger can only come from a call.
    int m_changes = 0, m_lastId = 0, m_tag = -1;
};
}  // namespace

TEST_F(ModuleTest, EmbeddedConnectorsTalkToTheOwner) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 0, 0);
    ControlOwner owner(&m);
    CInstCustom* control = new CInstCustom(nullptr, nullptr, GetSymbol(1), 0, 0);
    CEmbeddedModule record(&owner, control, 0);  // owns the module
    CInstEmbeddedIn in(nullptr, control, GetSymbol(138), 0, 0, &record);
    CInstEmbeddedOut out(nullptr, control, GetSymbol(113), 0, 0, &record);
    EXPECT_TRUE(in.IsEmbeddedConnector());
    EXPECT_TRUE(out.IsEmbeddedConnector());
    CString name;
    EXPECT_STREQ(*in.GetName(&name), "Module Input");

    // The index picks what the owner is asked for: 0 its value, 1 its caption, while 2 finds
    // nothing and gives an empty text. The value 2.5 comes back as 2 to an integer request and as
    // "2.5" to a text request.
    in.SetInIndex(0);
    EXPECT_FLOAT_EQ(in.R2L_GetFloat(1, 0), 2.5f);
    EXPECT_EQ(in.R2L_GetInt(1, 0), 2);
    CString s;
    EXPECT_STREQ(*in.R2L_GetString(&s, 1, 0, nullptr), "2.5");
    in.SetInIndex(1);
    EXPECT_STREQ(*in.R2L_GetString(&s, 1, 0, nullptr), "Owner");
    in.SetInIndex(2);
    EXPECT_STREQ(*in.R2L_GetString(&s, 1, 0, nullptr), "");

    out.L2R_TriggerId(77, 0);
    EXPECT_EQ(owner.m_changes, 1);
    EXPECT_EQ(owner.m_lastId, 77);
    EXPECT_EQ(owner.m_tag, 0);
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << Messages();

    // Without an owner output every answer is neutral.
    record.m_ownerOutput = 5;
    in.SetInIndex(0);
    EXPECT_EQ(in.R2L_GetFloat(1, 0), 0.0f);
}
