// The connection-type chooser: a small borderless pop-up grid of connection types, each drawn as
// its connector symbol, with the connector's present type highlighted. A click on a type records
// the change through the window that opened it; a click outside, Tab, Enter or Esc close it
// without change. The chooser deletes itself when it closes.
#pragma once
#include <memory>
#include <vector>
#include "editor/ItemRef.h"
#include "platform/x11/wnd.h"

// A device context that draws off screen and copies its picture to the target when it goes.
class COffscreenDC : public CDC {
public:
    COffscreenDC(CDC* target, const RECT* rect = nullptr);
    ~COffscreenDC() override;
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

private:
    CDC* m_pTarget;
    CRect m_rect;
    std::unique_ptr<Gdiplus::Bitmap> m_pBitmap;
    std::unique_ptr<Gdiplus::Graphics> m_pOwnGraphics;
};

class CConnTypeChooser : public CWnd {
public:
    struct Entry {
        CString name;
        BYTE selected;
        int x, y;
    };

    // Opens the chooser for the connector at the screen point; null when the window cannot be made.
    static CConnTypeChooser* Popup(CWnd* parent, int x, int y, const CItemRef& comp, int index);
    void SelectByName(const CString& name);

    const std::vector<Entry>& GetEntries() const { return m_items; }
    const CString& GetSelectedName() const { return m_selectedName; }
    const CRect& GetHotRect() const { return m_hot; }
    static CString PresentTypeName(const CItemRef& comp, int index);

protected:
    CConnTypeChooser(CWnd* parent, const CItemRef& comp, int index);
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint p);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()

private:
    void DrawEntry(Gdiplus::Graphics* g, const Entry& e);
    void Close();

    CItemRef m_target;
    int m_index;
    std::vector<Entry> m_items;
    CWnd* m_pParent;
    CString m_selectedName;
    CRect m_hot;
};
