// Components that make something visible without drawing on a panel themselves: Redraw and
// Redraw Area ask the panel to repaint; Wave Display, the two FFT Displays and Envelope show a
// graph on their own box in the schematic; GUI Test is inert.
#pragma once
#include <vector>
#include "components/gui/PartsCommon.h"
#include "engine/GraphDisplayBase.h"
#include "engine/GuiViewBase.h"
#include "engine/SupportRecords.h"

// "Redraw": a trigger on input 1 asks for a redraw of the whole view.
class CInstRedraw : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    void L2R_TriggerId(int id, int in) override;
};

// "Redraw Area": a trigger on input 2 asks for a redraw of the Area (grid squares of this
// view). The region it sends up is its own until the next request.
class CInstRedrawArea : public CGuiPart<CInstGuiViewBase> {
public:
    using CGuiPart<CInstGuiViewBase>::CGuiPart;
    ~CInstRedrawArea() override;
    void L2R_TriggerId(int id, int in) override;
    Gdiplus::Region* m_pRegion = nullptr;  // owned
};

// A graph display that owns its values.
class CInstSampleDisplay : public CGuiPart<CInstGraphDisplayBase> {
public:
    using CGuiPart<CInstGraphDisplayBase>::CGuiPart;
    CInstSampleDisplay(const CInstSampleDisplay&) = delete;
    CInstSampleDisplay& operator=(const CInstSampleDisplay&) = delete;
    // Room for count values (0 before they are filled in), which the base draws.
    void SetValueCount(int count);
    // The values become a copy of n samples.
    void TakeSamples(const float* samples, int n);
    // The n values become the n / 2 bins of their magnitude spectrum in decibels (silent bins
    // raised to the quietest other one), with the lowest and highest bin.
    void ToDecibelSpectrum(int n, float* lowest, float* highest);
    // The samples of the graph on input 0 and how many of them a spectrum takes; null when
    // there is no graph or it is too short.
    const float* GraphSamples(int id, int* n);
    // One period of a sine over n samples: what a new display shows.
    static std::vector<float> OnePeriod(int n);
    std::vector<float> m_samples;
};

// "Wave Display": the graph scaled so that its largest magnitude (or the full-scale input,
// when linked) reaches the display's edge. A silent signal, or a full scale not above 0,
// shows the samples unscaled.
class CInstWaveDisplay : public CInstSampleDisplay {
public:
    CInstWaveDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
};

// The spectrum helpers of the FFT displays.
namespace kvgui {
// The largest power of two not above count, at most 4096; 0 below 2.
int SpectrumSize(int count);
// (v - lowest) / (highest - lowest) for each value; all 0 when they are all equal.
void Normalise(float* values, int count, float lowest, float highest);
// Decibel values of a spectrum with silent bins (minus infinity) raised to the quietest
// other bin, or to 0 when every bin is silent.
void RaiseSilentBins(float* values, int count);
}  // namespace kvgui

// "FFT Display (logged)": the spectrum in decibels on a ten-octave axis, with octave lines
// from 55 Hz, decibel lines and the peak.
class CInstFFTDisplayLogged : public CInstSampleDisplay {
public:
    CInstFFTDisplayLogged(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
    void DrawGrid(Gdiplus::Graphics* g, float zoom) override;
    // The spectrum of the first n values (n a power of two): count = n / 2 normalised bins.
    void Analyse(const float* samples, int n);
    // Half the engine's sampling rate (22050 Hz without an engine): the top of the axis.
    float Nyquist() const;

    float m_maximum = 0.0f, m_minimum = 0.0f;  // decibels before normalising
    float m_peakFrequency = 0.0f;              // Hz
};

// "FFT Display": the spectrum in decibels on a linear axis, spanning the plot.
class CInstFFTDisplay : public CInstSampleDisplay {
public:
    CInstFFTDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int in) override;
    void DrawGrid(Gdiplus::Graphics* g, float zoom) override;
    void Analyse(const float* samples, int n);

    float m_top = 0.0f, m_bottom = 0.0f;  // decibels before normalising
};

// "Envelope": the first quarter of the last graph as a yellow line below its box.
class CInstEnvelope : public CGuiPart<CInstBase> {
public:
    using CGuiPart<CInstBase>::CGuiPart;
    void L2R_TriggerId(int id, int in) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    std::vector<float> m_copy;
    bool m_hasCopy = false;
};

// "GUI Test": holds its drawing script and does nothing else.
class CInstGUITest : public CGuiPart<CInstDrawScriptBase> {
public:
    CInstGUITest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
};
