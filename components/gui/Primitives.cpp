// The drawing primitives.
#include "components/gui/Primitives.h"
#include <cmath>
#include <memory>
#include <vector>
#include "catalogue/DrawHelpers.h"
#include "components/data/ValueHolders.h"
#include "engine/SupportRecords.h"
#include "platform/gdiplus/textcodec.h"

using namespace Gdiplus;

// ---------------------------------------------------------------- the common frame

void CInstPrimitive::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                              CAreaF* viewArea) {
    // Paint is the part each primitive supplies. It may use g without a test because it is skipped
    // for a null g; the base pass runs in either case, after the primitive has painted.
    if (g) Paint(id, g, originX, originY, scale);
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

// Reads an area input and converts it from grid squares to device pixels. On false the rectangle
// is left untouched, so callers must test the result. With scale 10 and originX 5, an area at x 3
// starts at pixel 25.
bool CInstPrimitive::AreaRect(int id, int in, float originX, float originY, float scale, RectF* rect) {
    const CAreaF* area = GetInput(in)->R2L_GetArea(id);
    if (!area) return false;
    *rect = kvgui::DeviceRect(*area, originX, originY, scale);
    return true;
}

// Null stands for both cases: no holder on the input, or a holder without a pen. The pen still
// belongs to the holder, so callers must not delete it, and drawing that is put off has to clone
// it.
Pen* CInstPrimitive::InputPen(int id, int in, float scale) {
    CPenHolder* holder = GetInput(in)->R2L_GetPen(id, scale);
    return holder ? holder->m_pPen : nullptr;
}

// The result is in grid squares; callers multiply it by the scale to match a rectangle already in
// pixels.
float CInstPrimitive::Corner(int id, int in) {
    CConnIn* corner = GetInput(in);
    return corner->GetLinkCount() > 0 ? corner->R2L_GetFloat(id) : 1.0f;
}

// ---------------------------------------------------------------- outlines and fills

void CInstLine::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    // The line runs from the area's origin to the opposite corner, so the signs of width and
    // height set its direction. Area (2, 5, 3, -4) at scale 10 and origin 0 goes from (20, 50) up
    // to (50, 10).
    if (Pen* pen = InputPen(id, 2, scale)) g->DrawLine(pen, r.X, r.Y, r.X + r.Width, r.Y + r.Height);
}

void CInstRectangle::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    if (Pen* pen = InputPen(id, 2, scale)) g->DrawRectangle(pen, r);
}

void CInstEllipse::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    if (Pen* pen = InputPen(id, 2, scale)) g->DrawEllipse(pen, r);
}

void CInstFilledRectangle::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    // The colour comes as a pointer, so no colour at all (null) is distinct from the colour value
    // 0.
    if (const UINT* colour = GetInput(2)->R2L_GetColor(id)) {
        SolidBrush brush{Color(*colour)};
        g->FillRectangle(&brush, r);
    }
}

void CInstFilledEllipse::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    if (const UINT* colour = GetInput(2)->R2L_GetColor(id)) {
        SolidBrush brush{Color(*colour)};
        g->FillEllipse(&brush, r);
    }
}

void CInstArc::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    Pen* pen = InputPen(id, 2, scale);
    // Angles go through unscaled, since zoom changes the size of an arc but not its angles.
    const float start = GetInput(3)->R2L_GetFloat(id), sweep = GetInput(4)->R2L_GetFloat(id);
    if (pen) g->DrawArc(pen, r, start, sweep);
}

void CInstRoundRectangle::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    Pen* pen = InputPen(id, 2, scale);
    const float corner = Corner(id, 3);
    if (pen) DrawRoundRect(g, pen, r.X, r.Y, r.Width, r.Height, corner * scale);
}

void CInstFilledRoundRectangle::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    const UINT* colour = GetInput(2)->R2L_GetColor(id);
    const float corner = Corner(id, 3);
    // Tested only after the corner has been read, so both inputs are asked on each pass that has
    // an area.
    if (!colour) return;
    SolidBrush brush{Color(*colour)};
    FillRoundRectBrush(g, &brush, r.X, r.Y, r.Width, r.Height, corner * scale);
}

// ---------------------------------------------------------------- curves and graphs

void CInstPALines::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF unused;
    AreaRect(id, 1, originX, originY, scale, &unused);  // read as the pass reads it; it places nothing
    CPointArray* points = GetInput(2)->R2L_GetPointArray(id);
    Pen* pen = InputPen(id, 3, scale);
    if (!points || !pen || !points->m_pPoints || points->m_count < 1) return;
    // The points are copied; the curve through them is made when it is drawn.
    DrawCopy<PointF> p(static_cast<size_t>(points->m_count));
    PointF* copy = p.Fill();
    for (int i = 0; i < points->m_count; i++) copy[i] = PointF(points->m_pPoints[i].x, points->m_pPoints[i].y);
    // The function may run after this method has returned, so it owns what it uses: the moved
    // points, a clone of the pen, and the origin and scale by value. Capturing the input's pen
    // pointer would tie it to the holder's lifetime.
    g->DrawFunction([p = std::move(p), pen = std::shared_ptr<Pen>(pen->Clone()), originX, originY, scale](Graphics& target) {
        GraphicsPath path;
        path.AddCurve(p.data(), INT(p.size()));
        Matrix m;
        // Appending makes the scale act first and the shift second, which gives scale * x -
        // originX as in DeviceRect. For x 4, scale 10 and originX 15 that is 25; in the reverse
        // order the origin would be scaled too, giving -110.
        m.Scale(scale, scale, MatrixOrderAppend);
        m.Translate(-originX, -originY, MatrixOrderAppend);
        // Transforming the path and not the graphics keeps the pen's width out of the scaling.
        path.Transform(&m);
        target.DrawPath(pen.get(), &path);
    });
}

namespace {
// A graph drawn in r as segments from value `first` - 1 to value n - 1: x by Place(i, n, r), y on
// the baseline minus span times the value. The values are copied; the segments are drawn from the
// copy when the graphics draws (a recording one when it is replayed).
template <float (*Place)(int i, int n, const RectF& r)>
void DrawSegments(Graphics* g, Pen* pen, const float* values, int n, int first, const RectF& r, float baseline,
                  float span) {
    // Since first is 1 or 2, this also stops a zero or negative count before it is converted to
    // size_t below.
    if (n <= first) return;  // no segment
    g->DrawFunction([values = DrawCopy<float>(values, size_t(n)), pen = std::shared_ptr<Pen>(pen->Clone()), first, r,
                     baseline, span](Graphics& target) {
        const int count = int(values.size());
        // Each segment reads value i - 1, which is why first must be at least 1.
        for (int i = first; i < count; i++)
            target.DrawLine(pen.get(), Place(i - 1, count, r), baseline - span * values[size_t(i - 1)],
                            Place(i, count, r), baseline - span * values[size_t(i)]);
    });
}

// Divides by n, not n - 1, so the last value stops one step short of the right edge: four values
// over a width of 100 lie at 0, 25, 50 and 75.
float LinearPlace(int i, int n, const RectF& r) { return r.X + r.Width * float(i) / float(n); }
float LogPlace(int i, int n, const RectF& r) {
    // Each doubling of i moves a tenth of the width, so the width covers ten doublings: i = n / 2
    // lies at 0.9 and i = n / 1024 at the left edge. Smaller i falls left of r, and i = 0 has no
    // finite place.
    return r.X + r.Width * float(std::log2(double(i) / double(n)) * 0.1 + 1.0);
}
}  // namespace

void CInstGraphLines::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    CFloatBuffer* graph = GetInput(1)->R2L_GetGraph(id);
    RectF r;
    const bool hasArea = AreaRect(id, 2, originX, originY, scale, &r);
    Pen* pen = InputPen(id, 3, scale);
    if (!graph || !hasArea || !pen || !graph->m_pData) return;
    // Zero lies on the middle line, 1 on the top edge and -1 on the bottom edge; values beyond
    // that are drawn outside the area.
    DrawSegments<LinearPlace>(g, pen, graph->m_pData, graph->m_count, 1, r, r.Y + r.Height * 0.5f, r.Height * 0.5f);
}

void CInstGraphLinesCL::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    const float* values = nullptr;
    int n = 0;
    // A float array is preferred; a missing or empty one falls back to the graph input. Either way
    // the values are only borrowed here, and DrawSegments copies them.
    if (CFloatVector* array = GetInput(1)->R2L_GetFloatArray(id); array && !array->empty()) {
        values = array->data();
        n = int(array->size());
    } else if (CFloatBuffer* graph = GetInput(1)->R2L_GetGraph(id); graph && graph->m_pData) {
        values = graph->m_pData;
        n = graph->m_count;
    }
    RectF r;
    const bool hasArea = AreaRect(id, 2, originX, originY, scale, &r);
    Pen* pen = InputPen(id, 3, scale);
    const bool centre = GetInput(4)->R2L_GetBoolean(id);
    const bool logarithmic = GetInput(5)->R2L_GetBoolean(id);
    if (!values || !hasArea || !pen) return;
    // For r.Y 10 and height 40, centring gives baseline 30 and span 20, so 0.5 is drawn at 20.
    // Otherwise the baseline is the bottom edge, 50, with span 40, and 0.5 is drawn at 30.
    const float baseline = centre ? r.Y + r.Height * 0.5f : r.Y + r.Height;
    const float span = centre ? r.Height * 0.5f : r.Height;
    // The logarithmic graph starts at 2, so its first segment joins values 1 and 2 and LogPlace is
    // not called with 0. Value 0 is therefore left out of that graph.
    if (logarithmic)
        DrawSegments<LogPlace>(g, pen, values, n, 2, r, baseline, span);
    else
        DrawSegments<LinearPlace>(g, pen, values, n, 1, r, baseline, span);
}

// ---------------------------------------------------------------- text

const FontFamily& CInstTextDraw::DefaultFamily() {
    // Constructed on first use and not at program start, because GDI+ objects need GDI+ to be
    // started first. Later calls share the same family.
    static const FontFamily family(L"Arial Black");
    return family;
}

void CInstTextDraw::Paint(int id, Graphics* g, float originX, float originY, float scale) {
    RectF r;
    if (!AreaRect(id, 1, originX, originY, scale, &r)) return;
    const UINT* colour = GetInput(2)->R2L_GetColor(id);
    if (!colour) return;
    CString text;
    GetInput(3)->R2L_GetString(&text, id);
    const std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());

    // A font input that answers with a failed font draws nothing, as does a holder whose font
    // could not be made; no answer at all takes the default font.
    CFontHolder* fontHolder = GetInput(4)->R2L_GetFont(id, scale);
    if (fontHolder && !fontHolder->m_pFont) return;
    std::unique_ptr<Font> defaultFont;
    const Font* font = fontHolder ? fontHolder->m_pFont : nullptr;
    if (!font) {
        // The size is the scale in pixels, so the default text is one grid square high and follows
        // the zoom. The unique_ptr keeps the font alive until the string has been drawn.
        defaultFont.reset(new Font(&DefaultFamily(), scale, FontStyleRegular, UnitPixel));
        font = defaultFont.get();
    }
    CStringFormatHolder* formatHolder = GetInput(5)->R2L_GetStringFormat(id);
    std::unique_ptr<StringFormat> defaultFormat;
    const StringFormat* format = formatHolder ? formatHolder->m_pFormat : nullptr;
    if (!format) {
        defaultFormat.reset(new StringFormat(0, LANG_NEUTRAL));
        // Without a format on the input, text is centred in the area both ways.
        defaultFormat->SetAlignment(StringAlignmentCenter);
        defaultFormat->SetLineAlignment(StringAlignmentCenter);
        format = defaultFormat.get();
    }
    SolidBrush brush{Color(*colour)};
    g->DrawString(wide.c_str(), INT(wide.size()), font, r, format, &brush);
}

// ---------------------------------------------------------------- clip

CombineMode CInstClip::ModeOf(int mode) {
    switch (mode) {
    case 1: return CombineModeUnion;
    case 2: return CombineModeComplement;
    case 3: return CombineModeExclude;
    // Zero and negative modes intersect; 4 and above give exclusive or.
    default: return mode <= 0 ? CombineModeIntersect : CombineModeXor;
    }
}

void CInstClip::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                         CAreaF* viewArea) {
    const CAreaF* area = GetInput(1)->R2L_GetArea(id);
    // Without an area the base pass still runs, just with no added clipping.
    if (!area || !g) {
        CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
        return;
    }
    const CombineMode mode = ModeOf(GetInput(2)->R2L_GetInt(id));
    Region saved;
    // The clip in force is saved before it is combined with this area, and put back with Replace
    // once the base pass is done. Skipping the restore would leave later drawing on the same
    // graphics clipped as well.
    g->GetClip(&saved);
    g->SetClip(kvgui::DeviceRect(*area, originX, originY, scale), mode);
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
    g->SetClip(&saved, CombineModeReplace);
}
