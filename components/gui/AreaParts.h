// Geometry of a front panel: pixel and grid-square converters, the size and area of a view,
// and areas built from and split into their four values.
#pragma once
#include "components/gui/PartsCommon.h"

// "Pixel to Grid" and "Grid to Pixel", Float and Area forms: divide or multiply by the
// setting "Default Zoom" (read at each conversion, not the editor's zoom). They convert on a
// trigger and on the very first request only; later requests answer the stored value.
class CInstGridConverter : public CGuiPart<CInstBase> {
public:
    CInstGridConverter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool toPixels,
                       bool area);
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    void OnInLinksChanged(int in) override;

    const bool m_toPixels;
    const bool m_area;
    int m_lastConvertId = -2;  // -2: never converted
    float m_value = 0.0f;
    CAreaF m_stored;
    CAreaF m_answer;

private:
    void Convert(int id);
};

template <bool ToPixels, bool Area>
class CInstGridConverterOf : public CInstGridConverter {
public:
    CInstGridConverterOf(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstGridConverter(synth, parent, symbol, x, y, ToPixels, Area) {}
};
typedef CInstGridConverterOf<false, false> CInstPixelToGridFloat;
typedef CInstGridConverterOf<false, true> CInstPixelToGridArea;
typedef CInstGridConverterOf<true, false> CInstGridToPixelFloat;
typedef CInstGridConverterOf<true, true> CInstGridToPixelArea;

// "View Size": the width (output 0) and height of the view above; fires both when it changes.
class CInstViewSize : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    float R2L_GetFloat(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;
};

// "View Area": the view above's area record itself; fires when it changes.
class CInstViewArea : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    CAreaF* R2L_GetArea(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;
};

// "Area Union": the smallest area around both; with one of them missing, the other one.
class CInstAreaUnion : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    CAreaF* R2L_GetArea(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CAreaF m_result;
};

// "Float to Area": x, y, width and height into one area.
class CInstFloatToArea : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    CAreaF* R2L_GetArea(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CAreaF m_area;
};

// "Area To Float": an area split into x, y, width and height; without an area, the last one.
class CInstAreaToFloat : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    float R2L_GetFloat(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CAreaF m_last;

private:
    void Read(int id);
};
