// The module's box in its parent's schematic: geometry and hit tests, the drawing of the
// body, pins, caption, panel and signs, the zoom and scroll origin of the inner view, and
// mouse events on the panel.
#include <algorithm>
#include <cmath>
#include <string>
#include "catalogue/DrawHelpers.h"
#include "catalogue/Symbol.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleConnectors.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/mfc/afxwin.h"

using namespace Gdiplus;

namespace {
// Truncation toward zero that stays inside the box range (and gives 0 for a NaN).
int TruncBox(float f) {
    // NaN is the one value that differs from itself. It must go first, because it fails both range
    // tests below and converting it to int is undefined.
    if (!(f == f)) return 0;
    // The limits are tested before the cast, since casting a float outside the int range is
    // undefined. Inside them the fraction is dropped toward zero: 5.9 gives 5 and -5.9 gives -5.
    if (f >= 32767.0f) return 0x7FFF;
    if (f <= -32768.0f) return -0x8000;
    return int(f);
}

// The least box height that fits the pins: two units per pin on the side that has more, plus two.
// Three inputs and one output give 2 * 3 + 2 = 8; no pins give 2.
int PinRows(const CInstCustom* m) { return 2 * std::max(m->GetInputCount(), m->GetOutputCount()) + 2; }
}  // namespace

// ---------------------------------------------------------------- geometry

int CInstCustom::GetBoxWidth() const {
    // The result depends on the active panel, so it can change when m_pPanel changes even though
    // m_boxWidth does not. Callers should ask again instead of keeping the value.
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetModuleWidth() : m_boxWidth;
}

int CInstCustom::GetBoxHeight() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetModuleHeight() : m_boxHeight;
}

// Writes to the same place GetBoxWidth and GetBoxHeight read from. With a panel active the
// module's own m_boxWidth and m_boxHeight stay untouched, and they apply again once no panel is
// active.
void CInstCustom::SetActiveBoxSize(int width, int height) {
    if (CModulePanel* p = PanelOf(m_pPanel)) {
        p->SetModuleSize(width, height);
    } else {
        m_boxWidth = width;
        m_boxHeight = height;
    }
}

// The view area is measured in unzoomed box units from the module's position, so the panel's place
// in the parent schematic is m_x plus this value. Without a panel the four getters give 0.
float CInstCustom::GetPanelX() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetViewArea().x : 0.0f;
}
float CInstCustom::GetPanelY() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetViewArea().y : 0.0f;
}
float CInstCustom::GetPanelWidth() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetViewArea().width : 0.0f;
}
float CInstCustom::GetPanelHeight() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->GetViewArea().height : 0.0f;
}

void CInstCustom::SetPanelRect(float x, float y, float w, float h) {
    if (CModulePanel* p = PanelOf(m_pPanel)) p->SetViewArea(x, y, w, h, 1);
}

// Without a panel the answer is true, which agrees with DrawBody filling the whole box in that
// case.
bool CInstCustom::IsPanelBorderShown() const {
    CModulePanel* p = PanelOf(m_pPanel);
    return p ? p->IsBorderShown() : true;
}

bool CInstCustom::IsFrontPanelShown() const { return m_pPanel && IsFrontPanel(m_pPanel); }

// The area is one unit wider than the box on both sides, for the pins. With m_x 10, m_pinX -1,
// width 6 and zoom 8, x is 64 and w is 64, while the box itself spans 72 to 120.
void CInstCustom::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    *x = int((m_pinX - 1 + m_x) * zoom);
    *y = int((m_boxTop + m_y) * zoom);
    *w = int((GetBoxWidth() + 2) * zoom);
    *h = int(GetBoxHeight() * zoom);
}

// Tests the same area as GetBounds, pin columns included, but relative to the module's position.
// With m_pinX -1, width 6 and zoom 8, dx may run from -16 to 48; the edges count as hits.
bool CInstCustom::HitTest(int px, int py, float zoom) {
    const int dx = int(float(px) - float(m_x) * zoom), dy = int(float(py) - float(m_y) * zoom);
    const int w = GetBoxWidth(), h = GetBoxHeight();
    return float(m_pinX) * zoom - zoom <= float(dx) && float(dx) <= float(m_pinX + w + 1) * zoom &&
           float(m_boxTop) * zoom <= float(dy) && float(dy) <= float(m_boxTop + h) * zoom;
}

// Takes a point in box units relative to the module, not in pixels. The panel receives it relative
// to the corner of its view area, together with the editing state.
bool CInstCustom::HitTestEditArea(float x, float y) {
    CModulePanel* p = PanelOf(m_pPanel);
    if (!p) return false;
    const CAreaF v = p->GetViewArea();
    // Written as a negated "inside" test so that a NaN coordinate counts as outside.
    if (!(x >= v.x && x <= v.x + v.width && y >= v.y && y <= v.y + v.height)) return false;
    return p->HitTest(x - v.x, y - v.y, m_panelEditing != 0);
}

bool CInstCustom::IsOnPanel(float x, float y) { return m_pPanel && m_pPanel->IsOnPanel(x, y); }

int CInstCustom::GetPanelCursor(int px, int py) {
    CModulePanel* p = PanelOf(m_pPanel);
    if (!p) return 0;
    // The module is drawn in its parent's schematic, so the parent's zoom applies to the pixel
    // position. A module with no parent falls back on its own zoom.
    const float z = m_pParent ? m_pParent->m_zoom : m_zoom;
    // The zoom is a divisor below; this rejects zero, negative values and NaN.
    if (!(z > 0.0f)) return 0;
    // Pixels to box units relative to the module: with zoom 10 and m_x 4, px 75 becomes (75 - 40)
    // / 10 = 3.5.
    const float x = (float(px) - z * float(m_x)) / z, y = (float(py) - z * float(m_y)) / z;
    const CAreaF v = p->GetViewArea();
    if (!(x >= v.x && x <= v.x + v.width && y >= v.y && y <= v.y + v.height)) return 0;
    const int cursor = p->GetMouseCursor(x - v.x, y - v.y);
    // The panel's -1 is turned into 0, the same answer as for a point outside the view area.
    return cursor == -1 ? 0 : cursor;
}

void CInstCustom::SetSize(float w, float h) {
    // The incoming width includes the two pin columns that GetBounds adds, so they come off here:
    // 10.7 gives a box width of 8.
    int width = TruncBox(w - 2.0f);
    // Without a panel the requested height is ignored. The 3 is only a start value that the pin
    // rows below can raise: two inputs make it 6.
    int height = m_pPanel ? TruncBox(h) : 3;
    if (width < 2) width = 2;
    if (height < PinRows(this)) height = PinRows(this);
    // Stored before the two calls below, so that they already find the limited size through
    // GetBoxWidth and GetBoxHeight.
    SetActiveBoxSize(width, height);
    if (CModulePanel* p = PanelOf(m_pPanel)) p->FitViewToModule();
    UpdateBoxSize();
}

// The zoom never goes below 1 here. A NaN also becomes 1, because the comparison fails for it.
void CInstCustom::SetZoom(float zoom) { m_zoom = zoom > 1.0f ? zoom : 1.0f; }

// ---------------------------------------------------------------- mouse

void CInstCustom::OnMouse(CMouseEvent* event) {
    if (!m_pPanel || !event) return;
    const int code = event->m_code;
    const bool press = code == 0 || code == 5 || code == 7 || code == 8;
    // For the press codes the engine can see which module is handling the mouse while the panel's
    // handler runs.
    if (press && m_pSynth) m_pSynth->m_pModuleUnderMouse = this;
    struct Clear {
        // A separate copy of the pointer, so the cleanup does not have to read the module again
        // after the handler has run.
        CSynth* s;
        ~Clear() {
            // Runs after every event, not just presses. When an exception is passing through, the
            // engine's pointer is left as it is.
            if (s && !kv::Unwinding()) s->m_pModuleUnderMouse = nullptr;
        }
    } clear{m_pSynth};
    m_pPanel->OnMouse(event);
}

// ---------------------------------------------------------------- drawing

namespace {
void FillPill(Graphics* g, ARGB colour, float x, float y, float w, float h) {
    // Square left end, a half circle of the tag's height at the right.
    GraphicsPath path;
    const float r = h;
    // The arc's diameter equals the height, so a narrower tag is widened to keep the arc from
    // reaching left of x.
    if (w < r) w = r;
    path.AddLine(x, y, x + w - r / 2, y);
    // Starts at the top and sweeps 180 degrees clockwise to the bottom, where the lower edge
    // continues back to the left.
    path.AddArc(x + w - r, y, r, r, 270.0f, 180.0f);
    path.AddLine(x + w - r / 2, y + h, x, y + h);
    path.CloseFigure();
    SolidBrush brush{Color(colour)};
    g->FillPath(&brush, &path);
}

float TextWidth(Graphics* g, const std::wstring& text, const Font& font) {
    RectF box;
    g->MeasureString(text.c_str(), int(text.size()), &font, PointF(0, 0), &box);
    return box.Width;
}
}  // namespace

// Shadows and pins are separate passes so that the body can be painted between them: DrawBody asks
// for the shadows alone, and Draw paints the pins at its end.
void CInstCustom::DrawPins(Graphics* g, float zoom, bool pins, bool shadows) {
    for (int k = 0; k < GetOutputCount(); k++) {
        if (shadows) GetOutput(k)->DrawShadow(g, zoom, m_x, m_y);
        if (pins) GetOutput(k)->Draw(g, zoom, m_x, m_y);
    }
    for (int k = 0; k < GetInputCount(); k++) {
        if (shadows) GetInput(k)->DrawShadow(g, zoom, m_x, m_y);
        if (pins) GetInput(k)->Draw(g, zoom, m_x, m_y);
    }
}

void CInstCustom::DrawPinLabels(Graphics* g, float zoom) {
    const float X = float(m_x + m_pinX) * zoom, Y = float(m_y + m_boxTop) * zoom;
    const float BW = float(GetBoxWidth()) * zoom;
    // A box two units wide or less gets no labels.
    if (!(2.0f * zoom < BW)) return;
    // The size is in points while the layout is in pixels, so the text's size relative to the tag
    // depends on the resolution of the Graphics.
    Font font(L"Arial", 0.8f * zoom, FontStyleRegular, UnitPoint);
    SolidBrush white{Color(0xffffffff)};
    StringFormat format;
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    // Input pin i belongs to input component i. Both counts are checked, so the loop stays in
    // range while the two lists differ in length.
    for (int i = 0; i < GetInputCount() && i < GetInCompCount(); i++) {
        CInstAllIn* c = GetInComp(i);
        if (!c) continue;
        CString text = c->m_pinLabel;
        // The label "<0>" counts as empty. An empty label falls back to the component's caption,
        // and if that is empty too the pin gets no tag.
        if (text == "<0>") text.Empty();
        if (text.IsEmpty()) text = c->m_caption;
        if (text.IsEmpty()) continue;
        // Pins are two units apart: the tags start 1.2, 3.2 and 5.2 units below the top. At 1.6
        // units high they leave a gap of 0.4.
        const float tx = X + 0.7f * zoom, ty = Y + zoom * (2.0f * float(i) + 1.2f);
        const float tw = BW - 1.7f * zoom, th = 1.6f * zoom;
        FillPill(g, 0xff8c8c8c, tx, ty, tw, th);
        std::wstring w = kv::AnsiToWide(text.GetString(), text.GetLength());
        const float room = tw - 0.65f * zoom;
        if (!(TextWidth(g, w, font) < room)) {
            std::wstring cut;
            // If even one character with the dots is too wide, the dots stand alone.
            if (TextWidth(g, w.substr(0, 1) + L"...", font) >= room) {
                cut = L"...";
            } else {
                // One character is known to fit here. The loop adds characters while the longer
                // text with its dots still fits, so the result is the longest prefix that does.
                size_t n = 1;
                while (n < w.size() && TextWidth(g, w.substr(0, n + 1) + L"...", font) < room) n++;
                cut = w.substr(0, n) + L"...";
            }
            w = cut;
        }
        RectF layout(tx + 0.4f * zoom, ty + 0.06f * zoom, tw, th);
        g->DrawString(w.c_str(), int(w.size()), &font, layout, &format, &white);
    }
}

void CInstCustom::DrawBody(Graphics* g, float zoom) {
    const float X = float(m_x + m_pinX) * zoom, Y = float(m_y + m_boxTop) * zoom;
    const float BW = float(GetBoxWidth()) * zoom, BH = float(GetBoxHeight()) * zoom;
    m_pinRows = PinRows(this);
    // The shadows come first so that the body is painted over them.
    DrawPins(g, zoom, false, true);

    CModulePanel* p = PanelOf(m_pPanel);
    SolidBrush body{Color(0x80808080)};
    if (!m_pPanel) {
        FillRoundRectBrush(g, &body, X, Y, BW, BH, zoom);
        DrawPinLabels(g, zoom);
    } else if (IsFrontPanel(m_pPanel)) {
        FillRoundRectBrush(g, &body, X, Y, BW, BH, zoom);
    } else if (!p || p->IsBorderShown()) {
        // The body colour is half transparent, so the panel's view area is cut out of the clip to
        // keep the fill from showing there.
        Region saved;
        g->GetClip(&saved);
        if (p) {
            const CAreaF v = p->GetViewArea();
            g->ExcludeClip(RectF((float(m_x) + v.x) * zoom, (float(m_y) + v.y) * zoom, v.width * zoom,
                                 v.height * zoom));
        }
        FillRoundRectBrush(g, &body, X, Y, BW, BH, zoom);
        // Without this the sign, the caption and the panel drawn later would still be clipped out
        // of the view area.
        g->SetClip(&saved, CombineModeReplace);
    } else if (p->IsViewUnlinked() && GetBoxWidth() >= 3) {
        // Dash lengths count in pen widths: at zoom / 8 the pattern draws half a unit and skips an
        // eighth.
        Pen dash(Color(0x80808080), zoom / 8.0f);
        const REAL pattern[2] = {4.0f, 1.0f};
        dash.SetDashPattern(pattern, 2);
        DrawRoundRect(g, &dash, X, Y, BW, BH, zoom);
    }

    // Another module of the engine's tree shares this module's id.
    if (m_moduleId >= 1 && m_pSynth && m_pSynth->m_pRootModule &&
        TreeHasModuleId(short(m_moduleId), m_pSynth->m_pRootModule, this)) {
        // A square of one unit, half a unit in from the left and bottom edges of the box. The arcs
        // and arrows of the sign are placed around it.
        const RectF sq(X + 0.5f * zoom, Y + BH - 1.5f * zoom, zoom, zoom);
        Pen arc(Color(0x80ffffff), 0.18f * zoom);
        g->DrawArc(&arc, sq, -20.0f, 110.0f);
        g->DrawArc(&arc, sq, 160.0f, 110.0f);
        Pen arrow(Color(0x80ffffff), 0.32f * zoom);
        arrow.SetEndCap(LineCapArrowAnchor);
        // Each line is just long enough to carry an arrowhead; the upper one points right and the
        // lower one left, following the two arcs.
        const float len = 0.32f * zoom;
        g->DrawLine(&arrow, sq.X + sq.Width - len, sq.Y, sq.X + sq.Width, sq.Y);
        g->DrawLine(&arrow, sq.X + len, sq.Y + sq.Height, sq.X, sq.Y + sq.Height);
    }
    DrawLabelBox(g, 0x80ffffff, m_caption, float(m_x - 1) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom,
                 int(float(GetBoxWidth()) * zoom));
}

namespace {
void DrawWirelessSign(Graphics* g, float sx, float sy, float z, bool linked) {
    const ARGB c = linked ? 0xff96ff96 : 0xffd2d2d2;
    Pen pen{Color(c), 0.2f * z};
    SolidBrush brush{Color(c)};
    g->DrawArc(&pen, sx + 0.5f * z, sy + 0.25f * z, z, 1.5f * z, 280.0f, 160.0f);
    g->DrawArc(&pen, sx + 0.6f * z, sy + 0.55f * z, 0.5f * z, 0.9f * z, 275.0f, 170.0f);
    g->FillEllipse(&brush, sx + 0.59f * z, sy + 0.865f * z, 0.27f * z, 0.27f * z);
}
}  // namespace

void CInstCustom::Draw(Graphics* g, float zoom, void* item, void* clip) {
    if (!g) return;
    CInstBase* other = static_cast<CInstBase*>(item);
    // With another component given, the body is left out and the panel is drawn at that
    // component's position.
    if (!other) DrawBody(g, zoom);
    CModulePanel* p = PanelOf(m_pPanel);
    if (p) {
        const CAreaF v = p->GetViewArea();
        const float gx = other ? float(other->m_x) : float(m_x), gy = other ? float(other->m_y) : float(m_y);
        CAreaF moved;
        CAreaF* area = nullptr;
        if (clip) {
            // Works on a copy so that the caller's area stays unchanged. The copy is made relative
            // to the view area's corner: x 100 with zoom 10, m_x 4 and v.x 1 becomes 50.
            moved = *static_cast<CAreaF*>(clip);
            moved.x -= zoom * (v.x + float(m_x));
            moved.y -= zoom * (v.y + float(m_y));
            area = &moved;
        }
        p->DrawPanel(v.x + gx, v.y + gy, g, zoom, other, area);
    }
    int bx = 0, by = 0, bw = 0, bh = 0;
    GetBounds(&bx, &by, &bw, &bh, zoom);
    const bool hasFront = HasFrontPanel();
    if (!m_pPanel || !IsFrontPanel(m_pPanel)) {
        for (int i = 0; i < m_pSchematic->GetCount(); i++) {
            CInstBase* c = m_pSchematic->GetAt(i);
            auto* tx = c && c->IsWirelessOutput() ? dynamic_cast<CInstWirelessOutput*>(c) : nullptr;
            if (!tx || !tx->IsModuleWireless()) continue;
            // With a front panel the sign moves to the top right, because the switch button takes
            // the bottom right corner.
            DrawWirelessSign(g, float(bx + bw) - 3.0f * zoom, float(by) + (hasFront ? 0.0f : float(bh) - 2.0f * zoom),
                             zoom, !tx->m_receivers.empty());
            // One sign per module: the first matching transmitter alone decides whether it shows
            // as linked.
            break;
        }
    }
    if (hasFront) {
        // The panel switch button.
        const float x = float(bx), y = float(by), w = float(bw), h = float(bh);
        SolidBrush disc{Color(0xff878787)};
        g->FillEllipse(&disc, x + w - 2.7f * zoom, y + h - 1.7f * zoom, 1.4f * zoom, 1.4f * zoom);
        const bool emphasised = (m_toggleFlags & 1) || !GetAppSettings()->m_bAutoCloseProperties;
        // Centres the 0.65 unit glyph on the 1.4 unit disc; both have their middle 2 units from
        // the right edge and 1 unit from the bottom.
        const float gx = x + w - 2.325f * zoom, gy = y + h - 1.325f * zoom, s = 0.65f * zoom;
        if (IsFrontPanelShown()) {
            if (emphasised) {
                Pen outline(Color(0xff606060), 0.18f * zoom);
                g->DrawEllipse(&outline, x + w - 2.7f * zoom, y + h - 1.7f * zoom, 1.4f * zoom, 1.4f * zoom);
                SolidBrush bars{Color(0xffd2d2d2)};
                Pen line(Color(0xffe6e6e6), zoom / 8.0f);
                for (int k = 0; k < 3; k++) {
                    const float by3 = gy + s * (0.1f + 0.33f * float(k));
                    g->FillRectangle(&bars, gx, by3, s, s * 0.14f);
                    g->DrawLine(&line, gx, by3, gx + s, by3);
                }
            } else {
                Pen cross(Color(0xffe6e6e6), 0.18f * zoom);
                g->DrawLine(&cross, gx, gy, gx + s, gy + s);
                g->DrawLine(&cross, gx + s, gy, gx, gy + s);
            }
        } else {
            // The letter P.
            Pen pen(Color(0xffe6e6e6), 0.18f * zoom);
            const float px = x + w - 2.175f * zoom, base = y + h - 1.35f * zoom + 0.75f * zoom;
            const float top = y + h - 1.35f * zoom, r = 0.375f * zoom;
            GraphicsPath path;
            path.AddLine(px, base, px, top);
            path.AddLine(px, top, px + 0.315f * zoom, top);
            // The bowl is half as high as the 0.75 unit stem. The arc ends at top + r, where the
            // last line leads back to the stem.
            path.AddArc(px + 0.315f * zoom - r / 2, top, r, r, 270.0f, 180.0f);
            path.AddLine(px + 0.315f * zoom, top + r, px, top + r);
            g->DrawPath(&pen, &path);
        }
    }
    // The pins come last so that the body and the panel cannot cover them.
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, zoom, m_x, m_y);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, zoom, m_x, m_y);
}

// Uses the position passed in, not m_x and m_y, and outlines the box without the pin columns that
// GetBounds adds.
void CInstCustom::DrawSymbol(CDC* dc, float zoom, int x, int y) {
    if (!dc) return;
    const int w = GetBoxWidth(), h = GetBoxHeight();
    CPen pen;
    pen.CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    CPen* old = dc->SelectObject(&pen);
    const int left = int(float(x + m_pinX) * zoom), top = int(float(y + m_boxTop) * zoom);
    const int right = int(float(x + m_pinX + w) * zoom), bottom = int(float(y + m_boxTop + h) * zoom);
    dc->MoveTo(left, top);
    dc->LineTo(right, top);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->LineTo(left, top);
    // The pen must be out of the device context before its destructor deletes it.
    dc->SelectObject(old);
}

void CInstCustom::DrawSchematic(Graphics* g, float zoom, float originX, float originY, const CPtrArray* selection,
                                const CPtrArray* exclusion, bool selectedLinksOnly, void* p1, void* p2, bool frame,
                                bool linksOnTop, bool noLinks) {
    if (!g) return;
    // Drawn before the shift below, so the text keeps its place in the corner while the schematic
    // scrolls. The count stays 0 if the reference leads to no module.
    if (m_pSynth && m_pSynth->m_pCurrentModuleRef) {
        int count = 0;
        if (CModuleReference* ref = RoleOf<CModuleReference>(m_pSynth->m_pCurrentModuleRef))
            if (CInstCustom* target = ref->GetReferencedModule()) count = target->m_itemCount;
        CString text;
        text.Format("base=%d nVars=%d", m_pSynth->m_itemBase, count);
        std::wstring w = kv::AnsiToWide(text.GetString(), text.GetLength());
        Font font(L"Arial Black", 14.0f, FontStyleRegular, UnitPixel);
        SolidBrush blue{Color(0xff0000ff)};
        StringFormat format;
        format.SetAlignment(StringAlignmentNear);
        format.SetLineAlignment(StringAlignmentCenter);
        g->DrawString(w.c_str(), int(w.size()), &font, RectF(0, 0, 300, 20), &format, &blue);
    }
    // The origin is subtracted after zooming, so it is in the units of the drawing surface, not in
    // schematic units.
    g->TranslateTransform(-originX, -originY);
    m_pSchematic->Draw(g, zoom, selection, exclusion, selectedLinksOnly, p1, p2, frame, linksOnTop, noLinks);
    g->TranslateTransform(originX, originY);
}

void CInstCustom::DrawInside(Graphics* g, const CPtrArray* selection, const CPtrArray* exclusion,
                             bool selectedLinksOnly, void* p2, bool frame, bool linksOnTop, bool noLinks) {
    // Uses the module's stored zoom and scroll origin. DrawSchematic takes both from its caller,
    // so it can draw at another scale without changing the stored view.
    DrawSchematic(g, m_zoom, m_originX, m_originY, selection, exclusion, selectedLinksOnly, nullptr, p2, frame,
                  linksOnTop, noLinks);
}

void CInstCustom::DrawInsideAll(Graphics* g) {
    DrawSchematic(g, m_zoom, m_originX, m_originY, nullptr, nullptr, true, nullptr, nullptr, false,
                  GetAppSettings()->m_bLinksOnTop != 0, false);
}
