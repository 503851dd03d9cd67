/*
 * Runs one compiled program, or the text it comes from, through the code component's passes and
 * stops at the first broken rule. The text check measures, compiles into buffers of the measured
 * sizes, hands the result to the compiled-code check, then colours the text with the names and
 * offsets the measuring gathered. The input bytes go along only for the failure report.
 */
#include "tools/fuzz_code/code_checks.h"

#include <memory>

#include "codegen/AssCode.h"
#include "codegen/Colouring.h"
#include "codegen/Disasm.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {

std::vector<Bytes> TextSeeds(std::initializer_list<const char*> texts) {
    std::vector<Bytes> seeds;
    for (const char* t : texts) seeds.emplace_back(t, t + CString(t).GetLength());
    return seeds;
}

void CheckCompiledCode(CCompiledCode& code, const uint8_t* data, size_t size) {
    for (int s = 0; s < kStageCount; ++s)
        if (code.GetLength(s) < 0 || code.GetLength(s) > code.GetCapacity(s)) Fail("a stage longer than its buffer", data, size);
    // Variables get consecutive addresses from 4160: after one of 16 bytes the next is bound at
    // 4176. References are checked before binding because binding writes four bytes at each.
    int32_t storage = 4160;
    for (int i = 0; i < code.GetVarCount(); ++i) {
        CVar* v = code.GetVar(i);
        for (int k = 0; k < v->GetReferenceCount(); ++k) {
            int s = v->GetReferenceStage(k), at = v->GetReferenceOffset(k);
            if (s < 0 || s >= kStageCount || at < 0 || at + 4 > code.GetLength(s))
                Fail("a reference outside its stage's code", data, size);
        }
        code.BindVar(v->GetName(), storage);
        storage += v->GetDataSize();
    }
    for (int i = 0; i < code.m_waveOffsets.GetSize(); ++i) {
        int type = code.m_waveTypes.GetAt(i);
        // Read as signed 16 bits, so 0xFFFF becomes -1 and fails the lower bound.
        int at = short(code.m_waveOffsets.GetAt(i));
        if (type >= kWaveSine && type <= kWaveTriangle && (at < 0 || at + 4 > code.GetLength(1)))
            Fail("a wave-table address outside stage 1", data, size);
    }
    for (int s = 0; s < kStageCount; ++s) {
        CString listing;
        DisassembleCode(listing, code.GetBuffer(s), code.GetLength(s));
    }
    CString dump = code.Dump();
    std::unique_ptr<CCompiledCode> copy(code.Clone(nullptr));
    for (int s = 0; s < kStageCount; ++s)
        if (copy->GetLength(s) != code.GetLength(s)) Fail("a copy of another length", data, size);
}

void CheckAssemblerText(const char* text, const uint8_t* data, size_t size) {
    int sizes[kStageCount] = {0, 0, 0, 0};
    CStringArray names;
    CWordArray offsets;
    CAssCodeSize::Measure(text, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets);
    CCompiledCode code(nullptr, sizes[0], sizes[1], sizes[2], sizes[3]);
    // Must be set before the code pass; a stage measured as 0 bytes has its guard at index 0.
    for (int s = 0; s < kStageCount; ++s) code.GetBuffer(s)[sizes[s]] = 0xA5;
    const bool ok = CAssCode::Compile(text, &code, &names, &offsets);
    for (int s = 0; s < kStageCount; ++s) {
        if (code.GetBuffer(s)[sizes[s]] != 0xA5) Fail("the code pass wrote past a buffer", data, size);
        // With measured sizes 0, 12, 0, 0, accepted text must give those lengths and refused text
        // four zeros.
        if (code.GetLength(s) != (ok ? sizes[s] : 0)) Fail("the passes disagree on a stage's size", data, size);
    }
    CheckCompiledCode(code, data, size);

    CObArray spans;
    CAssFormats::GetFormats(text, &spans, &names, &offsets);
    CheckSpans(spans, CString(text).GetLength(), data, size);
}

void CheckSpans(CObArray& spans, int length, const uint8_t* data, size_t size) {
    // Failure waits until every span is deleted and the array emptied. A span may be empty or end
    // exactly at the length.
    bool outside = false;
    for (CObject* o : spans) {
        auto* f = static_cast<CCodeFormat*>(o);
        if (f->m_start < 0 || f->m_start > f->m_end || f->m_end > length) outside = true;
        delete f;
    }
    spans.RemoveAll();
    if (outside) Fail("a colour span outside the text", data, size);
}

}  // namespace kvfuzz
