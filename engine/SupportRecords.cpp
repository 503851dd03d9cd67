// Small shared records and the comma-list parser.
#include "engine/SupportRecords.h"
#include <cstring>

// The list holds bare pointers that AddTransition allocated, so each is deleted here before the
// list is emptied.
CStateMachineState::~CStateMachineState() {
    for (int i = 0; i < m_transitions.GetSize(); i++) delete static_cast<CStateTransition*>(m_transitions.GetAt(i));
    m_transitions.RemoveAll();
}

void CStateMachineState::AddTransition(int key, int target) { m_transitions.Add(new CStateTransition(key, target)); }

CPointArray::CPointArray(int count) : m_count(count > 0 ? count : 0) {
    // A count of zero still allocates one point, so m_pPoints is never null.
    m_pPoints = new Point[size_t(m_count ? m_count : 1)];
    for (int i = 0; i < m_count; i++) m_pPoints[i] = {0.0f, 0.0f};
}

CPointArray::~CPointArray() { delete[] m_pPoints; }

CFloatBuffer* AllocFloatArray(CFloatBuffer* record, int count) {
    record->FreeHeldBuffer();
    if (count > 0) {
        // The count is set only after the allocation succeeds; if it throws, the record stays
        // empty.
        record->m_pData = new float[size_t(count)];
        record->m_count = count;
    }
    return record;
}

void ParseCommaList(CString text, CStringArray& items, const char* separator) {
    // This goes first: "a,\r\nb" becomes "a,b", where replacing the bare line break first would
    // leave an empty item between two commas.
    text.Replace(",\r\n", ",");
    text.Replace("\r\n", ",");
    const int sepLength = separator ? int(strlen(separator)) : 0;
    // A text ending right at a comma adds no empty item: "a," gives just "a".
    while (!text.IsEmpty()) {
        text.Trim();
        int p = sepLength ? text.Find(separator) : -1;
        if (p < 0) {
            items.Add(text);
            break;
        }
        items.Add(text.Left(p));
        text = text.Mid(p + 1);
    }
}
