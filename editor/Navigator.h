// The navigator strip (one thumbnail cell per module on the path from the top module down to the
// module shown) and the zoom slider: controls a host of the editor may attach to its modifier.
#pragma once
#include <memory>
#include "editor/ItemRef.h"
#include "platform/x11/wnd.h"

class CSchematicModifier;

class CNavigatorWnd : public CWnd {
public:
    CNavigatorWnd() = default;
    ~CNavigatorWnd() override;

    // Cell width and height in pixels and the number of cells the strip shows; set by the host.
    void SetCells(int width, int height, int count);
    void SetModifier(CSchematicModifier* modifier);
    CSchematicModifier* GetModifier() const { return m_pModifier; }
    void SetPath(const CItemSet& path, int current);
    void Push(const CItemRef& module, bool animate);
    void Back(bool animate);
    void TruncateAt(int n);
    bool SelectIndex(int i, bool animate);
    void Refresh(bool currentOnly);
    void Repaint(bool currentOnly);

    const CItemSet& GetPath() const { return m_path; }
    int GetCurrent() const { return m_current; }
    int GetFirst() const { return m_first; }
    BYTE m_bUpdate = 1;  // cleared by the modifier around component drags

    // The scale of a module for its cell.
    float ScaleOf(const CItemRef& module) const;

protected:
    // Called with a horizontal pixel offset and a flag after every change and while sliding.
    virtual void OnUpdateHook(int, int) {}
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void Update();
    void DrawStrip(Gdiplus::Graphics* g, bool currentOnly);
    void DrawCell(Gdiplus::Graphics* g, int u, float x, bool marker);
    void DrawViewRect(Gdiplus::Graphics* g);
    void Slide(bool left);

    std::unique_ptr<Gdiplus::Bitmap> m_pBuffer;
    int m_cellW = 0, m_cellH = 0, m_cells = 1;
    int m_current = 0;
    int m_first = 0;
    CItemSet m_path;
    CSchematicModifier* m_pModifier = nullptr;
};

// A logarithmic slider from 1 to 200 for the zoom.
class CZoomSlider : public CWnd {
public:
    void SetModifier(CSchematicModifier* modifier) { m_pModifier = modifier; }
    void SetRange(float a, float b, float step);
    float ValueToPosition(float v) const;
    void SetValue(float v);
    void Enable(bool on);
    float GetPosition() const { return m_position; }
    float GetMinimum() const { return m_min; }
    float GetMaximum() const { return m_max; }
    bool IsEnabled() const { return m_enabled; }

private:
    CSchematicModifier* m_pModifier = nullptr;
    float m_min = 0, m_max = 0, m_step = 0;
    float m_position = 0;
    bool m_enabled = false;
};
