// The drag accumulators.
#include "components/gui/DragAccumulators.h"
#include "components/gui/MouseKeys.h"
#include "engine/Synth.h"
#include "platform/x11/winuser.h"

// ---------------------------------------------------------------- one axis

float CDragAxis::Clamp(float v, float minimum, float maximum) {
    // The maximum is applied before the minimum, so with limits 5 and 3 (minimum above maximum) a
    // value of 4 becomes 3 and then 5.
    if (v > maximum) v = maximum;
    if (v < minimum) v = minimum;
    return v;
}

// The value itself stays as it is; it only becomes the base of the sum. lastPos is set as well, so
// that a factor change on the very first move rebases at the press position.
void CDragAxis::Start(float pos, float scale) {
    startValue = value;
    lastPos = startPos = pos;
    startScale = scale;
}

void CDragAxis::MoveTo(float pos, float minimum, float maximum, float scale) {
    // Rebasing must come before lastPos takes the new position. Say a drag starts at 10 with value
    // 0.5 and factor 0.1: moving to 12 gives 0.7. If the factor is 0.01 at the next move to 13,
    // the base becomes 0.7 at 12 and the result is 0.71.
    if (scale != startScale) {
        startValue = value;
        startPos = lastPos;
        startScale = scale;
    }
    lastPos = pos;
    // The sum is kept unclamped between moves. From 0.9 with factor 0.1 and maximum 1, a travel of
    // 3 gives 1.2, held at 1, and the value falls again only once the travel is back under 1.
    value = Clamp((pos - startPos) * scale + startValue, minimum, maximum);
}

// ---------------------------------------------------------------- the drag protocol

CInstDragAccumulator::~CInstDragAccumulator() { SetDragOwner(this, false); }

// Ownership is given up here as well as in the destructor, because no press starts a drag while
// HasDragOwner reports an owner.
void CInstDragAccumulator::OnRemove() {
    SetDragOwner(this, false);
    CGuiPart<CInstBase>::OnRemove();
}

// Code 0 starts a drag, 4 moves it and 2 ends it. A non-null m_pRoot marks a running drag, so
// moves and releases without a press taken here are ignored and left unhandled.
void CInstDragAccumulator::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    if (!event) return;
    switch (event->m_code) {
    case 0:
        if (m_dragging || HasDragOwner(this)) return;
        if (m_pSynth) m_pSynth->CaptureEditorMouse();
        SetDragOwner(this, true);
        m_pRoot = event->m_pRoot;
        StartAxes(id, *event);
        GetInput(0)->R2L_SetCapture(NextId());
        // Set before the Dragging output fires, since receivers that read that output back get
        // m_dragging.
        m_dragging = 1;
        kvgui::Fire(this, DraggingOutput(), id);
        return;
    case 4:
        if (!m_pRoot) return;
        MoveAxes(id, *event);
        event->m_handled = 1;
        return;
    case 2:
        if (!m_pRoot) return;
        // Cleared first, so a move or second release that arrives during the calls below does
        // nothing.
        m_pRoot = nullptr;
        SetDragOwner(this, false);
        ReleaseCapture();
        GetInput(0)->R2L_ReleaseCapture(NextId());
        // The release outputs fire while m_dragging is still 1; the Dragging output changes only
        // after them.
        FireRelease();
        event->m_handled = 1;
        m_dragging = 0;
        kvgui::Fire(this, DraggingOutput(), id);
        return;
    default: return;
    }
}

// ---------------------------------------------------------------- X and Y

namespace {
float AxisPos(const CMouseEvent& e, bool vertical) { return vertical ? e.m_y : e.m_x; }
}  // namespace

void CInstDragAccumulate1::StartAxes(int id, const CMouseEvent& event) {
    m_axis.Start(AxisPos(event, m_vertical), GetInput(3)->R2L_GetFloat(id));
}

void CInstDragAccumulate1::MoveAxes(int id, const CMouseEvent& event) {
    // The limits and the factor are read before output 1 fires, so whatever that trigger sets off
    // cannot change them for this move.
    const float minimum = GetInput(1)->R2L_GetFloat(id), maximum = GetInput(2)->R2L_GetFloat(id);
    const float scale = GetInput(3)->R2L_GetFloat(id);
    // Fired while m_axis still holds the old value, so a receiver can read it from output 0. Each
    // output gets a fresh id, because a receiver that drops repeated ids, as L2R_TriggerId here
    // does, would miss the later ones.
    kvgui::Fire(this, 1, NextId());
    m_axis.MoveTo(AxisPos(event, m_vertical), minimum, maximum, scale);
    kvgui::Fire(this, 0, NextId());
    kvgui::Fire(this, 2, NextId());
}

void CInstDragAccumulate1::FireRelease() {
    // The same order as a move, followed by output 3, but the value does not change between them.
    for (int out : {1, 0, 2, 3}) kvgui::Fire(this, out, NextId());
}

void CInstDragAccumulate1::L2R_TriggerId(int id, int in) {
    // An id counts once, whichever input it arrives on. New limits do not touch the value by
    // themselves; they apply at the next move or the next trigger on input 4.
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    if (ConnIndex(in) != 4) return;
    m_axis.value =
        CDragAxis::Clamp(GetInput(4)->R2L_GetFloat(id), GetInput(1)->R2L_GetFloat(id), GetInput(2)->R2L_GetFloat(id));
    kvgui::Fire(this, 0, id);
}

float CInstDragAccumulate1::R2L_GetFloat(int, int out) { return ConnIndex(out) == 0 ? m_axis.value : 0.0f; }
int CInstDragAccumulate1::R2L_GetInt(int, int out) { return ConnIndex(out) == 0 ? kvgui::Trunc(m_axis.value) : 0; }
bool CInstDragAccumulate1::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 4 && m_dragging; }

// Only the value is stored; the other fields of the axis are set again by Start at the next press.
void CInstDragAccumulate1::LoadData(CArchive& ar, short) { ar >> m_axis.value; }
void CInstDragAccumulate1::SaveData(CArchive& ar) { ar << m_axis.value; }

// ---------------------------------------------------------------- XY

void CInstXYDragAccumulate::StartAxes(int id, const CMouseEvent& event) {
    m_x.Start(event.m_x, GetInput(3)->R2L_GetFloat(id));
    m_y.Start(event.m_y, GetInput(7)->R2L_GetFloat(id));
}

void CInstXYDragAccumulate::MoveAxes(int id, const CMouseEvent& event) {
    // Indexed by input number: v[0] stays unset, and v[4], the set-value input of x, takes no part
    // in a move.
    float v[8];
    for (int in = 1; in <= 7; in++) v[in] = GetInput(in)->R2L_GetFloat(id);
    // One trigger covers both axes and comes before either has moved.
    kvgui::Fire(this, 2, NextId());
    m_x.MoveTo(event.m_x, v[1], v[2], v[3]);
    m_y.MoveTo(event.m_y, v[5], v[6], v[7]);
    kvgui::Fire(this, 0, NextId());
    kvgui::Fire(this, 1, NextId());
    kvgui::Fire(this, 3, NextId());
}

void CInstXYDragAccumulate::FireRelease() {
    for (int out : {2, 0, 1, 3, 4}) kvgui::Fire(this, out, NextId());
}

void CInstXYDragAccumulate::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    const int input = ConnIndex(in);
    if (input != 4 && input != 8) return;
    CDragAxis& axis = input == 4 ? m_x : m_y;
    // Input 4 gives 1, so its limits are inputs 1 and 2; input 8 gives 5, so its limits are inputs
    // 5 and 6.
    const int first = input - 3;  // the axis's minimum; its maximum follows
    axis.value = CDragAxis::Clamp(GetInput(input)->R2L_GetFloat(id), GetInput(first)->R2L_GetFloat(id),
                                  GetInput(first + 1)->R2L_GetFloat(id));
    kvgui::Fire(this, input == 4 ? 0 : 1, id);
    kvgui::Fire(this, 2, id);
}

float CInstXYDragAccumulate::R2L_GetFloat(int, int out) {
    switch (ConnIndex(out)) {
    case 0: return m_x.value;
    case 1: return m_y.value;
    default: return 0.0f;
    }
}

int CInstXYDragAccumulate::R2L_GetInt(int id, int out) { return kvgui::Trunc(R2L_GetFloat(id, out)); }
bool CInstXYDragAccumulate::R2L_GetBoolean(int, int out) { return ConnIndex(out) == 5 && m_dragging; }

void CInstXYDragAccumulate::LoadData(CArchive& ar, short) { ar >> m_x.value >> m_y.value; }
void CInstXYDragAccumulate::SaveData(CArchive& ar) { ar << m_x.value << m_y.value; }
