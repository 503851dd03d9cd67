// Fuzz target of the Code language (the code component's "Code" mode): the input is the
// source; its translation goes through the assembler language's passes and the colouring.
#include <string>

#include "codegen/CodeLang.h"
#include "codegen/Colouring.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_code/code_checks.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    return TextSeeds({
        "streamin a; streamin b; streamout y; streamout z; float k = 2; y = (a + b) * k - a / 4; z = a * -2 + 0.5 - b;",
        "streamin a; streamin b; streamout gt; streamout either; gt = (a > b) & a; either = ((a < 0) | (b < 0)) & 1;",
        "streamin x; streamout s; streamout c; streamout i; s = sin1(x); c = cos1(x); i = int(x * 10);"
        "c = tan1(x * 0.5) + rndint(x * 10 + 0.5) + log10(x * 1000) + max(x + 1, x * 4) + min(x, 0.5);",
        "streamin i; streamin j; streamin x; streamout y; float buf[4], big[8] = 7, idx[4]; buf[i] = x;"
        "y = buf[j]; idx[i] = i + 1; y = big[idx[j]] + buf[idx[j] - 1];",
        "streamout y; streamout n; float step = 1; stage(0) { y = 100; } loop(3) { n = n + step; }"
        "hop(4) { y = y + 1; } stage(2) { y = y + n; }",
        "streamin a; polyin b; monoin c; polyboolin d; streamout w; polyout x; monoout y; polyboolout z;"
        "w = a % 3; // the rest\r\n /* of it */",
    });
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    const std::string source(reinterpret_cast<const char*>(data), size);
    // Both forms of the translation: with SSE2 and with the x87 forms.
    for (unsigned char sse2 : {1, 0}) {
        g_bHasSse2 = sse2;
        CString text = CAssEasyCode::Translate(source.c_str());
        kvfuzz::CheckAssemblerText(text.GetString(), data, size);
    }
    CObArray spans;
    CAssEasyFormats::GetFormats(source.c_str(), &spans);
    kvfuzz::CheckSpans(spans, CString(source.c_str()).GetLength(), data, size);
    kv::MessageSink::Clear();
    return 0;
}
