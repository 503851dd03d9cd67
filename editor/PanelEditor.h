// CPanelEditor: the front-panel edit overlay. While a module's front panel is edited in place, it
// holds the module, the panel's items (in panel order: later items lie above earlier ones), the
// wireless pairs that decide their stacking order, the items selected on the panel and the pair
// chosen by clicking; it answers the hit tests of the panel gestures, moves and resizes the
// selection, and draws the item frames, the position hint and the panel's border with its grips.
//
// Points and rectangles named "client" here are schematic pixels at zoom z (the editor window
// converts its client pixels with the view origin); panel pixels count from the top-left corner
// of the module's panel as drawn at z.
#pragma once
#include <vector>
#include "editor/PanelItemRef.h"
#include "platform/x11/winuser.h"

class CPanelEditor {
public:
    // Forgets everything, then loads the module.
    void SetModule(const CItemRef& module);
    // Reads the module's panel items and pairs again; the selection keeps the items still there
    // when the module is the one edited, else it is emptied. A reference that is no module
    // leaves the overlay empty.
    void Load(const CItemRef& module);
    const CItemRef& GetModule() const { return m_module; }
    const CPanelItemSet& GetItems() const { return m_items; }
    const std::vector<CWirelessPairRef>& GetPairs() const { return m_pairs; }

    POINT ClientToPanel(POINT p, float z) const;
    Gdiplus::PointF ClientToPanel(const Gdiplus::PointF& p, float z) const;
    Gdiplus::PointF PanelToClient(const Gdiplus::PointF& p, float z) const;
    // 0 left, 1 top, 2 right, 3 bottom, -1 none, with a tolerance of 3 pixels.
    int EdgeHit(POINT p, float z) const;
    // On the panel rectangle grown by 3 pixels.
    bool PanelHit(POINT p, float z) const;
    CPanelItemRef ItemAt(POINT p, float z) const;
    // The topmost item at a panel point; from a start item, the search begins below it and wraps
    // round to the top.
    CPanelItemRef FindItemAt(const Gdiplus::PointF& q, float z, const CPanelItemRef& start) const;

    bool ClickSelect(UINT flags, POINT p, float z);
    bool SelectAt(POINT p, float z);
    bool SelectPairAt(POINT p, float z);
    void MarqueeSelectEnclosed(const RECT& r, float z, bool add);
    void MarqueeSelectTouching(const RECT& r, float z, bool add);
    void ToggleItem(const CPanelItemRef& item);
    bool IsSelected(const CPanelItemRef& item) const;
    int GetSelectionCount() const { return int(m_selection.size()); }
    const CPanelItemSet& GetSelection() const { return m_selection; }
    void SetSelection(const CPanelItemSet& selection);
    Gdiplus::RectF GetSelectionBounds(float z) const;

    void SetAnchor(float z);
    // Rounds a move to the grid step g so that the anchor lands on a grid line, and keeps the
    // anchor from going left of or above the panel's corner.
    void SnapDelta(float* dx, float* dy, float g, bool snap, bool clamp) const;
    void MoveSelectionBy(float dx, float dy, float z);
    void ResizeSingle(float w, float h, float z);

    Gdiplus::RectF GetHandleRect(float z) const;
    bool HandleHit(POINT p, float z) const;
    // The selection's top-left corner in window client pixels, for the view origin (ox, oy).
    POINT GetSelectionClientOrigin(float z, const Gdiplus::PointF& origin) const;
    Gdiplus::RectF GetHintRect(float z) const;
    bool HintHit(POINT p, float z, Gdiplus::Graphics* g) const;
    CString GetPositionHint(float z) const;

    CPanelItemRef GetSingleLiveItem() const;
    const CWirelessPairRef& GetCurrentPair() const { return m_currentPair; }
    bool CanRaisePair() const;
    bool CanLowerPair() const;

    // What painting the overlay touches, in window client pixels for the view origin.
    CRect GetRepaintRect(float z, const Gdiplus::PointF& origin) const;
    void Draw(Gdiplus::Graphics* g, float z, float originX, float originY);

private:
    Gdiplus::RectF PanelRect(float z) const;
    void SelectByRect(const RECT& r, float z, bool add, bool enclose);

    Gdiplus::PointF m_anchor{0, 0};
    CItemRef m_module;
    CPanelItemSet m_items;
    CPanelItemSet m_selection;
    std::vector<CWirelessPairRef> m_pairs;
    CWirelessPairRef m_currentPair;
};

// The stacking-order undo action's change: the pair's receiver moves to the position.
void SetPairOrder(CWirelessPairRef pair, int position);
