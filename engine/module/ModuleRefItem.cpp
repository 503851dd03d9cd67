// Module-reference value items.
#include "engine/module/ModuleRefItem.h"

// The base item answers a fixed word and ignores edits; the string item returns and replaces its
// own text.
CString* CModuleRefItem::GetText(CString* result) {
    *result = "String";
    return result;
}

void CModuleRefItem::SetText(CString) {}

CString* CModuleRefStringItem::GetText(CString* result) {
    *result = m_text;
    return result;
}

void CModuleRefStringItem::SetText(CString text) { m_text = text; }
