/*
 * Gives compiled code a data block to work on and a routine to be called through. Bind hands out
 * offsets in the block, Slot turns a name back into an address for the setters and readers, and
 * RunStage frames a stage and calls it on that block. Bind has to come before both. The block is
 * not cleared between runs, so a stage sees what earlier ones left.
 */
#include "tools/testkit/coderunner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvtest {

CodeRunner::CodeRunner(int blockBytes, int routineBytes)
    : m_blockBytes(blockBytes), m_block(static_cast<BYTE*>(aligned_alloc(16, size_t(blockBytes)))),
      m_routine(routineBytes) {
    memset(m_block.get(), 0, size_t(blockBytes));
}

bool CodeRunner::Bind(CCompiledCode& code) {
    int cursor = 64;
    for (int i = 0; i < code.GetVarCount(); ++i) {
        CVar* v = code.GetVar(i);
        if (code.FindVar(v->GetName()) != v) continue;  // bound with the first of its name
        // A variable may end exactly at the end of the block. On failure, those before it stay
        // bound.
        if (cursor + v->GetDataSize() > m_blockBytes) {
            ADD_FAILURE() << "the variables need more than the " << m_blockBytes << " bytes of the block";
            return false;
        }
        code.BindVar(v->GetName(), cursor);
        for (int lane = 0; lane < 4; ++lane) v->InitValue(m_block.get() + cursor + 4 * lane);
        cursor += v->GetDataSize();
    }
    return true;
}

void CodeRunner::RunStage(const CCompiledCode& code, int stage, int32_t counter) {
    ASSERT_TRUE(m_routine.IsValid());
    const int length = code.GetLength(stage);
    if (length == 0) return;
    const uint8_t head[] = {0x55, 0x8B, 0xEF}, tail[] = {0x5D, 0xC3};
    // A routine that already holds these bytes runs as it stands: a write to code, even of the
    // same bytes, costs an emulator its translation of it.
    const uint8_t* routine = m_routine.Data();
    // The size is compared first, so that memcmp does not read past the routine buffer. A stage of
    // 40 bytes needs 45 with its frame.
    const bool written = routine && 3 + length + 2 <= m_routine.Size() && memcmp(routine, head, 3) == 0 &&
                         memcmp(routine + 3, code.GetBuffer(stage), size_t(length)) == 0 &&
                         memcmp(routine + 3 + length, tail, 2) == 0;
    if (!written) {
        int pos = 0;
        kv::CodeWriter w(m_routine.Data(), m_routine.Size(), &pos);
        w.Write(head, 3);
        w.Write(code.GetBuffer(stage), length);
        w.Write(tail, 2);
        // A fatal assertion returns from here, so a routine that was cut short is not called.
        ASSERT_FALSE(w.Overflowed());
    }
    kv::CallCompiledRoutine(m_routine.Data(), m_block.get(), counter);
}

void CodeRunner::Set(const char* name, float a, float b, float c, float d) {
    float* p = F(name);
    p[0] = a, p[1] = b, p[2] = c, p[3] = d;
}

void CodeRunner::SetInts(const char* name, int32_t a, int32_t b, int32_t c, int32_t d) {
    int32_t* p = I(name);
    p[0] = a, p[1] = b, p[2] = c, p[3] = d;
}

BYTE* CodeRunner::Slot(const char* name) {
    CVar* v = m_code ? m_code->FindVar(name) : nullptr;
    // This check does not end the test, so the caller still needs an address it can write to.
    EXPECT_NE(v, nullptr) << name;
    return v ? m_block.get() + v->GetStorage() : m_block.get();
}

void ExpectLanes(const float* got, float a, float b, float c, float d, float tolerance) {
    const float want[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "lane " << k;
}

}  // namespace kvtest
