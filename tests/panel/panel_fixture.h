// Shared pieces of the panel tests: a view component that records the View traffic reaching
// it, an editor window that records redraws, and a design with a module and its front panel.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "components/gui/ModuleGui.h"
#include "platform/gdiplus/gdiplus.h"
#include "components/gui/PanelHierarchy.h"
#include "engine/EditorWindow.h"
#include "engine/GuiViewBase.h"
#include "tests/modules/module_fixture.h"

namespace pt {

// A record written by write(archive), as bytes.
template <class Writer>
Bytes Written(Writer write) {
    CMemFile file(256);
    {
        CArchive ar(&file, CArchive::store, 4096);
        write(ar);
        ar.Close();
    }
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Reads the bytes with read(archive); false when it failed or did not end at the last byte.
template <class Reader>
bool Read(const Bytes& bytes, Reader read) {
    try {
        CMemFile file(const_cast<BYTE*>(bytes.data()), unsigned(bytes.size()), 0);
        CArchive ar(&file, CArchive::load, 4096);
        read(ar);
        const bool atEnd = ar.BytesLeft() == 0;
        ar.Close();
        return atEnd;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// A component's own record.
inline Bytes SaveData(CInstBase* c) {
    return Written([c](CArchive& ar) { c->SaveData(ar); });
}
inline bool LoadData(CInstBase* c, const Bytes& bytes, short version) {
    return Read(bytes, [c, version](CArchive& ar) { c->LoadData(ar, version); });
}

// Sits in a View chain (the symbol of "Redraw": input 0 View, output 0 View): records the
// draw passes and mouse records that arrive, answers hit tests and cursors inside its area,
// and can take the mouse record.
class Probe : public CInstGuiViewBase {
public:
    Probe(CSynth* synth, CInstCustom* parent, BYTE x = 0, BYTE y = 0);

    struct Draw {
        int id;
        float originX, originY, scale;
        bool hasView;
        CAreaF view;
    };
    struct Mouse {
        int code;
        float x, y, panelX, panelY;
    };
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    bool L2R_MouseHitTest(int edit, int id, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;

    std::vector<Draw> draws;
    std::vector<Mouse> mice;
    std::vector<int> hitEditFlags;
    CAreaF area{0, 0, 1, 1};   // hit-test and cursor area, local grid squares
    bool handle = false;       // sets m_handled on the records it gets
    int cursor = 7;
    Gdiplus::ARGB fill = 0;            // when not 0: fills its area on every draw
};

// Records what the engine asks of its editor window.
class Window : public CEditorWindow {
public:
    CWnd* GetWindow() override { return nullptr; }
    bool IsVisible() override { return true; }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase* comp) override { components.push_back(comp); }
    void RedrawLinkArea(const int* rect) override { rects.push_back({rect[0], rect[1], rect[2], rect[3]}); }
    void RepaintAll() override { repaintAll++; }
    void RefreshNavigator(bool) override {}
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override { captures++; }
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override;

    std::vector<CInstBase*> components;
    std::vector<std::vector<int>> rects;
    int repaintAll = 0;
    int captures = 0;
};

// An engine whose root module holds a design module at (10, 10) with a Module GUI inside.
class PanelTest : public ModuleTest {
protected:
    void SetUp() override;
    // A component of the type in the module (null when the factory refuses it).
    CInstBase* Add(CInstCustom* m, short typeId, int x = 0, int y = 0) { return Place(m, typeId, x, y); }
    // A String component holding text, for Area and Colour inputs.
    CInstBase* Text(CInstCustom* m, const char* text);
    Probe* AddProbe(CInstCustom* m);

    CInstCustom* root = nullptr;
    CInstCustom* design = nullptr;
    CInstModuleGUI* gui = nullptr;
};

}  // namespace pt
