// Shared helpers of the module tests.
#include "module_fixture.h"
#include <cstdlib>
#include <cstring>

namespace {
// The settings come from an empty folder, so every setting has its default.
struct Environment {
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-module-tests", 1); }
} g_environment;
}  // namespace

Rec& Rec::f32(float f) {
    int v;
    // Copies the bits without conversion; i32 then writes them low byte first, so 1.0f
    // (0x3F800000) becomes 00 00 80 3F.
    memcpy(&v, &f, 4);
    return i32(v);
}

Rec& Rec::str(const char* s) {
    // One length byte, then the characters without a terminator: "M" gives 01 4D. This form holds
    // up to 254 characters, since CArchive takes a length byte of 0xFF as the mark of a longer
    // string.
    u8(int(strlen(s)));
    for (const char* p = s; *p; p++) u8(*p);
    return *this;
}

Bytes SaveModule(CInstCustom* m) {
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        m->Save(ar);
        // Close writes the archive's buffer out to the file; before it the file data can be
        // incomplete.
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return Bytes(data, data + file.GetLength());
}

CInstCustom* LoadModule(const Bytes& record, short version, CSynth* synth) {
    CInstCustom* m = new CInstCustom(synth, nullptr, GetSymbol(1), 0, 0);
    try {
        CMemFile file(const_cast<BYTE*>(record.data()), unsigned(record.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        m->Load(ar, version);
        bool atEnd = ar.BytesLeft() == 0;
        ar.Close();
        if (!atEnd) {
            ADD_FAILURE() << "record not read to its end";
            delete m;
            return nullptr;
        }
    } catch (CException* e) {
        e->Delete();
        delete m;
        return nullptr;
    }
    return m;
}

// There is no check for left-over bytes here, unlike in LoadModule. The module is deleted on both
// paths, so its destructor also has to cope with a half-loaded one.
bool LoadFails(const Bytes& record, short version) {
    kv::MessageSink::Clear();
    CInstCustom* m = new CInstCustom(nullptr, nullptr, GetSymbol(1), 0, 0);
    bool failed = false;
    try {
        CMemFile file(const_cast<BYTE*>(record.data()), unsigned(record.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        m->Load(ar, version);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        failed = true;
    }
    delete m;
    return failed;
}

CInstBase* Place(CInstCustom* m, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (c) m->GetSchematic()->AddComponent(c);
    return c;
}

CLink* Connect(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in) {
    m->CreateLink(from, to, out, in);
    CSchematic* s = m->GetSchematic();
    // The new link is taken to be the last of the schematic, so CreateLink must have accepted the
    // ends.
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
    return link;
}

void Disconnect(CLink* link) {
    link->Detach(true);
    delete link;
}

namespace {
short TypeWith(int code, bool input) {
    for (int t = 1; t < g_symbolCount; t++) {
        CSymbol* s = GetSymbol(short(t));
        const ComponentTypeRow* row = FindComponentType(short(t));
        // Connector kinds, the module and types without a class are passed over. The search goes
        // upward, so the lowest matching id wins; 0 means that no first pin has the code.
        if (!s || !row || row->pinCode || t == 1 || !row->className[0]) continue;
        if (input && s->m_inputs.GetSize() > 0 &&
            static_cast<CPinSymbolIn*>(s->m_inputs.GetAt(0))->m_code == code)
            return short(t);
        if (!input && s->m_outputs.GetSize() > 0 &&
            static_cast<CPinSymbolOut*>(s->m_outputs.GetAt(0))->m_code == code)
            return short(t);
    }
    return 0;
}
}  // namespace

short TypeWithInput(int code) { return TypeWith(code, true); }
short TypeWithOutput(int code) { return TypeWith(code, false); }

std::string Messages() {
    std::string all;
    for (const std::string& m : kv::MessageSink::Messages()) all += m + "\n";
    return all;
}

void ModuleTest::SetUp() {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    m_synth = new CSynth();
}

// TearDown runs after the test body, so modules held in its locals are gone before the engine they
// point to.
void ModuleTest::TearDown() { delete m_synth; }
