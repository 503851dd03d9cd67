// The plug-in's front-panel window: a child of the host's window that shows the design's
// front panel and runs it (editing is off). It paints the design module with its panel,
// turns mouse messages into the panel's mouse records, and is the engine's editor window, so
// the engine's redraw requests reach it.
#pragma once
#include "engine/EditorWindow.h"
#include "platform/x11/wnd.h"

class CPluginDesign;

class CPanelWindow : public CWnd, public CEditorWindow {
public:
    CPanelWindow() = default;
    ~CPanelWindow() override;

    // Creates the window: a visible child of parent at (0, 0) of the given size.
    bool Create(HWND parent, int width, int height);
    bool HasWindow() const { return m_hWnd != nullptr; }
    // The design whose panel the window shows (null: an empty window). The window becomes the
    // design's editor window while both exist.
    void SetDesign(CPluginDesign* design);
    CPluginDesign* GetDesign() const { return m_pDesign; }
    int GetPaintCount() const { return m_paints; }

    BYTE m_bEditing = 1;  // 0: the window runs the front panel only

    // What the engine asks of its editor window.
    CWnd* GetWindow() override { return this; }
    bool IsVisible() override { return HasWindow() && IsWindowVisible(); }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase* comp) override;
    void RedrawLinkArea(const int* rect) override;
    void RepaintAll() override;
    void RefreshNavigator(bool) override {}
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override { SetCapture(); }
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override;
    void ClientRect(int* rect) override;
    void SetPopupMenuCallback(PopupCallback callback, void* data) override;
    void ForgetPopupMenuCallback(void* data) override;
    // The next command goes to a pending popup-menu callback first.
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;

    // The window's background, where the panel does not cover it.
    static const Gdiplus::ARGB kBackground = 0xFFD8D8D8;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnDestroy();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnRButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnKillFocus(CWnd* other);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()

private:
    // Sends a mouse record of the code to the item at the client point.
    void Send(CInstBase* item, int code, CPoint point);
    // A left press on the panel component at the point starts a captured press (code 0);
    // null when there is none.
    CInstBase* StartCapture(CPoint point);
    // Ends a captured press: the release codes, or code 2 alone when the focus went.
    void EndCapture(CPoint point, bool focusLost);

    CPluginDesign* m_pDesign = nullptr;
    CInstBase* m_guiItem = nullptr;    // the component of the captured press
    bool m_bGuiCapture = false;        // a left press on a panel component is in progress
    bool m_bRightCapture = false;      // a right press on a panel component is in progress
    CInstBase* m_hoverItem = nullptr;  // the component that got the last hover event
    CPoint m_lastPoint{0, 0};
    int m_paints = 0;
    CPendingMenuCallback m_menuCallback;
};
