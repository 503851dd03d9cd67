// Runs compiled assembler code natively, the way the engine runs it: every variable is bound to
// slots of its own in a 16-byte aligned data block (from byte 64 on; a name that stands twice
// is bound once) and its initial value written into all four lanes; a stage is framed as a
// routine ("push ebp; mov ebp,edi;" ... "pop ebp; ret;") and called with the block in edi and
// the sample counter in ecx. Tests write the inputs and read the outputs in the block.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codegen/AssCode.h"
#include "platform/win/execmem.h"

namespace kvtest {

class CodeRunner {
public:
    CodeRunner(int blockBytes, int routineBytes);

    // Binds the variables of code to the block; false (and a test failure) when they do not fit.
    bool Bind(CCompiledCode& code);
    // Runs one stage of code (an empty stage does nothing).
    void RunStage(const CCompiledCode& code, int stage, int32_t counter);

    // The code under test, as compiled by the derived runner.
    bool Has(const char* name) const { return m_code && m_code->FindVar(name) != nullptr; }
    float* F(const char* name) { return reinterpret_cast<float*>(Slot(name)); }
    int32_t* I(const char* name) { return reinterpret_cast<int32_t*>(Slot(name)); }
    void Set(const char* name, float a, float b, float c, float d);
    void SetAll(const char* name, float v) { Set(name, v, v, v, v); }
    void SetInts(const char* name, int32_t a, int32_t b, int32_t c, int32_t d);
    CCompiledCode& Code() { return *m_code; }
    BYTE* Block() { return m_block.get(); }
    int BlockBytes() const { return m_blockBytes; }

protected:
    std::unique_ptr<CCompiledCode> m_code;

private:
    // The slots of the variable of the code under test (the block's start, and a test failure,
    // when there is none).
    BYTE* Slot(const char* name);

    struct Free {
        void operator()(BYTE* p) const { free(p); }
    };
    const int m_blockBytes;
    std::unique_ptr<BYTE, Free> m_block;
    kv::ExecBuffer m_routine;
};

// Expects the four lanes to hold a, b, c and d, within tolerance.
void ExpectLanes(const float* got, float a, float b, float c, float d, float tolerance = 0.0f);

}  // namespace kvtest
