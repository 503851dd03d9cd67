// Graph operations.
#include "components/dsp/GraphOps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "components/dsp/FloatArrays.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "platform/base/ourthread.h"

namespace {
// Entries of a graph that can be read: none when it has no data.
int Entries(const CFloatBuffer* g) { return g && g->m_pData && g->m_count > 0 ? g->m_count : 0; }

// A float truncated toward zero into the int range (NaN gives 0).
int TruncClamp(float v)
{
    // NaN is the only value unequal to itself. It has to leave here because it would fail both
    // range tests below and reach the cast.
    if (!(v == v)) return 0;
    // Casting a float outside the int range is undefined, so both ends are cut off first. As a
    // float this literal rounds up to 2147483648, and the next float below that is 2147483520, so
    // whatever passes the test fits an int.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return int(-2147483647 - 1);
    return int(v);
}
}  // namespace

// ---- shared base -------------------------------------------------------------------------------

CInstGraphBase::CInstGraphBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               const char* name, const char* description)
    : CInstBase(synth, parent, symbol, x, y), m_name(name), m_description(description)
{
}

CString* CInstGraphBase::GetName(CString* result)
{
    *result = m_name;
    return result;
}

CString* CInstGraphBase::GetDescription(CString* result)
{
    *result = m_description;
    return result;
}

// Only the upper bound is tested, so callers must pass a non-negative output number; in this file
// they are all literals.
void CInstGraphBase::Send(int out, int id)
{
    if (out < GetOutputCount()) GetOutput(out)->L2R_TriggerId(id);
}

// The graph returned still belongs to the component upstream. Callers copy from it while they
// handle the notification and never write into it or keep the pointer.
CFloatBuffer* CInstGraphBase::InputGraph(int in, int id)
{
    return in < GetInputCount() ? GetInput(in)->R2L_GetGraph(id) : nullptr;
}

int CInstGraphBase::InputInt(int in, int id) { return in < GetInputCount() ? GetInput(in)->R2L_GetInt(id) : 0; }

float CInstGraphBase::InputFloat(int in, int id)
{
    return in < GetInputCount() ? GetInput(in)->R2L_GetFloat(id) : 0.0f;
}

// The old storage is replaced before the copy, so values must not point into the same graph. The
// operations below therefore build their result in a local vector or copy straight from the input
// graph.
void SetGraph(CFloatBuffer& graph, const float* values, int count)
{
    AllocFloatArray(&graph, count);
    if (count > 0) std::memcpy(graph.m_pData, values, sizeof(float) * size_t(count));
}

// ---- Graph Create ------------------------------------------------------------------------------

CInstGraphCreate::CInstGraphCreate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Graph Create",
                     "Creates a graph from a set of values. A value is added by sending a trigger to the Set "
                     "input, the parameters supplied at the Index and Value inputs are then used to update the "
                     "graph")
{
    // The starting ramp runs from 0 to 15 / 16 = 0.9375 and stands until a stored graph is loaded
    // or entries are set.
    AllocFloatArray(&m_graph, 16);
    for (int i = 0; i < 16; ++i) m_graph.m_pData[i] = float(i) * 0.0625f;
}

// Input 0 resizes the graph and input 3 commits one entry. The index and value inputs have no case
// of their own: they are only read when input 3 fires, so changing them alone does nothing.
void CInstGraphCreate::L2R_TriggerId(int, int inIndex)
{
    switch (ConnIndex(inIndex)) {
    case 0: {
        int n = InputInt(0, NextId());
        // An unchanged or out-of-range size is ignored rather than clamped, and nothing is sent.
        if (n < 1 || n > kMaxEntries || n == m_graph.m_count) return;
        // Resizing keeps the entries that fit and fills new ones with 0: going from 16 to 20 keeps
        // all 16 and adds four zeros, going to 8 keeps the first 8.
        std::vector<float> values(size_t(n), 0.0f);
        std::copy_n(m_graph.m_pData, std::min(Entries(&m_graph), n), values.begin());
        SetGraph(m_graph, values.data(), n);
        Send(0, NextId());
        break;
    }
    case 3: {
        if (m_pSynth && !m_pSynth->m_ready) return;  // the design is still being read
        int index = InputInt(1, NextId());
        float value = InputFloat(2, NextId());
        if (index < 0 || index >= Entries(&m_graph)) return;
        float old = m_graph.m_pData[index];
        m_graph.m_pData[index] = value;
        // The entry is stored in any case, but consumers are only told when it differs. A NaN on
        // either side compares as different, so it is announced each time.
        if (old != value) Send(0, NextId());
        break;
    }
    default: break;
    }
}

// Announces the loaded graph once, since Set triggers that arrive before the synth is ready are
// dropped.
void CInstGraphCreate::AfterLoad() { Send(0, NextId()); }

void CInstGraphCreate::LoadData(CArchive& ar, short)
{
    int count;
    ar >> count;
    // The count comes from the file, so it is checked before it sizes an allocation. Each entry
    // takes 4 bytes: a count of 1000 needs at least 4000 bytes left in the archive.
    if (count < 0 || count > kMaxEntries || ULONGLONG(count) * 4 > ar.BytesLeft())
        AfxThrowArchiveException(CArchiveException::badIndex);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values) ar >> v;
    SetGraph(m_graph, values.data(), count);
}

// Writes the count, then that many floats, the order LoadData reads. A graph without data is
// stored as count 0.
void CInstGraphCreate::SaveData(CArchive& ar)
{
    int count = Entries(&m_graph);
    ar << count;
    for (int i = 0; i < count; ++i) ar << m_graph.m_pData[i];
}

// ---- Graph Max ---------------------------------------------------------------------------------

CInstGraphMax::CInstGraphMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Graph Max", "Outputs the max value of the graph and the index of it.")
{
}

// Both results are stored before either output fires, so a consumer woken by the index output
// already reads the matching maximum. Without an input graph the old results stay and nothing is
// sent.
void CInstGraphMax::L2R_TriggerId(int id, int)
{
    CFloatBuffer* g = InputGraph(0, NextId());
    if (!g) return;
    m_index = 0;
    m_maximum = 0.0f;
    // The strict comparison keeps the first of equal maxima and passes over NaN entries. For 2, 5,
    // 5 the result is index 1; for a graph with no entry above 0 it is index 0 and maximum 0.
    for (int i = 0; i < Entries(g); ++i)
        if (g->m_pData[i] > m_maximum) {
            m_maximum = g->m_pData[i];
            m_index = i;
        }
    Send(0, id);
    Send(1, id);
}

int CInstGraphMax::R2L_GetInt(int, int outIndex)
{
    switch (ConnIndex(outIndex)) {
    case 0: return m_index;
    case 1: return TruncClamp(m_maximum);
    default: return 0;
    }
}

float CInstGraphMax::R2L_GetFloat(int, int outIndex)
{
    switch (ConnIndex(outIndex)) {
    case 0: return float(m_index);
    case 1: return m_maximum;
    default: return 0.0f;
    }
}

// ---- Graph Section -----------------------------------------------------------------------------

CInstGraphSection::CInstGraphSection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Graph Section", "Extracts a particular section of a graph")
{
}

// Relies on m_count being at least 1, which the member's initial value and both places that set it
// guarantee.
void CInstGraphSection::Compute()
{
    if (!m_pSynth) return;
    CFloatBuffer* g = InputGraph(0, NextId());
    if (!g) return;
    std::vector<float> values(size_t(m_count), 0.0f);
    // The sum is formed in 64 bits because m_first is an unchecked input and adding m_count near
    // the int limit would overflow. With 10 entries and a count of 5, first = 8 copies entries 8
    // and 9 to positions 0 and 1, while first = -2 copies entries 0 to 2 to positions 2 to 4.
    const long long first = m_first;
    const long long end = std::min<long long>(first + m_count, Entries(g));
    // Positions before the input's first entry stay 0.
    for (long long i = std::max<long long>(first, 0); i < end; ++i) values[size_t(i - first)] = g->m_pData[i];
    SetGraph(m_graph, values.data(), m_count);
    Send(0, NextId());
}

void CInstGraphSection::L2R_TriggerId(int, int inIndex)
{
    if (!m_pSynth) return;
    switch (ConnIndex(inIndex)) {
    case 0: Compute(); break;
    case 1: {
        int n = InputInt(1, NextId());
        // The raw input is compared with the clamped count, so an input of 0 while m_count is 1
        // does not return here and computes again.
        if (n == m_count) return;
        m_count = std::min(std::max(n, 1), kMaxGraphEntries);
        Compute();
        break;
    }
    case 2: {
        int f = InputInt(2, NextId());
        if (f == m_first) return;
        m_first = f;
        Compute();
        break;
    }
    default: break;
    }
}

// Only takes over the two settings. The section itself is built when a later trigger reaches
// Compute.
void CInstGraphSection::AfterLoad()
{
    m_count = std::min(std::max(InputInt(1, NextId()), 1), kMaxGraphEntries);
    m_first = InputInt(2, NextId());
}

// ---- Graph Sum ---------------------------------------------------------------------------------

CInstGraphSum::CInstGraphSum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Graph Sum", "Outputs the sum of all values in a graph")
{
}

// Without an input graph the previous sum is kept, yet the output still fires. An empty graph
// gives 0.
void CInstGraphSum::L2R_TriggerId(int id, int)
{
    if (CFloatBuffer* g = InputGraph(0, id)) {
        double sum = 0.0;
        for (int i = 0; i < Entries(g); ++i) sum += g->m_pData[i];
        m_sum = float(sum);
    }
    Send(0, id);
}

// ---- Graph Sort --------------------------------------------------------------------------------

CInstGraphSort::CInstGraphSort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Graph Sort", "Sorts graph data in ascending numerical order")
{
}

// Sorts a copy, because the input graph belongs to its producer. As in Graph Sum, the incoming id
// is passed on even when there was no graph to read.
void CInstGraphSort::L2R_TriggerId(int id, int)
{
    if (CFloatBuffer* g = InputGraph(0, id)) {
        std::vector<float> values(g->m_pData, g->m_pData + Entries(g));
        // A NaN compares false with everything; keeping them last makes the order total.
        std::stable_sort(values.begin(), values.end(), [](float a, float b) {
            // With b a NaN, a goes first exactly when it is a number; with only a NaN, the
            // comparison below is false. So 3, NaN, 1 becomes 1, 3, NaN.
            if (b != b) return a == a;
            return a < b;
        });
        SetGraph(m_graph, values.data(), int(values.size()));
    }
    Send(0, id);
}

// ---- Norm --------------------------------------------------------------------------------------

CInstNorm::CInstNorm(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Norm", "Normalises a graph so that the values are between -1 and 1")
{
}

void CInstNorm::L2R_TriggerId(int, int)
{
    CFloatBuffer* g = InputGraph(0, NextId());
    if (!g) return;
    const int n = Entries(g);
    std::vector<float> values(static_cast<size_t>(n));
    float lo = 1000000.0f, hi = -1000000.0f;
    for (int i = 0; i < n; ++i) {
        float v = g->m_pData[i];
        values[size_t(i)] = v;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // The smallest entry maps to 0 and the largest to 1: for 2, 4, 6 the scale is 0.25 and the
    // result 0, 0.5, 1.
    const float scale = 1.0f / (hi - lo);
    for (float& v : values) v = (v - lo) * scale;
    SetGraph(m_graph, values.data(), n);
    Send(0, NextId());
}

// ---- Log ---------------------------------------------------------------------------------------

CInstLog::CInstLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "Log", "Converts the graph to log vertical scale")
{
}

void CInstLog::L2R_TriggerId(int, int)
{
    CFloatBuffer* g = InputGraph(0, NextId());
    if (!g) return;
    // The conversion works in place, so it is run on the owned copy and the producer's graph stays
    // as it was.
    SetGraph(m_graph, g->m_pData, Entries(g));
    array_to_db(m_graph.m_pData, m_graph.m_count);
    Send(0, NextId());
}

// ---- FFT ---------------------------------------------------------------------------------------

CInstFFT::CInstFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGraphBase(synth, parent, symbol, x, y, "FFT", "Performs a Fast Fourier Transform on a graph")
{
}

// The worker uses the members of this object, so it must have ended before they are destroyed. The
// flag is set first so that a worker waiting for the engine-wide mutex gives up; otherwise a
// deleting thread that holds that mutex would wait in join for ever.
CInstFFT::~CInstFFT()
{
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
}

CFloatBuffer* CInstFFT::R2L_GetGraph(int, int outIndex)
{
    switch (ConnIndex(outIndex)) {
    case 0: return &m_magnitude;
    case 1: return &m_phase;
    default: return nullptr;
    }
}

void CInstFFT::L2R_TriggerId(int, int) { Start(); }

void CInstFFT::AfterLoad() { Start(); }

// Hands the input to the worker through m_pending, starting a thread only when none is running.
// m_state guards m_pending, m_hasPending and m_running.
void CInstFFT::Start()
{
    // The input is read now, while its producer's graph is valid.
    CFloatBuffer* g = InputGraph(0, NextId());
    if (!g || Entries(g) == 0) return;
    // The transform needs a power-of-two length, so trailing entries are dropped: 1000 entries use
    // the first 512, and 40000 use the first 16384.
    const int n = LargestPowerOfTwo(Entries(g), kMaxLength);
    std::unique_lock<std::mutex> lock(m_state);
    m_pending.assign(g->m_pData, g->m_pData + n);
    m_hasPending = true;
    if (m_running) return;  // the running worker takes it next
    m_running = true;
    // The worker clears m_running under m_state just before it returns, so it no longer needs the
    // lock held here and this join is short. Assigning to a thread that is still joinable would
    // end the program.
    if (m_worker.joinable()) m_worker.join();  // a finished worker
    m_worker = kv::StartOurThread([this] { Work(); });
}

void CInstFFT::Work()
{
    for (;;) {
        std::vector<float> magnitude, phase;
        {
            std::lock_guard<std::mutex> lock(m_state);
            // The test for more input and the clearing of m_running share one lock. Start
            // therefore either queues its input before this test or sees m_running false and
            // starts a new worker, and no input is lost between them.
            if (!m_hasPending || m_stop) {
                m_running = false;
                m_idle.notify_all();
                return;
            }
            // Swapping takes the samples without copying them and leaves m_pending empty for the
            // next Start. The lock is released before the transform, so notifications are not held
            // up by it.
            magnitude.swap(m_pending);
            m_hasPending = false;
        }
        // Nothing may leave the worker: a transform that fails leaves the graphs as they were.
        try {
            const int n = int(magnitude.size());
            phase.assign(size_t(n), 0.0f);
            // The samples go in through the magnitude array, which holds the magnitudes
            // afterwards.
            fft_magnitude_phase(magnitude.data(), phase.data(), n);

            // The graphs change hands under the engine-wide mutex; a component being deleted
            // meanwhile stops the wait.
            bool locked = false;
            while (!m_stop && !(locked = g_synthMutex.TryLock()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!locked) continue;
            // Declared once the mutex is held, so it is released on every way out of the block,
            // including an exception from SetGraph or from a consumer notified by Send.
            struct Unlock {
                ~Unlock() { g_synthMutex.Unlock(); }
            } unlock;
            SetGraph(m_magnitude, magnitude.data(), n);
            SetGraph(m_phase, phase.data(), n);
            Send(0, NextId());
            Send(1, NextId());
        } catch (...) {
        }
    }
}

// Must not be called while holding the engine-wide mutex: a worker with a result to deliver waits
// for that mutex and would not become idle.
void CInstFFT::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_state);
    m_idle.wait(lock, [this] { return !m_running; });
}

bool CInstFFT::IsBusy()
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_running;
}
