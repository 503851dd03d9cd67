// The view kveditor opens with: the window's parts and the zoom and origin that show every
// component and link of the module shown. Tools that need to know where kveditor draws a
// component (the editor session's test) take them from here.
#pragma once
#include <algorithm>
#include "editor/SchematicModifier.h"
#include "engine/Schematic.h"

namespace kveditorview {

const int kStripHeight = 64;   // the navigator strip, above the editor
const int kStatusHeight = 22;  // the status pane, below it

// Zoom and origin that show every component and link of the module shown, with a margin, in an
// editor of w x h pixels.
inline void FitView(CSchematicModifier& mod, int w, int h) {
    CSchematic* s = mod.GetModule().GetModule()->GetSchematic();
    CItemSet all;
    for (int i = 0; i < s->GetCount(); ++i) all.push_back(CItemRef(s->GetAt(i)));
    if (all.empty()) return;
    const float z0 = mod.GetZoom();
    Gdiplus::RectF b = mod.GetBounds(all, true, true);  // schematic pixels at z0
    const float margin = 24;
    float z = z0 * std::min((w - 2 * margin) / std::max(b.Width, 1.0f), (h - 2 * margin) / std::max(b.Height, 1.0f));
    z = std::max(2.0f, std::min(z, 24.0f));
    const float k = z / z0;
    mod.ZoomAt(b.X * k - margin, b.Y * k - margin, z);
}

}  // namespace kveditorview
