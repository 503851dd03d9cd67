// Fuzz target of the module loader: the input is a file version (u16) followed by a
// module record. A record that loads is saved, read back and copied as well.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {
CInstCustom* Load(const uint8_t* data, size_t size, short version, CSynth* synth) {
    CInstCustom* m = new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10);
    try {
        CMemFile file(const_cast<uint8_t*>(data), unsigned(size), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        m->Load(ar, version);
        ar.Close();
        return m;
    } catch (CException* e) {
        e->Delete();
    }
    delete m;
    return nullptr;
}

// The box size goes through f32 on loading (the module's SetSize), which is exact below
// 2^24 squares only; a record with larger boxes does not read back to the same bytes.
bool ExactBoxes(CInstCustom* m) {
    const int limit = 1 << 24;
    if (m->m_boxWidth >= limit || m->m_boxWidth <= -limit || m->m_boxHeight >= limit || m->m_boxHeight <= -limit)
        return false;
    for (int i = 0; i < m->GetSchematic()->GetCount(); i++) {
        CInstBase* c = m->GetSchematic()->GetAt(i);
        if (c && c->IsModule() && !ExactBoxes(static_cast<CInstCustom*>(c))) return false;
    }
    return true;
}

std::vector<uint8_t> Save(CInstCustom* m) {
    CMemFile file(1024);
    try {
        CArchive ar(&file, CArchive::store, 4096);
        m->Save(ar);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        return {};
    }
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size < 2) return 0;
    int version = (data[0] | data[1] << 8) % 77 + 1;
    static CSynth synth;
    CInstCustom* m = Load(data + 2, size - 2, short(version), &synth);
    if (m) {
        m->AfterLoad();
        std::vector<uint8_t> again = Save(m);
        if (!again.empty()) {
            CInstCustom* back = Load(again.data(), again.size(), 77, &synth);
            if (back) {
                // The current form reads back to the same bytes.
                if (ExactBoxes(m) && Save(back) != again) __builtin_trap();
                delete back;
            }
        }
        CInstCustom target(&synth, nullptr, GetSymbol(1), 0, 0);
        m->Duplicate(&target);
        delete m;
    }
    kv::MessageSink::Clear();
    return 0;
}
