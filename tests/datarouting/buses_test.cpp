// Bus Create and Bus Extract through real links: channel lists, values and triggers by
// channel name, duplicate names, lists that shrink under linked channels, the compile
// passes over a bus, records and the channel labels.
#include "components/data/Buses.h"
#include "catalogue/PinSymbol.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/data/data_fixture.h"
#include "tests/wireless/recorder.h"

namespace {
const int kS = 1, kF = 2, kI = 3, kPoly = 5, kT = 9, kTemplate = 20, kBus = 21;
const short kCreate = 134, kExtract = 200;

class BusTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterBusComponents();
    }
    Recorder* Rc(std::vector<int> out, std::vector<int> in = {}) { return AddRecorder(m_synth, m_module, out, in); }
    // A bus component whose list comes from a String probe.
    template <class T>
    T* Bus(short type, const char* names) {
        T* bus = PlaceAs<T>(type);
        Probe* list = AddProbe({kS});
        list->s[0] = names;
        Link(list, 0, bus, 0);
        lists[bus] = list;
        return bus;
    }
    void Relist(CInstBase* bus, const char* names) {
        lists[bus]->s[0] = names;
        Trigger(bus, 0, Id());
    }
    static std::vector<std::string> Names(CInstBusBase* bus) {
        std::vector<std::string> names;
        for (int i = 0; i < bus->GetChannelCount(); i++) {
            CObject* c = bus->GetTypeId() == kCreate ? bus->m_inputs.GetAt(i + 1) : bus->m_outputs.GetAt(i);
            names.push_back(bus->GetTypeId() == kCreate ? static_cast<CConnIn*>(c)->m_sName.str()
                                                        : static_cast<CConnOut*>(c)->m_sName.str());
        }
        return names;
    }
    std::map<CInstBase*, Probe*> lists;
};
}  // namespace

TEST_F(BusTest, ValuesTravelByChannelName) {
    auto* create = Bus<CInstBusCreate>(kCreate, "a,b");
    Recorder* a = Rc({kF});
    Recorder* b = Rc({kF});
    a->f = 1.5f;
    b->f = 2.5f;
    Link(a, 0, create, 1);
    Link(b, 0, create, 2);
    EXPECT_EQ(Names(create), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(create->GetInput(1)->m_code, kF);

    auto* extract = Bus<CInstBusExtract>(kExtract, "b, a,zz");
    Link(create, 0, extract, 1);
    EXPECT_EQ(Names(extract), (std::vector<std::string>{"b", "a", "zz"}));
    EXPECT_EQ(F(extract, 0), 2.5f);
    EXPECT_EQ(F(extract, 1), 1.5f);
    EXPECT_EQ(F(extract, 2), 0.0f);  // no channel of that name
    // The channel's source is asked with a fresh id, not the consumer's.
    a->calls.clear();
    extract->GetOutput(1)->R2L_GetFloat(5555);
    ASSERT_EQ(a->calls.size(), 1u);
    EXPECT_NE(a->calls[0].id, 5555);
    // Names compare byte for byte.
    Relist(extract, "A,b ");
    EXPECT_EQ(F(extract, 0), 0.0f);
    EXPECT_EQ(F(extract, 1), 2.5f);  // the rest of the text is trimmed: "b"
    Relist(extract, "b ,a");
    EXPECT_EQ(F(extract, 0), 0.0f);  // a blank before a comma stays in the name
    EXPECT_EQ(F(extract, 1), 1.5f);

    // Through a Multiplexer on the way, which takes the Bus type.
    auto* mux = PlaceAs<CInstMultiplexer>(149);
    Link(create, 0, mux, 1);
    auto* far = Bus<CInstBusExtract>(kExtract, "a");
    Link(mux, 0, far, 1);
    EXPECT_EQ(mux->m_type, kBus);
    EXPECT_EQ(F(far, 0), 1.5f);
}

TEST_F(BusTest, TriggersReachEveryOutputListingTheChannel) {
    auto* create = Bus<CInstBusCreate>(kCreate, "a,b");
    Recorder* a = Rc({kT});
    Link(a, 0, create, 1);
    auto* extract = Bus<CInstBusExtract>(kExtract, "a,b,a");
    Link(create, 0, extract, 1);
    std::vector<Recorder*> sinks;
    for (int k = 0; k < 3; k++) {
        sinks.push_back(Rc({}, {kT}));
        Link(extract, k, sinks.back(), 0);
        sinks.back()->calls.clear();
    }
    Trigger(create, 1, 900);
    EXPECT_EQ(sinks[0]->Count("L2R_TriggerId"), 1);
    EXPECT_EQ(sinks[1]->Count("L2R_TriggerId"), 0);
    EXPECT_EQ(sinks[2]->Count("L2R_TriggerId"), 1);
    EXPECT_EQ(sinks[2]->calls[0].id, 900);
    // A new list at Bus Create fires its bus output, which fires every listed channel.
    for (Recorder* s : sinks) s->calls.clear();
    Relist(create, "a,b,c");
    for (Recorder* s : sinks) EXPECT_EQ(s->Count("L2R_TriggerId"), 1);
}

TEST_F(BusTest, ShrinkingListsKeepLinkedChannels) {
    auto* create = Bus<CInstBusCreate>(kCreate, "a,b,c");
    ASSERT_EQ(create->GetInputCount(), 4);
    Recorder* src = Rc({kF});
    Link(src, 0, create, 3);
    Recorder* bus = Rc({}, {kBus});
    Link(create, 0, bus, 0);
    Relist(create, "a");
    // Input 3 still has its link, so it and input 2 before it stay, out of the list.
    EXPECT_EQ(create->GetInputCount(), 4);
    EXPECT_EQ(Names(create), (std::vector<std::string>{"a", "*not applicable", "*not applicable"}));
    EXPECT_EQ(create->GetInput(3)->m_code, kTemplate);
    bus->calls.clear();
    Trigger(create, 3, Id());
    ASSERT_EQ(bus->Count("L2R_BusTriggerId"), 1);
    EXPECT_EQ(bus->calls[0].arg, "*not applicable");
    // Without that link the unlinked inputs go to the pool; the list brings them back.
    Unlink(create->GetInput(3)->GetLink(0));
    Relist(create, "a");
    EXPECT_EQ(create->GetInputCount(), 2);
    EXPECT_EQ(create->m_pool.GetSize(), 2);
    CConnIn* pooled = static_cast<CConnIn*>(create->m_pool.GetAt(0));
    EXPECT_EQ(create->GetInConn(2), pooled);  // the editor reaches pooled inputs after the live ones
    Relist(create, "a,b");
    EXPECT_EQ(create->GetInput(2), pooled);
    // An empty list names nothing and keeps only linked channels.
    Relist(create, "");
    EXPECT_EQ(create->GetInputCount(), 1);
}

TEST_F(BusTest, DuplicateNamesAndTheCompilePasses) {
    auto* create = Bus<CInstBusCreate>(kCreate, "x,x");
    Recorder* first = Rc({kPoly});
    Recorder* second = Rc({kPoly});
    first->f = 1;
    second->f = 2;
    Link(first, 0, create, 1);
    Link(second, 0, create, 2);
    auto* extract = Bus<CInstBusExtract>(kExtract, "x");
    Link(create, 0, extract, 1);
    Recorder* user = Rc({}, {kPoly});
    Link(extract, 0, user, 0);

    // Allocation and compile reach every input of the name; the offset comes from the first.
    int cursor = 4160;
    user->GetInput(0)->R2L_AllocateOffsets(40, &cursor);
    EXPECT_EQ(first->Count("R2L_AllocateOffsets"), 1);
    EXPECT_EQ(second->Count("R2L_AllocateOffsets"), 1);
    EXPECT_EQ(user->GetInput(0)->R2L_GetOffset(), first->slot);
    BYTE code[8];
    int length = 0;
    user->GetInput(0)->R2L_Compile(41, nullptr, 1, code, &length);
    EXPECT_EQ(first->Count("R2L_Compile"), 1);
    EXPECT_EQ(second->Count("R2L_Compile"), 1);
    user->GetInput(0)->R2L_InitData(42, nullptr, 2);
    EXPECT_EQ(second->Count("R2L_InitData"), 1);
    EXPECT_EQ(second->calls.back().arg, "2");

    // Recompile notices cross the bus by name.
    user->calls.clear();
    first->GetOutput(0)->L2R_Compile(43);
    first->GetOutput(0)->L2R_OffsetChange(44);
    CPtrArray list;
    first->GetOutput(0)->L2R_GetCompileInsts(45, &list);
    EXPECT_EQ(user->Count("L2R_Compile"), 1);
    EXPECT_EQ(user->Count("L2R_OffsetChange"), 1);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), user);
}

TEST_F(BusTest, RecordsKeepTheChannelCount) {
    auto* create = Bus<CInstBusCreate>(kCreate, "a,b,c");
    auto* extract = Bus<CInstBusExtract>(kExtract, "p,q");
    EXPECT_EQ(SaveData(create), Rec().u8(3).b);
    EXPECT_EQ(SaveData(extract), Rec().u8(2).b);

    // Loading makes that many unnamed channels; the names come from input 0 after loading.
    auto* loaded = PlaceAs<CInstBusCreate>(kCreate);
    ASSERT_TRUE(LoadData(loaded, Rec().u8(3).b, 77));
    EXPECT_EQ(loaded->GetInputCount(), 4);
    EXPECT_EQ(Names(loaded), (std::vector<std::string>{"", "", ""}));
    Probe* list = AddProbe({kS});
    list->s[0] = "a,b,c";
    m_module->CreateLink(list, loaded, 0, 0);
    loaded->AfterLoad();
    EXPECT_EQ(Names(loaded), (std::vector<std::string>{"a", "b", "c"}));
    auto* loadedExtract = PlaceAs<CInstBusExtract>(kExtract);
    ASSERT_TRUE(LoadData(loadedExtract, Rec().u8(255).b, 77));
    EXPECT_EQ(loadedExtract->GetOutputCount(), 255);
    EXPECT_FALSE(LoadData(PlaceAs<CInstBusExtract>(kExtract), Bytes(), 77));

    // Link loading makes connectors on demand, within what a link record can name.
    auto* onDemand = PlaceAs<CInstBusCreate>(kCreate);
    EXPECT_NE(onDemand->GetInConnAt(5), nullptr);
    EXPECT_EQ(onDemand->GetInputCount(), 6);
    EXPECT_EQ(onDemand->GetInConnAt(256), nullptr);
    EXPECT_NE(PlaceAs<CInstBusExtract>(kExtract)->GetOutConnAt(255), nullptr);
}

TEST_F(BusTest, ChannelLabelsAndBounds) {
    auto* create = Bus<CInstBusCreate>(kCreate, "alpha,,a very long channel name indeed");
    create->m_x = 2;
    create->m_y = 2;
    const float z = 12;
    int x, y, w, h;
    create->GetBounds(&x, &y, &w, &h, z);
    EXPECT_EQ(h, int((2 * 5 + 1) * z));  // four inputs: 2 max(5, 2, 2) + 1
    Gdiplus::Bitmap surface(140, 200);
    Gdiplus::Graphics g(&surface);
    create->Draw(&g, z, nullptr, nullptr);
    auto pixel = [&](float gx, float gy) {
        Gdiplus::Color c;
        surface.GetPixel(int((create->m_x + gx) * z), int((create->m_y + gy) * z), &c);
        return c.GetValue();
    };
    // Channel 1 (input 1, row 5): a grey tab from 0.7 squares in; channel 2 has an empty
    // name and no tab; the body shows there.
    EXPECT_EQ(pixel(4.5f, 4.4f), 0xFF808080u);
    EXPECT_EQ(pixel(4.5f, 6.4f), 0xFF606060u);
    EXPECT_EQ(pixel(4.5f, 8.4f), 0xFF808080u);
}

TEST_F(BusTest, FactoryMakesTheBusesWithTheirTexts) {
    CString text;
    CInstBase* create = Place(kCreate);
    CInstBase* extract = Place(kExtract);
    ASSERT_NE(dynamic_cast<CInstBusCreate*>(create), nullptr);
    ASSERT_NE(dynamic_cast<CInstBusExtract*>(extract), nullptr);
    EXPECT_EQ(create->GetName(&text)->str(), "Bus Create");
    EXPECT_EQ(extract->GetName(&text)->str(), "Bus Extract");
    EXPECT_EQ(extract->GetDescription(&text)->str(),
              "Allows you to extract data from a bus. A comma separated input string determines which channels you "
              "extract from the bus and in what order");
    EXPECT_EQ(create->GetDescription(&text)->str().substr(0, 60),
              "Allows you to combine several channels of data into just one");
}
