#pragma once
// Graph operations: components that make or transform graph values (CFloatBuffer) when they
// are notified. Graph Create keeps its graph in the design; Max, Sum, Section, Sort, Norm, Log
// and FFT read the graph at their input and produce a value or a new graph, which they own and
// hand out through R2L_GetGraph. Each recompute replaces the owned graph, so consumers read a
// graph only while they handle the notification that announced it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/SupportRecords.h"

// Largest graph a design can make through an Int input or a stored record.
constexpr int kMaxGraphEntries = 1 << 20;

// A plain component with a fixed name and description and the helpers the graph families
// share.
class CInstGraphBase : public CInstBase {
public:
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

protected:
    // name and description must outlive the component (string literals).
    CInstGraphBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                   const char* description);
    // Output out sends L2R_TriggerId with id (nothing for a missing output).
    void Send(int out, int id);
    // The graph linked to input in, asked with id; null without one.
    CFloatBuffer* InputGraph(int in, int id);
    int InputInt(int in, int id);
    float InputFloat(int in, int id);

    const char* m_name;
    const char* m_description;
};

// Copies count entries into the graph, which is replaced by one of that size.
void SetGraph(CFloatBuffer& graph, const float* values, int count);

// Builds a graph from index/value pairs; 16 entries i / 16 at first. Its entries are stored in
// the design.
class CInstGraphCreate : public CInstGraphBase {
public:
    static constexpr int kMaxEntries = 99999;
    CInstGraphCreate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    void AfterLoad() override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    CFloatBuffer m_graph;
};

// The largest entry (at least 0.0) and its index.
class CInstGraphMax : public CInstGraphBase {
public:
    CInstGraphMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    int R2L_GetInt(int id, int outIndex) override;
    float R2L_GetFloat(int id, int outIndex) override;
    bool TriggersOnLink(int) override { return false; }
    int m_index = 0;
    float m_maximum = 0.0f;
};

// N entries of the input graph from First on; positions outside the input hold 0.
class CInstGraphSection : public CInstGraphBase {
public:
    CInstGraphSection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    void AfterLoad() override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    void Compute();
    int m_count = 1;
    int m_first = 0;
    CFloatBuffer m_graph;
};

// The sum of the entries, added in double precision.
class CInstGraphSum : public CInstGraphBase {
public:
    CInstGraphSum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    float R2L_GetFloat(int, int) override { return m_sum; }
    float m_sum = 0.0f;
};

// A copy of the input sorted into ascending order; NaN entries go last.
class CInstGraphSort : public CInstGraphBase {
public:
    CInstGraphSort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    CFloatBuffer m_graph;
};

// (entry - lo) / (hi - lo), lo and hi starting at +1e6 and -1e6.
class CInstNorm : public CInstGraphBase {
public:
    CInstNorm(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    CFloatBuffer m_graph;
};

// 20 log10 of every entry.
class CInstLog : public CInstGraphBase {
public:
    CInstLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    void L2R_TriggerId(int id, int inIndex) override;
    CFloatBuffer* R2L_GetGraph(int, int) override { return &m_graph; }
    CFloatBuffer m_graph;
};

// Magnitude and phase spectra of the first power-of-two entries (at most 16384) of the input.
// The input is copied while the notification is handled; the transform runs on a worker thread
// of the component, one transform at a time (a notification during a transform queues the
// newest input for the next one). The worker replaces the graphs and notifies its outputs while
// it holds the engine-wide mutex.
class CInstFFT : public CInstGraphBase {
public:
    static constexpr int kMaxLength = 16384;
    CInstFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstFFT() override;
    void L2R_TriggerId(int id, int inIndex) override;
    void AfterLoad() override;
    CFloatBuffer* R2L_GetGraph(int, int outIndex) override;
    // Blocks until no transform is running or queued.
    void WaitIdle();
    bool IsBusy();

    CFloatBuffer m_magnitude;
    CFloatBuffer m_phase;

private:
    void Start();
    void Work();

    std::mutex m_state;
    std::condition_variable m_idle;
    std::vector<float> m_pending;
    bool m_hasPending = false;
    bool m_running = false;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

// Factory registration of the frame, graph and analyser components.
void RegisterGraphComponents();
