// The drag accumulators that knobs and sliders are built from: a press starts a drag (when no
// other component owns one), and every drag move sets the value to
//   (pointer - pointer at start) * change per square + value at start,
// then not above the maximum, then not below the minimum. A change of the factor during a
// drag starts the sum afresh from where the value is, so the value does not jump.
#pragma once
#include "components/gui/PartsCommon.h"

// One axis of a drag: the value and what the running drag started from.
struct CDragAxis {
    float value = 0.0f;
    float startValue = 0.0f;
    float startPos = 0.0f;
    float startScale = 0.0f;
    float lastPos = 0.0f;

    void Start(float pos, float scale);
    // The value at the pointer position, rebased first when the factor changed.
    void MoveTo(float pos, float minimum, float maximum, float scale);
    // The maximum first, then the minimum: with the minimum above the maximum the minimum wins.
    static float Clamp(float v, float minimum, float maximum);
};

// The drag protocol shared by the three accumulators; the axes and pins are the derived
// class's.
class CInstDragAccumulator : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    ~CInstDragAccumulator() override;
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override;
    void OnRemove() override;

    BYTE m_dragging = 0;
    CInstBase* m_pRoot = nullptr;  // dispatch root of the running drag
    int m_lastTriggerId = -1;

protected:
    // The pointer's position along the axes has started a drag / moved during it / ended it.
    virtual void StartAxes(int id, const CMouseEvent& event) = 0;
    virtual void MoveAxes(int id, const CMouseEvent& event) = 0;
    virtual void FireRelease() = 0;
    virtual int DraggingOutput() const = 0;
};

// "X Drag Accumulate" (horizontal) and "Y Drag Accumulate" (vertical): inputs 1 Minimum,
// 2 Maximum, 3 Change Per Pixel (per grid square of pointer travel), 4 Set Current Value;
// outputs 0 value, 1 before the change, 2 after it, 3 after the drag, 4 Dragging.
class CInstDragAccumulate1 : public CInstDragAccumulator {
public:
    CInstDragAccumulate1(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool vertical)
        : CInstDragAccumulator(synth, parent, symbol, x, y), m_vertical(vertical) {}
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    void LoadData(CArchive& ar, short version) override;  // f32 value
    void SaveData(CArchive& ar) override;

    const bool m_vertical;
    CDragAxis m_axis;

protected:
    void StartAxes(int id, const CMouseEvent& event) override;
    void MoveAxes(int id, const CMouseEvent& event) override;
    void FireRelease() override;
    int DraggingOutput() const override { return 4; }
};
class CInstXDragAccumulate : public CInstDragAccumulate1 {
public:
    CInstXDragAccumulate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstDragAccumulate1(synth, parent, symbol, x, y, false) {}
};
class CInstYDragAccumulate : public CInstDragAccumulate1 {
public:
    CInstYDragAccumulate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstDragAccumulate1(synth, parent, symbol, x, y, true) {}
};

// "XY Drag Accumulate": inputs 1-4 for x and 5-8 for y (minimum, maximum, change per square,
// set current value); outputs 0 x, 1 y, 2 changed, 3 after the change, 4 after the drag,
// 5 Dragging.
class CInstXYDragAccumulate : public CInstDragAccumulator {
public:
    using CInstDragAccumulator::CInstDragAccumulator;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    void LoadData(CArchive& ar, short version) override;  // f32 x, f32 y
    void SaveData(CArchive& ar) override;

    CDragAxis m_x, m_y;

protected:
    void StartAxes(int id, const CMouseEvent& event) override;
    void MoveAxes(int id, const CMouseEvent& event) override;
    void FireRelease() override;
    int DraggingOutput() const override { return 5; }
};
