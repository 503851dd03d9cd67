// The bench of the panel contact sheet: an engine with a design module and its Module GUI, on
// which one case builds a small panel (or places a component whose box is shown), and the
// gestures that press, drag and edit it.
#pragma once
#include <initializer_list>
#include <memory>
#include <vector>
#include "engine/InstBase.h"
#include "engine/SupportRecords.h"
#include "platform/gdiplus/gdiplus.h"

class CSynth;
class CInstBase;
class CInstCustom;
class CInstModuleGUI;

namespace sheet {

// A source of the values no component gives simply: a graph, a float array, a point array
// (the symbol of "String": one output).
class Source : public CInstBase {
public:
    Source(CSynth* synth, CInstCustom* parent);
    ~Source() override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return graph.m_pData ? &graph : nullptr; }
    CFloatVector* R2L_GetFloatArray(int, int) override { return array.empty() ? nullptr : &array; }
    CPointArray* R2L_GetPointArray(int, int) override { return points; }
    CFloatBuffer graph;
    CFloatVector array;
    CPointArray* points = nullptr;
};

class Bench {
public:
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // ---- building ----
    CInstBase* Part(short typeId);
    // A String, Float, Int or Boolean component holding the value.
    CInstBase* Str(const char* text);
    CInstBase* Num(float value);
    CInstBase* Int(int value);
    CInstBase* Bool(bool value);
    // Sets a value component's value (which announces the change).
    void Set(CInstBase* value, const char* text);
    void Set(CInstBase* value, float number);
    void Link(CInstBase* from, int out, CInstBase* to, int in);
    // View links from the Module GUI through the parts, output 0 to input 0.
    void Chain(std::initializer_list<CInstBase*> parts);
    // A second branch of the Module GUI's view.
    void Branch(std::initializer_list<CInstBase*> parts);
    Source* AddSource();
    void SetGraph(Source* s, const std::vector<float>& values);
    void SetArray(Source* s, const std::vector<float>& values);
    void SetPoints(Source* s, const std::vector<float>& xy);

    // Parts that show things on the panel (not yet chained).
    CInstBase* Fill(const char* area, const char* colour);
    CInstBase* PenOf(const char* colour, float thickness);
    // A Text of the output's value (its text form) in the area, white.
    CInstBase* Label(const char* area, CInstBase* from, int out);
    // A Mouse Area over the area, chained after the parts given.
    CInstBase* MouseArea(const char* area);

    // ---- gestures on the panel (panel squares) ----
    void Mouse(int code, float x, float y);
    void Press(float x, float y) { Mouse(0, x, y); }
    void Release(float x, float y) { Mouse(2, x, y), Mouse(1, x, y); }
    void Drag(float x0, float y0, float x1, float y1);  // press, moves; the button stays down
    // A trigger on input `in` of the subject.
    void Trigger(int in);

    // ---- what is shown ----
    // The panel picture at the sheet's scale, or the box of `box` when set.
    std::unique_ptr<Gdiplus::Bitmap> Picture();
    // The size of that picture, and what it shows drawn on `g` as the editor draws it: the panel
    // through the Module GUI (recorded as a layer on a recording graphics), the box as the
    // schematic draws it. The panel's ground is the caller's.
    void PictureSize(int* width, int* height);
    void Paint(Gdiplus::Graphics* g);
    CInstBase* box = nullptr;
    // The component a row is about (its gesture or edit acts on it).
    CInstBase* subject = nullptr;
    float panelWidth = 10, panelHeight = 4;
    static constexpr float kScale = 16;  // pixels per square on the sheet

    CSynth* synth;
    CInstCustom* design;
    CInstModuleGUI* gui;
};

// One row of the sheet: what it is called, how its panel is built, and the gesture or edit
// that shows it pressed or changed (none: the picture at rest twice).
struct Case {
    const char* name;
    void (*build)(Bench& b);
    void (*act)(Bench& b);
};
const std::vector<Case>& Cases();

}  // namespace sheet
