// ADSR Ctrl and Slider.
#include "components/gui/ControlPanels.h"
#include <algorithm>
#include <cmath>
#include "catalogue/DrawHelpers.h"
#include "components/dsp/StreamTexts.h"
#include "engine/ConnOut.h"
#include "engine/DragHandle.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/x11/winuser.h"

using namespace Gdiplus;

namespace {
// Every ADSR Ctrl hands this same object to Build, and every Slider the one below, so neither may
// hold anything that belongs to a single instance.
SharedCode g_adsrCtrlCode;
SharedCode g_sliderCode;

// Colours are ARGB with alpha in the top byte: 0x80 is about half opaque, 0xC8 about four fifths.
const UINT kHandleWhite = 0x80FFFFFF, kHandleYellow = 0x80FFFF00, kCurve = 0xC8FFFF40, kOutline = 0x80FFFFFF;

// The lane of a variable of the compiled code in a sound process's data, or null when the
// variable is missing or its slots lie outside the data.
float* LaneSlot(const CCompiledCode* code, CSoundProcess* process, int lane, const char* name) {
    CVar* v = code ? code->FindVar(name) : nullptr;
    if (!v || !process || !process->GetData() || lane < 0 || lane > 3) return nullptr;
    // A variable holds four floats, one per lane, so with storage at 32, lane 2 is bytes 40 to 43.
    // The sum is made in 64 bits so that a large storage offset cannot wrap past the check below.
    const long long at = (long long)v->GetStorage() + 4 * lane;
    if (at < 0 || at + 4 > process->GetDataSize()) return nullptr;
    return reinterpret_cast<float*>(process->GetData() + at);
}

// Does nothing when LaneSlot finds no slot, so callers need not test whether the code has the
// variable.
void WriteLane(const CCompiledCode* code, CSoundProcess* process, int lane, const char* name, float value) {
    if (float* slot = LaneSlot(code, process, lane, name)) *slot = value;
}

// A value read from a record: finite and within [low, high], else the fallback.
float Checked(float v, float low, float high, float fallback) {
    // A finite value outside the range goes to the nearer end, so 300 with limits 0 and 255 gives
    // 255; NaN and infinity take the fallback. The finite test is needed because min and max would
    // let NaN through.
    return std::isfinite(v) ? std::min(std::max(v, low), high) : fallback;
}
const float kMaxSide = 255.0f;
}  // namespace

// ---------------------------------------------------------------- shared

CInstHandlePanel::CInstHandlePanel(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                   const char* name, float width, float height)
    : CInstTextStream(synth, parent, symbol, x, y, name, ""), m_width(width), m_height(height) {}

// The capture is dropped first, since the synth would otherwise keep a pointer to a deleted
// component. The handles are owned here.
CInstHandlePanel::~CInstHandlePanel() {
    if (m_pSynth && m_pSynth->m_pMouseCapture == this) m_pSynth->m_pMouseCapture = nullptr;
    for (CDragHandle* h : m_handles) delete h;
    m_handles.clear();
}

// Outputs sit just right of the frame, so this has to run again after each change of m_width.
void CInstHandlePanel::PlaceConnectors() {
    for (int i = 0; i < GetOutputCount(); i++) {
        GetOutput(i)->m_index = BYTE(i);
        GetOutput(i)->m_x = int(m_width + 2);
    }
}

// The box starts one grid unit left of m_x and is 4 wider and 2 higher than the inner panel.
// SetSize takes off the same 4 and 2.
void CInstHandlePanel::GetBounds(int* x, int* y, int* w, int* h, float z) {
    *x = int(z * float(m_x) - z);
    *y = int(z * float(m_y));
    *w = int(z * (m_width + 4));
    *h = int(z * (m_height + 2));
}

// Takes the outer size, as GetBounds reports it. A width under 4 ends as 0 instead of negative,
// and a size that is not finite leaves the old one.
void CInstHandlePanel::SetSize(float w, float h) {
    m_width = Checked(w - 4, 0, kMaxSide, m_width);
    m_height = Checked(h - 2, 0, kMaxSide, m_height);
    PlaceConnectors();
}

// Copies the bound values back into the handles. Needed whenever a value changes by another way
// than its own handle; an axis without a target keeps its position.
void CInstHandlePanel::SyncHandles() {
    for (CDragHandle* h : m_handles) {
        if (h->m_pXTarget) h->m_x = *h->m_pXTarget;
        if (h->m_pYTarget) h->m_y = *h->m_pYTarget;
    }
}

// The first hit in list order wins, so the order of m_handles decides which of two overlapping
// handles can be grabbed.
CDragHandle* CInstHandlePanel::HandleAt(float x, float y) {
    for (CDragHandle* h : m_handles)
        if (h->HitTest(x, y, m_width, m_height)) return h;
    return nullptr;
}

bool CInstHandlePanel::HitTestEditArea(float x, float y) { return HandleAt(x - 1, y - 1) != nullptr; }

// Code 0 picks a handle and takes the capture, code 4 drags it, code 2 lets go.
void CInstHandlePanel::OnMouse(CMouseEvent* event) {
    if (!event) return;
    // With m_pressesOnly set, drags and releases are not handled here and come through DragTo and
    // EndDrag instead. Presses are ignored too while the parent's panel is being edited.
    if (m_pressesOnly && (event->m_code != 0 || (m_pParent && m_pParent->m_panelEditing))) return;
    CSynth* synth = m_pSynth;
    if (event->m_code == 0) {
        // Subtracting the position and the one unit of frame gives coordinates inside the panel,
        // which the handles use.
        CDragHandle* hit = HandleAt(event->m_x - float(m_x) - 1, event->m_y - float(m_y) - 1);
        if (!hit || m_pActive || (synth && synth->m_pMouseCapture)) return;
        if (synth) {
            synth->CaptureEditorMouse();
            synth->m_pMouseCapture = this;
        }
        m_pActive = hit;
        return;
    }
    if (!m_pActive || !synth || !synth->m_pMouseCapture) return;
    if (event->m_code == 2) {
        ReleaseCapture();
        synth->m_pMouseCapture = nullptr;
        m_pActive = nullptr;
    } else if (event->m_code == 4) {
        const float z = event->m_zoom > 0 ? event->m_zoom : 1.0f;
        // DragTo wants pixels. Without a pixel position in the event, the grid position is scaled
        // by the zoom.
        const int px = event->m_pPixel ? event->m_pPixel[0] : int(event->m_x * z);
        const int py = event->m_pPixel ? event->m_pPixel[1] : int(event->m_y * z);
        synth->m_pMouseCapture->DragTo(px, py, z, z);
    }
}

// Takes pixels and ignores the zoom arguments: the parent's zoom and view origin are used, or 1
// and 0 without a parent.
void CInstHandlePanel::DragTo(int x, int y, float, float) {
    if (!m_pActive) return;
    float z = 1.0f, ox = 0.0f, oy = 0.0f;
    if (m_pParent) {
        z = m_pParent->GetZoom();
        m_pParent->GetViewOrigin(&ox, &oy);
    }
    // Written as a negation so that NaN is refused as well as zero and negative zooms.
    if (!(z > 0)) return;
    // Undoes the drawing transform: with zoom 10, m_x 5 and origin 0, pixel 90 gives (90 - 50 -
    // 10) / 10 = 3 units into the panel.
    const float gx = (float(x) - z * float(m_x) - z + ox) / z, gy = (float(y) - z * float(m_y) - z + oy) / z;
    m_pActive->DragTo(gx, gy, m_width, m_height);
    // HandleMoved turns the moved target into the component's values and may shift other targets,
    // as a longer attack pushes the later points right. SyncHandles must therefore come after it.
    HandleMoved(m_pActive);
    SyncHandles();
    if (m_pSynth) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
}

void CInstHandlePanel::EndDrag(int, int, float) {
    m_pActive = nullptr;
    if (m_pSynth && m_pSynth->m_pMouseCapture == this) m_pSynth->m_pMouseCapture = nullptr;
    ReleaseCapture();
}

// Here left and top are pixels. The outline is made smaller by its own pen width so that its right
// and bottom edges stay inside the panel.
void CInstHandlePanel::DrawOutlineAndHandles(Graphics* g, float z, float left, float top) {
    Pen outline(Color(kOutline), 0.2f * z);
    DrawRoundRect(g, &outline, left, top, m_width * z - 0.2f * z, m_height * z - 0.2f * z, z);
    GraphicsState state = g->Save();
    // Appended, so the shift is applied after any transform already set and is not scaled by it.
    // Save and Restore keep it from the caller's later drawing.
    g->TranslateTransform(left, top, MatrixOrderAppend);
    for (CDragHandle* handle : m_handles) handle->Draw(g, z, m_width, m_height);
    g->Restore(state);
}

// Points are fractions of the panel with Y pointing up, hence the 1 - Y. A slider at 0.25, 18 wide
// at zoom 10, is drawn 45 pixels from the left. Fewer than two points draw nothing.
void CInstHandlePanel::DrawCurve(Graphics* g, float z, float left, float top) {
    const float w = m_width * z, h = m_height * z;
    Pen curve(Color(kCurve), 0.3f * z);
    curve.SetLineCap(LineCapRound, LineCapRound, DashCapRound);
    const std::vector<PointF> p = CurvePoints();
    for (size_t i = 1; i < p.size(); i++)
        g->DrawLine(&curve, left + p[i - 1].X * w, top + (1 - p[i - 1].Y) * h, left + p[i].X * w,
                    top + (1 - p[i].Y) * h);
}

// Composes the panel in a bitmap of its own, which also clips handles and curve at the panel's
// edges. The offsets are subtracted from the schematic position in pixels.
void CInstHandlePanel::DrawDragHandles(float xOffset, float yOffset, Graphics* g, float z) {
    if (!g) return;
    // At least one pixel each way, because a panel side may be 0 and a bitmap cannot be.
    const int w = std::max(1, int(m_width * z)), h = std::max(1, int(m_height * z));
    Bitmap picture(w, h, PixelFormat32bppARGB);
    {
        // The inner block ends this graphics before the bitmap is drawn from below.
        Graphics pg(&picture);
        pg.SetSmoothingMode(SmoothingModeHighQuality);
        pg.SetTextRenderingHint(TextRenderingHintAntiAlias);
        pg.Clear(Color(0xFF000000));
        DrawOutlineAndHandles(&pg, z, 0, 0);
        DrawCurve(&pg, z, 0, 0);
    }
    // Copies the picture without smoothing. Afterwards the caller's graphics is left at high
    // quality, whatever its mode was before.
    g->SetSmoothingMode(SmoothingModeNone);
    g->DrawImage(&picture, z * float(m_x) + z - xOffset, z * float(m_y) + z - yOffset);
    g->SetSmoothingMode(SmoothingModeHighQuality);
}

void CInstHandlePanel::Draw(Graphics* g, float zoom, void* item, void* clip) {
    if (!g) return;
    FillRoundRect(g, 0xFF000000, float(m_x) * zoom, float(m_y) * zoom, (m_width + 2) * zoom, (m_height + 2) * zoom,
                  zoom);
    if (m_drawBaseFirst) {
        CInstTextStream::Draw(g, zoom, item, clip);
        DrawDragHandles(0, 0, g, zoom);
    } else {
        DrawDragHandles(0, 0, g, zoom);
        DrawConnectors(g, zoom);
    }
}

// The offsets cancel the schematic position, so the picture lands one scaled unit inside px, py,
// within the frame filled here.
void CInstHandlePanel::DrawContents(Graphics* g, float px, float py, float zoom) {
    if (!g) return;
    FillRoundRect(g, 0xFF000000, px, py, (m_width + 2) * zoom, (m_height + 2) * zoom, zoom);
    DrawDragHandles(float(m_x) * zoom - px, float(m_y) * zoom - py, g, zoom);
}

// ---------------------------------------------------------------- ADSR Ctrl

CInstADSRCtrl::CInstADSRCtrl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHandlePanel(synth, parent, symbol, x, y, "ADSR Ctrl", 12, 7) {
    UpdateHandlePositions();
    // The first argument is the kind that HandleMoved switches on: 1 attack, 2 decay and sustain,
    // 4 release. This handle alone is bound on both axes.
    auto* decay = new CDragHandle(2, 0, 0, 1.5f, 1.5f, &m_decayEnd, &m_sustainY);
    decay->m_bWidthScales = decay->m_bHeightScales = 0;
    // Each stage spans at most a quarter of the width, so 0.25 past the end of the attack stands
    // for a decay of 1.
    decay->SetXLimitSource(&m_attackEnd, 0.25f);
    auto* attack = new CDragHandle(1, 0, 0.5f, 1, 1, &m_attackEnd, nullptr);
    attack->m_bWidthScales = 0;
    attack->SetXRange(0, 0.25f);
    auto* release = new CDragHandle(4, 0, 0.5f, 1, 1, &m_releaseEnd, nullptr);
    release->m_bWidthScales = 0;
    release->SetXLimitSource(&m_sustainEnd, 0.25f);
    m_handles = {decay, attack, release};
    for (CDragHandle* h : m_handles) h->SetColor(kHandleWhite);
    PlaceConnectors();
    Build(dsptext::AdsrText(true), &g_adsrCtrlCode);
}

void CInstADSRCtrl::UpdateHandlePositions() {
    m_attackEnd = m_attack / 4;
    m_decayEnd = m_attackEnd + m_decay / 4;
    m_sustainEnd = m_decayEnd + m_sustainLength / 4;
    m_releaseEnd = m_sustainEnd + m_release / 4;
    m_sustainY = 1 - m_sustain;
}

// The inverse of UpdateHandlePositions: an attack end of 0.1 gives attack 0.4. The positions are
// then rebuilt, so the other stages keep their lengths and move along.
void CInstADSRCtrl::HandleMoved(CDragHandle* handle) {
    switch (handle->m_kind) {
    case 1: m_attack = m_attackEnd * 4; break;
    case 2:
        m_decay = (m_decayEnd - m_attackEnd) * 4;
        m_sustain = 1 - m_sustainY;
        break;
    case 4: m_release = (m_releaseEnd - m_sustainEnd) * 4; break;
    default: break;
    }
    UpdateHandlePositions();
}

std::vector<PointF> CInstADSRCtrl::CurvePoints() {
    const float a = m_attack, d = m_decay, s = m_sustainLength, r = m_release;
    return {PointF(0, 0), PointF(a / 4, 1), PointF((a + d) / 4, m_sustain), PointF((a + d + s) / 4, m_sustain),
            PointF((a + d + s + r) / 4, 0)};
}

// Exponential scale: 0 gives 1 sample, 0.5 gives 1261 and 1 gives 400000. A result that does not
// fit, NaN included, becomes the smallest int, as converting it directly would be undefined.
int CInstADSRCtrl::SegmentSamples(float x) {
    const double n = (std::pow(100000.0, double(x)) - 1) * 4.00004 + 1;
    return n < 2147483647.0 && n > -2147483648.0 ? int(n) : int(0x80000000u);
}

void CInstADSRCtrl::OnInitData(int, CSoundProcess* process, int lane, int) {
    if (!m_pCode) return;
    const float s = m_sustain;
    // The loaded values lie within 0 to 1, which makes each count at least 1 and the divisions
    // below valid.
    const int na = SegmentSamples(m_attack), nd = SegmentSamples(m_decay), nr = SegmentSamples(m_release);
    WriteLane(m_pCode, process, lane, "sustain", s);
    // The steps are per four samples: 4 / na adds up to 1 after na / 4 steps. Decay likewise falls
    // from 1 to the sustain level, and release from there to 0.
    WriteLane(m_pCode, process, lane, "attack", 4.0f / float(na));
    WriteLane(m_pCode, process, lane, "decay", -4.0f * (1 - s) / float(nd));
    WriteLane(m_pCode, process, lane, "release", -4.0f * s / float(nr));
    // A negative count of whole steps: 1261 samples give -315.
    WriteLane(m_pCode, process, lane, "relSamples", -float(nr / 4));
    // The process gets the address of this lane's stage, so it is registered only when the slot
    // exists.
    if (float* stage = LaneSlot(m_pCode, process, lane, "stage")) process->AddEnvelopeStage(stage, lane);
}

int CInstADSRCtrl::R2L_GetInt(int, int out) {
    // A coarser exponential scale than SegmentSamples: 0 gives 1, 0.5 gives 991 and 1 gives
    // 100000. Output 2 is the sustain level and is answered by R2L_GetFloat.
    auto time = [](float x) { return int((std::pow(10000.0, double(x)) - 1) * 10.001 + 1); };
    switch (ConnIndex(out)) {
    case 0: return time(m_attack);
    case 1: return time(m_decay);
    case 3: return time(m_release);
    default: return 1;
    }
}

float CInstADSRCtrl::R2L_GetFloat(int, int out) { return ConnIndex(out) == 2 ? m_sustain : 0.0f; }

void CInstADSRCtrl::LoadData(CArchive& ar, short) {
    float w, h, a, d, s, r;
    ar >> w >> h >> a >> d >> s >> r;
    // A damaged record keeps sizes a schematic can show and lengths the envelope can run.
    m_width = Checked(w, 0, kMaxSide, m_width);
    m_height = Checked(h, 0, kMaxSide, m_height);
    m_attack = Checked(a, 0, 1, m_attack);
    m_decay = Checked(d, 0, 1, m_decay);
    m_sustain = Checked(s, 0, 1, m_sustain);
    m_release = Checked(r, 0, 1, m_release);
    // Order matters: the positions come from the loaded values, the handles copy the positions,
    // and the connectors need the loaded width.
    UpdateHandlePositions();
    SyncHandles();
    PlaceConnectors();
}

// Same order as LoadData reads. The sustain length is not part of the record.
void CInstADSRCtrl::SaveData(CArchive& ar) {
    ar << m_width << m_height << m_attack << m_decay << m_sustain << m_release;
}

void CInstADSRCtrl::L2R_Draw(int id, Graphics* g, float originX, float originY, float scale, int, CInstBase* item,
                             CAreaF* viewArea) {
    // What is linked to output 0 draws over the outline and handles but under the curve. The pass
    // goes on to it even without a graphics.
    if (g) DrawOutlineAndHandles(g, scale, -originX, -originY);
    if (GetOutputCount() > 0) GetOutput(0)->L2R_Draw(id, g, originX, originY, scale, item, viewArea);
    if (g) DrawCurve(g, scale, -originX, -originY);
}

// ---------------------------------------------------------------- Slider

CInstSlider::CInstSlider(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHandlePanel(synth, parent, symbol, x, y, "Slider", 18, 2) {
    m_pressesOnly = true;
    m_drawBaseFirst = false;
    // The handle works directly on m_value, its x running from 0 to 1 across the panel, so no
    // conversion is needed.
    auto* handle = new CDragHandle(1, 0, 0.5f, 1.5f, 1, &m_value, nullptr);
    handle->m_bWidthScales = 0;
    handle->SetXRange(0, 1);
    handle->SetColor(kHandleYellow);
    m_handles = {handle};
    PlaceConnectors();
    // The 1.0 is a placeholder that OnInitData replaces with m_value in each lane.
    Build("float value=1.0;movaps xmm0,value;movaps out0,xmm0;", &g_sliderCode);
}

// Height is ignored: a slider can be resized in width only.
void CInstSlider::SetSize(float w, float) {
    m_width = Checked(w - 4, 0, kMaxSide, m_width);
    PlaceConnectors();
}

// Two points with the same X make a vertical line over the full height at the value.
std::vector<PointF> CInstSlider::CurvePoints() { return {PointF(m_value, 1), PointF(m_value, 0)}; }

void CInstSlider::OnInitData(int, CSoundProcess* process, int lane, int) {
    WriteLane(m_pCode, process, lane, "value", m_value);
}

void CInstSlider::LoadData(CArchive& ar, short) {
    float w, h, v;
    ar >> w >> h >> v;
    m_width = Checked(w, 0, kMaxSide, m_width);
    m_height = Checked(h, 0, kMaxSide, m_height);
    m_value = Checked(v, 0, 1, m_value);
    // The handle still has its old position until it copies the loaded m_value.
    SyncHandles();
    PlaceConnectors();
}

void CInstSlider::SaveData(CArchive& ar) { ar << m_width << m_height << m_value; }
