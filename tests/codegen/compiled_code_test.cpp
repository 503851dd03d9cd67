// Compiled-code objects, their variables and their record in the design file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codegen/CompiledCode.h"

namespace {

// Checks compiled-code objects in memory first, then the record they are stored as. Stored runs a
// writer against a memory archive and returns the bytes; LoadBytes feeds bytes to Load and folds
// its three outcomes into one number. The bytes come either from Save, for the round trip, or from
// Record, which spells out each field by hand so that older and damaged layouts can be loaded too.
// The tests that load records use the WaveTables fixture, because loading writes the current table
// addresses into the code.
std::vector<BYTE> Stored(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // CArchive buffers its output, so it is closed before the file's bytes and length are
        // read.
        ar.Close();
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

// Loads bytes into code; returns Load's answer, or -1 for an archive exception.
int LoadBytes(CCompiledCode& code, std::vector<BYTE> bytes, int version)
{
    // The by-value parameter is a private copy that outlives both the file and the archive reading
    // from it.
    CMemFile in(bytes.data(), unsigned(bytes.size()));
    CArchive ar(&in, CArchive::load);
    try {
        return code.Load(ar, version) ? 1 : 0;
    } catch (CArchiveException* e) {
        // The exception arrives as a pointer, so the handler has to release it.
        e->Delete();
        return -1;
    }
}

// Copies instead of casting, because the fields read here start at unaligned offsets such as 1, 2
// and 7.
uint32_t Get32(const BYTE* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Takes the used length, not the capacity, so comparing two results compares the lengths as well.
std::vector<BYTE> Bytes(const CCompiledCode& c, int stage)
{
    return std::vector<BYTE>(c.GetBuffer(stage), c.GetBuffer(stage) + c.GetLength(stage));
}

// Writes bytes into a stage; they must fit the stage's buffer.
void Fill(CCompiledCode& c, int stage, std::vector<BYTE> bytes)
{
    // A failed check returns from Fill only, leaving the stage unwritten while the calling test
    // goes on.
    ASSERT_LE(bytes.size(), size_t(c.GetCapacity(stage))) << "stage " << stage << " is too small";
    memcpy(c.GetBuffer(stage), bytes.data(), bytes.size());
    c.SetLength(stage, int(bytes.size()));
}

// Only the addresses matter: the tests compare patched code with them and read no elements.
float sineTable[4], sawTable[4], triTable[4];

struct WaveTables : ::testing::Test {
    void SetUp() override { SetWaveTableAddresses(sineTable, sawTable, triTable); }
};

// Variables =================================================================

TEST(Var, TextsOfEveryKind)
{
    // AddReference takes offset, element, stage, while the text prints stage before offset: (23,
    // 0, 1) becomes 1.23.
    CVarFloat x("x", 0.5f);
    x.AddReference(23, 0, 1);
    x.AddReference(45, 0, 1);
    EXPECT_STREQ(x.GetString(), "x=0.500000\r\n  1.23,1.45,\r\n");

    EXPECT_STREQ(CVarInt("n", -7).GetString(), "n=-7\r\n");
    CVarArray a("tab", 3);
    EXPECT_STREQ(a.GetString(), "tab[3]=Zero\r\n");
    // After the mode come the constant, the lower bound and the upper bound; the text shows just
    // those the mode uses.
    a.SetInit(CVarArray::initConstant, 2.5f, 0, 0);
    EXPECT_STREQ(a.GetString(), "tab[3]=2.500000\r\n");
    a.SetInit(CVarArray::initRandom, 0, -1.0f, 1.0f);
    a.AddReference(7, 0, 2);
    EXPECT_STREQ(a.GetString(), "tab[3]=rand(-1.000000,1.000000)\r\n  2.7,\r\n");
    EXPECT_STREQ(CVar().GetString(), "CVar::GetString\r\n");
}

TEST(Var, InitialValuesAndSizes)
{
    // Four rows of four lanes. The three-element array covers rows 0 to 2, row 3 is a guard, and
    // -9 marks floats that nothing has written.
    alignas(16) float block[4 * 4];
    for (float& f : block) f = -9.0f;

    CVarInt("n", 7).InitValue(block);
    EXPECT_EQ(Get32(reinterpret_cast<BYTE*>(block)), 7u);  // integer bits, not 7.0f
    // The pointer selects the lane: block + 1 is lane 1 of the first element.
    CVarFloat("f", 0.25f).InitValue(block + 1);
    EXPECT_EQ(block[1], 0.25f);

    CVarArray a("a", 3);
    // Each element takes four lanes of four bytes, so 3 * 16 = 48 and 100 * 16 = 1600; a scalar
    // takes one such slot.
    EXPECT_EQ(a.GetDataSize(), 48);
    EXPECT_EQ(CVarArray("big", 100).GetDataSize(), 1600);
    EXPECT_EQ(CVarFloat("f", 0).GetDataSize(), 16);
    // Both bounds are 1 until SetInit gives others.
    EXPECT_EQ(a.GetMinimum(), 1.0f);
    EXPECT_EQ(a.GetMaximum(), 1.0f);

    a.SetInit(CVarArray::initConstant, 3.0f, 0, 0);
    // One call fills one lane of every element, stepping four floats at a time: indexes 2, 6 and
    // 10.
    a.InitValue(block + 2);  // lane 2
    for (int k = 0; k < 3; ++k) EXPECT_EQ(block[4 * k + 2], 3.0f);

    a.SetInit(CVarArray::initRandom, 0, 0.0f, 1.0f);
    a.InitValue(block + 3);  // lane 3
    for (int k = 0; k < 3; ++k) {
        // The values are random, so only their range can be checked.
        EXPECT_GE(block[4 * k + 3], 0.0f);
        EXPECT_LE(block[4 * k + 3], 1.0f);
    }
    // Starts at 1 because the int and float checks above already wrote lanes 0 and 1 of the first
    // element.
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(block[4 * k], -9.0f);  // other lanes untouched
        EXPECT_EQ(block[4 * k + 1], -9.0f);
    }
    EXPECT_EQ(block[12], -9.0f);  // nothing past the last element

    a.SetInit(CVarArray::initZero, 0, 0, 0);
    // Lane 2 still holds 3.0 from the constant mode, so this shows that zero mode really writes
    // its zeros.
    a.InitValue(block + 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(block[4 * k + 2], 0.0f);
}

TEST(Var, ReferenceIndexOutsideRaisesInvalidArgument)
{
    CVarFloat x("x", 0);
    x.AddReference(3, 1, 2);
    EXPECT_EQ(x.GetReferenceOffset(0), 3);
    EXPECT_EQ(x.GetReferenceElement(0), 1);
    EXPECT_EQ(x.GetReferenceStage(0), 2);
    // With one reference added, only index 0 is valid; -1 and 1 are its nearest neighbours on
    // either side.
    for (int bad : {-1, 1}) {
        bool thrown = false;
        try {
            x.GetReferenceOffset(bad);
        } catch (CInvalidArgException* e) {
            thrown = true;
            e->Delete();
        }
        EXPECT_TRUE(thrown) << bad;
    }
}

// Compiled code =============================================================

TEST(CompiledCode, BindingPatchesEveryReferenceOfItsStage)
{
    CCompiledCode c(nullptr, 8, 16, 16, 8);
    // The whole capacity counts as code. The bytes stay zero, so whatever binding writes stands
    // out.
    for (int s = 0; s < kStageCount; ++s) c.SetLength(s, c.GetCapacity(s));
    auto* unused = new CVarFloat("quiet", 0);
    auto* v = new CVarFloat("v", 0);
    v->AddReference(2, 0, 0);
    v->AddReference(4, 2, 1);  // element 2: storage + 8
    v->AddReference(4, 0, 3);
    v->AddReference(0, 0, 9);   // no such stage: skipped
    // 13 + 4 = 17, one more than the 16 bytes of stage 2.
    v->AddReference(13, 0, 2);  // would end past the buffer: skipped
    c.AddVar(unused);
    c.AddVar(v);

    // A variable without references still binds, but must not change a byte in any stage.
    c.BindVar("quiet", 100);
    for (int s = 0; s < kStageCount; ++s)
        EXPECT_EQ(Bytes(c, s), std::vector<BYTE>(size_t(c.GetLength(s)), 0)) << s;

    c.BindVar("v", 0x1040);
    // The change shows through v, so the code object works on the variable it was given, not on a
    // copy.
    EXPECT_EQ(v->GetStorage(), 0x1040);
    EXPECT_EQ(Get32(c.GetBuffer(0) + 2), 0x1040u);
    EXPECT_EQ(Get32(c.GetBuffer(1) + 4), 0x1048u);
    EXPECT_EQ(Get32(c.GetBuffer(3) + 4), 0x1040u);
    // The skipped stage 9 reference has offset 0; a zero here shows it was not redirected to the
    // last stage.
    EXPECT_EQ(Get32(c.GetBuffer(3) + 0), 0u);
    // A patch at offset 13 would have put 0x40 and 0x10 into bytes 13 and 14, inside this word.
    EXPECT_EQ(Get32(c.GetBuffer(2) + 12), 0u);
    EXPECT_EQ(c.GetBuffer(2)[16], 0);  // the spare byte after the buffer

    c.BindVar("v", 0x2000);  // rebinding overwrites
    // Computed afresh from the new storage, 0x2000 + 2 * 4, and not added to the address already
    // in the code.
    EXPECT_EQ(Get32(c.GetBuffer(1) + 4), 0x2008u);
    c.BindVar("nobody", 5);  // no effect
    EXPECT_EQ(c.FindVar("V"), nullptr);  // names are case-sensitive
}

TEST(CompiledCode, CloneCopiesPinsVariablesAndEachStageExactly)
{
    CCompiledCode c(nullptr, 0, 4, 10, 10);
    c.AddInput("in0", 5);
    c.AddOutput("out0", 6);
    auto* a = new CVarArray("a", 4);
    a->SetInit(CVarArray::initRandom, 0, -2, 2);
    a->AddReference(3, 0, 2);
    a->SetStorage(64);
    c.AddVar(a);
    c.AddVar(new CVarInt("i", 42));
    Fill(c, 2, {1, 2, 3, 4, 5});
    Fill(c, 3, {9, 8, 7});
    c.AddSection("s", "trigger", "code");
    c.AddWaveTable("sine", 0);

    // A plain int lends a distinct address to stand as owner. There is no real object behind it,
    // so nothing may call through the pointer.
    int owner;
    std::unique_ptr<CCompiledCode> d(c.Clone(reinterpret_cast<CInstBase*>(&owner)));
    EXPECT_EQ(d->m_owner, reinterpret_cast<CInstBase*>(&owner));
    EXPECT_EQ(Bytes(*d, 2), (std::vector<BYTE>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Bytes(*d, 3), (std::vector<BYTE>{9, 8, 7}));
    // The clone's buffers are cut to the code in use: stage 2 shrinks from 10 bytes to 5, stage 3
    // from 10 to 3.
    for (int s = 0; s < kStageCount; ++s) EXPECT_EQ(d->GetCapacity(s), c.GetLength(s)) << s;
    // One comparison covers pins, variables with their references, and code bytes; the checks
    // below add what the text doesn't show, such as the storage.
    EXPECT_STREQ(d->Dump(), c.Dump());
    auto* a2 = static_cast<CVarArray*>(d->FindVar("a"));
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_EQ(a2->GetInitMode(), CVarArray::initRandom);
    EXPECT_EQ(a2->GetStorage(), 64);
    // Sections and wave-table entries stay behind, although the source has one of each.
    EXPECT_EQ(d->m_sections.GetSize(), 0);
    EXPECT_EQ(d->m_waveTypes.GetSize(), 0);
}

TEST(CompiledCode, DumpListsPinsVariablesAndStagesTenBytesALine)
{
    // 25 bytes make two full lines and one of five. Each line starts with the decimal offset of
    // its first byte, while the bytes are in hex.
    CCompiledCode c(nullptr, 2, 25, 0, 0);
    c.AddInput("in0", 5);
    c.AddOutput("out0", 6);
    c.AddVar(new CVarFloat("x", 1));
    Fill(c, 0, {0xAB, 0x01});
    std::vector<BYTE> s1(25);
    for (int i = 0; i < 25; ++i) s1[size_t(i)] = BYTE(i);
    Fill(c, 1, s1);
    EXPECT_STREQ(c.Dump(),
                 "----- inputs -----\r\ntype=5 name=in0\r\n"
                 "----- outputs -----\r\ntype=6 name=out0\r\n"
                 "----- vars -----\r\nx=1.000000\r\n"
                 "----- stageInit -----\r\nsize=2\r\n000--AB 01 "
                 "\r\n----- stage1 -----\r\nsize=25"
                 "\r\n000--00 01 02 03 04 05 06 07 08 09 "
                 "\r\n010--0A 0B 0C 0D 0E 0F 10 11 12 13 "
                 "\r\n020--14 15 16 17 18 "
                 "\r\n----- stage2 -----\r\nsize2=0"
                 "\r\n----- stage3 -----\r\nsize3=0");
}

TEST(CompiledCode, SectionsAndNamedFloats)
{
    CCompiledCode c;
    c.m_declarations = "decl";
    c.AddSection("b1", "trigger", "x;");
    // Same block, other event: a lookup has to match both names, and a miss gives an empty text.
    c.AddSection("b1", "midievent", "y;");
    EXPECT_STREQ(c.FindSectionCode("b1", "midievent"), "y;");
    EXPECT_STREQ(c.FindSectionCode("b2", "trigger"), "");
    EXPECT_STREQ(c.GetListing(), "decl\r\n***** b1.trigger *****\r\nx;\r\n***** b1.midievent *****\r\ny;");
    c.ClearSections();
    EXPECT_STREQ(c.FindSectionCode("b1", "trigger"), "");

    EXPECT_EQ(c.GetNamedFloat("f"), 0.0f);
    c.SetNamedFloat("f", 2.5f);
    c.SetNamedFloat("f", 3.5f);
    EXPECT_EQ(c.GetNamedFloat("f"), 3.5f);
    // While locked, the value reads as 0 and writes are dropped, so unlocking brings back 3.5 and
    // not 9.
    c.FindNamedFloat("f")->m_locked = 1;
    c.SetNamedFloat("f", 9.0f);
    EXPECT_EQ(c.GetNamedFloat("f"), 0.0f);
    c.FindNamedFloat("f")->m_locked = 0;
    EXPECT_EQ(c.GetNamedFloat("f"), 3.5f);

    c.RunMidiEvent("b1", 0x190, 1, 2, 3);  // bytes kept, no interpreter installed
    // Only the low byte of the status is kept: 0x190 becomes 0x90.
    EXPECT_EQ(c.m_midiStatus, 0x90);
    c.CallOutTrigger("x");  // no owner: nothing
}

// Design file record ========================================================

TEST_F(WaveTables, RecordRoundTripAtTheCurrentVersion)
{
    CCompiledCode c(nullptr, 5, 12, 2, 1);
    c.AddInput("in0", 5);
    c.AddInput("level", 39);
    c.AddOutput("out0", 6);
    auto* f = new CVarFloat("f", -1.5f);
    // This reference ends at 1 + 4 = 5, the exact length of stage 0, as the array's at 8 does in
    // the 12 bytes of stage 1. Both are the last offsets that loading accepts.
    f->AddReference(1, 0, 0);
    f->AddReference(0, 3, 1);
    f->SetStorage(4160);
    auto* a = new CVarArray("a", 5);
    a->SetInit(CVarArray::initRandom, 0, -1, 3);
    a->AddReference(8, 0, 1);
    auto* k = new CVarArray("k", 2);
    k->SetInit(CVarArray::initConstant, 0.75f, 0, 0);
    c.AddVar(f);
    c.AddVar(a);
    c.AddVar(k);
    c.AddVar(new CVarInt("i", -3));
    Fill(c, 0, {1, 2, 3, 4, 5});
    // The EE bytes fill two four-byte fields, at offsets 1 and 7. They match the wave-table
    // entries added below, and loading must replace them.
    Fill(c, 1, {0x05, 0xEE, 0xEE, 0xEE, 0xEE, 0xC3, 0x05, 0xEE, 0xEE, 0xEE, 0xEE, 0xC3});
    Fill(c, 2, {7, 8});
    Fill(c, 3, {9});
    c.AddWaveTable("sine", 1);
    c.AddWaveTable("triangle", 7);

    std::vector<BYTE> bytes = Stored([&](CArchive& ar) { c.Save(ar); });
    // Starts without any capacity, so Load has to size the buffers from the record.
    CCompiledCode d(nullptr, 0, 0, 0, 0);
    ASSERT_EQ(LoadBytes(d, bytes, 77), 1);

    std::string saved = c.Dump().str(), loaded = d.Dump().str();
    // The texts are compared only up to the stages, because stage 1 differs by the patched
    // addresses; the stage bytes are checked one by one below.
    EXPECT_EQ(loaded.substr(0, loaded.find("stageInit")), saved.substr(0, saved.find("stageInit")));
    EXPECT_EQ(Bytes(d, 0), Bytes(c, 0));
    EXPECT_EQ(Bytes(d, 2), Bytes(c, 2));
    EXPECT_EQ(Bytes(d, 3), Bytes(c, 3));
    std::vector<BYTE> s1 = Bytes(d, 1);
    // The field has four bytes, so the low 32 bits of the pointer are compared.
    EXPECT_EQ(Get32(&s1[1]), uint32_t(reinterpret_cast<uintptr_t>(sineTable)));
    EXPECT_EQ(Get32(&s1[7]), uint32_t(reinterpret_cast<uintptr_t>(triTable)));
    // The first byte after the patched field at 1 to 4 must survive.
    EXPECT_EQ(s1[5], 0xC3);
    EXPECT_EQ(d.m_waveTypes.GetSize(), 2);
    auto* a2 = static_cast<CVarArray*>(d.FindVar("a"));
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->GetCount(), 5);
    EXPECT_EQ(a2->GetMinimum(), -1.0f);
    EXPECT_EQ(a2->GetMaximum(), 3.0f);
    EXPECT_EQ(static_cast<CVarArray*>(d.FindVar("k"))->GetConstant(), 0.75f);
    EXPECT_EQ(d.FindVar("f")->GetStorage(), 4160);
    EXPECT_EQ(d.FindVar("i")->GetIntValue(), -3);
    EXPECT_EQ(d.FindVar("i")->GetKind(), CVar::kindInt);

    // Saving the loaded object again gives the same record apart from the patched addresses.
    std::vector<BYTE> again = Stored([&](CArchive& ar) { d.Save(ar); });
    EXPECT_EQ(again.size(), bytes.size());
}

// Records in the layouts of older files, written byte by byte.
struct Record {
    std::vector<BYTE> b;
    Record& u8(int v) { b.push_back(BYTE(v)); return *this; }
    // Low byte first, and u32 builds on this: 0x80000000 is written as 00 00 00 80.
    Record& u16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    Record& u32(uint32_t v) { u16(int(v & 0xFFFF)); return u16(int(v >> 16)); }
    Record& f32(float f) { uint32_t u; memcpy(&u, &f, 4); return u32(u); }
    // One length byte, then the characters without a terminator, which suits the short names used
    // here.
    Record& str(const char* s) { u8(int(strlen(s))); b.insert(b.end(), s, s + strlen(s)); return *this; }
    // A 32-bit length comes before the code, so an empty stage still takes four bytes.
    Record& stage(std::vector<BYTE> code) { u32(uint32_t(code.size())); b.insert(b.end(), code.begin(), code.end()); return *this; }
};

TEST_F(WaveTables, OlderLayouts)
{
    // Version 35: no kind bytes, no init stage, 16-bit reference offsets.
    Record r35;
    // One input of type 5, no outputs, then the number of variables.
    r35.u8(1).u8(5).str("in0").u8(0).u16(2);
    r35.str("x").f32(0.5f).u32(0).u16(1).u16(3).u8(1).u8(0);
    r35.str("y").f32(2.0f).u32(0).u16(0);
    // With no init stage in this layout, the first block is stage 1. Its seven bytes just hold x's
    // reference, 3 + 4 = 7.
    r35.stage({0x0F, 0x28, 0x85, 0, 0, 0, 0}).stage({}).stage({}).u8(0);
    CCompiledCode c35(nullptr, 4, 0, 0, 0);
    Fill(c35, 0, {0xAA, 0xBB});
    ASSERT_EQ(LoadBytes(c35, r35.b, 35), 1);
    EXPECT_EQ(c35.GetVarCount(), 2);
    EXPECT_EQ(c35.FindVar("y")->GetKind(), CVar::kindFloat);
    EXPECT_EQ(c35.FindVar("x")->GetReferenceOffset(0), 3);
    EXPECT_EQ(Bytes(c35, 0), (std::vector<BYTE>{0xAA, 0xBB}));  // init stage kept
    EXPECT_EQ(c35.GetLength(1), 7);

    // Version 37: an array record without initialisation mode loads zero-filled.
    Record r37;
    r37.u8(0).u8(0).u16(1);
    // Ends after the reference count; the version 77 array records further down carry one more
    // byte, for the mode.
    r37.u8(2).str("a").u32(4).u32(0).u16(0);
    r37.stage({}).stage({0xC3}).stage({}).stage({}).u8(0);
    CCompiledCode c37(nullptr, 0, 0, 0, 0);
    ASSERT_EQ(LoadBytes(c37, r37.b, 37), 1);
    auto* a = static_cast<CVarArray*>(c37.FindVar("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCount(), 4);
    EXPECT_EQ(a->GetInitMode(), CVarArray::initZero);

    // Version 25: no wave-table list; the object's list stays as it was.
    Record r25;
    r25.u8(0).u8(0).u16(0).stage({1, 2, 3, 4}).stage({}).stage({});
    CCompiledCode c25(nullptr, 0, 8, 0, 0);
    // Gives the list an entry beforehand, so that keeping it can be told from clearing it.
    c25.AddWaveTable("sine", 0);
    ASSERT_EQ(LoadBytes(c25, r25.b, 25), 1);
    EXPECT_EQ(c25.m_waveTypes.GetSize(), 1);
    // The kept entry points at offset 0, yet the bytes are those of the record: no address was
    // patched in.
    EXPECT_EQ(Bytes(c25, 1), (std::vector<BYTE>{1, 2, 3, 4}));

    // A wave-table entry of another type is kept but writes nothing.
    Record r77;
    r77.u8(0).u8(0).u16(0).stage({}).stage({1, 2, 3, 4, 5}).stage({}).stage({});
    // One entry of type 0 at offset 1. The offset itself would fit, 1 + 4 = 5, so it is the type
    // that prevents the write.
    r77.u8(1).u8(0).u16(1);
    CCompiledCode c77(nullptr, 0, 0, 0, 0);
    ASSERT_EQ(LoadBytes(c77, r77.b, 77), 1);
    EXPECT_EQ(Bytes(c77, 1), (std::vector<BYTE>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c77.m_waveTypes.GetAt(0), 0);
}

// Damaged records: a good version-77 record with one field changed.
TEST_F(WaveTables, DamagedRecordsNeverReachTheCode)
{
    // Builds a version 77 record with one input and code in stage 1 only. varPart writes the
    // variables including their count, wavePart the wave-table list, so a case can spoil one part
    // and keep the rest valid.
    auto make = [](std::function<void(Record&)> varPart, std::vector<BYTE> stage1,
                   std::function<void(Record&)> wavePart) {
        Record r;
        r.u8(1).u8(5).str("in0").u8(0);
        Record vars;
        varPart(vars);
        r.b.insert(r.b.end(), vars.b.begin(), vars.b.end());
        r.stage({}).stage(stage1).stage({}).stage({});
        wavePart(r);
        return r.b;
    };
    auto oneFloat = [](uint32_t offset, int stage) {
        // Captures by value, because the returned writer runs after offset and stage have gone out
        // of scope.
        return [=](Record& r) { r.u16(1).u8(1).str("x").f32(0).u32(0).u16(1).u32(offset).u8(stage).u8(0); };
    };
    auto noWaves = [](Record& r) { r.u8(0); };
    // Eight bytes make 4 the last valid offset for a four-byte field; 5 would end at 9. The
    // wave-table offset 0xFFFE counts as -2.
    std::vector<BYTE> code(8, 0x90);

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int expected;  // 1 loaded, 0 damaged (object left empty), -1 archive exception
    };
    // Fields that can be read but hold impossible values give 0; an unknown kind or data that runs
    // out raises the archive exception.
    std::vector<Case> cases = {
        {"good", make(oneFloat(4, 1), code, noWaves), 1},
        {"reference ends past its stage", make(oneFloat(5, 1), code, noWaves), 0},
        {"reference offset negative", make(oneFloat(0xFFFFFFFF, 1), code, noWaves), 0},
        {"reference into an empty stage", make(oneFloat(0, 2), code, noWaves), 0},
        {"reference stage outside 0..3", make(oneFloat(0, 4), code, noWaves), 0},
        {"wave-table offset past stage 1", make([](Record& r) { r.u16(0); }, code,
                                                 [](Record& r) { r.u8(1).u8(1).u16(5); }), 0},
        {"wave-table offset negative", make([](Record& r) { r.u16(0); }, code,
                                             [](Record& r) { r.u8(1).u8(2).u16(0xFFFE); }), 0},
        {"array of no elements", make([](Record& r) { r.u16(1).u8(2).str("a").u32(0).u32(0).u16(0).u8(0); },
                                      code, noWaves), 0},
        {"array of 2^31 elements", make([](Record& r) { r.u16(1).u8(2).str("a").u32(0x80000000u).u32(0).u16(0).u8(0); },
                                        code, noWaves), 0},
        {"unknown kind byte", make([](Record& r) { r.u16(1).u8(7).str("x"); }, code, noWaves), -1},
    };
    // A stage length far beyond the data, and a record cut short.
    std::vector<BYTE> huge = make([](Record& r) { r.u16(0); }, code, noWaves);
    // The length starts at 9: input count 1, type 1, name 4, output count 1 and variable count 2
    // come before it.
    for (int i = 9; i < 13; ++i) huge[size_t(i)] = 0xFF;  // the init stage's length
    cases.push_back({"stage length 0xFFFFFFFF", huge, -1});
    std::vector<BYTE> cut = make(oneFloat(4, 1), code, noWaves);
    // Drops the wave-table count and the last two bytes of stage 3's length.
    cut.resize(cut.size() - 3);
    cases.push_back({"record cut short", cut, -1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so nothing carries over from the one before.
        CCompiledCode code77(nullptr, 0, 0, 0, 0);
        int got = LoadBytes(code77, c.bytes, 77);
        EXPECT_EQ(got, c.expected);
        // Emptiness is required only after a refusal; what an exception leaves in the object is
        // not checked.
        if (got == 0) {
            EXPECT_EQ(code77.GetVarCount(), 0);
            EXPECT_EQ(code77.m_inNames.GetSize(), 0);
            for (int s = 0; s < kStageCount; ++s) EXPECT_EQ(code77.GetLength(s), 0);
            EXPECT_EQ(code77.m_waveTypes.GetSize(), 0);
        }
    }
}

}  // namespace
