// Translate, Rotate, Scale, Loop and Smooth.
#include "components/gui/Transforms.h"
#include <cmath>

using namespace Gdiplus;

namespace {
const double kPi = 3.14159265358979323846;

// Keeps the world transform of a graphics and puts it back when it goes.
class SavedTransform {
public:
    // A null graphics is allowed, as a draw pass may come without one; nothing is then read or put
    // back.
    explicit SavedTransform(Graphics* g) : m_g(g) {
        if (m_g) m_g->GetTransform(&m_saved);
    }
    ~SavedTransform() {
        if (m_g) m_g->SetTransform(&m_saved);
    }
    const Matrix& Saved() const { return m_saved; }

private:
    Graphics* m_g;
    Matrix m_saved;
};

// The point mapped through the transform without its translation.
PointF MapWithoutOffset(const Matrix& m, float x, float y) {
    // Elements 4 and 5 hold the translation and are replaced by 0. Under a scale of 2 with a
    // translation of 50, the point (10, 0) gives (20, 0), not (70, 0).
    REAL e[6];
    m.GetElements(e);
    Matrix linear(e[0], e[1], e[2], e[3], 0, 0);
    PointF p(x, y);
    linear.TransformPoints(&p, 1);
    return p;
}
}  // namespace

// ---------------------------------------------------------------- Translate

void CInstTranslate::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                              CAreaF* viewArea) {
    const float dx = GetInput(1)->R2L_GetFloat(id), dy = GetInput(2)->R2L_GetFloat(id);
    SavedTransform saved(g);
    if (g) {
        // The offset is mapped first because it is appended after the transform so far. It thus
        // follows the axes of an earlier rotation: turned by 90 degrees, an offset of (10, 0)
        // moves the drawing by (0, 10).
        const PointF offset = MapWithoutOffset(saved.Saved(), dx * scale, dy * scale);
        g->TranslateTransform(offset.X, offset.Y, MatrixOrderAppend);
    }
    CAreaF moved;
    // What follows draws in unmoved coordinates, so the visible area shifts the opposite way: with
    // dx 5 and scale 8, an x of 100 becomes 60. A copy is changed, so the caller's area keeps its
    // values.
    if (viewArea) moved = {viewArea->x - dx * scale, viewArea->y - dy * scale, viewArea->width, viewArea->height};
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea ? &moved : nullptr);
}

void CInstTranslate::L2R_MouseEvent(int id, CMouseEvent* event, int in) {
    if (!event) return;
    const float dx = GetInput(1)->R2L_GetFloat(id), dy = GetInput(2)->R2L_GetFloat(id);
    // The event is changed in place for what follows and moved back afterwards, because the caller
    // goes on using the same object. Mouse positions are not multiplied by the scale, so neither
    // is the offset.
    event->m_x -= dx;
    event->m_y -= dy;
    CInstGuiViewBase::L2R_MouseEvent(id, event, in);
    event->m_x += dx;
    event->m_y += dy;
}

bool CInstTranslate::L2R_MouseHitTest(int edit, int id, float x, float y, int in) {
    const float dx = GetInput(1)->R2L_GetFloat(id), dy = GetInput(2)->R2L_GetFloat(id);
    return CInstGuiViewBase::L2R_MouseHitTest(edit, id, x - dx, y - dy, in);
}

void CInstTranslate::R2L_RedrawRegion(int id, Region* region, int out) {
    // This request travels from the output back towards the input, so the offset is added here
    // where the mouse methods subtract it.
    if (region) region->Translate(GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id));
    CInstGuiViewBase::R2L_RedrawRegion(id, region, out);
}

bool CInstTranslate::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    // Works on copies, so x and y keep their values when the base finds no window area. w and h go
    // to the base directly.
    float cx = *x + GetInput(1)->R2L_GetFloat(id), cy = *y + GetInput(2)->R2L_GetFloat(id);
    if (!CInstGuiViewBase::R2L_GetWndArea(id, &cx, &cy, w, h, out)) return false;
    *x = cx;
    *y = cy;
    return true;
}

// ---------------------------------------------------------------- Rotate

void CInstRotate::TurnBack(float* x, float* y, float pivotX, float pivotY, float degrees) {
    // Turns the point against the drawing's rotation by way of its distance and angle from the
    // pivot. With the pivot at (0, 0) and 90 degrees, the point (0, 5) has angle 90, is turned to
    // 0 and becomes (5, 0).
    const double dx = double(*x) - pivotX, dy = double(*y) - pivotY;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0.0)) return;  // the pivot (or no number) keeps its place
    // Rounding can push the quotient just past 1, where acos has no result, hence the limits. acos
    // only answers angles from 0 to pi, so the sign of dy chooses the other half of the circle.
    double a = std::acos(std::max(-1.0, std::min(1.0, dx / r)));
    if (dy < 0) a = -a;
    const double turned = a - double(degrees) * 2.0 * kPi / 360.0;
    *x = float(pivotX + r * std::cos(turned));
    *y = float(pivotY + r * std::sin(turned));
}

void CInstRotate::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                           CAreaF* viewArea) {
    const float ox = GetInput(1)->R2L_GetFloat(id), oy = GetInput(2)->R2L_GetFloat(id);
    const float angle = GetInput(3)->R2L_GetFloat(id);
    SavedTransform saved(g);
    if (g) {
        // The pivot goes through the transform so far, because the rotation is appended behind it,
        // and is then shifted by the view origin. With no earlier transform, a pivot at 10
        // squares, scale 8 and origin 30 give 80 - 30 = 50.
        PointF p(ox * scale, oy * scale);
        saved.Saved().TransformPoints(&p, 1);
        const float cx = p.X - originX, cy = p.Y - originY;
        // The order counts: the pivot is moved to the zero point, the drawing is turned there and
        // moved back. A rotation alone would swing everything around the zero point of the
        // graphics.
        g->TranslateTransform(-cx, -cy, MatrixOrderAppend);
        g->RotateTransform(angle, MatrixOrderAppend);
        g->TranslateTransform(cx, cy, MatrixOrderAppend);
    }
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

void CInstRotate::L2R_MouseEvent(int id, CMouseEvent* event, int in) {
    if (!event) return;
    // The position is kept and put back as it was, since turning it forward again would leave
    // rounding errors in the caller's event.
    const float x = event->m_x, y = event->m_y;
    TurnBack(&event->m_x, &event->m_y, GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id),
             GetInput(3)->R2L_GetFloat(id));
    CInstGuiViewBase::L2R_MouseEvent(id, event, in);
    event->m_x = x;
    event->m_y = y;
}

bool CInstRotate::L2R_MouseHitTest(int edit, int id, float x, float y, int in) {
    TurnBack(&x, &y, GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id), GetInput(3)->R2L_GetFloat(id));
    return CInstGuiViewBase::L2R_MouseHitTest(edit, id, x, y, in);
}

void CInstRotate::R2L_RedrawRegion(int id, Region* region, int out) {
    if (region) {
        Matrix m;
        // Turns forward, unlike the mouse methods: the region comes from what is linked after this
        // part and is carried back to what lies before it.
        m.RotateAt(GetInput(3)->R2L_GetFloat(id), PointF(GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id)));
        region->Transform(&m);
    }
    CInstGuiViewBase::R2L_RedrawRegion(id, region, out);
}

// ---------------------------------------------------------------- Scale

void CInstScale::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                          CAreaF* viewArea) {
    const float sx = GetInput(1)->R2L_GetFloat(id), sy = GetInput(2)->R2L_GetFloat(id);
    SavedTransform saved(g);
    // Appended, so it also stretches offsets set earlier in the chain: after a translation of 10,
    // a factor of 2 puts the zero point at 20.
    if (g) g->ScaleTransform(sx, sy, MatrixOrderAppend);
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
}

void CInstScale::L2R_MouseEvent(int id, CMouseEvent* event, int in) {
    if (!event) return;
    const float x = event->m_x, y = event->m_y;
    // The inverse of the drawing: with a factor of 2, a mouse at 20 reaches what follows as 10.
    // The kept values are restored afterwards for the caller.
    event->m_x = x / GetInput(1)->R2L_GetFloat(id);
    event->m_y = y / GetInput(2)->R2L_GetFloat(id);
    CInstGuiViewBase::L2R_MouseEvent(id, event, in);
    event->m_x = x;
    event->m_y = y;
}

bool CInstScale::L2R_MouseHitTest(int edit, int id, float x, float y, int in) {
    return CInstGuiViewBase::L2R_MouseHitTest(edit, id, x / GetInput(1)->R2L_GetFloat(id),
                                              y / GetInput(2)->R2L_GetFloat(id), in);
}

void CInstScale::R2L_RedrawRegion(int id, Region* region, int out) {
    if (region) {
        Matrix m;
        // Multiplies where the mouse methods divide, as the region travels the other way.
        m.Scale(GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id));
        region->Transform(&m);
    }
    CInstGuiViewBase::R2L_RedrawRegion(id, region, out);
}

// ---------------------------------------------------------------- Loop and Smooth

void CInstLoop::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase*,
                         CAreaF* viewArea) {
    // The bounds are read once, so chains fired during the loop cannot change them for this draw
    // pass.
    const float start = GetInput(1)->R2L_GetFloat(id), step = GetInput(2)->R2L_GetFloat(id);
    const float end = GetInput(3)->R2L_GetFloat(id);
    float v = start;
    // The end is exclusive: start 0, step 1 and end 4 draw for 0, 1, 2 and 3. The iteration limit
    // stops a step of zero or below, which would never reach the end.
    for (int n = 0; n < kMaxIterations && v < end; n++) {
        // Set before output 1 fires, so that whatever the trigger reaches reads this round's value
        // through R2L_GetFloat; only then is the round drawn.
        m_current = v;
        kvgui::Fire(this, 1, NextId());
        CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, nullptr, viewArea);
        v += step;
    }
}

// Between draw passes output 1 keeps answering the value of the last round drawn.
float CInstLoop::R2L_GetFloat(int, int out) { return ConnIndex(out) == 1 ? m_current : 0.0f; }

void CInstSmooth::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                           CAreaF* viewArea) {
    const bool on = GetInput(1)->R2L_GetBoolean(id);
    if (!g) {
        CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
        return;
    }
    // Both modes are kept and put back after the forwarded pass, so the setting holds only for
    // what is linked after this part.
    const SmoothingMode mode = g->GetSmoothingMode();
    const TextRenderingHint hint = g->GetTextRenderingHint();
    // Off switches smoothing off outright instead of leaving the mode alone, so it also overrides
    // a Smooth earlier in the chain.
    g->SetSmoothingMode(on ? SmoothingModeAntiAlias : SmoothingModeNone);
    g->SetTextRenderingHint(on ? TextRenderingHintAntiAlias : TextRenderingHintSystemDefault);
    CInstGuiViewBase::L2R_Draw(id, g, originX, originY, scale, in, item, viewArea);
    g->SetSmoothingMode(mode);
    g->SetTextRenderingHint(hint);
}
