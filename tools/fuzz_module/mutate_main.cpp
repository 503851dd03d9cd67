// A deterministic mutation driver for the module loader's fuzz target, for machines and
// builds without libFuzzer: it builds seed designs, mutates them (bit flips, byte values,
// truncations, count bumps, insertions and deletions) and runs each mutant.
//   kv_fuzz_module [seconds] [seed]      run for a bounded time (default 10 s, seed 1)
//   kv_fuzz_module --iterations N [seed] run N mutants
//   kv_fuzz_module --write-seeds DIR     write the seed designs as files (a libFuzzer corpus)
//   kv_fuzz_module --run FILE...         run the given inputs (a crash found by libFuzzer)
//   kv_fuzz_module --explain FILE        print the record as saved after one and after two loads
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
typedef std::vector<uint8_t> Bytes;

// Puts the two-byte header that the target reads in front of the saved module. The header holds
// version - 1, low byte first, because the target takes it modulo 77 and adds 1: 77 is stored as
// 76, and 76 % 77 + 1 gives 77 again. Save is given no version, so the argument changes the header
// and not the body.
Bytes Record(CInstCustom* m, int version) {
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        m->Save(ar);
        // Close flushes what the archive still buffers, so the length and data read below are
        // complete.
        ar.Close();
    }
    Bytes b(2 + size_t(file.GetLength()));
    b[0] = uint8_t(version - 1);
    b[1] = uint8_t((version - 1) >> 8);
    std::copy(file.GetData(), file.GetData() + file.GetLength(), b.begin() + 2);
    return b;
}

// A null from the factory is handed on to the caller, and the schematic is then left as it was.
CInstBase* Place(CInstCustom* m, short type, int x, int y) {
    CInstBase* c = CreateComponent(nullptr, m, type, x, y);
    if (c) m->GetSchematic()->AddComponent(c);
    return c;
}

// The order is fixed: the empty module is 0, the nested design 1, its older-version copies 2 to 7
// and the panels 8. --write-seeds names files by these indexes, and Below picks among them, so
// adding or moving a seed changes which mutants a given random seed produces.
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    CInstCustom empty(nullptr, nullptr, GetSymbol(1), 5, 5);
    seeds.push_back(Record(&empty, 77));

    CInstCustom top(nullptr, nullptr, GetSymbol(1), 10, 10);
    top.m_caption = "Top";
    top.m_moduleId = 4;
    CInstBase* in = Place(&top, 138, 1, 2);
    static_cast<CInstAllIn*>(in)->m_pinLabel = "label";
    CInstBase* out = Place(&top, 139, 30, 2);
    CInstBase* f = Place(&top, 3, 1, 8);
    // A module in top's own schematic, with linked components of its own, gives this seed a second
    // level of nesting.
    auto* child = new CInstCustom(nullptr, &top, GetSymbol(1), 12, 4);
    top.GetSchematic()->AddComponent(child);
    CInstBase* ci = Place(child, 23, 1, 2);
    CInstBase* co = Place(child, 24, 9, 2);
    Place(child, 112, 1, 6);
    Place(child, 113, 9, 6);
    child->CreateLink(ci, co, 0, 0);
    child->UpdateBoxSize();
    top.CreateLink(in, child, 0, 0);
    top.CreateLink(f, child, 0, 1);
    top.CreateLink(child, out, 0, 0);
    top.UpdateBoxSize();
    top.SyncInputTypes();
    top.SyncOutputTypes();
    seeds.push_back(Record(&top, 77));
    // The same bytes read as older versions exercise the older field layouts.
    for (int v : {1, 3, 12, 54, 57, 67}) {
        // From the second pass on, back() is the copy pushed by the pass before. That is harmless,
        // since the copies differ in the header alone and both header bytes are set again here:
        // version 54 is stored as 53, 0.
        Bytes b = seeds.back();
        b[0] = uint8_t(v - 1);
        b[1] = 0;
        seeds.push_back(b);
    }

    // Panels: a front panel with a GUI Object, modules with both wiring records, and a value
    // component whose built-in control is open.
    CInstCustom panels(nullptr, nullptr, GetSymbol(1), 10, 10);
    CInstBase* gui = Place(&panels, 16, 2, 2);
    CInstBase* object = Place(&panels, 146, 8, 2);
    if (gui && object) panels.CreateLink(gui, object, 0, 0);
    auto* wired = new CInstCustom(nullptr, &panels, GetSymbol(1), 20, 4);
    panels.GetSchematic()->AddComponent(wired);
    wired->EnableFrontWiring();
    auto* props = new CInstCustom(nullptr, &panels, GetSymbol(1), 30, 4);
    panels.GetSchematic()->AddComponent(props);
    props->EnablePropertiesWiring();
    if (CInstBase* check = Place(&panels, 406, 40, 10)) check->UpdateEmbedded();
    panels.UpdateBoxSize();
    seeds.push_back(Record(&panels, 77));
    return seeds;
}

// A linear congruential generator whose state wraps modulo 2^32. Next drops the low 16 bits, which
// repeat after short periods, and keeps 15 bits. From state 1 the new state is 214013 + 2531011 =
// 2745024, and 2745024 >> 16 gives 41.
struct Rng {
    uint32_t s;
    uint32_t Next() {
        s = s * 214013u + 2531011u;
        return (s >> 16) & 0x7FFF;
    }
    // Two draws are joined into 30 bits, since one draw of 15 bits could not reach positions past
    // 32767. Below(0) returns 0 and leaves the state alone.
    uint32_t Below(uint32_t n) { return n ? (Next() << 15 | Next()) % n : 0; }
};

// Works on its own copy, so the seed stays intact for later mutants. The header is part of the
// bytes, so a mutation can also change the file version.
Bytes Mutate(Bytes b, Rng& r) {
    int rounds = 1 + int(r.Below(4));
    // A truncation at 0 or the deletion of the last byte can leave nothing to index, so the rounds
    // end there. The position is drawn anew each round because the size may have changed.
    for (int k = 0; k < rounds && !b.empty(); k++) {
        size_t at = r.Below(uint32_t(b.size()));
        switch (r.Below(7)) {
        case 0: b[at] ^= uint8_t(1u << r.Below(8)); break;                         // bit flip
        case 1: b[at] = uint8_t(r.Below(256)); break;                              // any value
        case 2: b.resize(at); break;                                               // truncation
        case 3: b[at] = uint8_t(b[at] + 1 + r.Below(3)); break;                    // count bump
        // Adds 1 to 3 and wraps within the byte: 5 becomes 6, 7 or 8, and 0xFF becomes 0, 1 or 2.
        case 4: b.insert(b.begin() + at, uint8_t(r.Below(256))); break;            // insertion
        case 5: b.erase(b.begin() + at); break;                                    // deletion
        case 6: {                                                                  // extreme values
            static const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0xFE};
            b[at] = values[r.Below(5)];
            break;
        }
        }
    }
    return b;
}
}  // namespace

namespace {
// Expects the record without its two version bytes. The type word is read only to move past it, as
// the module object already exists. A CException during the load deletes the half-loaded module
// and gives null; otherwise the caller owns the result.
CInstCustom* LoadRecord(const Bytes& b, short version, CSynth* synth) {
    CInstCustom* m = new CInstCustom(synth, nullptr, GetSymbol(1), 10, 10);
    try {
        CMemFile file(const_cast<uint8_t*>(b.data()), unsigned(b.size()), 0);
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

void Dump(const char* title, const Bytes& b) {
    printf("%s (%u bytes):", title, unsigned(b.size()));
    // A line break comes before bytes 0, 32, 64 and so on, which makes rows of 32.
    for (size_t i = 0; i < b.size(); i++) printf("%s%02x", i % 32 ? " " : "\n  ", b[i]);
    printf("\n");
}

// Returns 1 if fewer than two bytes could be read. A record that does not load is an answer too
// and returns 0.
int Explain(const char* path) {
    Bytes in;
    if (FILE* f = fopen(path, "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) in.push_back(uint8_t(c));
        fclose(f);
    }
    if (in.size() < 2) return 1;
    // The same formula as in the target, so a file is explained under the version it was run with:
    // bytes 00 01 make 256, and 256 % 77 + 1 is version 26.
    int version = (in[0] | in[1] << 8) % 77 + 1;
    printf("file version %d\n", version);
    CSynth synth;
    CInstCustom* m = LoadRecord(Bytes(in.begin() + 2, in.end()), short(version), &synth);
    if (!m) {
        printf("the record does not load\n");
        return 0;
    }
    // Taken before AfterLoad, so the second load below starts from the record as the first load
    // left it, without the effects of the after-load pass.
    Bytes a = Record(m, 77);
    Dump("after one load", a);
    m->AfterLoad();
    Dump("after one load and the after-load pass", Record(m, 77));
    // Record has put a new header in front, which is skipped again here. The version is 77 because
    // that is the one Record was given, whatever version the input had.
    CInstCustom* back = LoadRecord(Bytes(a.begin() + 2, a.end()), 77, &synth);
    if (back) Dump("after two loads", Record(back, 77));
    delete back;
    delete m;
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // Handled before Seeds, as explaining a file needs no seed designs.
    if (argc >= 3 && strcmp(argv[1], "--explain") == 0) return Explain(argv[2]);
    std::vector<Bytes> seeds = Seeds();
    if (argc >= 3 && strcmp(argv[1], "--write-seeds") == 0) {
        for (size_t i = 0; i < seeds.size(); i++) {
            std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
            if (FILE* f = fopen(path.c_str(), "wb")) {
                fwrite(seeds[i].data(), 1, seeds[i].size(), f);
                fclose(f);
            }
        }
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--run") == 0) {
        for (int i = 2; i < argc; i++) {
            Bytes input;
            if (FILE* f = fopen(argv[i], "rb")) {
                int c;
                while ((c = fgetc(f)) != EOF) input.push_back(uint8_t(c));
                fclose(f);
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
            printf("%s: no failure\n", argv[i]);
        }
        return 0;
    }
    // A negative count marks a timed run; the loop below chooses its stop test by this sign.
    long iterations = -1;
    double seconds = 10;
    int arg = 1;
    if (argc > 2 && strcmp(argv[1], "--iterations") == 0) {
        iterations = atol(argv[2]);
        arg = 3;
    } else if (argc > 1) {
        seconds = atof(argv[1]);
        arg = 2;
    }
    // arg is the index just after the mode's own arguments: 2 in "30 5" and 3 in "--iterations
    // 1000 5". Both give seed 5, and without that argument the seed is 1.
    Rng rng{uint32_t(argc > arg ? atoi(argv[arg]) : 1)};

    // The unchanged seeds run before the clock starts, so their time does not count towards the
    // limit.
    for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    auto start = std::chrono::steady_clock::now();
    long n = 0;
    for (;; n++) {
        if (iterations >= 0 && n >= iterations) break;
        // The clock is read before every 64th mutant, starting with the first, so a timed run can
        // go past its limit by the rest of a group of 64.
        if (iterations < 0 && (n & 63) == 0) {
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
            if (d.count() >= seconds) break;
        }
        Bytes m = Mutate(seeds[rng.Below(uint32_t(seeds.size()))], rng);
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
    // Reached only if no input stopped the process, since a failed check in the target does not
    // return.
    printf("kv_fuzz_module: %ld mutants, no failure\n", n);
    return 0;
}
