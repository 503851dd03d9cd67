// Runs assembler text natively: each stage is framed as a routine ("push ebp; mov ebp,edi;"
// ... "pop ebp; ret;"), every variable is bound to its own slots of a 16-byte aligned data
// block, and the routine is called the way the engine calls it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codegen/AssCode.h"
#include "platform/win/execmem.h"

namespace codelang {

class Runner {
public:
    static const int kBlockBytes = 1 << 16;

    Runner() : m_block(static_cast<BYTE*>(aligned_alloc(16, kBlockBytes))), m_routine(1 << 16)
    {
        memset(m_block.get(), 0, kBlockBytes);
    }

    // Compiles the text; false when the assembler refused it.
    bool Compile(const CString& text)
    {
        bool ok = false;
        m_code.reset(CompileAssemblerText(text, nullptr, 0, &ok));
        if (!ok) return false;
        int cursor = 64;
        for (int i = 0; i < m_code->GetVarCount(); ++i) {
            CVar* v = m_code->GetVar(i);
            if (cursor + v->GetDataSize() > kBlockBytes) return false;
            m_code->BindVar(v->GetName(), cursor);
            for (int lane = 0; lane < 4; ++lane) v->InitValue(m_block.get() + cursor + 4 * lane);
            cursor += v->GetDataSize();
        }
        return true;
    }

    void Run(int stage = 1, int32_t counter = 0)
    {
        ASSERT_TRUE(m_routine.IsValid());
        int pos = 0;
        kv::CodeWriter w(m_routine.Data(), m_routine.Size(), &pos);
        const uint8_t head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
        w.Write(head, 3);
        w.Write(m_code->GetBuffer(stage), m_code->GetLength(stage));
        w.Write(tail, 2);
        ASSERT_FALSE(w.Overflowed());
        kv::CallCompiledRoutine(m_routine.Data(), m_block.get(), counter);
    }

    bool Has(const char* name) const { return m_code && m_code->FindVar(name); }
    float* F(const char* name) { return reinterpret_cast<float*>(Slot(name)); }
    void Set(const char* name, float a, float b, float c, float d)
    {
        float* p = F(name);
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
    }
    CCompiledCode& Code() { return *m_code; }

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

inline void ExpectLanes(const float* got, float a, float b, float c, float d, float tolerance = 0.0f)
{
    const float want[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "lane " << k;
}

}  // namespace codelang
