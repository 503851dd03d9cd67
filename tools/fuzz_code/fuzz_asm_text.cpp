// Fuzz target of the assembler language (stream components' texts, the code component's
// "Assembler" mode): the input is the text.
#include <string>

#include "platform/win/msgsink.h"
#include "tools/fuzz_code/code_checks.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    // Literals with no comma between them join into one seed, so a lost comma would silently merge
    // two programs.
    return TextSeeds({
        "streamin in0; streamout out0; float gain=0.5; movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0;",
        "streamin in0; streamout out0; mov eax,ecx; and eax,3; cmp eax,0; jnz end;"
        "movaps xmm0,in0; mulps xmm0,gain; movaps out0,xmm0; end:",
        "polyin in0; polyout out0; float tab[16]=rand(-1,1); int idx=sine; stage 0; movaps xmm1,tab[eax];"
        "stage 2; fld in0[1]; fsin; fstp out0[1]; cvtps2dq xmm2,xmm1; pslld xmm2,23; paddd xmm2,idx;",
        "monoin a; monoout b; top: rdtsc; push eax; pop eax; cmpps xmm0,xmm1,5; shufps xmm0,xmm1,27;"
        "jg top; mov eax,sawtooth; add eax,b[2]; mov b[3],eax; fld st(1); fstp st(0);",
        "memin m; streamout o; mov eax,[ebp+16]; mov ebx,[eax]; mov [ebx],edx; inc [eax]; call eax;"
        "movaps xmm3,[eax]; movaps [eax],xmm3; minps xmm0,[eax]; movd eax,xmm5; shr eax,4;",
        "stage 3; later: stage 1; float x[4]=2; jz later; // a comment\r\n/* and one */ jnz 12;",
    });
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser silences messages once, on the first input, and later calls skip it.
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    // The input has no terminator, so it is copied into a string that adds one. The passes read it
    // as a C string: for the bytes "ab", 0, "cd" they see only "ab", while a failure still reports
    // all five.
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvfuzz::CheckAssemblerText(text.c_str(), data, size);
    // Messages from this input are dropped so that none carry over to the next in the same
    // process.
    kv::MessageSink::Clear();
    return 0;
}
