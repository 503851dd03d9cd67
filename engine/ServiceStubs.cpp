// Services of later subsystems that the component framework calls, in their simplest
// form until those subsystems provide them: the compiled-code listing (code compiler)
// and the label box (editor drawing helpers). They are weak definitions, so the
// subsystems' own definitions replace them wherever both are linked.
#include "engine/CodeSpace.h"
#include "engine/DrawHelpers.h"

__attribute__((weak)) CString* DumpCompiledCode(CCompiledCode*, CString* result) {
    result->Empty();
    return result;
}

__attribute__((weak)) void DrawLabelBox(Gdiplus::Graphics*, UINT, CString, float, float, float, int) {}
