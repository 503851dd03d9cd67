// Runs assembler text natively (kvtest::CodeRunner): each stage is framed as a routine and
// called the way the engine calls it.
#pragma once
#include "tools/testkit/coderunner.h"

namespace codelang {

class Runner : public kvtest::CodeRunner {
public:
    Runner() : CodeRunner(1 << 16, 1 << 16) {}

    // Compiles the text; false when the assembler refused it.
    bool Compile(const CString& text)
    {
        bool ok = false;
        m_code.reset(CompileAssemblerText(text, nullptr, 0, &ok));
        return ok && Bind(*m_code);
    }

    void Run(int stage = 1, int32_t counter = 0) { RunStage(*m_code, stage, counter); }
};

using kvtest::ExpectLanes;

}  // namespace codelang
