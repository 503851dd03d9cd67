// Shared pieces of the front-panel parts tests: a design module with its Module GUI (the panel
// fixture), value sources, a recorder of triggers, the rendered panel with pixel probes, and
// mouse records sent through the panel.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "components/gui/PartsCommon.h"
#include "engine/SupportRecords.h"
#include "tests/panel/panel_fixture.h"

namespace gp {

// Records every trigger that reaches it: (input index, request id), in order. Its symbol (XY
// Drag Accumulate's) gives it nine inputs.
class Recorder : public CInstBase {
public:
    Recorder(CSynth* synth, CInstCustom* parent);
    void L2R_TriggerId(int id, int in) override { got.push_back({ConnIndex(in), id}); }
    std::vector<int> Inputs() const;
    std::vector<std::pair<int, int>> got;
};

// A value source for the inputs no component of these families gives simply: a graph, a float
// array, a point array, and a colour that changes without a trigger (the symbol of "String": one output).
class Source : public CInstBase {
public:
    Source(CSynth* synth, CInstCustom* parent);
    ~Source() override;
    void SetGraph(const std::vector<float>& values);
    void SetPoints(const std::vector<std::pair<float, float>>& points);
    CFloatBuffer* R2L_GetGraph(int, int) override { return graph.m_pData ? &graph : nullptr; }
    CFloatVector* R2L_GetFloatArray(int, int) override { return array.empty() ? nullptr : &array; }
    CPointArray* R2L_GetPointArray(int, int) override { return points; }
    UINT* R2L_GetColor(int, int) override { return &colour; }
    CFloatBuffer graph;
    CFloatVector array;
    CPointArray* points = nullptr;
    UINT colour = 0xFF000000;
};

class PartsTest : public pt::PanelTest {
protected:
    void SetUp() override;
    // A new engine and design for the next case of a table.
    void Fresh();

    CInstBase* Part(short typeId) { return Add(design, typeId); }
    // A String (area, colour and style texts), a Float, an Int and a Boolean holding the value.
    CInstBase* Str(const char* text) { return Text(design, text); }
    CInstBase* Num(float value);
    CInstBase* Int(int value);
    CInstBase* Bool(bool value);
    // Sets a value component's value as its edit would.
    static void SetValue(CInstBase* value, const char* text);
    // out -> in inside the design.
    CLink* Link(CInstBase* from, int out, CInstBase* to, int in) { return Connect(design, from, out, to, in); }
    // View links: the Module GUI's output to the first part's input 0, each part's output 0 to
    // the next one's input 0.
    void Chain(std::initializer_list<CInstBase*> parts);
    Recorder* AddRecorder();
    // A recorder on every output of the part, cleared of what linking it sent.
    Recorder* Watch(CInstBase* part);
    Source* AddSource();

    // The panel picture at a scale, on a panel of width by height squares.
    Gdiplus::Bitmap* Render(float scale = 8.0f);
    Gdiplus::ARGB Px(int x, int y);
    // Pixels of the picture whose alpha is not 0: their count and bounding box.
    struct Ink {
        int count = 0;
        int left = 0, top = 0, right = -1, bottom = -1;
    };
    Ink InkOf(Gdiplus::ARGB colourMask = 0);

    // A mouse record of the code at panel point (x, y) squares, dispatched by the Module GUI as
    // the editor does; returns the record after the dispatch.
    CMouseEvent Mouse(int code, float x, float y);

    float panelWidth = 4, panelHeight = 3;
    Gdiplus::Bitmap* picture = nullptr;
};

inline void Trigger(CInstBase* c, int in) { c->L2R_TriggerId(c->NextId(), in); }

}  // namespace gp
