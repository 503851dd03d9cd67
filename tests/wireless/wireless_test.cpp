// Wireless links: which receivers a transmitter serves, what crosses the link, records,
// and the summing of streams from several transmitters.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/wireless/recorder.h"

namespace {
// Builds small trees of modules under one root, places transmitters, receivers and probes in them,
// and checks how the wireless components pair up and pass data. Pairing is held from both ends, in
// m_receivers and m_transmitters, and the tests refresh it with RelinkWirelessAll after changing
// captions, types or structure. Values are then pulled from a receiver back to the source probes,
// while triggers are pushed from a source to the probes behind the receivers. The record test
// needs no pairing and works on bytes alone. The constants are pin type codes, given to pins and
// to probe symbols.
const int kS = 1, kF = 2, kI = 3, kPoly = 5;
typedef std::vector<BYTE> Bytes;

// The constructor of the global object runs during static initialisation, so the variable is set
// before main starts any test. The last argument of setenv makes it replace a value inherited from
// the shell.
struct Environment {
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-wireless-tests", 1); }
} g_environment;

// Answers a fixed value at output 0 and records the triggers at input 0; as a stream
// source it owns one 16-byte slot.
class Probe : public CInstBase {
public:
    Probe(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}
    float f = 0;
    int i = 0;
    std::string s;
    UINT colour = 0;
    int slot = 0;
    // Holds the ids in order of arrival, so a test can check both how often a trigger came through
    // and that its id was unchanged.
    std::vector<int> triggers;
    float R2L_GetFloat(int, int) override { return f; }
    int R2L_GetInt(int, int) override { return i; }
    // Fills the caller's string and returns the same pointer, which lets a test chain GetString()
    // onto the call.
    CString* R2L_GetString(CString* r, int, int, CInstBase*) override
    {
        *r = CString(s.c_str());
        return r;
    }
    UINT* R2L_GetColor(int, int) override { return &colour; }
    // Takes the slot at the cursor and moves the cursor past it: with the cursor at 32 the slot is
    // 32 and the next taker starts at 48.
    void R2L_AllocateOffsets(int, int* cursor, int) override
    {
        slot = *cursor;
        *cursor += 16;
    }
    int R2L_GetOffset(int) override { return slot; }
    void L2R_TriggerId(int id, int) override { triggers.push_back(id); }
    bool TriggersOnLink(int) override { return false; }
};

class WirelessTest : public ::testing::Test {
protected:
    // The engine is created before the root because every module and component takes its pointer
    // on construction.
    void SetUp() override
    {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        (void)&CollectWirelessReceivers;  // links the wireless components in
        m_synth = new CSynth();
        m_root = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
    }
    // Only the root and the engine are deleted here, the root first while the engine it points to
    // still exists. Parts added to a schematic are not deleted by the tests, except one that is
    // first taken out with RemoveComponent.
    void TearDown() override
    {
        delete m_root;
        delete m_synth;
    }

    CInstCustom* Module(CInstCustom* parent)
    {
        auto* m = new CInstCustom(m_synth, parent, GetSymbol(1), 0, 0);
        parent->GetSchematic()->AddComponent(m);
        return m;
    }
    // Type and caption are set after the component has joined the schematic, so a test calls
    // RelinkWirelessAll before it relies on the pairing. Type id 401 is the plain output; 419
    // gives the module output, which reaches the surroundings of its module.
    CInstWirelessOutput* Tx(CInstCustom* m, int code, const char* caption, short typeId = 401)
    {
        auto* t = dynamic_cast<CInstWirelessOutput*>(CreateComponent(m_synth, m, typeId, 10, 10));
        EXPECT_NE(t, nullptr);
        m->GetSchematic()->AddComponent(t);
        t->SetInputType(0, code);
        t->m_caption = caption;
        return t;
    }
    CInstWirelessInput* Rx(CInstCustom* m, int code, const char* caption)
    {
        auto* r = dynamic_cast<CInstWirelessInput*>(CreateComponent(m_synth, m, 402, 20, 10));
        EXPECT_NE(r, nullptr);
        m->GetSchematic()->AddComponent(r);
        r->SetOutputType(0, code);
        r->m_caption = caption;
        return r;
    }
    // The two lists are the pin type codes of the outputs and inputs: {kF} and {} make a pure
    // source, {} and {kF} a pure sink.
    Probe* AddProbe(CInstCustom* m, std::vector<int> out, std::vector<int> in)
    {
        auto* p = new Probe(m_synth, m, RecorderSymbol(out, in));
        m->GetSchematic()->AddComponent(p);
        return p;
    }
    // Joins output 0 to input 0. The new link is fetched as the last one in the schematic, so this
    // relies on CreateLink appending. The two pins are then told about it by hand, output side
    // first.
    void Link(CInstCustom* m, CInstBase* from, CInstBase* to)
    {
        m->CreateLink(from, to, 0, 0);
        CSchematic* s = m->GetSchematic();
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
    }
    // A source probe linked into the transmitter.
    Probe* Feed(CInstWirelessOutput* t, int code)
    {
        Probe* p = AddProbe(t->m_pParent, {code}, {});
        Link(t->m_pParent, p, t);
        return p;
    }
    // Compares pointers in the transmitter's list only; tests that care about the receiver's side
    // look at m_transmitters as well.
    static bool Serves(CInstWirelessOutput* t, CInstWirelessInput* r)
    {
        for (auto* x : t->m_receivers)
            if (x == r) return true;
        return false;
    }

    CSynth* m_synth = nullptr;
    CInstCustom* m_root = nullptr;
};

TEST_F(WirelessTest, ReceiversBelowTheHomeModuleOnTheSameChannelAreServed)
{
    CInstCustom* a = Module(m_root);
    CInstCustom* b = Module(a);
    CInstCustom* other = Module(m_root);
    auto* tx = Tx(a, kF, "gain");
    auto* same = Rx(a, kF, "gain");        // in the home module itself
    auto* below = Rx(b, kF, "gain");       // one level down
    auto* wrongCase = Rx(b, kF, "Gain");   // captions are case-sensitive
    auto* wrongType = Rx(b, kI, "gain");   // another pin type
    auto* elsewhere = Rx(other, kF, "gain");  // another branch
    auto* empty = Rx(b, kF, "");
    m_synth->RelinkWirelessAll();

    EXPECT_FALSE(Serves(tx, same));
    EXPECT_TRUE(Serves(tx, below));
    EXPECT_FALSE(Serves(tx, wrongCase));
    EXPECT_FALSE(Serves(tx, wrongType));
    EXPECT_FALSE(Serves(tx, elsewhere));
    EXPECT_FALSE(Serves(tx, empty));
    // The pairing must also show on the receiver's side, with the transmitter listed exactly once.
    ASSERT_EQ(below->m_transmitters.size(), 1u);
    EXPECT_EQ(below->m_transmitters[0], tx);
    EXPECT_TRUE(same->m_transmitters.empty());
}

TEST_F(WirelessTest, ModuleWirelessOutputServesSiblingsButNotItsOwnModule)
{
    CInstCustom* p = Module(m_root);
    CInstCustom* sibling = Module(m_root);
    CInstCustom* deep = Module(sibling);
    // This output sits in p but serves what lies below p's parent, leaving out p itself. That is
    // why the sibling and the module inside it are reached, while a receiver right beside the
    // output is not.
    auto* mtx = Tx(p, kF, "x", 419);
    auto* own = Rx(p, kF, "x");
    auto* sib = Rx(sibling, kF, "x");
    auto* deeper = Rx(deep, kF, "x");
    m_synth->RelinkWirelessAll();
    EXPECT_FALSE(Serves(mtx, own));
    EXPECT_TRUE(Serves(mtx, sib));
    EXPECT_TRUE(Serves(mtx, deeper));

    CString name;
    EXPECT_STREQ(mtx->GetName(&name)->GetString(), "Module Wireless Output");
    EXPECT_TRUE(mtx->IsModuleWireless());
}

TEST_F(WirelessTest, InnerTransmitterClosesTheModulesBelowIt)
{
    CInstCustom* a = Module(m_root);
    CInstCustom* s = Module(a);
    CInstCustom* below = Module(s);
    auto* outer = Tx(m_root, kF, "c");
    auto* inner = Tx(s, kF, "c");
    // A receiver in the inner transmitter's own module is not below it, so it still belongs to the
    // outer one. Only the module underneath changes hands.
    auto* inS = Rx(s, kF, "c");
    auto* inA = Rx(a, kF, "c");
    auto* belowS = Rx(below, kF, "c");
    m_synth->RelinkWirelessAll();
    EXPECT_TRUE(Serves(outer, inA));
    EXPECT_TRUE(Serves(outer, inS));
    EXPECT_FALSE(Serves(outer, belowS));
    EXPECT_TRUE(Serves(inner, belowS));
    EXPECT_FALSE(Serves(inner, inS));
}

TEST_F(WirelessTest, OuterOutputAndChildModuleOutputBothServeOtherChildren)
{
    CInstCustom* a = Module(m_root);
    CInstCustom* p = Module(a);
    CInstCustom* q = Module(a);
    auto* wo = Tx(a, kF, "c");
    auto* mwo = Tx(p, kF, "c", 419);
    auto* inQ = Rx(q, kF, "c");
    auto* inP = Rx(p, kF, "c");
    m_synth->RelinkWirelessAll();
    // The module output in p adds to the outer output and does not shut it out, so q hears both.
    // In p only the outer one remains, since a module output skips its own module.
    ASSERT_EQ(inQ->m_transmitters.size(), 2u);
    ASSERT_EQ(inP->m_transmitters.size(), 1u);
    EXPECT_EQ(inP->m_transmitters[0], wo);
    EXPECT_TRUE(Serves(mwo, inQ));
}

TEST_F(WirelessTest, RequestsAreAnsweredFromAllTransmitters)
{
    CInstCustom* inner = Module(m_root);
    auto* t1 = Tx(m_root, kF, "v");
    auto* t2 = Tx(m_root, kF, "v");
    auto* t3 = Tx(m_root, kS, "v");
    auto* t4 = Tx(m_root, kS, "v");
    auto* t5 = Tx(m_root, kI, "v");
    auto* t6 = Tx(m_root, kI, "v");
    Feed(t1, kF)->f = 1.5f;
    Feed(t2, kF)->f = 2.0f;
    Feed(t3, kS)->s = "ab";
    Feed(t4, kS)->s = "cd";
    // Floats and integers are added, 1.5 + 2.0 = 3.5 and 1 + 2 = 3, while strings are joined in
    // transmitter order, "ab" before "cd".
    Probe* i1 = Feed(t5, kI);
    i1->i = 1;
    i1->colour = 0xff112233;
    Feed(t6, kI)->i = 2;
    auto* rf = Rx(inner, kF, "v");
    auto* rs = Rx(inner, kS, "v");
    auto* ri = Rx(inner, kI, "v");
    auto* lonely = Rx(inner, kF, "none");
    m_synth->RelinkWirelessAll();

    EXPECT_FLOAT_EQ(rf->GetOutput(0)->R2L_GetFloat(m_root->NextId()), 3.5f);
    EXPECT_EQ(ri->GetOutput(0)->R2L_GetInt(m_root->NextId()), 3);
    CString text;
    EXPECT_STREQ(rs->GetOutput(0)->R2L_GetString(&text, m_root->NextId(), nullptr)->GetString(), "abcd");
    UINT* colour = ri->R2L_GetColor(m_root->NextId(), 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, 0xff112233u);
    // Without a transmitter a float request yields zero and a colour request a null pointer, so
    // callers must test the colour before reading it.
    EXPECT_FLOAT_EQ(lonely->R2L_GetFloat(m_root->NextId(), 0), 0.0f);
    EXPECT_EQ(lonely->R2L_GetColor(m_root->NextId(), 0), nullptr);
}

TEST_F(WirelessTest, NotificationsReachEveryReceiversLinks)
{
    CInstCustom* a = Module(m_root);
    CInstCustom* b = Module(m_root);
    auto* tx = Tx(m_root, kF, "t");
    auto* r1 = Rx(a, kF, "t");
    auto* r2 = Rx(b, kF, "t");
    Probe* s1 = AddProbe(a, {}, {kF});
    Probe* s2 = AddProbe(b, {}, {kF});
    Link(a, r1, s1);
    Link(b, r2, s2);
    m_synth->RelinkWirelessAll();
    // Building the links and pairing may already have fired triggers, so the sinks start from
    // empty lists.
    s1->triggers.clear();
    s2->triggers.clear();

    Probe* src = AddProbe(m_root, {kF}, {});
    Link(m_root, src, tx);  // the new link's own trigger already crosses
    EXPECT_EQ(s1->triggers.size(), 1u);
    EXPECT_EQ(s2->triggers.size(), 1u);
    s1->triggers.clear();
    s2->triggers.clear();
    int id = m_root->NextId();
    src->GetOutput(0)->L2R_TriggerId(id);
    // The id must arrive unchanged and exactly once at each sink, although the one trigger fans
    // out to two receivers.
    EXPECT_EQ(s1->triggers, std::vector<int>{id});
    EXPECT_EQ(s2->triggers, std::vector<int>{id});

    CPtrArray outs;
    s1->GetInput(0)->R2L_GetFloat(m_root->NextId());
    src->GetOutput(0)->L2R_GetWirelessOuts(m_root->NextId(), &outs);
    ASSERT_EQ(outs.GetSize(), 1);
    EXPECT_EQ(outs[0], tx);
}

TEST_F(WirelessTest, RelinkFollowsStructuralChanges)
{
    CInstCustom* a = Module(m_root);
    auto* tx = Tx(m_root, kF, "m");
    auto* r = Rx(a, kF, "m");
    m_synth->RelinkWirelessAll();
    ASSERT_TRUE(Serves(tx, r));

    r->m_caption = "n";  // renamed: no longer on the channel
    m_synth->RelinkWirelessAll();
    EXPECT_FALSE(Serves(tx, r));
    EXPECT_TRUE(r->m_transmitters.empty());
    // The caption matches again before the next relink, so the removal alone explains why the
    // transmitter then serves nothing.
    r->m_caption = "m";

    tx->OnRemove();  // a removed transmitter leaves the engine and serves nothing
    EXPECT_TRUE(r->m_transmitters.empty());
    m_synth->RelinkWirelessAll();
    EXPECT_TRUE(tx->m_receivers.empty());
    tx->OnInsert();
    m_synth->RelinkWirelessAll();
    EXPECT_TRUE(Serves(tx, r));

    // Removing the module that holds the receiver's transmitter parks it in the module.
    CInstCustom* holder = Module(m_root);
    auto* inner = Tx(holder, kF, "k");
    CInstCustom* below = Module(holder);
    auto* r2 = Rx(below, kF, "k");
    m_synth->RelinkWirelessAll();
    ASSERT_TRUE(Serves(inner, r2));
    holder->OnRemove();
    m_synth->RelinkWirelessAll();
    EXPECT_TRUE(r2->m_transmitters.empty());
    holder->OnInsert();
    m_synth->RelinkWirelessAll();
    EXPECT_TRUE(Serves(inner, r2));

    // A receiver that is destroyed is dropped by its transmitters at once.
    a->GetSchematic()->RemoveComponent(r);
    delete r;
    EXPECT_TRUE(tx->m_receivers.empty());
}

TEST_F(WirelessTest, ViewReceiversKeepTheirStoredOrder)
{
    const int kView = 7;
    CInstCustom* a = Module(m_root);
    auto* tx = Tx(m_root, kView, "v");
    auto* r1 = Rx(a, kView, "v");
    auto* r2 = Rx(a, kView, "v");
    auto* r3 = Rx(a, kView, "v");
    // The stored orders run against the order of creation, so the expected sequence r3, r2, r1 can
    // come only from m_order. Relinking then renumbers from zero: r3 goes from -1 to 0 and r1 from
    // 1 to 2.
    r1->m_order = 1;
    r2->m_order = 0;
    r3->m_order = -1;  // never placed: first
    m_synth->RelinkWirelessAll();
    ASSERT_EQ(tx->m_receivers.size(), 3u);
    EXPECT_EQ(tx->m_receivers[0], r3);
    EXPECT_EQ(tx->m_receivers[1], r2);
    EXPECT_EQ(tx->m_receivers[2], r1);
    EXPECT_EQ(r1->m_order, 2);
    EXPECT_EQ(r3->m_order, 0);
}

Bytes Save(CInstBase* c)
{
    CMemFile file(1024);
    {
        // The archive buffers its output, so it is closed within its own scope before the bytes
        // are read from the file.
        CArchive ar(&file, CArchive::store, 4096);
        c->SaveData(ar);
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return Bytes(data, data + file.GetLength());
}

// The record is passed by value because CMemFile works directly on a writable buffer. A load that
// succeeds must also use up the whole record, so a reader that stops short fails the test. A
// rejected record arrives as a thrown CException, which is released with Delete and reported as
// false.
bool Load(CInstBase* c, Bytes record, short version)
{
    try {
        CMemFile file(record.data(), unsigned(record.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        c->LoadData(ar, version);
        EXPECT_EQ(ar.BytesLeft(), 0u);
        ar.Close();
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

TEST_F(WirelessTest, RecordsAreByteExact)
{
    auto* tx = Tx(m_root, kF, "r");
    // The pin type is stored as four little-endian bytes, here 2 for kF, followed by one byte of
    // type state.
    EXPECT_EQ(Save(tx), (Bytes{2, 0, 0, 0, 1}));
    auto* tx2 = Tx(m_root, 20, "r");
    ASSERT_TRUE(Load(tx2, Bytes{3, 0, 0, 0, 7}, 60));
    EXPECT_EQ(tx2->InputCode(), 3);
    EXPECT_EQ(tx2->m_typeState, 7);
    // Before version 60 any nonzero last byte, such as the 9 here, is expected to load as 1; from
    // 60 on the value is kept, as with 7 above.
    ASSERT_TRUE(Load(tx2, Bytes{5, 0, 0, 0, 9}, 59));  // old records hold a plain flag
    EXPECT_EQ(tx2->m_typeState, 1);
    EXPECT_FALSE(Load(tx2, Bytes{100, 0, 0, 0, 1}, 60));  // outside the pin table

    auto* rx = Rx(m_root, kI, "r");
    rx->m_order = 2;
    // A receiver stores its type in a single byte, and its order in the last two bytes, low byte
    // first. Two 0xff bytes therefore read back as -1.
    EXPECT_EQ(Save(rx), (Bytes{3, 1, 2, 0}));
    ASSERT_TRUE(Load(rx, Bytes{2, 1, 0xff, 0xff}, 58));
    EXPECT_EQ(rx->OutputCode(), 2);
    EXPECT_EQ(rx->m_order, -1);
    // The order is set to 4 first to show that loading a record without the field resets it to -1
    // instead of keeping the old value.
    rx->m_order = 4;
    ASSERT_TRUE(Load(rx, Bytes{2, 1}, 57));  // before the order field
    EXPECT_EQ(rx->m_order, -1);
    EXPECT_FALSE(Load(rx, Bytes{200, 1, 0, 0}, 60));
}

TEST_F(WirelessTest, StreamsOfSeveralTransmittersAreSummedInCompiledCode)
{
    CInstCustom* a = Module(m_root);
    auto* t1 = Tx(m_root, kPoly, "s");
    auto* t2 = Tx(m_root, kPoly, "s");
    Probe* p1 = Feed(t1, kPoly);
    Probe* p2 = Feed(t2, kPoly);
    auto* r = Rx(a, kPoly, "s");
    m_synth->RelinkWirelessAll();
    ASSERT_EQ(r->m_transmitters.size(), 2u);

    int cursor = 16;
    int id = m_root->NextId();
    // The receiver takes the first slot for the sum and then lets the sources allocate theirs: 16
    // for the sum, 32 and 48 for the probes, leaving the cursor at 64.
    r->R2L_AllocateOffsets(id, &cursor, 0);
    EXPECT_EQ(r->m_sumSlot, 16);
    EXPECT_EQ(p1->slot, 32);
    EXPECT_EQ(p2->slot, 48);
    EXPECT_EQ(cursor, 64);
    EXPECT_EQ(r->R2L_GetOffset(0), 16);

    BYTE code[64] = {};
    int position = 0;
    r->R2L_Compile(id, nullptr, 0, code, &position, 0);
    EXPECT_EQ(position, 0);  // only stage 1 sums
    r->R2L_Compile(id, nullptr, 1, code, &position, 0);
    // Three groups of seven bytes, 21 in all, each ending in a four-byte little-endian slot
    // offset: the two sources at 32 and 48, then the sum slot at 16. A change in slot layout
    // changes these bytes too.
    const Bytes expected = {0x0F, 0x28, 0x85, 32, 0, 0, 0, 0x0F, 0x58, 0x85, 48, 0, 0, 0,
                            0x0F, 0x29, 0x85, 16, 0, 0, 0};
    ASSERT_EQ(position, 21);
    EXPECT_EQ(Bytes(code, code + position), expected);

    // With one transmitter the receiver shares its slot and adds no code.
    auto* single = Rx(a, kPoly, "one");
    auto* t3 = Tx(m_root, kPoly, "one");
    Probe* p3 = Feed(t3, kPoly);
    m_synth->RelinkWirelessAll();
    // The expected offset is read from the source probe, so the check concerns sharing and not a
    // particular position.
    cursor = 100;
    single->R2L_AllocateOffsets(m_root->NextId(), &cursor, 0);
    EXPECT_EQ(single->R2L_GetOffset(0), p3->slot);
    position = 0;
    single->R2L_Compile(m_root->NextId(), nullptr, 1, code, &position, 0);
    EXPECT_EQ(position, 0);

    // An adaptive stream output not yet given its type takes no part in the layout.
    auto* pending = Rx(a, 39, "s");
    m_synth->RelinkWirelessAll();
    cursor = 200;
    pending->R2L_AllocateOffsets(m_root->NextId(), &cursor, 0);
    EXPECT_EQ(cursor, 200);
}
}  // namespace
