// Services of later subsystems that the component framework calls, in their simplest
// form until those subsystems provide them: the compiled-code listing (code compiler)
// and the label box (editor drawing helpers).
#include "engine/CodeSpace.h"
#include "engine/DrawHelpers.h"

CString* DumpCompiledCode(CCompiledCode*, CString* result) {
    result->Empty();
    return result;
}

void DrawLabelBox(Gdiplus::Graphics*, UINT, CString, float, float, float, int) {}
