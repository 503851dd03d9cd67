// The commands of the context menus that the design environment's host window carries out
// (popups 0 to 3 are tracked with the main window as owner): each runs the editor operation of the
// same name. Cut, Copy, Paste and Undo are the host application's own and are not offered here, nor
// is Add to Toolbox while no toolbox is attached.
#include "editor/LinkRef.h"
#include "editor/SchematicWnd.h"
#include "editor/UndoActions.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"

namespace {
enum : UINT {
    kZoomIn = 32774, kZoomOut = 32775, kDelete = 32781, kRename = 32795, kIntoModule = 32797, kToParent = 32798,
    kAddToToolbox = 32799, kRemoveLinks = 32801, kMakeModule = 32802, kLinkComponents = 32827, kReset = 32828,
    kCreateVst = 32829, kLockFrontPanel = 32830, kShowInParent = 32831
};
}  // namespace

bool CSchematicWnd::DoHostCommand(UINT id) {
    if (!m_bEditable) return false;
    switch (id) {
    case kRename: RunSelectionCode(1); return true;
    case kDelete: RunSelectionCode(0); return true;
    case kIntoModule: RunSelectionCode(2); return true;
    case kToParent: MoveToParent(); return true;
    case kMakeModule: RunSelectionCode(3); return true;
    case kAddToToolbox:
        // Only a host window with a toolbox has somewhere to put the modules.
        if (!m_pToolbox) return false;
        RunSelectionCode(5);
        return true;
    case kLockFrontPanel: RunSelectionCode(6); return true;
    case kShowInParent: RunSelectionCode(7); return true;
    case kCreateVst: RunSelectionCode(10); return true;
    case kReset: ResetZoom(); return true;
    case kZoomIn:
    case kZoomOut:
        m_modifier.SetZoomLevel(m_modifier.GetZoom() + (id == kZoomIn ? 1.0f : -1.0f), true);
        RepaintAll();
        return true;
    case kLinkComponents:
        if (m_modifier.GetSelection().size() < 2) return true;
        m_candidates = m_modifier.LinkSelected();
        RunSelectionCode(4);
        return true;
    case kRemoveLinks: {
        // Every link of the shown module with an end on a selected component, one undoable step each.
        CInstCustom* m = m_modifier.GetModule().GetModule();
        if (!m || !m->GetSchematic()) return true;
        std::vector<CLinkEnds> ends;
        for (int i = 0; i < m->GetSchematic()->GetLinkCount(); i++) {
            CLinkEnds e = CLinkRef(m->GetSchematic()->GetLinkAt(i)).GetEnds();
            if (!e.source.IsEmpty() && !e.target.IsEmpty() &&
                (m_modifier.IsSelected(e.source) || m_modifier.IsSelected(e.target)))
                ends.push_back(e);
        }
        for (const CLinkEnds& e : ends)
            DoAction(new CActDeleteLink(&m_modifier, e.source, e.sourceIndex, e.target, e.targetIndex));
        RepaintAll();
        m_modifier.RefreshNavigator(false);
        return true;
    }
    default: return false;
    }
}
