// CSchematicWnd: editing a module's front panel in place. The panel's items and their overlay
// come with the front-panel view; until a module shows one, no press reaches them.
#include "editor/SchematicWnd.h"

void CSchematicWnd::PanelMouseDown(const CItemRef&, UINT, CPoint) {}
void CSchematicWnd::PanelMouseMove(UINT, CPoint) {}
void CSchematicWnd::PanelMouseUp(UINT, CPoint) {}
bool CSchematicWnd::PanelContextMenu(const CItemRef&, UINT, CPoint) { return false; }
void CSchematicWnd::PanelDoubleClick(const CItemRef&, UINT, CPoint) {}
