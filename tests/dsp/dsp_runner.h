#pragma once
// Runs one component's assembly text natively: the text is compiled as the engine compiles its
// own texts, every variable is bound to slots of a 16-byte aligned data block (pin variables
// included, so tests write the inputs and read the outputs directly), and each sample runs
// stages 1, 2 and 3 as the engine's routine does, with the sample counter in ecx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tools/testkit/coderunner.h"

namespace dsptest {

class Runner : public kvtest::CodeRunner {
public:
    static constexpr int kBlockBytes = 16384;

    Runner() : CodeRunner(kBlockBytes, 8192) {}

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
        ASSERT_TRUE(Bind(*m_code));
    }

    // One sample: stages 1, 2 and 3 with the counter in ecx.
    void Sample(int32_t counter)
    {
        for (int stage = 1; stage <= 3; ++stage) RunStage(stage, counter);
    }

    void RunStage(int stage, int32_t counter) { CodeRunner::RunStage(*m_code, stage, counter); }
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
