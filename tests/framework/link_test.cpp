// Link: the loop guard, attachment, the link record and its versions.
#include "tests/framework/fixture.h"

using namespace fw;

namespace {
struct Pair {
    Pair() {
        src = d.Add({}, {2});
        dst = d.Add({2}, {});
        link = d.Link(src, 0, dst, 0);
    }
    Design d;
    TestInst* src;
    TestInst* dst;
    CLink* link;
};
}  // namespace

TEST(LinkGuard, EightySecondPassageOfOneIdFreezesAndStillPasses) {
    struct {
        const char* op;
        // Each case drives the link with call and counts arrivals with passed. Requests (R2L)
        // arrive at the source, messages (L2R) at the destination.
        std::function<void(Pair&, int)> call;
        std::function<int(Pair&)> passed;
    } cases[] = {
        {"GetFloat", [](Pair& p, int id) { p.link->R2L_GetFloat(id); }, [](Pair& p) { return p.src->Count("GetFloat"); }},
        {"GetBoolean", [](Pair& p, int id) { p.link->R2L_GetBoolean(id); },
         [](Pair& p) { return p.src->Count("GetFloat"); }},  // Float output: converted from its float
        {"GetString", [](Pair& p, int id) { CString s; p.link->R2L_GetString(&s, id); },
         [](Pair& p) { return p.src->Count("GetFloat"); }},
        {"Trigger", [](Pair& p, int id) { p.link->L2R_TriggerId(id); }, [](Pair& p) { return p.dst->Count("Trigger"); }},
    };
    for (auto& t : cases) {
        Pair p;
        // Passages 1 to 81 leave the link open. The 82nd freezes it but is still delivered, so the
        // count reaches 82 and stays there for later calls.
        for (int i = 0; i < 81; i++) t.call(p, 7);
        EXPECT_FALSE(p.link->IsFrozen()) << t.op;
        t.call(p, 7);
        EXPECT_TRUE(p.link->IsFrozen()) << t.op;
        EXPECT_EQ(t.passed(p), 82) << t.op;
        t.call(p, 7);
        t.call(p, 8);  // a frozen link passes nothing, whatever the id
        EXPECT_EQ(t.passed(p), 82) << t.op;
        // A frozen link answers a value request with zero without asking the source.
        EXPECT_EQ(p.link->R2L_GetInt(9), 0) << t.op;
    }
}

TEST(LinkGuard, NewIdResetsTheCountAndDirectionsCountApart) {
    Pair p;
    for (int i = 0; i < 81; i++) p.link->R2L_GetFloat(7);
    // A different id restarts the count. Id 7 passes 162 times in all here, but never more than 81
    // times in a row.
    p.link->R2L_GetFloat(8);
    for (int i = 0; i < 81; i++) p.link->R2L_GetFloat(7);
    EXPECT_FALSE(p.link->IsFrozen());
    // Clears the count again before the mixed run. The link then carries 162 passages of id 7, 81
    // each way, which would freeze it if both directions shared one counter.
    p.link->R2L_GetFloat(9);
    for (int i = 0; i < 81; i++) {
        p.link->L2R_TriggerId(7);
        p.link->R2L_GetFloat(7);
    }
    EXPECT_FALSE(p.link->IsFrozen());
}

TEST(LinkGuard, ATriggerCycleEndsAtTheGuard) {
    Design d;
    TestInst* a = d.Add({2}, {2});
    a->refire = true;
    CLink* l = d.Link(a, 0, a, 0);
    // Each arrival fires the output again from inside the previous call. The 82nd passage is
    // delivered and freezes the link, so the next firing goes nowhere and the nested calls unwind.
    a->GetOutput(0)->L2R_TriggerId(1);
    EXPECT_EQ(a->Count("Trigger"), 82);
    EXPECT_TRUE(l->IsFrozen());
}

// Cycles of messages that carry no counted id also end (and freeze the link).
TEST(LinkGuard, UncountedCyclesEndAtTheNestingGuard) {
    struct {
        const char* op;
        int code;
        std::function<void(TestInst*)> start;
    } cases[] = {
        {"Midi", 4, [](TestInst* a) { a->GetOutput(0)->L2R_MidiEvent(1, 144, 1, 60, 100); }},
        {"SetNProgs", 27, [](TestInst* a) { a->GetOutput(0)->L2R_SetNProgs(3); }},
    };
    for (auto& t : cases) {
        Design d;
        TestInst* a = d.Add({t.code}, {t.code});
        TestInst* b = d.Add({t.code}, {t.code});
        // Both components send on what they receive, so a message started at a runs round a, b, a
        // until a link stops it.
        a->refire = b->refire = true;
        CLink* ab = d.Link(a, 0, b, 0);
        CLink* ba = d.Link(b, 0, a, 0);
        t.start(a);
        EXPECT_TRUE(ab->IsFrozen() || ba->IsFrozen()) << t.op;
        // The limit allows up to 83 deliveries for each of the two links.
        EXPECT_LE(a->Count(t.op) + b->Count(t.op), 2 * 83) << t.op;
        int before = b->Count(t.op);
        t.start(a);
        // One of the two links stays frozen. If it is ab, nothing reaches b; if it is ba, the
        // message reaches b once and dies on the way back.
        EXPECT_LE(b->Count(t.op) - before, 1) << t.op;
    }
}

TEST(LinkGuard, SequentialCallsOfUncountedForwardersNeverFreeze) {
    Pair p;
    // Each call returns before the next begins, so the nesting depth never grows, although the id
    // stays the same 500 times.
    for (int i = 0; i < 500; i++) p.link->L2R_MidiEvent(7, 144, 1, 60, 100);
    EXPECT_FALSE(p.link->IsFrozen());
}

TEST(LinkGuard, FrozenFlagIsNotSaved) {
    Pair p;
    std::vector<BYTE> before = SaveBytes([&](CArchive& ar) { p.link->Save(ar); });
    // The record is the same with the flag set, so a link loaded from it does not come back
    // frozen.
    p.link->SetLoopStopped(true);
    std::vector<BYTE> after = SaveBytes([&](CArchive& ar) { p.link->Save(ar); });
    EXPECT_EQ(before, after);
}

// ---- attachment ----

TEST(Link, DetachAndReattachRestorePositionsAndKeepTheFrozenFlag) {
    Design d;
    TestInst* dst = d.Add({2}, {});
    std::vector<CLink*> links;
    for (int i = 0; i < 3; i++) links.push_back(d.Link(d.Add({}, {2}), 0, dst, 0));
    // The middle link is used because its place, index 1, would be lost if reattaching simply
    // appended it.
    links[1]->SetLoopStopped(true);
    links[1]->Detach(false);
    // Detaching adds one flag for each list the link has left and keeps the frozen flag. Reattach
    // clears only the two it added.
    EXPECT_EQ(links[1]->m_flags, CLink::kFrozen | CLink::kNotInInput | CLink::kNotInOutput);
    EXPECT_EQ(dst->GetInput(0)->GetLinkCount(), 2);
    EXPECT_EQ(d.Sch().GetLinkCount(), 2);
    links[1]->Reattach();
    EXPECT_EQ(links[1]->m_flags, CLink::kFrozen);
    EXPECT_EQ(dst->GetInput(0)->GetLink(1), links[1]);
    EXPECT_EQ(d.Sch().GetLinkCount(), 3);
}

TEST(Link, MessagesWithoutAModule) {
    kv::MessageSink::Clear();
    CLink* l = new CLink(nullptr);
    // A missing module is reported through the message sink and does not stop the construction.
    EXPECT_EQ(kv::MessageSink::Messages().back(), "CLink::CLink>pParentInstCustom==NULL");
    l->RemoveEverywhere();
    EXPECT_EQ(kv::MessageSink::Messages().back(), "CLink::RemoveEverywhere>m_pParentInstCustom==NULL");
}

TEST(Link, MissingEndsAnswerNeutralValues) {
    // This link has no module and no connectors, so each request must be answered by the link
    // itself.
    CLink l(nullptr);
    CString s = "x";
    EXPECT_EQ(l.R2L_GetFloat(1), 0.0f);
    EXPECT_FALSE(l.R2L_GetBoolean(1));
    EXPECT_TRUE(l.R2L_GetString(&s, 1)->IsEmpty());
    EXPECT_EQ(l.L2R_GetMouseCursor(1, 0, 0), -1);
    EXPECT_EQ(l.R2L_GetColor(1), nullptr);
    // A trigger without a destination is dropped, and it does not freeze the link.
    l.L2R_TriggerId(1);
    EXPECT_FALSE(l.IsFrozen());
}

// ---- record ----

TEST(LinkRecord, IsByteExact) {
    Design d;
    // An empty component takes index 0, so a and b get the indices 1 and 2 and both differ from a
    // zeroed field.
    d.Add({}, {});
    TestInst* a = d.Add({}, {2, 2});
    TestInst* b = d.Add({2, 2, 2}, {});
    d.Link(a, 1, b, 2);
    // The second link between the same connectors, so its position is 1 in both lists.
    CLink* l = d.Link(a, 1, b, 2);
    l->m_bendX.Add(5), l->m_bendY.Add(6);
    l->m_bendX.Add(7), l->m_bendY.Add(8);
    l->m_bendX.Add(9), l->m_bendY.Add(250);
    std::vector<BYTE> bytes = SaveBytes([&](CArchive& ar) { l->Save(ar); });
    // A bend count of 3 and its x, y pairs; component 1 as a low-byte-first word and its output 1;
    // component 2 as a word and its input 2; then the two order bytes, both 1.
    std::vector<BYTE> expected = {3, 5, 6, 7, 8, 9, 250, 1, 0, 1, 2, 0, 2, 1, 1};
    EXPECT_EQ(bytes, expected);
}

namespace {
// Three components: 0 with two outputs, 1 with three inputs, and a gap at 2.
struct Target {
    Target() {
        a = d.Add({}, {2, 2});
        b = d.Add({2, 2, 2}, {});
    }
    // Reads one record into a new link that resolves its ends against this module. The link is
    // kept in keep, which owns it.
    CLink* Load(std::vector<BYTE> bytes, short version) {
        CLink* l = new CLink(&d.module);
        LoadBytes(bytes, [&](CArchive& ar) { l->LoadBin(ar, version); });
        keep.emplace_back(l);
        return l;
    }
    Design d;
    TestInst* a;
    TestInst* b;
    std::vector<std::unique_ptr<CLink>> keep;
    // Takes the links off their connectors first. Afterwards keep, declared last, is destroyed
    // before d, so no connector is left holding a freed link.
    ~Target() {
        for (auto& l : keep) {
            if (l->m_pIn) l->m_pIn->RemoveLink(l.get());
            if (l->m_pOut) l->m_pOut->RemoveLink(l.get());
        }
    }
};
}  // namespace

TEST(LinkRecord, ReadsBackFromVersion62WithOrderBytes) {
    Target t;
    // Without bends, from output 1 of component 0 to input 0 of component 1. Its order bytes are
    // 1, 1, so it belongs second although it is loaded first.
    CLink* second = t.Load({0, 0, 0, 1, 1, 0, 0, 1, 1}, 77);
    // Two bends, (1, 2) and (3, 4), the same ends, and order bytes 0, 0 that place it ahead of the
    // link already there.
    CLink* first = t.Load({2, 1, 2, 3, 4, 0, 0, 1, 1, 0, 0, 0, 0}, 77);
    EXPECT_EQ(first->m_bendX.GetSize(), 2);
    EXPECT_EQ(first->m_bendY[1], 4);
    CConnIn* in = t.b->GetInput(0);
    ASSERT_EQ(in->GetLinkCount(), 2);
    EXPECT_EQ(in->GetLink(0), first);  // sorted by the stored bytes
    EXPECT_EQ(in->GetLink(1), second);
    EXPECT_EQ(t.a->GetOutput(1), first->m_pOut);
}

TEST(LinkRecord, BeforeVersion62LinksKeepFileOrder) {
    Target t;
    // A version 61 record ends after the input index, with no order bytes.
    CLink* l1 = t.Load({0, 0, 0, 0, 1, 0, 0}, 61);
    CLink* l2 = t.Load({0, 0, 0, 1, 1, 0, 0}, 61);
    CConnIn* in = t.b->GetInput(0);
    EXPECT_EQ(in->GetLink(0), l1);
    EXPECT_EQ(in->GetLink(1), l2);
    // The order comes from the position at loading: l2 is the second link on the input but the
    // first on output 1.
    EXPECT_EQ(l2->m_inOrder, 1);
    EXPECT_EQ(l2->m_outOrder, 0);
}

TEST(LinkRecord, VersionOneReadsBendPointsByTheModuleVersion) {
    {
        Target t;
        // The link version is 1 in both blocks; what decides is the module's record version. At 2,
        // two bytes are skipped and no bends are read.
        t.d.module.m_recordVersion = 2;
        CLink* l = t.Load({0xAA, 0xBB, 0, 0, 0, 1, 0, 0}, 1);  // a skipped word
        EXPECT_EQ(l->m_bendX.GetSize(), 0);
        EXPECT_EQ(l->m_pIn, t.b->GetInput(0));
    }
    {
        Target t;
        // At 3 the record starts with a bend count, here one point at (4, 5), followed by the
        // ends.
        t.d.module.m_recordVersion = 3;
        CLink* l = t.Load({1, 4, 5, 0, 0, 0, 1, 0, 0}, 1);
        EXPECT_EQ(l->m_bendX.GetSize(), 1);
        EXPECT_EQ(l->m_pIn, t.b->GetInput(0));
    }
}

TEST(LinkRecord, MissingComponentsAndConnectorsLeaveNoEnds) {
    Target t;
    // The null entry makes index 2 valid but empty, which is reported as a message; an index
    // outside the list throws instead, as checked further down.
    t.d.Sch().m_insts.Add(nullptr);  // a gap at index 2
    kv::MessageSink::Clear();
    // Both ends name the gap, so two messages follow, the start first. The start caption is blank
    // because there is no component to take it from.
    CLink* l = t.Load({0, 2, 0, 0, 2, 0, 0, 0, 0}, 77);
    EXPECT_EQ(l->m_pIn, nullptr);
    auto msgs = kv::MessageSink::Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "CLink::LoadBin> pStart==NULL startArrayPosition=2");
    EXPECT_EQ(msgs[1], "CLink::LoadBin> pEnd==NULL startCaption= endArrayPosition=2");
    t.a->m_caption = "src";
    CLink* m = t.Load({0, 0, 0, 0, 2, 0, 0, 0, 0}, 77);
    EXPECT_EQ(kv::MessageSink::Messages().back(), "CLink::LoadBin> pEnd==NULL startCaption=src endArrayPosition=2");
    EXPECT_EQ(m->m_pOut, nullptr);
    // The component exists but the output does not. The valid input end is then left unattached
    // too, which the link count below confirms.
    CLink* n = t.Load({0, 0, 0, 7, 1, 0, 0, 0, 0}, 77);  // no output 7
    EXPECT_EQ(n->m_pOut, nullptr);
    EXPECT_EQ(t.b->GetInput(0)->GetLinkCount(), 0);
    t.d.Sch().m_insts.RemoveAt(2);
    // The list is back to two entries, so index 9 lies outside it.
    EXPECT_THROW(t.Load({0, 9, 0, 0, 1, 0, 0, 0, 0}, 77), CInvalidArgException*);
    EXPECT_THROW(t.Load({0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}, 77), CInvalidArgException*);
    // The data stops after the bend count and the first component index, so the archive runs out
    // in the middle of the record.
    EXPECT_THROW(t.Load({0, 0, 0}, 77), CArchiveException*);
}
