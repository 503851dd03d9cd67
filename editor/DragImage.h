// The picture of dragged components shown while they are outside the editor window: a borderless
// pop-up that follows the pointer, black being transparent.
#pragma once
#include <memory>
#include "platform/x11/wnd.h"

class CDragImage : public CWnd {
public:
    CDragImage() = default;
    ~CDragImage() override;
    // Takes a copy of the bitmap (ending a drag in progress).
    void SetImage(Gdiplus::Bitmap* bitmap);
    void BeginDrag(CWnd* over, POINT hotSpot, POINT screen);
    void DragMove(POINT screen);
    void Show(bool show);
    void EndDrag();
    bool IsDragging() const { return m_bDragging; }
    int GetImageWidth() const { return m_width; }
    int GetImageHeight() const { return m_height; }

protected:
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<Gdiplus::Bitmap> m_pImage;
    int m_width = 0, m_height = 0;
    CWnd* m_pOver = nullptr;
    POINT m_hot{0, 0};
    bool m_bDragging = false;
};
