// The in-place edit of the value components with an edit area (Float, Int, String): made on the
// heap by its component for one edit, it hands every change of its text to the component, tells
// it once when the edit ends, and then deletes itself.
#pragma once
#include "platform/widgets/inplaceedit.h"

class CInstEditAreaBase;

class CKVEdit : public CInPlaceEdit {
public:
    explicit CKVEdit(CInstEditAreaBase* owner) : m_pOwner(owner) {}
    // Reads the text; on the first call tells the owner (the text the edit started with, the new
    // text, the two flags), ends the window and deletes the object; later calls do nothing.
    int EndEdit(int next, int clickedOutside) override;

    CInstEditAreaBase* m_pOwner;  // null once the owner has gone
    BYTE m_bNotified = 0;
    BYTE m_bDeleting = 0;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnChange();
    DECLARE_MESSAGE_MAP()
};
