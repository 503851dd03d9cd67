// The editor tests' design and window: an engine whose root module holds one module, the design,
// shown in an editor window on the headless window back end.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "editor/SchematicWnd.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"

namespace edtest {

typedef std::vector<BYTE> Bytes;
using kv::wnd::Headless;

// Component types used by the tests.
enum : short {
    kModule = 1,
    kFloat = 11,        // one Float output, an edit area
    kFloatAdd = 59,     // two Float inputs, one Float output
    kFloatAbs = 304,    // one Float input, one Float output
    kModuleIn = 138,
    kModuleOut = 139,
    kString = 88,       // a String: an edit area, text in and out
};

Bytes SaveBytes(CInstBase* comp);
// A component of the type at the grid position in the module; null when the type is unknown.
CInstBase* AddComponentTo(CInstCustom* module, short typeId, int gx, int gy);
// A link from output `out` of `from` to input `in` of `to`, as the editor makes it.
CLink* LinkComponents(CInstBase* from, int out, CInstBase* to, int in);

// A module with a front panel of its own wiring (24 x 14 squares from (1, 1)) on which the panels
// of two sub-modules stand, each a Module GUI fed by a wireless receiver of the View channel and
// drawing a filled 4 x 2 rectangle: "one" at (2, 2) below "two" at (10, 4).
struct PanelModule {
    CInstCustom* module = nullptr;
    CInstBase* items[2] = {nullptr, nullptr};  // the Module GUIs of "one" and "two"
};
PanelModule AddPanelModule(CInstCustom* parent, int gx, int gy);
// A design file (a module record) read into a module of the engine's top module; null when the
// file cannot be read.
CInstCustom* LoadDesignFile(CSynth* synth, const std::string& path);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A component of the type at the grid position in the module shown.
    CInstBase* Add(short typeId, int gx, int gy);
    CInstBase* AddTo(CInstCustom* module, short typeId, int gx, int gy);
    // A link from output `out` of `from` to input `in` of `to`, as the editor makes it.
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in);
    // The client pixel of a grid point at the current zoom and origin.
    CPoint At(float gx, float gy) const;
    // The client pixel at the centre of a connector (combined index).
    CPoint ConnectorPoint(CInstBase* comp, int index) const;
    CPoint Centre(CInstBase* comp) const;
    Bytes Design() const { return SaveBytes(m_design); }
    int LinkCount(CInstCustom* m = nullptr) const;
    std::vector<std::string> History() const;
    void Select(std::initializer_list<CInstBase*> items);
    // Undoes every recorded action, newest first (as the live actions of a drag are undone).
    void UndoAll();

    HWND H() const { return m_wnd->GetSafeHwnd(); }
    // Each a fresh gesture: the clock moves on first, so that two never make a double click.
    void Click(CPoint p) {
        Headless::Advance(1000);
        Headless::Click(H(), 0, p.x, p.y);
    }
    void Drag(CPoint from, CPoint to, int steps = 4);

    CSynth* m_synth = nullptr;
    CInstCustom* m_design = nullptr;
    CSchematicWnd* m_wnd = nullptr;
    CSchematicModifier* m_mod = nullptr;
};

}  // namespace edtest
