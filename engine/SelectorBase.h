// CInstSelectorBase: the base of the components whose box shows a clickable list of text
// items (Index Selector and the device lists). It owns the items, the single or multiple
// selection, the list geometry, mouse selection, drawing and the saved selection; derived
// classes fill the items and give selecting and deselecting their meaning.
#pragma once
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

struct CListRect {
    float x, y, width, height;
};

class CInstSelectorBase : public CInstBase, public CSelectorList {
public:
    // Item indexes beyond this are refused: a damaged design cannot make the flags huge.
    static const int kMaxItems = 65536;

    CInstSelectorBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // ---- operations this base adds, in their order ----
    virtual void SelectItem(int n);
    virtual void RefreshItems() {}
    virtual void ActivateItem(int n);
    virtual void DeactivateItem(int n);
    virtual bool IsItemUnavailable(int) { return false; }
    virtual CString* GetEmptyText(CString* result);
    virtual int GetHeightInGrid();

    // ---- operations of the component base ----
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void SetSize(float w, float h) override;
    bool HasProperties() override { return true; }

    // ---- the list role the engine reads ----
    int GetSelectedItem() override;
    bool IsItemSelected(int n) override;
    void ToggleItem(int n) override;
    void ClearSelection() override;

    int CountSelected();
    void RedrawList();
    // Item i's rectangle for grid offsets (x, y) at a zoom.
    CListRect GetItemRect(int i, float xOffset, float yOffset, float zoom) const;
    int GetItemCount() const { return int(m_items.GetSize()); }

    float m_fListWidth = 12.0f;
    float m_fListHeight = 8.0f;
    CStringArray m_items;
    CByteArray m_selFlags;
    int m_nSelected = -1;
    BYTE m_bListLeft = 1;
    BYTE m_bSingleSelect = 1;
    BYTE m_bLinkSelected = 1;
    UINT m_colItemLight = 0xffff8080;
    UINT m_colItemDark = 0xff600000;
    float m_fTextIndent = 0.0f;

private:
    void DrawItemText(Gdiplus::Graphics* g, const CString& text, const CListRect& r, float zoom, bool selected,
                      bool unavailable);
};
