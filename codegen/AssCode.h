// The assembler language in which stream components write their code: the size pass, which
// measures the four stages and records the labels, and the code pass, which writes the machine
// code, variables and pin declarations into a compiled-code object sized by the size pass.
//
// Both passes run one statement grammar, so they accept the same texts and count the same
// bytes for every statement. The grammar state is process-wide; the entries take the grammar
// lock, so parses never overlap.
#pragma once
#include "platform/mfc/afx.h"
#include "codegen/CompiledCode.h"

class CAssCodeSize {
public:
    // stage1Size holds the starting count of stage 1 on entry (callers pass 0). Label names and
    // offsets are appended to the two arrays; an offset is the label's byte position within
    // its stage, kept to 16 bits. engineForms: the text is one of the engine's own (see
    // CompileEngineText).
    static void Measure(CString text, int* initSize, int* stage1Size, int* stage2Size,
                        int* stage3Size, CStringArray* labelNames, CWordArray* labelOffsets,
                        bool engineForms = false);
};

class CAssCode {
public:
    // Compiles text into code, whose buffers must be at least as large as the size pass
    // measured. Returns false when the text holds a statement that has no machine code (a
    // register the form has no encoding for, a jump to an unknown label or to a label of
    // another stage) or when the code would not fit the buffers: the stages are then left
    // empty, since code written around such a statement would no longer match the label
    // offsets of the size pass. Jumps reach their labels at their full offsets.
    // stoppedAt, when given, receives the offset in text where the pass stopped in front of a
    // statement it did not take (one without machine code, or one that is no statement of the
    // language: the parse ends there, and what came before it stays), or -1 when it read the
    // whole text; blanks and comments may lie between the offset and the statement.
    static bool Compile(CString text, CCompiledCode* code, CStringArray* labelNames,
                        CWordArray* labelOffsets, bool engineForms = false, int* stoppedAt = nullptr);
};

// Size pass, a compiled-code object of the measured sizes plus margin bytes per stage, and the
// code pass. Returns the object (owned by the caller) and whether the code pass accepted the text.
// stoppedAt as for CAssCode::Compile.
CCompiledCode* CompileAssemblerText(const CString& text, CInstBase* owner, int margin, bool* ok = nullptr,
                                    int* stoppedAt = nullptr);

// The same for the engine's own stream texts, which may also use a few SSE2 forms that the
// language offers no design: double precision two lanes to a register ("cvtps2pd", "cvtpd2ps",
// "addpd", "subpd", "mulpd" of two registers), "movq" of 8 bytes from "[eax]" or "[ebx]",
// "unpcklps", "movhlps" and "movlhps" of two registers, and "pmaddwd" with a variable.
CCompiledCode* CompileEngineText(const CString& text, CInstBase* owner, int margin, bool* ok = nullptr);
