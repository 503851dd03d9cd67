// The code component's record: byte layout, round trips in every mode, the versions it reads,
// code rebuilt from its source on load, and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "platform/mfc/archive.h"
#include "platform/win/msgsink.h"
#include "tests/codecomp/code_fixture.h"

using codetest::Inputs;
using codetest::Outputs;
using graphtest::LoadRecord;
using graphtest::SaveRecord;
using Pins = std::vector<std::string>;

namespace {

std::string Bytes(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

// A component of the type, made as the loader makes it, with the record read.
CInstCode* Loaded(codetest::Graph& g, short typeId, const std::string& record, short version, bool* ok = nullptr)
{
    CInstCode* c = g.Make<CInstCode>(typeId);
    const bool read = LoadRecord(c, record, version);
    if (ok) *ok = read;
    else EXPECT_TRUE(read);
    return c;
}

const char* const kSum = "polyin a; polyin b; polyout sum; movaps xmm0,a; addps xmm0,b; movaps sum,xmm0;";

TEST(CodeRecord, FieldsInOrderAfterTheCompiledCode)
{
    codetest::Graph g;
    CInstCode* code = g.Code(22, kSum);
    code->SetSize(30, 12);
    const std::string record = SaveRecord(code);
    std::string copy = record;
    CMemFile file(reinterpret_cast<BYTE*>(&copy[0]), unsigned(copy.size()));
    CArchive ar(&file, CArchive::load);
    BYTE hasCode, inputs, outputs, sse2;
    float width, height;
    CString source, text;
    ar >> hasCode;
    ASSERT_EQ(hasCode, 1);
    CCompiledCode stored(nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(stored.Load(ar, 77));
    ar >> source >> width >> height >> inputs >> outputs >> text >> sse2;
    EXPECT_EQ(ar.BytesLeft(), 0u);
    EXPECT_EQ(source, kSum);
    EXPECT_EQ(width, 26.0f);
    EXPECT_EQ(height, 10.0f);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(text, kSum);
    EXPECT_EQ(sse2, g_bHasSse2);
    // The compiled code as the component holds it, byte for byte.
    EXPECT_EQ(Bytes([&](CArchive& a) { stored.Save(a); }),
              Bytes([&](CArchive& a) { code->GetCompiledCode()->Save(a); }));
}

TEST(CodeRecord, EveryModeReadsBackByteForByte)
{
    const struct {
        short typeId;
        const char* source;
        const char* storedText;
    } cases[] = {
        {22, kSum, nullptr},
        {154, "streamin a; streamout y; float buf[4] = rand(0, 1); y = a * 3;", nullptr},
        {155, "floatin a; floatout b; a.trigger() { b = 1.5; b.trigger(); }", nullptr},
        {69, "", "polyin q; polyout r; int n=sine; float w[3]=2; stage 0; movaps xmm0,w[1]; stage 1; movaps r,xmm0;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeId);
        codetest::Graph g;
        CInstCode* code = g.Make<CInstCode>(c.typeId);
        if (c.storedText) code->m_sAsmCode = c.storedText;
        code->SetSource(c.source);
        code->m_caption = "x";
        const std::string record = SaveRecord(code);
        CInstCode* copy = Loaded(g, c.typeId, record, 77);
        EXPECT_EQ(SaveRecord(copy), record);
        EXPECT_EQ(Inputs(copy), Inputs(code));
        EXPECT_EQ(Outputs(copy), Outputs(code));
        // A copy without an engine compiles nothing and keeps what it read.
        CInstCode detached(nullptr, nullptr, GetSymbol(c.typeId), 0, 0);
        detached.SetMode(code->m_nMode);
        ASSERT_TRUE(LoadRecord(&detached, record));
        EXPECT_EQ(SaveRecord(&detached), record);
    }
}

TEST(CodeRecord, EventCodeWorksRightAfterLoading)
{
    codetest::Graph g;
    CInstCode* code = g.Code(155, "floatin a; floatout b; a.trigger() { b = 1.5; }");
    CInstCode* copy = Loaded(g, 155, SaveRecord(code), 77);
    copy->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(copy->R2L_GetFloat(0, 1), 1.5f);
}

// A compiled-code record declaring one input q, whose stage 1 holds the given bytes, with a
// variable referenced at offset refOffset of stage 1.
CCompiledCode* StoredCode(std::vector<BYTE> stage1, int refOffset)
{
    auto* c = new CCompiledCode(nullptr, 0, int(stage1.size()), 0, 0);
    memcpy(c->GetBuffer(1), stage1.data(), stage1.size());
    c->SetLength(1, int(stage1.size()));
    c->AddInput("q", 5);
    auto* v = new CVarFloat("k", 2.0f);
    v->AddReference(refOffset, 0, 1);
    c->AddVar(v);
    return c;
}

// A record of the version's layout: the code record (when given), the source, the box and pin
// counts (from 7), the assembler text (from 71) and the processor flag (from 73).
std::string OldRecord(short version, const std::string& code, const char* source, const char* text = "",
                      BYTE ins = 0, BYTE outs = 0)
{
    return Bytes([&](CArchive& ar) {
        if (version >= 25) {
            ar << BYTE(code.empty() ? 0 : 1);
            ar.Write(code.data(), unsigned(code.size()));
        }
        ar << CString(source);
        if (version >= 7) ar << 20.0f << 18.0f << ins << outs;
        if (version >= 71) ar << CString(text);
        if (version >= 73) ar << BYTE(1);
    });
}

std::string CodeRecord(CCompiledCode* code)
{
    return Bytes([&](CArchive& ar) { code->Save(ar); });
}

TEST(CodeRecord, StoredMachineCodeIsRebuiltFromTheSource)
{
    // Stage 1 of the stored code is all breakpoints: they must never run.
    std::unique_ptr<CCompiledCode> stored(StoredCode(std::vector<BYTE>(12, 0xCC), 2));
    const std::string current = CodeRecord(stored.get());
    // The layout before version 26: no kinds, no init stage, 16-bit offsets, no wave tables.
    const std::string v25 = Bytes([](CArchive& ar) {
        ar << BYTE(0) << BYTE(0) << WORD(0) << DWORD(4) << DWORD(0xCCCCCCCC) << DWORD(0) << DWORD(0);
    });
    const struct {
        short version;
        const std::string* code;
    } cases[] = {{25, &v25}, {40, &current}, {70, &current}, {72, &current}, {77, &current}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        codetest::Graph g;
        CInstCode* code = Loaded(g, 22, OldRecord(c.version, *c.code, kSum, kSum, 2, 1), c.version);
        CInstCode* fresh = g.Code(22, kSum);
        CCompiledCode* got = code->GetCompiledCode();
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->GetLength(1), fresh->GetCompiledCode()->GetLength(1));
        EXPECT_EQ(memcmp(got->GetBuffer(1), fresh->GetCompiledCode()->GetBuffer(1), size_t(got->GetLength(1))), 0);
        EXPECT_EQ(Inputs(code), (Pins{"a:5", "b:5"}));
    }
}

TEST(CodeRecord, OldVersionsGiveTheirFields)
{
    const struct {
        short version;
        BYTE ins, outs;
        Pins inputs, outputs;
    } cases[] = {
        // Before version 7 there are no box fields and no pin counts: the pins come with the
        // first edit.
        {6, 0, 0, {}, {":11"}},
        {24, 2, 1, {"a:5", "b:5"}, {":11", "sum:5"}},
        // More pins than declared: the extra ones are Template pins the links can reach.
        {24, 3, 2, {"a:5", "b:5", ":20"}, {":11", "sum:5", ":20"}},
        {71, 2, 1, {"a:5", "b:5"}, {":11", "sum:5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        codetest::Graph g;
        CInstCode* code = Loaded(g, 22, OldRecord(c.version, "", kSum, kSum, c.ins, c.outs), c.version);
        EXPECT_EQ(Inputs(code), c.inputs);
        EXPECT_EQ(Outputs(code), c.outputs);
        ASSERT_NE(code->GetCompiledCode(), nullptr);
        EXPECT_GT(code->GetCompiledCode()->GetLength(1), 0);
    }
}

TEST(CodeRecord, StoredTextModeCompilesItsTextOrKeepsCheckedCodeWhenItHasNone)
{
    const std::vector<BYTE> moves = {0x0F, 0x28, 0xC1, 0x0F, 0x28, 0x85, 0, 0, 0, 0};  // movaps, movaps [ebp+k]
    {
        // From version 71 the record carries the assembler text, which is compiled.
        codetest::Graph g;
        std::unique_ptr<CCompiledCode> stored(StoredCode(moves, 6));
        CInstCode* code = Loaded(g, 69, OldRecord(72, CodeRecord(stored.get()), "", "polyin z; polyout w;", 1, 1), 72);
        EXPECT_EQ(Inputs(code), (Pins{"z:5"}));
        EXPECT_EQ(code->GetCompiledCode()->GetLength(1), 0);
    }
    {
        // Before it, the stored code is all there is: kept after its checks.
        codetest::Graph g;
        std::unique_ptr<CCompiledCode> stored(StoredCode(moves, 6));
        CInstCode* code = Loaded(g, 69, OldRecord(70, CodeRecord(stored.get()), "", "", 1, 0), 70);
        EXPECT_EQ(Inputs(code), (Pins{"q:5"}));
        ASSERT_EQ(code->GetCompiledCode()->GetLength(1), int(moves.size()));
        int cursor = kFirstFreeSlot;
        code->R2L_AllocateOffsets(g.Id(), &cursor, 0);
        int32_t bound;
        memcpy(&bound, code->GetCompiledCode()->GetBuffer(1) + 6, 4);
        EXPECT_EQ(bound, kFirstFreeSlot);  // the variable got its slot
        // Written again (with the empty assembler text of the current layout) it keeps its code.
        const std::string again = SaveRecord(code);
        CInstCode* reread = Loaded(g, 69, again, 77);
        ASSERT_EQ(reread->GetCompiledCode()->GetLength(1), int(moves.size()));
        EXPECT_EQ(memcmp(reread->GetCompiledCode()->GetBuffer(1), moves.data(), 6), 0);
        EXPECT_EQ(SaveRecord(reread), again);
    }
    {
        // A reference outside its stage: the stored code is dropped, nothing of it runs.
        codetest::Graph g;
        std::unique_ptr<CCompiledCode> stored(StoredCode(moves, 7));
        CInstCode* code = Loaded(g, 69, OldRecord(70, CodeRecord(stored.get()), "", "", 1, 0), 70);
        for (int s = 0; s < 4; s++) EXPECT_EQ(code->GetCompiledCode()->GetLength(s), 0);
        EXPECT_EQ(Inputs(code), (Pins{":20"}));
    }
}

TEST(CodeRecord, EveryCutRecordFailsCleanly)
{
    for (short typeId : {22, 155}) {
        codetest::Graph g;
        CInstCode* code = g.Code(typeId, typeId == 22 ? kSum : "floatin a; a.trigger() { a = 1; }");
        const std::string record = SaveRecord(code);
        for (size_t n = 0; n < record.size(); n++) {
            SCOPED_TRACE(n);
            bool ok = true;
            CInstCode* cut = Loaded(g, typeId, record.substr(0, n), 77, &ok);
            EXPECT_FALSE(ok);
            (void)cut;
        }
    }
}

TEST(CodeRecord, DamagedFieldsNeverReachTheCode)
{
    codetest::Graph g;
    // A stage longer than the record, a text longer than the record, pins beyond its end.
    const std::string cases[] = {
        Bytes([](CArchive& ar) { ar << BYTE(1) << BYTE(0) << BYTE(0) << WORD(0) << DWORD(0xFFFFFFF0); }),
        Bytes([](CArchive& ar) { ar << BYTE(0) << BYTE(0xFF) << WORD(0xFFFF) << DWORD(0x7FFFFFFF); }),
        Bytes([](CArchive& ar) { ar << BYTE(1) << BYTE(200); }),
    };
    for (const std::string& record : cases) {
        bool ok = true;
        Loaded(g, 22, record, 77, &ok);
        EXPECT_FALSE(ok);
    }
    const std::string nanBox = Bytes([](CArchive& ar) {
        ar << BYTE(0) << CString("polyin a;") << std::numeric_limits<float>::quiet_NaN() << 1e30f << BYTE(1) << BYTE(0)
           << CString("") << BYTE(1);
    });
    CInstCode* boxed = Loaded(g, 22, nanBox, 77);
    EXPECT_EQ(boxed->m_fWidth, 1.0f);
    EXPECT_EQ(boxed->m_fHeight, 255.0f);
}

TEST(CodeRecord, MutatedRecordsLoadOrFailButNeverRunStoredCode)
{
    kv::MessageSink::SetQuiet(true);
    codetest::Graph g;
    const struct {
        short typeId;
        const char* source;
    } sources[] = {{22, kSum}, {154, "streamin a; streamout y; float b[3]; y = b[a] * 2;"},
                   {155, "floatin a; floatout b; a.trigger() { b = 1; b.trigger(); }"}};
    std::mt19937 rng(99);
    for (const auto& s : sources) {
        const std::string record = SaveRecord(g.Code(s.typeId, s.source));
        std::uniform_int_distribution<size_t> at(0, record.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int round = 0; round < 300; round++) {
            std::string mutant = record;
            for (int n = 1 + round % 4; n > 0; n--) mutant[at(rng)] = char(byte(rng));
            bool ok = false;
            CInstCode* c = Loaded(g, s.typeId, mutant, 77, &ok);
            if (!ok) continue;
            // What loaded is what its text compiles to, within its buffers.
            CCompiledCode* code = c->GetCompiledCode();
            ASSERT_NE(code, nullptr);
            for (int st = 0; st < 4; st++) ASSERT_LE(code->GetLength(st), code->GetCapacity(st));
            c->AfterLoad();
        }
    }
}

}  // namespace
