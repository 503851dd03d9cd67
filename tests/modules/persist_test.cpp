// Module record: the bytes of the current form, every older form, round trips of nested
// designs, copies, built-in modules, and damaged records.
#include "module_fixture.h"
#include <memory>
#include "engine/module/ModuleRefItem.h"
#include "platform/win/resources.h"

namespace {
// The common part of a record of version v up to the inner schematic.
Rec Head(int v, const char* caption = "M") {
    Rec r;
    r.u16(1);
    // Version 1 has a 16-bit word here; later ones have the zoom and the two origin coordinates as
    // floats, 4, 16 and -8, which the version test looks for again.
    if (v == 1)
        r.u16(2);  // record version
    else
        r.f32(4.0f).f32(16.0f).f32(-8.0f);
    r.str(caption).u8(7).u8(9);
    r.u8(0).u8(0);  // empty schematic
    r.i32(6).i32(3);
    return r;
}

// A nested design: a module with typed and generic connector components, a labelled
// Module Input, a child module with pins of its own, and links at both levels.
CInstCustom* NestedDesign(CSynth* synth) {
    CInstCustom* top = new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10);
    top->m_caption = "Top";
    top->m_moduleId = 7;
    // Rows decide the pin numbers: the generic input on row 2 becomes input 0 and the Float input
    // on row 6 input 1.
    CInstBase* in = Place(top, 138, 1, 2);
    in->m_caption = "Gain";
    static_cast<CInstAllIn*>(in)->m_pinLabel = "dB";
    CInstBase* fin = Place(top, 3, 1, 6);
    CInstBase* out = Place(top, 139, 30, 2);
    CInstBase* tout = Place(top, 113, 30, 8);
    auto* child = new CInstCustom(synth, top, GetSymbol(1), 12, 4);
    top->GetSchematic()->AddComponent(child);
    child->m_caption = "Inner";
    CInstBase* cin = Place(child, 3, 1, 2);
    CInstBase* cout = Place(child, 5, 9, 2);
    CInstBase* ctin = Place(child, 112, 1, 6);
    CInstBase* ctout = Place(child, 113, 9, 6);
    child->CreateLink(cin, cout, 0, 0);
    child->CreateLink(ctin, ctout, 0, 0);
    // Run before the links at the outer level, which name the child's pins by index: the Float
    // pins on row 2 are 0, the trigger pins on row 6 are 1.
    child->UpdateBoxSize();
    top->CreateLink(fin, child, 0, 0);
    top->CreateLink(child, out, 0, 0);
    // CreateLink takes both components, then the output and the input: this one joins the generic
    // input's output 0 to the child's trigger input 1.
    top->CreateLink(in, child, 0, 1);
    top->CreateLink(child, tout, 1, 0);
    top->UpdateBoxSize();
    // Settle the pin types as the editor's link notifications would.
    child->SyncInputTypes();
    child->SyncOutputTypes();
    top->SyncInputTypes();
    top->SyncOutputTypes();
    return top;
}
}  // namespace

TEST_F(ModuleTest, EmptyModuleRecordBytes) {
    CInstCustom m(nullptr, nullptr, GetSymbol(1), 55, 23);
    Rec expected;
    // The whole record adds up to 32 bytes: 2 type id, 12 zoom and origin, 1 empty caption, 2
    // position, 2 schematic, 8 box and 5 closing bytes.
    expected.u16(1).f32(8.0f).f32(0).f32(0).str("").u8(55).u8(23);
    expected.u8(0).u8(0);           // empty schematic
    expected.i32(6).i32(3);         // box
    expected.u8(0);                 // no module id
    expected.u8(0);                 // no active panel
    expected.u8(0).u8(0);           // no wiring records
    expected.u8(0);                 // toggle flags
    EXPECT_EQ(SaveModule(&m), expected.b);

    m.m_moduleId = 0x1234;
    m.m_caption = "EditControl";
    Bytes withId = SaveModule(&m);
    Rec tail;
    // The id is written only when it is not zero: a flag byte 1, then the word low byte first, 34
    // 12.
    tail.i32(6).i32(3).u8(1).u16(0x1234).u8(0).u8(0).u8(0).u8(0);
    ASSERT_GE(withId.size(), tail.b.size());
    // The new caption shifts the front of the record, so only the end is compared. The size check
    // above keeps the start of that range inside the buffer.
    EXPECT_TRUE(std::equal(tail.b.begin(), tail.b.end(), withId.end() - tail.b.size()));
}

TEST_F(ModuleTest, ReadsEveryRecordVersion) {
    struct Case {
        int version;
        Bytes tail;  // the fields after the box
        WORD moduleId;
        BYTE toggles;
    };
    // Each tail has just the fields that its version stores after the box. LoadModule also fails
    // on unread bytes, so a reader that takes too few fields is caught as well as one that takes
    // too many.
    std::vector<Case> cases = {
        {1, {}, 0, 0},
        {2, {}, 0, 0},
        {3, Rec().u8(1).u16(42).b, 42, 0},
        {11, Rec().u8(0).b, 0, 0},
        {12, Rec().u8(0).u8(0x0F).b, 0, 0},                                        // view flags, no area
        {12, Rec().u8(0).u8(0x10).f32(1).f32(2).f32(30).f32(20).b, 0, 0},          // with the area
        {53, Rec().u8(1).u16(5).u8(0x00).f32(0).f32(0).f32(8).f32(6).b, 5, 0},
        {54, Rec().u8(0).u8(0x1F).u8(0).b, 0, 0},                                  // old view and panel kind
        {55, Rec().u8(0).u8(0).b, 0, 0},
        {57, Rec().u8(0).u8(0).u8(0).b, 0, 0},
        {67, Rec().u8(0).u8(0).u8(0).u8(0).u8(5).b, 0, 5},
        {69, Rec().u8(1).u16(9).u8(0).u8(0).u8(0).u8(1).b, 9, 1},                  // no panel: no shift bytes
        {77, Rec().u8(0).u8(0).u8(0).u8(0).u8(3).b, 0, 3},
    };
    for (const Case& c : cases) {
        Rec r = Head(c.version);
        r.raw(c.tail);
        std::unique_ptr<CInstCustom> m(LoadModule(r.b, short(c.version)));
        ASSERT_NE(m, nullptr) << "version " << c.version;
        EXPECT_STREQ(m->m_caption, "M");
        EXPECT_EQ(m->m_x, 7);
        EXPECT_EQ(m->m_y, 9);
        EXPECT_EQ(m->m_moduleId, c.moduleId) << c.version;
        EXPECT_EQ(m->m_toggleFlags, c.toggles) << c.version;
        EXPECT_EQ(m->m_boxHeight, 3);
        // Version 1 has no zoom or origin, so the defaults 8 and 0 stay, and the word 2 from its
        // record is kept as the record version. The other cases come out as 77, whatever version
        // was read.
        if (c.version == 1) {
            EXPECT_EQ(m->m_recordVersion, 2);
            EXPECT_FLOAT_EQ(m->GetZoom(), 8.0f);
            EXPECT_FLOAT_EQ(m->m_originX, 0.0f);
        } else {
            EXPECT_EQ(m->m_recordVersion, 77);
            EXPECT_FLOAT_EQ(m->GetZoom(), 4.0f);
            EXPECT_FLOAT_EQ(m->m_originX, 16.0f);
            EXPECT_FLOAT_EQ(m->m_originY, -8.0f);
        }
        // Written again, an old record comes out in the current form.
        Bytes again = SaveModule(m.get());
        // The current form has to be stable: loading and saving it once more must give the same
        // bytes.
        std::unique_ptr<CInstCustom> back(LoadModule(again, 77));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(SaveModule(back.get()), again);
    }
}

// The record says 9 by 20. The width is taken as stored, but a module without pins needs a height
// of 3, so the 20 is dropped.
TEST_F(ModuleTest, StoredBoxHeightGivesWayToThePins) {
    Rec r;
    r.u16(1).f32(8).f32(0).f32(0).str("").u8(1).u8(1).u8(0).u8(0).i32(9).i32(20);
    r.u8(0).u8(0).u8(0).u8(0).u8(0);
    std::unique_ptr<CInstCustom> m(LoadModule(r.b, 77));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_boxHeight, 3);
    EXPECT_EQ(m->m_boxWidth, 9);
}

TEST_F(ModuleTest, DamagedBoxSizeIsBounded) {
    struct Case {
        // The width is limited to the range from 2 to 0x7FFF: 40000 becomes 32767 and -7 becomes
        // 2. The stored height has no effect, since it follows from the pins.
        int width, height, wantWidth;
    } cases[] = {{0x7FFFFFFF, 5, 0x7FFF - 0}, {int(0x80000000), int(0x80000000), 2}, {-7, 3, 2}, {40000, 3, 0x7FFF}};
    for (const Case& c : cases) {
        Rec r;
        r.u16(1).f32(8).f32(0).f32(0).str("").u8(1).u8(1).u8(0).u8(0).i32(c.width).i32(c.height);
        r.u8(0).u8(0).u8(0).u8(0).u8(0);
        std::unique_ptr<CInstCustom> m(LoadModule(r.b, 77));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_boxWidth, c.wantWidth) << c.width;
        EXPECT_EQ(m->m_boxHeight, 3) << c.height;
        int x, y, w, h;
        m->GetBounds(&x, &y, &w, &h, 8.0f);
        EXPECT_GT(w, 0);
    }
}

TEST_F(ModuleTest, NestedDesignRoundTripsByteForByte) {
    std::unique_ptr<CInstCustom> top(NestedDesign(m_synth));
    Bytes first = SaveModule(top.get());
    std::unique_ptr<CInstCustom> loaded(LoadModule(first, 77, m_synth));
    ASSERT_NE(loaded, nullptr) << Messages();
    EXPECT_EQ(SaveModule(loaded.get()), first);
    EXPECT_EQ(loaded->GetInputCount(), 2);
    EXPECT_EQ(loaded->GetOutputCount(), 2);
    EXPECT_EQ(loaded->GetSchematic()->GetLinkCount(), 4);
    EXPECT_EQ(loaded->m_moduleId, 7);
    auto* in = static_cast<CInstAllIn*>(loaded->GetInComp(0));
    EXPECT_STREQ(in->m_pinLabel, "dB");
    // Caption and label are joined by a backslash and the letter n as two characters, not by a
    // line break.
    EXPECT_STREQ(in->GetCaptionText(), "Gain\\ndB");
    EXPECT_TRUE(kv::MessageSink::Messages().empty()) << Messages();
}

TEST_F(ModuleTest, DuplicateCopiesIntoTheTarget) {
    CInstCustom target(m_synth, nullptr, GetSymbol(1), 0, 0);
    std::unique_ptr<CInstCustom> top(NestedDesign(m_synth));
    int before = m_synth->m_loadDepth;
    CInstBase* copy = top->Duplicate(&target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_synth->m_loadDepth, before);
    EXPECT_EQ(target.GetSchematic()->GetCount(), 1);
    EXPECT_EQ(target.GetSchematic()->GetAt(0), copy);
    EXPECT_EQ(copy->m_index, 0);
    EXPECT_EQ(copy->m_pParent, &target);
    EXPECT_EQ(copy->m_x, 10);
    EXPECT_STREQ(copy->m_caption, "Top");
    EXPECT_EQ(copy->GetInputCount(), 2);
    EXPECT_EQ(SaveModule(static_cast<CInstCustom*>(copy)), SaveModule(top.get()));

    // A null target gives a free copy without parent and engine, even though the original has an
    // engine; the caller owns it.
    std::unique_ptr<CInstCustom> free(top->DuplicateModule(nullptr));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->m_pParent, nullptr);
    EXPECT_EQ(free->m_pSynth, nullptr);
}

TEST_F(ModuleTest, ConnectorRecordsByVersion) {
    struct Case {
        int version;
        // These fields grow with the version: just the pin code in 5, a state byte added in 10,
        // and a label as well in 59 and 60.
        Bytes own;  // the Module Input's own fields
        BYTE state;
        const char* label;
    } cases[] = {
        {5, Rec().u8(2).b, 0, ""},                       // not fixed: generic again without links
        {10, Rec().u8(2).u8(1).b, 1, ""},
        {59, Rec().u8(2).u8(2).str("x").b, 1, "x"},      // before 60 any state is "fixed"
        {60, Rec().u8(2).u8(2).str("x").b, 0, "x"},      // a stream mark alone does not fix the type
        {60, Rec().u8(39).u8(3).str("<0>").b, 3, "<0>"},
    };
    for (const Case& c : cases) {
        Rec r;
        r.u16(1).f32(8).f32(0).f32(0).str("").u8(0).u8(0);
        r.u8(1).u16(138).u8(1).u8(2).str("in").raw(c.own).u8(0);  // one Module Input, no links
        r.i32(6).i32(3);
        // The closing bytes depend on the version: 5 and 10 store just the module-id flag, while
        // 59 and 60 have three bytes.
        if (c.version >= 3) r.u8(0);
        if (c.version >= 12 && c.version < 55) r.u8(0x0F);
        if (c.version >= 54) r.u8(0);
        if (c.version >= 57) r.u8(0);
        std::unique_ptr<CInstCustom> m(LoadModule(r.b, short(c.version)));
        ASSERT_NE(m, nullptr) << c.version << Messages();
        CInstAllIn* in = m->GetInComp(0);
        EXPECT_EQ(in->m_typeState, c.state) << c.version;
        EXPECT_STREQ(in->m_pinLabel, c.label);
        // State 0 leaves the pin generic with code 20; any other state keeps the stored code, such
        // as 39 for the last case.
        EXPECT_EQ(in->GetOutput(0)->m_code, c.state ? c.own[0] : 20) << c.version;
    }
}

TEST_F(ModuleTest, DamagedRecordsFailCleanly) {
    std::unique_ptr<CInstCustom> top(NestedDesign(nullptr));
    Bytes good = SaveModule(top.get());
    // Every truncation fails with the archive's end-of-data error.
    for (size_t n = 2; n < good.size(); n++) {
        Bytes cut(good.begin(), good.begin() + n);
        EXPECT_TRUE(LoadFails(cut, 77)) << n;
    }

    struct Case {
        const char* what;
        Bytes record;
        const char* message;
    };
    Rec unknown = Rec().u16(1).f32(8).f32(0).f32(0).str("").u8(0).u8(0).u8(1).u16(14).u8(0).u8(0).str("");
    Rec code = Rec().u16(1).f32(8).f32(0).f32(0).str("").u8(0).u8(0).u8(1).u16(138).u8(0).u8(0).str("");
    // An output connector stores its code as a 32-bit number, an input connector as one byte, so
    // values such as -1 and 1000000 can be tried here only.
    Rec outCode = Rec().u16(1).f32(8).f32(0).f32(0).str("").u8(0).u8(0).u8(1).u16(139).u8(0).u8(0).str("");
    // The 1 is a count of one wiring record. With one more zero before it, as in the next line, it
    // falls in the count of the properties wiring.
    Rec wiring = Head(77).u8(0).u8(0).u8(1);
    Rec props = Head(77).u8(0).u8(0).u8(0).u8(1);
    Case cases[] = {
        {"unknown type", unknown.b, "Schematic Load: Type not found"},
        {"pin code 0", Rec(code).u8(0).u8(0).str("").b, "pin type code 0"},
        {"pin code 200", Rec(code).u8(200).u8(0).str("").b, "pin type code 200"},
        {"output pin code -1", Rec(outCode).i32(-1).u8(0).b, "pin type code -1"},
        {"output pin code 1000000", Rec(outCode).i32(1000000).u8(0).b, "pin type code 1000000"},
        {"front wiring", wiring.b, "front-panel wiring record"},
        {"properties wiring", props.b, "properties wiring record"},
        {"huge caption", Rec().u16(1).f32(8).f32(0).f32(0).u8(0xFF).u16(0xFFFF).i32(0x7FFFFFFF).b, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(LoadFails(c.record, 77)) << c.what;
        // The huge caption has no characters behind its length 0x7FFFFFFF; any failure will do
        // there, so no message is looked for.
        if (c.message) {
            EXPECT_NE(Messages().find(c.message), std::string::npos) << c.what << ": " << Messages();
        }
    }
}

TEST_F(ModuleTest, LinkEndsOutOfRange) {
    // The first link is always good, and the arguments set the target of the second. A negative
    // component index is stored as its low 16 bits: -3 becomes 0xFFFD, which lies outside the two
    // components however it is read.
    auto record = [](int endComp, int endConn) {
        Rec r;
        r.u16(1).f32(8).f32(0).f32(0).str("").u8(0).u8(0);
        r.u8(2).u16(3).u8(1).u8(2).str("").u16(5).u8(9).u8(2).str("");  // Float In, Float Out
        r.u8(2);
        r.u8(0).u16(0).u8(0).u16(1).u8(0).u8(0).u8(0);  // 0 -> 1
        r.u8(0).u16(0).u8(0).u16(endComp).u8(endConn).u8(0).u8(0);
        r.i32(6).i32(3).u8(0).u8(0).u8(0).u8(0).u8(0);
        return r.b;
    };
    // A connector that the component does not have: that link is dropped.
    std::unique_ptr<CInstCustom> m(LoadModule(record(1, 9), 77));
    ASSERT_NE(m, nullptr) << Messages();
    EXPECT_EQ(m->GetSchematic()->GetLinkCount(), 1);
    // A component index past the schematic: the load fails.
    EXPECT_TRUE(LoadFails(record(40, 0), 77));
    EXPECT_TRUE(LoadFails(record(-3, 0), 77));
}

TEST_F(ModuleTest, BuiltInModuleFromTheResources) {
    CInstCustom source(nullptr, nullptr, GetSymbol(1), 55, 23);
    source.m_caption = "EditControl";
    source.m_moduleId = 3;
    Place(&source, 3, 1, 2);
    // Static, so that the bytes outlive the test: the resource is registered by address and
    // length.
    static Bytes blob;
    Bytes record = SaveModule(&source);
    blob = Rec().i32(int(record.size())).u16(61).raw(record).b;
    kv::RegisterResource("MODULE", 9184, blob.data(), blob.size());

    std::unique_ptr<CInstCustom> m(CInstCustom::LoadBuiltInModule(9184, m_synth));
    ASSERT_NE(m, nullptr) << Messages();
    EXPECT_STREQ(m->m_caption, "EditControl");
    // The stored id 3 is not kept: a built-in module starts without one.
    EXPECT_EQ(m->m_moduleId, 0);
    EXPECT_EQ(m->GetInputCount(), 1);
    EXPECT_EQ(m->m_pSynth, m_synth);

    EXPECT_EQ(CInstCustom::LoadBuiltInModule(9999, m_synth), nullptr);
    EXPECT_NE(Messages().find("resource 9999"), std::string::npos);
}

TEST(ModuleRefItem, TextOfTheItems) {
    CModuleRefItem plain;
    CString s;
    EXPECT_STREQ(*plain.GetText(&s), "String");
    // The base item has a fixed text and ignores SetText; the derived one below stores it.
    plain.SetText("ignored");
    EXPECT_STREQ(*plain.GetText(&s), "String");
    CModuleRefStringItem item("");
    EXPECT_STREQ(*item.GetText(&s), "");
    item.SetText("new");
    EXPECT_STREQ(*item.GetText(&s), "new");
    // Read through a base pointer to show that GetText is virtual and reaches the text of the
    // derived item.
    CModuleRefItem* base = &item;
    EXPECT_STREQ(*base->GetText(&s), "new");
}
