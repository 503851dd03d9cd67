// The high-level Code language of the code component: a single-pass translation of its source
// into assembler-language text, which the code component then compiles like any assembler
// source (CompileAssemblerText).
//
// Every value is a vector of four floats, one per voice lane. The translation never reports an
// error: it stops at the first construct that does not fit the language and returns the text
// built from everything before it.
#pragma once
#include "platform/mfc/afx.h"

// 1 when the processor has SSE2. The engine sets it once, before any component is created;
// translations made before that see 0 and use the x87 forms.
extern unsigned char g_bHasSse2;

class CAssEasyCode {
public:
    // Translates Code-language source into assembler text.
    static CString Translate(CString source);

    // Limits of the language that keep the translated code safe to run.
    static constexpr int kMaxArraySize = 0x10000;  // elements of one array
    static constexpr int kMaxNesting = 200;    // expressions nested in one another
private:
    static CString ParseTranslate(const CString& source);
};
