#pragma once
// Runs one component's assembly text natively: the text is compiled as the engine compiles its
// own texts, every variable is bound to slots of a 16-byte aligned data block (pin variables
// included, so tests write the inputs and read the outputs directly), and each sample runs
// stages 1, 2 and 3 as the engine's routine does, with the sample counter in ecx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codegen/AssCode.h"
#include "platform/win/execmem.h"

namespace dsptest {

class Runner {
public:
    static constexpr int kBlockBytes = 16384;

    Runner() : m_block(static_cast<BYTE*>(aligned_alloc(16, kBlockBytes))), m_routine(8192)
    {
        memset(m_block.get(), 0, kBlockBytes);
    }

    // Compiles the whole text (a text the parser stops in fails the test), binds the variables
    // and writes their initial values into all four lanes.
    void Compile(const CString& text)
    {
        CStringArray names;
        CWordArray offsets;
        int sizes[4] = {};
        CAssCodeSize::Measure(text + "parsedtotheend:", &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets,
                              true);
        bool reached = false;
        for (int i = 0; i < names.GetSize(); ++i) reached |= names.GetAt(i) == "parsedtotheend";
        ASSERT_TRUE(reached) << "the parser stops inside the text";
        bool ok = false;
        m_code.reset(CompileEngineText(text, nullptr, 0, &ok));
        ASSERT_TRUE(ok);
        int cursor = 64;
        for (int i = 0; i < m_code->GetVarCount(); ++i) {
            CVar* v = m_code->GetVar(i);
            if (m_code->FindVar(v->GetName()) != v) continue;
            m_code->BindVar(v->GetName(), cursor);
            for (int lane = 0; lane < 4; ++lane) v->InitValue(m_block.get() + cursor + 4 * lane);
            cursor += v->GetDataSize();
        }
        ASSERT_LE(cursor, kBlockBytes);
    }

    // One sample: stages 1, 2 and 3 with the counter in ecx.
    void Sample(int32_t counter)
    {
        for (int stage = 1; stage <= 3; ++stage) RunStage(stage, counter);
    }

    void RunStage(int stage, int32_t counter)
    {
        ASSERT_TRUE(m_routine.IsValid());
        if (m_code->GetLength(stage) == 0) return;
        int pos = 0;
        kv::CodeWriter w(m_routine.Data(), m_routine.Size(), &pos);
        const uint8_t head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
        w.Write(head, 3);
        w.Write(m_code->GetBuffer(stage), m_code->GetLength(stage));
        w.Write(tail, 2);
        ASSERT_FALSE(w.Overflowed());
        kv::CallCompiledRoutine(m_routine.Data(), m_block.get(), counter);
    }

    bool Has(const char* name) const { return m_code->FindVar(name) != nullptr; }
    float* F(const char* name) { return reinterpret_cast<float*>(Slot(name)); }
    int32_t* I(const char* name) { return reinterpret_cast<int32_t*>(Slot(name)); }
    void Set(const char* name, float a, float b, float c, float d)
    {
        float* p = F(name);
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
    void SetAll(const char* name, float v) { Set(name, v, v, v, v); }
    void SetInts(const char* name, int32_t a, int32_t b, int32_t c, int32_t d)
    {
        int32_t* p = I(name);
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
    CCompiledCode& Code() { return *m_code; }
    BYTE* Block() { return m_block.get(); }

private:
    BYTE* Slot(const char* name)
    {
        CVar* v = m_code->FindVar(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? m_block.get() + v->GetStorage() : m_block.get();
    }

    struct Free {
        void operator()(BYTE* p) const { free(p); }
    };
    std::unique_ptr<BYTE, Free> m_block;
    kv::ExecBuffer m_routine;
    std::unique_ptr<CCompiledCode> m_code;
};

inline uint32_t Bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Wave tables for the tests: the sine table as the engine builds it, and sawtooth and triangle
// sets whose entries tell the table and sample they come from (table n, sample i: n + i / 4096
// for the sawtooth, the negated value for the triangle), with their guarded copies.
struct TestTables {
    float* sine;
    float* sawtooth;
    float* triangle;
    float* guardedSawtooth;
    float* guardedTriangle;
    static float SawEntry(int n, int i) { return float(n) + float(i) / 4096.0f; }
};
const TestTables& InstallTestTables();

}  // namespace dsptest
