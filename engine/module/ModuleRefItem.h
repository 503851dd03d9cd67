// Module-reference value items: the values of the data components inside a referenced
// module, one item per component that offers one, shown and edited one set at a time.
#pragma once
#include "platform/mfc/afx.h"

class CModuleRefItem : public CObject {
public:
    ~CModuleRefItem() override = default;
    virtual CString* GetText(CString* result);
    virtual void SetText(CString text);
};

// The item of a String component: its value text.
class CModuleRefStringItem : public CModuleRefItem {
public:
    explicit CModuleRefStringItem(const CString& text) : m_text(text) {}
    CString* GetText(CString* result) override;
    void SetText(CString text) override;

    CString m_text;
};
