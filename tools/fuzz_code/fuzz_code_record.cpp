// Fuzz target of the compiled-code record in a design file (stream and code components): the
// input is the file version (u16, little-endian) and the record. A record that loads must
// hold only lengths, references and offsets inside its code; saved and read again it gives
// the same record.
#include <memory>
#include <string>
#include <vector>

#include "codegen/AssCode.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_code/code_checks.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
std::vector<uint8_t> Saved(const CCompiledCode& code) {
    CMemFile file(1024);
    CArchive ar(&file, CArchive::store, 4096);
    code.Save(ar);
    ar.Close();
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// Loads a record; null when it is damaged or was read whole but cannot be trusted.
CCompiledCode* Loaded(const uint8_t* record, size_t size, int version) {
    CCompiledCode* code = new CCompiledCode();
    try {
        CMemFile file(const_cast<uint8_t*>(record), unsigned(size), 0);
        CArchive ar(&file, CArchive::load, 4096);
        if (code->Load(ar, version)) return code;
    } catch (CException* e) {
        e->Delete();
    }
    delete code;
    return nullptr;
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    const char* const texts[] = {
        "streamin in0; streamout out0; float gain=0.5; movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0;",
        "polyin a; polyout b; float t[4]=rand(0,1); int w=3; stage 0; rdtsc; stage 1; top: fld a[2];"
        "fstp b[1]; mov eax,sine; add eax,w[0]; jnz top; stage 3; movaps xmm1,t[eax];",
        "",
    };
    std::vector<Bytes> seeds;
    for (const char* t : texts)
        for (uint16_t version : {77, 36, 26}) {
            std::unique_ptr<CCompiledCode> code(CompileAssemblerText(t, nullptr, 0));
            std::vector<uint8_t> record = Saved(*code);
            Bytes seed = {uint8_t(version), uint8_t(version >> 8)};
            seed.insert(seed.end(), record.begin(), record.end());
            seeds.push_back(seed);
        }
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size < 2) return 0;
    const int version = data[0] | data[1] << 8;
    std::unique_ptr<CCompiledCode> code(Loaded(data + 2, size - 2, version));
    if (code) {
        // What is saved reads back, and saves the same again (before binding, which writes the
        // variables' places into the code).
        std::vector<uint8_t> once = Saved(*code);
        std::unique_ptr<CCompiledCode> again(Loaded(once.data(), once.size(), 77));
        if (!again) kvfuzz::Fail("a saved record does not read back", data, size);
        if (Saved(*again) != once) kvfuzz::Fail("a record read back saves differently", data, size);
        kvfuzz::CheckCompiledCode(*code, data, size);
    }
    kv::MessageSink::Clear();
    return 0;
}
