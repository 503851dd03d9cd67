// Test fixture of the data components.
#include "tests/data/data_fixture.h"
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// The settings come from an empty folder, so every setting has its default.
struct Environment {
    // This constructor runs during static initialisation, before main, so the variable is set
    // before a test body runs; the last argument 1 replaces a value inherited from the shell.
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-data-tests", 1); }
} g_environment;

// Pins stand two units apart from y = 1, so three inputs give a height of 8 with the last pin at y
// = 5. The static list owns the symbols until the program ends, so a probe's symbol outlives the
// test.
CSymbol* MakeSymbol(const std::vector<int>& out, const std::vector<int>& in) {
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 900;
    s->SetBounds(0, 0, 6, 2 + 2 * float(std::max(in.size(), out.size())));
    for (size_t k = 0; k < in.size(); k++) s->AddInput(in[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < out.size(); k++) s->AddOutput(out[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}
}  // namespace

// Copies the bit pattern instead of converting the value: 1.0f is stored as 00 00 80 3F.
Rec& Rec::f32(float f) {
    int v;
    std::memcpy(&v, &f, 4);
    return i32(v);
}

Rec& Rec::str(const char* s) {
    u8(int(std::strlen(s)));
    for (const char* p = s; *p; p++) u8(*p);
    return *this;
}

void DataTest::SetUp() {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    RegisterDataComponents();
    m_synth = new CSynth();
    m_module = new CInstCustom(m_synth, nullptr, GetSymbol(1), 0, 0);
}

void DataTest::TearDown() {
    delete m_module;
    delete m_synth;
}

CInstBase* DataTest::Place(short typeId) {
    CInstBase* c = CreateComponent(m_synth, m_module, typeId, 10, 10);
    if (c) m_module->GetSchematic()->AddComponent(c);
    return c;
}

Probe* DataTest::AddProbe(std::vector<int> outCodes, std::vector<int> inCodes) {
    auto* p = new Probe(m_synth, m_module, MakeSymbol(outCodes, inCodes));
    m_module->GetSchematic()->AddComponent(p);
    return p;
}

// The new link is looked up as the last one in the schematic, so no other may be added in between.
// Both ends are then notified by hand, output end first.
CLink* DataTest::Link(CInstBase* from, int out, CInstBase* to, int in) {
    m_module->CreateLink(from, to, out, in);
    CSchematic* s = m_module->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
    return link;
}

void DataTest::Unlink(CLink* link) {
    link->Detach(true);  // tells both ends
    delete link;
}

Bytes DataTest::SaveData(CInstBase* c) {
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        c->SaveData(ar);
        // Close flushes the archive's buffer into the file; the bytes copied below could be
        // incomplete without it.
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return Bytes(data, data + file.GetLength());
}

bool DataTest::LoadData(CInstBase* c, const Bytes& record, short version) {
    Bytes copy = record;
    try {
        CMemFile file(copy.data(), unsigned(copy.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        c->LoadData(ar, version);
        // Asked while the archive is still open. Leftover bytes fail the test through EXPECT_TRUE,
        // yet the function still returns true.
        bool atEnd = ar.BytesLeft() == 0;
        ar.Close();
        EXPECT_TRUE(atEnd) << "record not read to its end";
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}
