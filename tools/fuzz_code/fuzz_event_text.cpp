// Fuzz target of event code (the code component's "Events" mode): the input is the source. It
// is split into sections, its declarations become pins, every section runs once (sleeps
// taken out) and the source is coloured.
#include <string>

#include "codegen/Colouring.h"
#include "codegen/EventCode.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_code/code_checks.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    return TextSeeds({
        "floatin a; floatout b; a.trigger() { b = 2.5; b.trigger(); }",
        "polyin p; monoout m; floatin a; p.midievent(status,channel,data1,data2) { m.midievent(noteon); }"
        "a.trigger() { x = (1 + 2) * 3 - 4 / 5; m.midievent(noteoff); }",
        "floatin a; floatin c; a.trigger() { b = 1; } c.trigger() { y = 2; } a.trigger() { b = 2; }",
        "floatin a; floatin a; floatout b2; /* twice */ a.trigger() { b2 = -1e3; b2.trigger(); } // end",
    });
}
}  // namespace kvfuzz

namespace {
// Every "sleep" of a section's text loses a letter: a run must not block the fuzzer.
CString WithoutSleeps(CString text) {
    std::string s = text.str();
    for (size_t at = s.find("sleep"); at != std::string::npos; at = s.find("sleep", at)) s.erase(at + 2, 1);
    return CString(s.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    const std::string source(reinterpret_cast<const char*>(data), size);
    CCompiledCode code(nullptr, 0, 0, 0, 0);
    code.m_source = source.c_str();
    CAssCodeSplitter::Split(&code);
    CAssEventGlobal::GetDeclarations(code.m_declarations, &code);
    if (code.m_inNames.GetSize() != code.m_inTypes.GetSize() || code.m_outNames.GetSize() != code.m_outTypes.GetSize())
        kvfuzz::Fail("pin names and types of different counts", data, size);
    code.m_midiStatus = 0x90;  // as in a note-on event: midievent statements send
    for (CObject* o : code.m_sections) {
        auto* section = static_cast<CCodeSection*>(o);
        CAssEventCode::Run(WithoutSleeps(section->m_code), &code);
    }
    CObArray spans;
    CAssEventFormats::GetFormats(source.c_str(), &spans);
    kvfuzz::CheckSpans(spans, CString(source.c_str()).GetLength(), data, size);
    kv::MessageSink::Clear();
    return 0;
}
