// CSchematicWnd: auto-linking. While one component is dragged the window proposes links between
// its connectors and those of the components it is held against; held still for "Complete Delay"
// the proposals blink and are then made (a right press makes them at once). Link Selected uses
// the same blinking and making.
#include <algorithm>
#include "editor/SchematicWnd.h"
#include "engine/AppSettings.h"

using namespace Gdiplus;

namespace {
// The stages run in this order, one at a time. m_timerId holds the id of the running one and 0 for
// none, so no id may be 0.
enum : UINT_PTR { kDelayTimer = 1, kBlinkTimer = 2, kCommitTimer = 3 };
}

// Starts the wait afresh: a running stage is stopped and the blink count returns to 0. Without
// m_bAutoComplete no timer runs, but the candidates are still looked up and can be drawn.
void CSchematicWnd::StartAutoLinkTimer() {
    const CAppSettings* s = GetAppSettings();
    if (!s->m_bEnableAutoLink) return;
    if (m_timerId) KillTimer(UINT_PTR(m_timerId));
    m_timerId = 0;
    m_blinkCount = 0;
    if (s->m_bAutoComplete) {
        SetTimer(kDelayTimer, UINT(s->m_nCompleteDelay));
        m_timerId = kDelayTimer;
    }
    std::vector<CLinkEnds> found = m_modifier.GetAutoLinkCandidates(CItemSet(m_dragItems));
    if (found != m_candidates) m_candidates = found;
}

// The half-unit margin makes room for the pen, z / 4 wide, and keeps a level or upright line from
// giving an empty area. At z = 8, ends (10,20) and (50,12) give (6,8) to (54,24).
CRect CSchematicWnd::CandidateArea(const CLinkEnds& pair) const {
    const float z = m_modifier.GetZoom();
    PointF a = m_modifier.PlaneToClient(pair.GetSourcePoint(z));
    PointF b = m_modifier.PlaneToClient(pair.GetTargetPoint(z));
    float l = std::min(a.X, b.X) - z / 2, t = std::min(a.Y, b.Y) - z / 2;
    float r = std::max(a.X, b.X) + z / 2, bo = std::max(a.Y, b.Y) + z / 2;
    return CRect(RoundHalf(l), RoundHalf(t), RoundHalf(r), RoundHalf(bo));
}

void CSchematicWnd::RedrawCandidates() {
    // The loop walks a copy, so it stays valid should a repaint change m_candidates.
    const std::vector<CLinkEnds> now(m_candidates);
    for (const CLinkEnds& c : now) RepaintRect(CandidateArea(c));
}

void CSchematicWnd::EraseCandidates() {
    std::vector<CLinkEnds> aside;
    // The list is empty during the repaints, so a paint run from within them draws no proposals;
    // the swap afterwards puts the pairs back.
    aside.swap(m_candidates);
    for (const CLinkEnds& c : aside) RepaintRect(CandidateArea(c));
    m_candidates.swap(aside);
}

void CSchematicWnd::DrawCandidates(Graphics* g) {
    if (!g) return;
    const float z = m_modifier.GetZoom();
    for (const CLinkEnds& c : m_candidates) {
        PointF a = m_modifier.PlaneToClient(c.GetSourcePoint(z));
        PointF b = m_modifier.PlaneToClient(c.GetTargetPoint(z));
        // Even counts draw dashed, odd counts solid in the output's colour, so each blink tick
        // flips the look.
        if (m_blinkCount % 2 == 0) {
            Pen pen(Color(0x64000000), z / 4);
            pen.SetDashStyle(DashStyleDash);
            g->DrawLine(&pen, a, b);
        } else {
            Pen pen(Color(c.source.GetOutputColour(c.sourceIndex)), z / 4);
            g->DrawLine(&pen, a, b);
        }
    }
}

// Each timer is killed as it fires and the next stage set. After the delay, blinks come at 100,
// 150, 200, 250 and 300 ms; the fifth sets the commit, which runs at 350 ms.
void CSchematicWnd::OnTimer(UINT_PTR id) {
    if (m_timerId) KillTimer(UINT_PTR(m_timerId));
    m_timerId = 0;
    if (id == kCommitTimer) {
        for (const CLinkEnds& c : m_candidates)
            if (std::find(m_confirmedPairs.begin(), m_confirmedPairs.end(), c) == m_confirmedPairs.end())
                m_confirmedPairs.push_back(c);
        CommitAutoLinks();
        return;
    }
    UINT_PTR next;
    UINT period;
    if (id == kBlinkTimer) {
        m_blinkCount++;
        if (!m_candidates.empty()) RedrawCandidates();
        next = m_blinkCount < 5 ? kBlinkTimer : kCommitTimer;
        period = 50;
    } else {
        next = kBlinkTimer;
        period = 100;
    }
    SetTimer(next, period);
    m_timerId = int(next);
}

void CSchematicWnd::CommitAutoLinks() {
    const std::vector<CLinkEnds> pairs(m_confirmedPairs);
    for (size_t i = 0; i < pairs.size(); i++) {
        const CLinkEnds& p = pairs[i];
        auto* action = new CActAddLink(&m_modifier, p.source, p.sourceIndex, p.target, p.targetIndex, i > 0);
        // Once a commit has made links, the flag is set, and further ones are done directly and
        // kept in m_pendingLinks instead of going through DoAction.
        if (m_bHoldAutoLinks) {
            action->Do();
            m_pendingLinks.push_back(action);
        } else {
            DoAction(action);
        }
    }
    std::vector<CLinkEnds>().swap(m_confirmedPairs);
    std::vector<CLinkEnds>().swap(m_candidates);
    m_blinkCount = 0;
    if (!pairs.empty()) {
        m_bHoldAutoLinks = true;
        RepaintRect(GetSelectionRect(true));
        RedrawCandidates();
    }
}

void CSchematicWnd::ResetAutoLink() {
    m_confirmedPairs.clear();
    m_candidates.clear();
    // The timer is killed only while the window exists; the rest of the state is cleared either
    // way.
    if (m_timerId && GetSafeHwnd()) KillTimer(UINT_PTR(m_timerId));
    m_timerId = 0;
    m_blinkCount = 0;
}
