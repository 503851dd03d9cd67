// Fuzz target of the module loader: the input is a file version (u16) followed by a
// module record. A record that loads is saved and read back, runs its after-load pass
// and is copied.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// Keeps the input whose saved record did not read back (for the mutation driver, which does not
// keep its inputs) and stops.
[[noreturn]] void Fail(const uint8_t* data, size_t size) {
    if (FILE* f = fopen("fuzz-module-failure.bin", "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    fprintf(stderr, "the saved record did not read back; input in fuzz-module-failure.bin\n");
    __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size < 2) return 0;
    int version = (data[0] | data[1] << 8) % 77 + 1;
    static CSynth synth;
    // The copy read back goes to an engine of its own: an engine holds one XMIDI In, XLeft Out
    // and XRight Out, and refuses a second one.
    static CSynth synthBack;
    CInstCustom* m = Load(data + 2, size - 2, short(version), &synth);
    if (m) {
        // What the module writes reads back. (The bytes may still differ: pin types settle
        // over more than one load when a generic connector is linked to another generic one.)
        std::vector<uint8_t> again = Save(m);
        if (!again.empty()) {
            CInstCustom* back = Load(again.data(), again.size(), 77, &synthBack);
            if (!back || Save(back).size() != again.size()) Fail(data, size);
            delete back;
        }
        m->AfterLoad();
        CInstCustom target(&synth, nullptr, GetSymbol(1), 0, 0);
        m->Duplicate(&target);
        delete m;
    }
    kv::MessageSink::Clear();
    return 0;
}
