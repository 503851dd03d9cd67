// CSchematicModifier: the selection commands, their names, and the command bar under the
// selection with its buttons and glyphs.
#include "editor/EditorDraw.h"
#include "editor/SchematicModifier.h"
#include "engine/AppSettings.h"

using namespace Gdiplus;

namespace {
// The glyph colour is shared by the icons; their own pens for crosses and faint outlines use the
// same grey with a lower alpha.
const ARGB kGlyph = 0xFF404040;
// A selection side no longer than this counts as empty in CommandAt.
const float kTiny = 1.1920929e-7f;

// clang-format off
const char* const kCommandNames[] = {
    "Delete", "Set Name", "Move Into Module", "Make Module", "Link Selected", "Add to Toolbox",
    "Toggle Edit Panel", "Toggle Show in Parent", "Properties", "Create VST", "Create VST/VSTi",
    "Toggle Auto Sync", "Toggle Front Panel", "Toggle Minimize",
};
// clang-format on

RectF Inset(const RectF& b, float a, float c) { return RectF(b.X + a, b.Y + c, b.Width - 2 * a, b.Height - 2 * c); }

// The plate behind a glyph whose panel is present. It leaves 7% of the button free on each side: a
// button 20 wide gets a plate 17.2 wide, 1.4 in from the left.
void Backing(Graphics* g, const RectF& b, float z) {
    RectF r(b.X + 0.07f * b.Width, b.Y + 0.07f * b.Height, 0.86f * b.Width, 0.86f * b.Height);
    SolidBrush fill(Color(0x1E404040));
    FillRoundRectAllRound(g, &fill, r.X, r.Y, r.Width, r.Height, z / 4);
    Pen edge(Color(0xA0808080), z / 8);
    OutlineRoundRect(g, &edge, r.X, r.Y, r.Width, r.Height, z / 4);
}

// The letters need more room than the button has, so they are laid out in a box 1.5 times its
// width, overhanging by a quarter on each side and nudged right by W / 30. The rectangle of V ends
// at the box's middle, where that of T begins, and S spans the whole box.
void Letters(Graphics* g, const RectF& b, float z, float down) {
    const float w = b.Width, h = b.Height;
    const float W = 1.5f * w;
    const float x = b.X - w / 4 + W / 30, y = b.Y + down;
    DrawTextWithFamily(g, "V", L"Arial", 1.1f * z, kGlyph, 2, 1, RectF(x + W / 6, y, W / 3, h), 1, true);
    DrawTextWithFamily(g, "S", L"Arial", 1.1f * z, kGlyph, 1, 1, RectF(x, y, W, h), 1, true);
    DrawTextWithFamily(g, "T", L"Arial", 1.1f * z, kGlyph, 0, 1, RectF(x + W / 2, y, W, h), 1, true);
}
}  // namespace

// The returned codes index kCommandNames and select the case in DrawCommandIcon; their order here
// is the order of the buttons, which is why 12, 13, 7 and 6 are not sorted. Code 0 is present even
// with nothing selected. Two plain items without modules or panels give 0, 3, 4.
std::vector<short> CSchematicModifier::BuildCommandList() const {
    std::vector<short> codes{0};
    const size_t n = m_selection.size();
    const CItemRef first = n ? m_selection[0] : CItemRef();
    if (n == 1) codes.push_back(1);
    // Outside advanced mode a module qualifies only if IsAllHighLevel holds for it.
    if (n == 1 && first.IsModule() && (GetAppSettings()->m_bAdvancedMode || first.IsAllHighLevel()))
        codes.push_back(2);
    if (n >= 1) codes.push_back(3);
    if (n >= 2) codes.push_back(4);
    if (AnyModuleSelected()) codes.push_back(5);
    if (n == 1 && first.CanTogglePropertiesWiring()) codes.push_back(8);
    if (n == 1 && first.CanToggleFrontWiring()) codes.push_back(12);
    // Code 13 needs exactly one selected item, while 7 and 6 accept a selection of any size.
    if (AnyHasFrontPanel() && n == 1) codes.push_back(13);
    if (AnyHasFrontPanel()) codes.push_back(7);
    if (AnyHasPanelComponent()) codes.push_back(6);
    if (n == 1 && first.IsModule() && first.HasOnlyMonoOrMidiPins()) codes.push_back(10);
    return codes;
}

// Turns a button position, as CommandAt returns it, into a command code. The list is rebuilt from
// the present selection, so a position taken before the selection changed may mean another
// command. A position out of range gives -1, for which GetCommandName returns an empty string.
int CSchematicModifier::GetCommandCode(int position) const {
    std::vector<short> codes = BuildCommandList();
    return position >= 0 && position < int(codes.size()) ? codes[size_t(position)] : -1;
}

CString CSchematicModifier::GetCommandName(int code) {
    if (code < 0 || code >= int(sizeof kCommandNames / sizeof kCommandNames[0])) return CString();
    return kCommandNames[code];
}

// Buttons are squares of two grid units, side by side without gaps, starting half a unit in and
// one pixel below the rectangle. At z = 8, button 3 starts 4 + 48 = 52 pixels from the left edge
// and is 16 wide.
RectF CSchematicModifier::GetButtonRect(const RectF& r, int n) const {
    const float z = GetZoom();
    return RectF(r.X + z / 2 + 2 * z * n, r.Y + r.Height + 1, 2 * z, 2 * z);
}

RectF CSchematicModifier::GetSelectionButtonRect(int n) const { return GetButtonRect(GetSelectionBounds(true), n); }

RectF CSchematicModifier::GetCommandBarRect(float x, float y) const {
    const float z = GetZoom();
    // One grid unit wider than the tab DrawCommandBar fills, and equally high: at z = 8 with four
    // commands this is 84 by 18, the tab 76 by 18.
    return RectF(x, y, z * (2 * GetCommandCount() + 2.5f), 2 * (z + 1));
}

// Answers a button position, not a command code, and -1 when no button is hit. It tests the same
// rectangles the icons are drawn in, so both must keep using GetButtonRect.
int CSchematicModifier::CommandAt(float x, float y) const {
    RectF bounds = GetSelectionBounds(true);
    if (bounds.Width <= kTiny || bounds.Height <= kTiny) return -1;
    const int count = GetCommandCount();
    for (int n = 0; n < count; n++) {
        RectF b = GetButtonRect(bounds, n);
        // Right and bottom edges are excluded, so a point on the border of two buttons belongs to
        // the right-hand one alone.
        if (x >= b.X && x < b.X + b.Width && y >= b.Y && y < b.Y + b.Height) return n;
    }
    return -1;
}

// Hangs the tab from the bottom edge of s, which has to be the selection's bounds for the icons to
// lie where CommandAt looks for them.
void CSchematicModifier::DrawCommandBar(Graphics* g, const RectF& s) {
    if (!g) return;
    const float z = GetZoom();
    std::vector<short> codes = BuildCommandList();
    const float N = float(codes.size());
    const float W = z * (2 * N + 1.5f), H = 2 * (z + 1);
    const float x0 = s.X, y0 = s.Y + s.Height, d = 2 * z;
    GraphicsPath tab;
    // A tab that fits under the selection ends in a quarter circle of radius H, running from the
    // selection's bottom edge down to the tab's. A wider one sticks out past the selection, so its
    // right end gets two small rounded corners instead.
    if (W <= s.Width) {
        tab.AddLine(x0, y0, x0 + W, y0);
        tab.AddArc(x0 + W - 2 * H, y0 - H, 2 * H, 2 * H, 0, 90);
    } else {
        tab.AddLine(x0, y0, x0 + W - d / 2, y0);
        tab.AddArc(x0 + W - d, y0, d, d, 270, 90);
        tab.AddArc(x0 + W - d, y0 + H - d, d, d, 0, 90);
    }
    // The path joins this corner to the arc before it, which makes the bottom edge, and closing
    // the figure adds the left edge.
    tab.AddArc(x0, y0 + H - d, d, d, 90, 90);
    tab.CloseFigure();
    SolidBrush fill(Color(0xAAFFFFFF));
    g->FillPath(&fill, &tab);
    Pen edge(Color(0xFFFFFFFF), z / 4);
    g->DrawPath(&edge, &tab);
    Pen glyph(Color(kGlyph), z / 5);
    // One pen serves all the icons, so DrawCommandIcon must hand it back as it got it.
    for (size_t n = 0; n < codes.size(); n++) DrawCommandIcon(g, codes[n], GetButtonRect(s, int(n)), &glyph);
}

// Sizes derive from the button's width alone, which works because buttons are square. With several
// items selected, first is an empty reference, so it is asked only after single has been checked.
void CSchematicModifier::DrawCommandIcon(Graphics* g, int code, const RectF& b, Pen* pen) {
    if (!g || !pen) return;
    const float z = GetZoom();
    const float w = b.Width;
    const bool single = m_selection.size() == 1;
    const CItemRef first = single ? m_selection[0] : CItemRef();
    switch (code) {
    case 0: {
        RectF i = Inset(b, w / 4, w / 4);
        g->DrawLine(pen, i.X, i.Y, i.X + i.Width, i.Y + i.Height);
        g->DrawLine(pen, i.X + i.Width, i.Y, i.X, i.Y + i.Height);
        break;
    }
    case 1: {
        RectF i = Inset(b, 10 * w / 33, 5 * w / 19);
        pen->SetStartCap(LineCapRound);
        pen->SetEndCap(LineCapRound);
        PointF n[] = {{i.X, i.Y + i.Height}, {i.X, i.Y}, {i.X + i.Width, i.Y + i.Height}, {i.X + i.Width, i.Y}};
        g->DrawLines(pen, n, 4);
        // The caps go back to flat because the following icons are drawn with the same pen.
        pen->SetStartCap(LineCapFlat);
        pen->SetEndCap(LineCapFlat);
        break;
    }
    case 2: {
        RectF i = Inset(b, 2 * w / 7, 2 * w / 7);
        pen->SetStartCap(LineCapRound);
        pen->SetEndCap(LineCapRound);
        PointF t[] = {{i.X, i.Y}, {i.X + i.Width, i.Y}, {i.X + i.Width / 2, i.Y + i.Height}};
        g->DrawPolygon(pen, t, 3);
        pen->SetStartCap(LineCapFlat);
        pen->SetEndCap(LineCapFlat);
        break;
    }
    case 3: {
        RectF i = Inset(b, w / 4, 5 * w / 19);
        OutlineRoundRect(g, pen, i.X, i.Y, i.Width, i.Height, i.Width / 2);
        break;
    }
    case 4: {
        RectF i = Inset(b, w / 4, w / 4);
        // k stops the line at the circles' rims. With an inner width of 22, d is 10 and k is 8.9,
        // while the rim crosses the diagonal at about 8.5.
        const float d = 5 * i.Width / 11, k = d - i.Width / 20;
        Pen circles(Color(kGlyph), z / 5);
        g->DrawEllipse(&circles, i.X, i.Y + i.Height - d, d, d);
        g->DrawEllipse(&circles, i.X + i.Width - d, i.Y, d, d);
        g->DrawLine(pen, i.X + i.Width - k, i.Y + k, i.X + k, i.Y + i.Height - k);
        break;
    }
    case 5: {
        RectF i = Inset(b, w / 5, w / 5);
        g->DrawLine(pen, i.X + i.Width / 2, i.Y, i.X + i.Width / 2, i.Y + i.Height);
        g->DrawLine(pen, i.X, i.Y + i.Height / 2, i.X + i.Width, i.Y + i.Height / 2);
        break;
    }
    case 6: {
        RectF i = Inset(b, 5 * w / 19, w / 4);
        g->DrawRectangle(pen, i.X, i.Y + 5 * i.Height / 11, i.Width, 0.6f * i.Height);
        RectF box(i.X + i.Width / 6, i.Y - 0.05f * i.Height, 2 * i.Width / 3, 13 * i.Height / 15);
        // The arc sits centred over the body while a panel is shown; otherwise it moves to the
        // right edge and stops 40 degrees short, so it looks open.
        if (AnyPanelShown()) {
            g->DrawArc(pen, box, 180, 180);
        } else {
            box.X = i.X + 5 * i.Width / 6;
            g->DrawArc(pen, box, 180, 140);
        }
        break;
    }
    case 7: {
        RectF i = Inset(b, w / 4, w / 4);
        const float wp = i.Width;
        g->DrawEllipse(pen, i.X - wp / 8, i.Y + wp / 24, 5 * wp / 4, 11 * wp / 12);
        RectF pupil(i.X + wp / 4, i.Y + wp / 5, wp / 2, 3 * wp / 5);
        Pen thin(Color(kGlyph), z / 10);
        g->DrawEllipse(&thin, pupil);
        // The stroke means that nothing selected is shown in the parent. Its box is centred on the
        // pupil and reaches one pupil width past it on every side.
        if (!AnyShownInParent()) {
            Pen cross(Color(0xB4404040), z / 8);
            RectF c(pupil.X - pupil.Width, pupil.Y - pupil.Width, 3 * pupil.Width, pupil.Height + 2 * pupil.Width);
            g->DrawLine(&cross, c.X, c.Y + c.Height, c.X + c.Width, c.Y);
        }
        break;
    }
    case 8: {
        if (single && first.HasPropertiesPanel()) Backing(g, b, z);
        RectF i = Inset(b, 0.3125f * w, 5 * w / 19);
        GraphicsPath p;
        p.AddLine(i.X, i.Y + i.Height, i.X, i.Y);
        p.AddLine(i.X, i.Y, i.X + 3 * i.Width / 4, i.Y);
        // The half circle starts and ends exactly where the neighbouring lines do, at three
        // quarters of the width, so the outline stays one joined stroke.
        p.AddArc(i.X + i.Width / 2, i.Y, i.Width / 2, i.Height / 2, -90, 180);
        p.AddLine(i.X + 3 * i.Width / 4, i.Y + i.Height / 2, i.X, i.Y + i.Height / 2);
        g->DrawPath(pen, &p);
        break;
    }
    case 9: Letters(g, b, z, 0); break;
    case 10: Letters(g, b, z, b.Height / 10); break;
    case 11: {
        RectF i = Inset(b, w / 4, w / 4);
        Color colour;
        pen->GetColor(&colour);
        Pen arcs(colour, pen->GetWidth());
        // Two arcs of 110 degrees, half a turn apart, leave gaps of 70 degrees between them.
        g->DrawArc(&arcs, i, -20, 110);
        g->DrawArc(&arcs, i, 160, 110);
        const float p = pen->GetWidth();
        Pen head(colour, 1.6f * p);
        head.SetEndCap(LineCapArrowAnchor);
        g->DrawLine(&head, i.X + i.Width - 1.6f * p, i.Y, i.X + i.Width, i.Y);
        g->DrawLine(&head, i.X + 1.6f * p, i.Y + i.Height, i.X, i.Y + i.Height);
        // Only a single item without a sync id is struck through; a larger selection is drawn
        // without the stroke.
        if (single && !first.HasSyncId()) {
            Pen cross(Color(0xB4404040), z / 8);
            const float m = i.Width / 4;
            g->DrawLine(&cross, i.X - m, i.Y + i.Height + m, i.X + i.Width + m, i.Y - m);
        }
        break;
    }
    case 12: {
        if (!single) break;
        if (first.HasFrontPanel()) Backing(g, b, z);
        RectF i = Inset(b, w / 4, 5 * w / 19);
        PointF c(i.X + i.Width / 2, i.Y + i.Height / 2);
        GraphicsPath dial;
        dial.AddLine(c.X, c.Y, i.X + i.Width, c.Y);
        // The sweep stops 50 degrees short of the full turn and the path is left open, so a gap
        // remains above the line from the centre.
        dial.AddArc(i, 0, 310);
        if (first.CanToggleFrontWiring()) {
            g->DrawPath(pen, &dial);
        } else {
            Pen faint(Color(0x80404040), pen->GetWidth());
            g->DrawPath(&faint, &dial);
        }
        break;
    }
    case 13: {
        if (!single) break;
        RectF i = Inset(b, 5 * w / 19, w / 4);
        const float wp = i.Width, hp = i.Height;
        RectF R(i.X - 7 * wp / 32, i.Y + 5 * hp / 11, 7 * wp / 8, 0.6f * hp);
        SolidBrush pane(Color(0xFFEBEBEB));
        if (first.CanOpenPanelView()) {
            g->FillRectangle(&pane, R);
            g->DrawRectangle(pen, R);
            Pen arrow(Color(kGlyph), z / 5);
            g->DrawLine(&arrow, R.X + R.Width, R.Y, R.X + R.Width + 7 * wp / 16, R.Y - 7 * wp / 16);
            // The shaft ends inside the head, short of its tip: for wp = 64 the shaft reaches 28
            // right and up from the pane's corner, the tip 35.
            PointF t[] = {{R.X + R.Width + 35 * wp / 64, R.Y - 35 * wp / 64},
                          {R.X + R.Width - 7 * wp / 64, R.Y - 35 * wp / 64},
                          {R.X + R.Width + 35 * wp / 64, R.Y + 7 * wp / 64}};
            SolidBrush head{Color(kGlyph)};
            g->FillPolygon(&head, t, 3);
        } else {
            RectF back(R.X + 7 * wp / 16, R.Y - 0.42f * hp, R.Width, R.Height);
            g->DrawRectangle(pen, back);
            // The front pane is filled after the back one is drawn, so it hides the lines where
            // the two overlap.
            g->FillRectangle(&pane, R);
            g->DrawRectangle(pen, R);
        }
        break;
    }
    default: break;
    }
}
