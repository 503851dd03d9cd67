// The connection-type chooser.
#include "editor/ConnTypeChooser.h"
#include "catalogue/ConnType.h"
#include "editor/EditorDraw.h"
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"

using namespace Gdiplus;

namespace {
// clang-format off
const char* const kEntryNames[] = {
    "Template", "Float", "Int", "String", "Trigger", "Boolean", "Stream", "Poly", "Mono", "Midi",
    "Bus", "Preset", "View", "Area", "Graph", "Mouse", "Colour", "Pen", "Font", "StringFormat", "Bitmap",
};
// clang-format on
const int kBasicEntries = 10;
// The constructor's column and row steps use the same numbers, so cells touch without overlapping;
// change them together.
const int kCellWidth = 21, kCellHeight = 20;

// The cell backgrounds (the chooser's two bitmaps): plain and selected.
void DrawCellBackground(Graphics* g, float x, float y, bool selected) {
    LinearGradientBrush back(RectF(x, y, float(kCellWidth), float(kCellHeight)),
                             Color(selected ? 0xFFB8CDF0 : 0xFFEEEEEE), Color(selected ? 0xFF8CAEE6 : 0xFFD6D6D6),
                             90.0f);
    g->FillRectangle(&back, x, y, float(kCellWidth), float(kCellHeight));
}

// Draws at the origin, for a bitmap of exactly one cell; DrawEntry places the result.
void DrawCell(Graphics* g, int type, bool selected) {
    CSmoothingGuard guard(g);
    DrawCellBackground(g, 0, 0, selected);
    DrawConnTypeInRect(g, type, 2, 2, 16, 16);
}
}  // namespace

// ---------------------------------------------------------------- off-screen DC

COffscreenDC::COffscreenDC(CDC* target, const RECT* rect) : m_pTarget(target) {
    // Without a rectangle the target's clip bounds set the size.
    if (rect) {
        m_rect = *rect;
    } else if (target && target->GetGraphics()) {
        RectF clip;
        target->GetGraphics()->GetClipBounds(&clip);
        m_rect = CRect(int(clip.X), int(clip.Y), int(clip.X + clip.Width), int(clip.Y + clip.Height));
    }
    // A bitmap needs at least one pixel each way, even for an empty rectangle.
    const int w = std::max(1, m_rect.Width()), h = std::max(1, m_rect.Height());
    m_pBitmap.reset(new Bitmap(w, h, PixelFormat32bppPARGB));
    m_pOwnGraphics.reset(new Graphics(m_pBitmap.get()));
    // Callers keep drawing in the target's coordinates: with m_rect at (30,10), a point drawn
    // there lands on the bitmap's pixel (0,0).
    m_pOwnGraphics->TranslateTransform(float(-m_rect.left), float(-m_rect.top));
    Attach(m_pOwnGraphics.get());
    const COLORREF bk = target ? target->GetBkColor() : RGB(255, 255, 255);
    // A new bitmap is transparent, so it is first filled opaque with the target's background
    // colour, or white without a target.
    SolidBrush fill(Color(255, GetRValue(bk), GetGValue(bk), GetBValue(bk)));
    m_pOwnGraphics->FillRectangle(&fill, RectF(float(m_rect.left), float(m_rect.top), float(w), float(h)));
}

COffscreenDC::~COffscreenDC() {
    // The picture reaches the target only here, so the target must outlive this object.
    if (m_pTarget && m_pTarget->GetGraphics()) m_pTarget->GetGraphics()->DrawImage(m_pBitmap.get(), INT(m_rect.left), INT(m_rect.top));
    // Detached before the members go, so that the base is not left with a pointer to the deleted
    // graphics.
    Attach(nullptr);
}

// ---------------------------------------------------------------- chooser

BEGIN_MESSAGE_MAP(CConnTypeChooser, CWnd)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CConnTypeChooser::CConnTypeChooser(CWnd* parent, const CItemRef& comp, int index)
    : m_target(comp), m_index(index), m_pParent(parent) {
    // Basic mode offers the first kBasicEntries names, so the order of the table decides what it
    // shows.
    const int count = GetAppSettings()->m_bAdvancedMode ? int(sizeof kEntryNames / sizeof kEntryNames[0]) : kBasicEntries;
    // Three columns, filled row by row: entry 7 goes to column 1, row 2, at (21,40).
    for (int i = 0; i < count; i++) m_items.push_back(Entry{kEntryNames[i], 0, (i % 3) * 21, (i / 3) * 20});
}

// Template and stream are asked for first, before the connector type is looked up. The name must
// equal one in kEntryNames for the chooser to mark it.
CString CConnTypeChooser::PresentTypeName(const CItemRef& comp, int index) {
    if (comp.IsType20(index)) return "Template";
    if (comp.IsStream(index)) return "Stream";
    return GetConnTypeName(ListIndexToConnType(comp.GetConnectorType(index)));
}

// A name that is not in the list leaves no entry selected, but is still remembered in
// m_selectedName.
void CConnTypeChooser::SelectByName(const CString& name) {
    for (Entry& e : m_items) e.selected = e.name == name ? 1 : 0;
    m_selectedName = name;
}

// The caller must not delete the returned chooser, which is deleted when it closes; nullptr means
// the window could not be made.
CConnTypeChooser* CConnTypeChooser::Popup(CWnd* parent, int x, int y, const CItemRef& comp, int index) {
    auto* chooser = new CConnTypeChooser(parent, comp, index);
    chooser->SelectByName(PresentTypeName(comp, index));
    int width = 0, height = 0;
    for (const Entry& e : chooser->m_items) {
        // The margins leave room around the furthest cell: ten entries reach (42,60) and give a
        // window of 66 by 83.
        width = std::max(width, e.x + 24);
        height = std::max(height, e.y + 23);
    }
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Moves the window back so that it does not run past the bottom or right edge of the screen.
    if (y >= sh - height) y = sh - height;
    if (x >= sw - width) x = sw - width;
    LPCTSTR cls = AfxRegisterWndClass(CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW);
    if (!chooser->CreateEx(WS_EX_TOPMOST, cls, "", WS_POPUP | WS_VISIBLE, x, y, width, height,
                           parent ? parent->GetSafeHwnd() : nullptr, nullptr)) {
        delete chooser;
        return nullptr;
    }
    chooser->SetFocus();
    // With the capture, a press outside the window also arrives in OnLButtonDown, which then
    // closes the chooser.
    chooser->SetCapture();
    return chooser;
}

// Paints the cell and then a 30% coloured copy over it. For an unselected entry the first layer is
// grey and partly transparent, so only a hint of colour is left. A name without a type gets just
// the background.
void CConnTypeChooser::DrawEntry(Graphics* g, const Entry& e) {
    const float x = float(e.x), y = float(e.y);
    DrawCellBackground(g, x + 1, y + 1, e.selected != 0);
    const int type = FindConnTypeByName(e.name);
    if (!type) return;
    Bitmap cell(kCellWidth, kCellHeight, PixelFormat32bppPARGB);
    {
        Graphics cg(&cell);
        DrawCell(&cg, type, e.selected != 0);
    }
    if (!e.selected) {
        for (int py = 0; py < kCellHeight; py++)
            for (int px = 0; px < kCellWidth; px++) {
                Color c;
                cell.GetPixel(px, py, &c);
                // The weights add up to 1, so the sum stays within a byte: pure red gives 76,
                // white stays at full brightness.
                BYTE grey = BYTE(0.59f * c.GetG() + 0.30f * c.GetR() + 0.11f * c.GetB());
                cell.SetPixel(px, py, Color(0x82, grey, grey, grey));
            }
        {
            CSmoothingGuard guard(g);
            SolidBrush white(Color(0xFFFFFFFF));
            // The disc lies under the icon: its offset of 3 is the cell's 1 plus the icon's 2.
            g->FillEllipse(&white, x + 3, y + 3, 16.0f, 16.0f);
        }
    }
    g->DrawImage(&cell, x + 1, y + 1);
    {
        Graphics cg(&cell);
        // Removes the greyed pixels before the coloured version is drawn into the same bitmap.
        cg.Clear(Color(0));
        DrawCell(&cg, type, e.selected != 0);
    }
    ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.3f, 0}, {0, 0, 0, 0, 1}}};
    ImageAttributes fade;
    fade.SetColorMatrix(&m);
    g->DrawImage(&cell, RectF(x + 1, y + 1, float(kCellWidth), float(kCellHeight)), 0, 0, float(kCellWidth),
                 float(kCellHeight), UnitPixel, &fade);
}

void CConnTypeChooser::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Declared after dc and so destroyed before it, which copies the finished picture while dc is
    // still valid.
    COffscreenDC off(&dc, &rc);
    Graphics* g = off.GetGraphics();
    SolidBrush back(Color(0xFFCFCFCF));
    g->FillRectangle(&back, 0, 0, rc.Width(), rc.Height());
    for (size_t i = 0; i < m_items.size(); i++) {
        DrawEntry(g, m_items[i]);
        // A selected entry is drawn again after its successor, so that it ends up on top; the last
        // entry has no successor and is handled after the loop.
        if (i > 0 && m_items[i - 1].selected) DrawEntry(g, m_items[i - 1]);
    }
    if (!m_items.empty() && m_items.back().selected) DrawEntry(g, m_items.back());
    Pen edge(Color(0xFF575757), 1.0f);
    g->DrawRectangle(&edge, 0, 0, rc.Width() - 1, rc.Height() - 1);
    if (!m_hot.IsRectEmpty()) {
        Pen hot(Color(0xFF5087E1), 1.0f);
        g->DrawRectangle(&hot, m_hot.left, m_hot.top, m_hot.Width(), m_hot.Height());
    }
}

void CConnTypeChooser::OnMouseMove(UINT, CPoint p) {
    CRect rc;
    GetClientRect(&rc);
    // Captured moves from outside are ignored, so the last hot cell keeps its frame.
    if (!rc.PtInRect(p)) return;
    CRect hot;
    for (const Entry& e : m_items) {
        CRect cell(e.x + 1, e.y + 1, e.x + 22, e.y + 21);
        if (cell.PtInRect(p)) {
            hot = cell;
            break;
        }
    }
    // Repaints only when the pointer changes cell; over the margin hot stays empty and the frame
    // goes.
    if (hot == m_hot) return;
    m_hot = hot;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CConnTypeChooser::Close() {
    if (GetCapture() == this) ReleaseCapture();
    DestroyWindow();
}

void CConnTypeChooser::OnLButtonDown(UINT, CPoint p) {
    CRect rc;
    GetClientRect(&rc);
    // A press outside cancels without a change, while one inside that misses the cells leaves the
    // chooser open.
    if (!rc.PtInRect(p)) {
        Close();
        return;
    }
    for (const Entry& e : m_items) {
        CRect cell(e.x + 1, e.y + 1, e.x + 22, e.y + 21);
        if (!cell.PtInRect(p)) continue;
        SelectByName(e.name);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const int code = ConnTypeToListIndex(FindConnTypeByName(m_selectedName));
        auto* editor = dynamic_cast<CSchematicWnd*>(m_pParent);
        // Target and index are copied, and the code worked out, before Close, since no member may
        // be touched after it.
        CItemRef target = m_target;
        const int index = m_index;
        Close();  // deletes this object
        if (editor) editor->RecordConnTypeChange(target.Get(), index, code);
        return;
    }
}

void CConnTypeChooser::OnKeyDown(UINT key, UINT, UINT) {
    // All three keys close without a change; Return does not take the hot entry.
    if (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) {
        Close();
        return;
    }
    Default();
}
