// Redraw, Redraw Area, the graph displays, Envelope and GUI Test.
#include "components/gui/Displays.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "components/dsp/FloatArrays.h"
#include "engine/Synth.h"

using namespace Gdiplus;

namespace {
// The format must consume exactly one double. Text beyond 63 characters is cut off, not overrun.
CString Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return CString(text);
}
}  // namespace

// ---------------------------------------------------------------- Redraw, Redraw Area

void CInstRedraw::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) == 1) GetInput(0)->R2L_Redraw(id);
}

// The region belongs to this component from the trigger that builds it until the next one or
// destruction.
CInstRedrawArea::~CInstRedrawArea() { delete m_pRegion; }

void CInstRedrawArea::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2) return;
    const CAreaF* area = GetInput(1)->R2L_GetArea(id);
    // Without an area nothing is redrawn and the previous region is kept.
    if (!area) return;
    delete m_pRegion;
    m_pRegion = new Region(RectF(area->x, area->y, area->width, area->height));
    GetInput(0)->R2L_RedrawRegion(id, m_pRegion);
}

// ---------------------------------------------------------------- graph displays

void CInstSampleDisplay::SetValueCount(int count) {
    // Every value restarts at zero and a negative count gives an empty display. m_pValues points
    // into the vector, so it is set again after each assign, which may move the storage; it is
    // null when empty.
    m_samples.assign(size_t(std::max(0, count)), 0.0f);
    m_count = int(m_samples.size());
    m_pValues = m_samples.empty() ? nullptr : m_samples.data();
}

// ---------------------------------------------------------------- Wave Display

CInstWaveDisplay::CInstWaveDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSampleDisplay(synth, parent, symbol, x, y) {
    SetValueCount(512);
    // The factor is about 4 pi, so the initial picture is two sine periods: i = 256 gives 6.28318,
    // the end of the first.
    for (int i = 0; i < m_count; i++) m_pValues[i] = float(std::sin(double(i) / 512.0 * 12.56636));
}

void CInstWaveDisplay::L2R_TriggerId(int id, int) {
    const CFloatBuffer* graph = GetInput(0)->R2L_GetGraph(id);
    // Checked before SetValueCount, so an unusable graph leaves the old wave in place. A count of
    // zero passes even with null data and empties the display.
    if (!graph || graph->m_count < 0 || (graph->m_count > 0 && !graph->m_pData)) return;
    SetValueCount(graph->m_count);
    float maximum = -1000.0f, minimum = 1000.0f;
    for (int i = 0; i < m_count; i++) {
        m_pValues[i] = graph->m_pData[i];
        maximum = std::max(maximum, m_pValues[i]);
        minimum = std::min(minimum, m_pValues[i]);
    }
    // A linked input 1 replaces the measured peak. With minimum at zero it alone sets the scale: 2
    // draws a sample of 1 at 0.5.
    if (GetInput(1)->GetLinkCount() > 0) {
        maximum = GetInput(1)->R2L_GetFloat(id);
        minimum = 0.0f;
    }
    // The larger magnitude of the two ends becomes 1, so zero stays put: samples from -0.5 to 0.25
    // become -1 to 0.5. Silence gives 0 and skips the division.
    const float full = std::max(maximum, std::fabs(minimum));
    if (full > 0.0f && std::isfinite(full))
        for (int i = 0; i < m_count; i++) m_pValues[i] *= 1.0f / full;
    kvgui::RedrawIfShown(this);
}

// ---------------------------------------------------------------- spectra

namespace kvgui {
int SpectrumSize(int count) { return count < 2 ? 0 : LargestPowerOfTwo(count, 4096); }

// Maps lowest to 0 and highest to 1: with -60 and 0, a value of -15 becomes 0.75. A flat or
// non-finite range sets every value to 0 instead of dividing by it.
void Normalise(float* values, int count, float lowest, float highest) {
    const float range = highest - lowest;
    for (int i = 0; i < count; i++) values[i] = range > 0.0f && std::isfinite(range) ? (values[i] - lowest) / range : 0.0f;
}

// A bin of zero magnitude has no finite decibel value. Such bins take the quietest finite value:
// -inf, -40, -10 becomes -40, -40, -10. If no bin is finite, all become 0.
void RaiseSilentBins(float* values, int count) {
    float quietest = 0.0f;
    bool any = false;
    for (int i = 0; i < count; i++)
        if (std::isfinite(values[i]) && (!any || values[i] < quietest)) {
            quietest = values[i];
            any = true;
        }
    for (int i = 0; i < count; i++)
        if (!std::isfinite(values[i])) values[i] = quietest;
}
}  // namespace kvgui

// The samples must not point into m_samples, because SetValueCount clears it before the copy.
void CInstSampleDisplay::TakeSamples(const float* samples, int n) {
    SetValueCount(n);
    std::copy(samples, samples + n, m_pValues);
}

// Works in place on the n values TakeSamples stored. Silent bins are raised before the extremes
// are read; an infinite minimum would make Normalise flatten the whole spectrum to 0.
void CInstSampleDisplay::ToDecibelSpectrum(int n, float* lowest, float* highest) {
    fft_magnitude(m_pValues, n);
    // Only the first half is kept as bins, so 512 samples leave m_count at 256 while the vector
    // still holds 512.
    m_count = n / 2;
    array_to_db(m_pValues, m_count);
    kvgui::RaiseSilentBins(m_pValues, m_count);
    *highest = array_max(m_pValues, m_count);
    *lowest = array_min(m_pValues, m_count);
}

// The returned pointer is the graph's own data, not a copy. On failure it is null and n is 0,
// which callers take as a reason to keep their old spectrum.
const float* CInstSampleDisplay::GraphSamples(int id, int* n) {
    const CFloatBuffer* graph = GetInput(0)->R2L_GetGraph(id);
    *n = graph && graph->m_pData ? kvgui::SpectrumSize(graph->m_count) : 0;
    return *n ? graph->m_pData : nullptr;
}

std::vector<float> CInstSampleDisplay::OnePeriod(int n) {
    std::vector<float> sine(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) sine[size_t(i)] = float(std::sin(double(i) / double(n) * 6.28318));
    return sine;
}

CInstFFTDisplayLogged::CInstFFTDisplayLogged(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSampleDisplay(synth, parent, symbol, x, y) {
    m_bLogX = 1;
    m_bTwoSided = 0;
    Analyse(OnePeriod(512).data(), 512);
}

float CInstFFTDisplayLogged::Nyquist() const { return m_pSynth ? float(m_pSynth->GetSampleRate() / 2) : 22050.0f; }

void CInstFFTDisplayLogged::Analyse(const float* samples, int n) {
    TakeSamples(samples, n);
    ToDecibelSpectrum(n, &m_minimum, &m_maximum);
    // The m_count bins span 0 to Nyquist: with 256 bins and 22050 Hz, a peak in bin 1 reads about
    // 86.13 Hz.
    m_peakFrequency = float(array_argmax(m_pValues, m_count)) / float(m_count) * Nyquist();
    kvgui::Normalise(m_pValues, m_count, m_minimum, m_maximum);
}

void CInstFFTDisplayLogged::L2R_TriggerId(int id, int in) {
    int n = 0;
    const float* samples = ConnIndex(in) == 0 && m_pValues ? GraphSamples(id, &n) : nullptr;
    if (!samples) return;
    Analyse(samples, n);
    kvgui::RedrawIfShown(this);
}

void CInstFFTDisplayLogged::DrawGrid(Graphics* g, float z) {
    const double nyquist = Nyquist();
    // Nyquist lands at 1 and each octave below it moves 0.1 left, so the width covers ten octaves.
    // At 22050 Hz, 55 Hz falls near 0.135.
    auto place = [&](double hz) { return float(std::log2(hz / nyquist) * 0.1 + 1.0); };
    for (int k = 0; k <= 8; k++) {
        // Octaves from 55 to 14080 Hz; 880 is labelled "880" and 1760 "1.8K".
        const double hz = 55.0 * double(1 << k);
        DrawVerticalGridLine(g, z, place(hz), hz < 1000 ? Format("%.0f", hz) : Format("%.1fK", hz / 1000), false);
    }
    DrawVerticalGridLine(g, z, place(m_peakFrequency), Format("%.3f", m_peakFrequency), true);
    DrawHorizontalGridLine(g, z, 0.0f, Format("%.2f", m_maximum), false);
    DrawHorizontalGridLine(g, z, 1.0f, Format("%.2f", m_minimum), false);
    static const float kDecibels[] = {0, -3, -12, -24, -36, -48, -60, -72, -84, -96, -108, -120};
    // The strict comparisons leave the edges to the two lines above and rule out a zero range.
    // Between -90 and 0, the -36 line sits at 1 - 54/90 = 0.4 from the top.
    for (float db : kDecibels)
        if (db > m_minimum && db < m_maximum)
            DrawHorizontalGridLine(g, z, 1.0f - (db - m_minimum) / (m_maximum - m_minimum), Format("%.0f", db), false);
}

CInstFFTDisplay::CInstFFTDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSampleDisplay(synth, parent, symbol, x, y) {
    m_bLogX = 0;
    m_bTwoSided = 0;
    Analyse(OnePeriod(2048).data(), 2048);
}

void CInstFFTDisplay::Analyse(const float* samples, int n) {
    TakeSamples(samples, n);
    // The largest and smallest sample, starting from -1000 and 1000.
    const float largest = std::max(-1000.0f, *std::max_element(m_pValues, m_pValues + n));
    const float smallest = std::min(1000.0f, *std::min_element(m_pValues, m_pValues + n));
    const float range = largest - smallest;
    // Stretches the samples to a span of 1 while keeping the smallest where it was: -0.5 to 1.5
    // becomes -0.5 to 0.5. Constant input is left alone.
    if (range > 0.0f && std::isfinite(range))
        for (int i = 0; i < n; i++) m_pValues[i] = (m_pValues[i] - smallest) / range + smallest;
    ToDecibelSpectrum(n, &m_bottom, &m_top);
    kvgui::Normalise(m_pValues, m_count, m_bottom, m_top);
}

void CInstFFTDisplay::L2R_TriggerId(int id, int in) {
    int n = 0;
    const float* samples = ConnIndex(in) == 0 ? GraphSamples(id, &n) : nullptr;
    if (!samples) return;
    Analyse(samples, n);
    kvgui::RedrawIfShown(this);
}

void CInstFFTDisplay::DrawGrid(Graphics* g, float z) { DrawVerticalGridLine(g, z, 0.5f, CString(), false); }

// ---------------------------------------------------------------- Envelope, GUI Test

void CInstEnvelope::L2R_TriggerId(int id, int) {
    const CFloatBuffer* graph = GetInput(0)->R2L_GetGraph(id);
    if (!graph || graph->m_count < 0 || (graph->m_count > 0 && !graph->m_pData)) return;
    // Draw works from this copy, so it never has to ask the input for its graph.
    m_copy.assign(graph->m_pData, graph->m_pData + graph->m_count);
    m_hasCopy = true;
}

void CInstEnvelope::Draw(Graphics* g, float z, void* item, void* clip) {
    CGuiPart<CInstBase>::Draw(g, z, item, clip);
    // Only the first quarter of the copy is drawn. A line needs two points, so fewer than 8
    // samples draw no curve.
    const int quarter = int(m_copy.size()) / 4;
    if (!g || !m_hasCopy || quarter < 2) return;
    std::vector<PointF> points(static_cast<size_t>(quarter));
    for (int i = 0; i < quarter; i++) {
        const double x = z * (double(i) / quarter * 80 + m_x + 1);
        // A sample of 1 lies one unit below m_y and a sample of 0 three units lower, since y grows
        // downwards.
        const double y = z * (m_y + 1) + 3 * z - 3 * z * m_copy[size_t(i)];
        points[size_t(i)] = PointF(float(kvgui::Trunc(x)), float(kvgui::Trunc(y)));
    }
    Pen pen(Color(0x80FFFF00), 2.0f);
    g->DrawLines(&pen, points.data(), INT(points.size()));
}

CInstGUITest::CInstGUITest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CGuiPart<CInstDrawScriptBase>(synth, parent, symbol, x, y) {
    m_script = "DrawLine(10,2,15,15);";
    m_script += "DrawRectangle(1,1,3,3);";
}
