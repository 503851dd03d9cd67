// Engine services: the design's own audio devices, the sample rate, MIDI into the design,
// the PC keyboard, the shared note, sine and wave tables, and the redraw queue between
// components and the editor window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <mutex>
#include <thread>
#include "engine/AudioScope.h"
#include "engine/AppSettings.h"
#include "engine/ComponentRoles.h"
#include "engine/ConnOut.h"
#include "engine/DeviceLayers.h"
#include "engine/EditorWindow.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/msgsink.h"
#include "platform/base/ourthread.h"

int g_nAudioDriver = 0;
CInstBase* g_pAsioInInst = nullptr;
CInstBase* g_pAsioOutInst = nullptr;
// The ASIO host layer keeps the running driver's rate here.
double g_dAsioSampleRate = 44100.0;

double g_noteFrequencies[128];
BYTE g_bNoteFrequenciesReady = 0;
float g_sineTable[65536];
float g_cosineTable[65536];
float g_waveTables[2][kWaveTableCount][kWaveTableLength];
alignas(64) float g_guardedWaveTables[2][kWaveTableCount][kGuardedWaveTableLength];
static_assert(kGuardedWaveTableLength >= kWaveTableLength + 1, "the guard holds at least the first sample");
BYTE g_bWaveTablesStarted = 0;
BYTE g_bWaveTables2Started = 0;

namespace {
CConnOut* Output0(CInstBase* comp) { return comp && comp->GetOutputCount() > 0 ? comp->GetOutput(0) : nullptr; }

// The XMIDI In component sends a message out of its output 0 with the given request id.
void XMidiInSend(CInstBase* xmidiIn, int id, int status, int channel, int data1, int data2) {
    if (CConnOut* out = Output0(xmidiIn)) out->L2R_MidiEvent(id, short(status), short(channel), short(data1), short(data2));
}

// A MIDI In component sends a message (channel 1 to 16) into the design.
void MidiInSend(CInstBase* midiIn, int status, int channel, int data1, int data2) {
    if (CMidiInput* in = RoleOf<CMidiInput>(midiIn)) in->ReceiveMidi(status, channel, data1, data2);
}

// A device component whose device has stopped forgets its selection and is redrawn.
void DeselectDeviceComponent(CSynth* synth, CInstBase* device) {
    CSelectorList* list = RoleOf<CSelectorList>(device);
    if (!list || list->GetSelectedItem() < 0) return;
    list->ClearSelection();
    synth->RequestRedraw(device, 0, nullptr, 1);
}

void TellKeyReceivers(const std::vector<CInstBase*>& receivers, int keyCode, const CString& keyText, int state) {
    for (CInstBase* comp : std::vector<CInstBase*>(receivers))
        if (CKeyReceiver* receiver = RoleOf<CKeyReceiver>(comp)) receiver->OnKey(keyCode, keyText, state);
}
}  // namespace

// ---- audio devices ----

void CSynth::StopDirectSound(bool tell) {
    if (g_bPluginMode || g_nAudioDriver != 1) return;
    {
        SynthLock lock;
        if (CDirectSoundLayer* layer = GetDirectSoundLayer()) layer->StopDirectSound();
        g_nAudioDriver = 0;
    }
    if (tell && m_pDirectSoundOut) DeselectDeviceComponent(this, m_pDirectSoundOut);
}

void CSynth::StopAsio(bool tell) {
    if (g_bPluginMode || g_nAudioDriver != 2) return;
    {
        SynthLock lock;
        g_pAsioInInst = nullptr;
        g_pAsioOutInst = nullptr;
        if (CAsioHostLayer* layer = GetAsioHostLayer()) layer->Stop();
        g_nAudioDriver = 0;
    }
    if (tell) {
        if (m_pAsioIn) DeselectDeviceComponent(this, m_pAsioIn);
        if (m_pAsioOut) DeselectDeviceComponent(this, m_pAsioOut);
    }
}

void CSynth::StartDirectSound() {
    CDirectSoundLayer* layer = GetDirectSoundLayer();
    if (g_bPluginMode || !m_pDirectSoundOut || !layer) return;
    const int device = SelectedItemOf(m_pDirectSoundOut);
    if (device < 0) return;
    StopAsio(true);
    StopDirectSound(false);
    SynthLock lock;
    layer->InitDirectSound(device);
    g_nAudioDriver = 1;
}

void CSynth::StartAsio(bool fromInput) {
    CAsioHostLayer* layer = GetAsioHostLayer();
    if (g_bPluginMode || (!m_pAsioIn && !m_pAsioOut) || !layer) return;
    StopDirectSound(true);
    StopAsio(false);
    SynthLock lock;
    const bool useInput = fromInput && m_pAsioIn;
    CInstBase* source = useInput ? m_pAsioIn : m_pAsioOut;
    const int driver = SelectedItemOf(source);
    if (driver < 0) return;
    g_pAsioInInst = m_pAsioIn;
    g_pAsioOutInst = m_pAsioOut;
    layer->Start(driver, 2, 32, nullptr);
    g_nAudioDriver = 2;
    if (CAsioDevice* other = RoleOf<CAsioDevice>(useInput ? m_pAsioOut : m_pAsioIn)) other->SelectDriver(driver);
}

bool CSynth::HasAsioDevice() { return GetAsioDevice() >= 0; }

bool CSynth::HasDirectSoundDevice() { return GetDirectSoundDevice() >= 0; }

int CSynth::GetDirectSoundDevice() { return SelectedItemOf(m_pDirectSoundOut); }

int CSynth::GetAsioDevice() {
    return SelectedItemOf(m_pAsioOut ? m_pAsioOut : m_pAsioIn);
}

namespace {
// One driver block of at most kDriverStretch frames: the input into ASIO In's rings, then the
// output rendered from them.
void RunDriverStretch(CAsioInput* in, CAsioOutput* out, float** inputs, float** outputs, int inputCount,
                      int outputCount, int frames) {
    if (in) in->ReceiveInput(inputs, inputCount, frames);
    if (out) {
        out->RenderFloat(outputs, outputCount, frames);
    } else if (outputs) {
        for (int c = 0; c < outputCount; c++)
            if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * size_t(std::max(frames, 0)));
    }
}

// ASIO In's rings hold 4096 frames: a longer driver block goes through in stretches of that many,
// each read in and played out before the next, so that no frame of it is lost or read twice.
constexpr int kDriverStretch = 4096;
constexpr int kStretchChannels = 256;
}  // namespace

int AsioBufferCallback(float** inputs, float** outputs, int inputCount, int outputCount, int frames) {
    const bool running = g_nAudioDriver == 2;
    CAsioInput* in = running ? RoleOf<CAsioInput>(g_pAsioInInst) : nullptr;
    CAsioOutput* out = running ? RoleOf<CAsioOutput>(g_pAsioOutInst) : nullptr;
    if (frames <= kDriverStretch || !in) {
        RunDriverStretch(in, out, inputs, outputs, inputCount, outputCount, frames);
        return 0;
    }
    // Channels beyond those the stretches carry are neither read nor played: silence them.
    inputCount = inputs ? std::min(std::max(inputCount, 0), kStretchChannels) : 0;
    const int carried = outputs ? std::min(std::max(outputCount, 0), kStretchChannels) : 0;
    for (int c = carried; c < outputCount; c++)
        if (outputs && outputs[c]) std::memset(outputs[c], 0, sizeof(float) * size_t(frames));
    float* inStretch[kStretchChannels];
    float* outStretch[kStretchChannels];
    for (int done = 0; done < frames; done += kDriverStretch) {
        const int n = std::min(kDriverStretch, frames - done);
        for (int c = 0; c < inputCount; c++) inStretch[c] = inputs[c] ? inputs[c] + done : nullptr;
        for (int c = 0; c < carried; c++) outStretch[c] = outputs[c] ? outputs[c] + done : nullptr;
        RunDriverStretch(in, out, inputs ? inStretch : nullptr, outputs ? outStretch : nullptr, inputCount, carried, n);
    }
    return 0;
}

void CSynth::FillDirectSoundBuffer(int sampleCount, short* buffer) {
    if (!buffer || sampleCount <= 0) return;
    CDirectSoundOutput* out = RoleOf<CDirectSoundOutput>(m_pDirectSoundOut);
    if (!m_outputMute && out && g_nAudioDriver == 1 && GetCodeBuffer1() && GetCodeBuffer2())
        out->RenderInt16(sampleCount, buffer);
    else
        std::memset(buffer, 0, sizeof(short) * size_t(sampleCount));
}

double GetEngineSampleRate() { return g_nAudioDriver == 2 ? g_dAsioSampleRate : 44100.0; }
namespace {
// The ASIO host layer while ASIO runs, else null.
CAsioHostLayer* RunningAsio() { return g_nAudioDriver == 2 ? GetAsioHostLayer() : nullptr; }
}  // namespace

int GetAsioPreferredFrames() { return RunningAsio() ? RunningAsio()->GetPreferredFrames() : 0; }
int GetAsioMinFrames() { return RunningAsio() ? RunningAsio()->GetMinFrames() : 0; }
int GetAsioMaxFrames() { return RunningAsio() ? RunningAsio()->GetMaxFrames() : 0; }
int GetAsioFrameGranularity() { return RunningAsio() ? RunningAsio()->GetFrameGranularity() : 0; }

void CSynth::AllSampleRateChanged(double sampleRate) {
    CString text;
    text.Format("CSynth::AllSampleRateChanged> sampleRate=%f", sampleRate);
    AfxMessageBox(text);
}

// ---- MIDI into the design ----

void CSynth::SendMidiToDesign(int status, int channel, int data1, int data2) {
    SynthAudioScope audio;
    if (m_pXMidiIn) XMidiInSend(m_pXMidiIn, m_nextId++, status, channel + 1, data1, data2);
    if (m_pMidiIn) MidiInSend(m_pMidiIn, status, channel + 1, data1, data2);
}

void CSynth::TransportStopped() {
    SynthAudioScope audio;
    if (CConnOut* out = Output0(m_pXMidiIn)) out->L2R_MidiAllNotesOff(m_nextId++);
}

void CSynth::ForwardDeviceMidi(int device, int status, int channel, int data1, int data2) {
    SynthAudioScope audio;
    if (device < 0 || device >= 100 || !m_midiInByDevice[device]) return;
    MidiInSend(m_midiInByDevice[device], status, channel + 1, data1, data2);
}

void CSynth::ResetMidiInputs() {
    if (m_pMidiIn) {
        if (CSelectorList* list = RoleOf<CSelectorList>(m_pMidiIn)) list->ToggleItem(0);
    } else if (m_pRootModule) {
        m_pRootModule->GetSchematic()->ResetMidiIns();
    }
}

// ---- PC keyboard ----

int PcKeyToNote(int keyCode) {
    static const char kLower[] = "ZSXDCVGBHNJM";    // notes 48 to 59
    static const char kUpper[] = "Q2W3ER5T6Y7UI";   // notes 60 to 72
    if (keyCode <= 0 || keyCode > 0xFF) return -1;
    if (const char* p = std::strchr(kLower, keyCode)) return 48 + int(p - kLower);
    if (const char* p = std::strchr(kUpper, keyCode)) return 60 + int(p - kUpper);
    return -1;
}

void CSynth::OnPcKeyDown(int keyCode, const CString& keyText, int state) {
    TellKeyReceivers(m_keyDownInsts, keyCode, keyText, state);
    if (g_bPluginMode || keyCode < 0 || keyCode > 0xFF) return;
    if (m_pcKeyDown[keyCode]) return;  // auto-repeat
    m_pcKeyDown[keyCode] = 1;
    if (!m_pXMidiIn && !m_pMidiIn) return;
    const int note = PcKeyToNote(keyCode);
    if (note < 0) return;
    const int channel = GetAppSettings()->m_nPcKeybdMidiChannel;
    if (m_pXMidiIn) XMidiInSend(m_pXMidiIn, m_nextId++, 0x90, channel, note, 127);
    if (m_pMidiIn) MidiInSend(m_pMidiIn, 0x90, channel, note, 127);
}

void CSynth::OnPcKeyUp(int keyCode, const CString& keyText, int state) {
    TellKeyReceivers(m_keyUpInsts, keyCode, keyText, state);
    if (g_bPluginMode || keyCode < 0 || keyCode > 0xFF || !m_pcKeyDown[keyCode]) return;
    if (m_pXMidiIn || m_pMidiIn) {
        const int note = PcKeyToNote(keyCode);
        if (note >= 0) {
            const int channel = GetAppSettings()->m_nPcKeybdMidiChannel;
            if (m_pXMidiIn) XMidiInSend(m_pXMidiIn, m_nextId++, 0x80, channel, note, 127);
            if (m_pMidiIn) MidiInSend(m_pMidiIn, 0x80, channel, note, 127);
        }
    }
    m_pcKeyDown[keyCode] = 0;
}

// ---- tables ----

namespace {
// sin x and cos x for |x| <= pi / 128 from their series; the terms left out lie below a
// double's rounding.
double SmallSin(double x) {
    const double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}
double SmallCos(double x) {
    const double x2 = x * x;
    return 1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56 * (1 - x2 / 90))));
}

// Turns (s, c) = (sin a, cos a) into (sin (a + b), cos (a + b)).
void Rotate(double& s, double& c, double sinB, double cosB) {
    const double t = s * cosB + c * sinB;
    c = c * cosB - s * sinB;
    s = t;
}

// sin and cos of i * 2pi / 65536. A rotation in double precision walks the first eighth of a
// turn in runs of 256 steps, each run starting from a coarser rotation, so that no value is
// off by more than about 1e-14; the rest of the turn follows by symmetry, with exact zeros and
// ones where the functions have them. Plain arithmetic: the same tables on every processor.
void BuildSineTables() {
    const int kTurn = 65536, kQuarter = kTurn / 4, kEighth = kTurn / 8, kRun = 256;
    const double step = 3.14159265358979323846 / (kTurn / 2);
    const double sinStep = SmallSin(step), cosStep = SmallCos(step);
    const double sinRun = SmallSin(step * kRun), cosRun = SmallCos(step * kRun);
    double runSin = 0.0, runCos = 1.0;
    for (int start = 0; start <= kEighth; start += kRun) {
        double s = runSin, c = runCos;
        for (int i = start; i < start + kRun && i <= kEighth; i++) {
            g_sineTable[i] = float(s);
            g_sineTable[kQuarter - i] = float(c);
            Rotate(s, c, sinStep, cosStep);
        }
        Rotate(runSin, runCos, sinRun, cosRun);
    }
    for (int i = 1; i < kQuarter; i++) g_sineTable[kQuarter + i] = g_sineTable[kQuarter - i];
    // 0 - x rather than -x: half a turn is +0, as the first entry.
    for (int i = 0; i < kTurn / 2; i++) g_sineTable[kTurn / 2 + i] = 0.0f - g_sineTable[i];
    // cos i = sin (i + a quarter turn): the sine table from its quarter on, then its start.
    std::copy(g_sineTable + kQuarter, g_sineTable + kTurn, g_cosineTable);
    std::copy(g_sineTable, g_sineTable + kQuarter, g_cosineTable + kTurn - kQuarter);
}
}  // namespace

void BuildNoteFrequencyTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        // 2^(1/12) to the precision of a long double; the steps are exact operations, so the
        // table is the same on every processor.
        const long double d = 0x8.79c7c96cbcb165ep-3L;
        const long double inverse = 1.0L / d;
        long double f = 440.0L;
        g_noteFrequencies[69] = double(f);
        for (int n = 70; n < 128; n++) g_noteFrequencies[n] = double(f *= d);
        f = 440.0L;
        for (int n = 68; n >= 0; n--) g_noteFrequencies[n] = double(f *= inverse);
        BuildSineTables();
        g_bNoteFrequenciesReady = 1;
    });
}

namespace {
// Table t of a set is the sum, in order, of the first t partials; partial s of table j
// reads source[(32 * k * j) mod 65536] with weight w, k and w given by the partial number.
// Then the whole set is scaled so that its largest sample is 1, and copied to the guarded set
// with each table's first samples after its end, from which the pair set is made.
//
// The sources are a sine (odd about half a turn: source[65536 - i] is -source[i], bit for bit,
// as the table is built) and a cosine (even: the same bits), so sample 2048 - j of every table is
// sample j negated (mirror -1) or the same (mirror 1): every operation of its sum meets the same
// operands with the sign flipped or not. So only samples 0 to 1027 are summed, four at a time in
// double precision as the scalar sums are (the same operations in the same order, so the same
// bits), and the rest are copied with the sign flipped or not. The set's largest sample is kept
// as the samples are made; the scale and the guarded copy then take one pass a table.
template <class Partial>
void BuildWaveSet(float (*set)[kWaveTableLength], float (*guarded)[kGuardedWaveTableLength], const float* source,
                  int mirror, Partial partial) {
    const int kHalf = kWaveTableLength / 2;
    const int kSummed = kHalf + 4;  // samples 0 to kHalf + 3: whole fours, summed and mirrored
    static_assert(kSummed % 4 == 0 && (kWaveTableLength - kSummed) % 4 == 0, "fours");
    // Each build has its own sums: the two sets may be built on two threads at once.
    double sums[kSummed] = {};
    std::fill(set[0], set[0] + kWaveTableLength, 0.0f);
    __m128 largest = _mm_set1_ps(-1000.0f), smallest = _mm_set1_ps(1000.0f);
    largest = _mm_max_ps(largest, _mm_setzero_ps());  // table 0
    smallest = _mm_min_ps(smallest, _mm_setzero_ps());
    const __m128 flip = _mm_castsi128_ps(_mm_set1_epi32(mirror < 0 ? int(0x80000000u) : 0));
    for (int t = 1; t < kWaveTableCount; t++) {
        int k;
        double weight;
        partial(t, &k, &weight);
        const __m128d w = _mm_set1_pd(weight);
        float* row = set[t];
        const unsigned step = unsigned(32 * k);
        unsigned i = 0;
        for (int j = 0; j < kSummed; j += 4) {
            const unsigned i1 = (i + step) & 0xFFFF, i2 = (i + 2 * step) & 0xFFFF, i3 = (i + 3 * step) & 0xFFFF;
            const __m128d lower = _mm_add_pd(_mm_loadu_pd(sums + j),
                                             _mm_mul_pd(w, _mm_set_pd(double(source[i1]), double(source[i]))));
            const __m128d upper = _mm_add_pd(_mm_loadu_pd(sums + j + 2),
                                             _mm_mul_pd(w, _mm_set_pd(double(source[i3]), double(source[i2]))));
            _mm_storeu_pd(sums + j, lower);
            _mm_storeu_pd(sums + j + 2, upper);
            const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(lower), _mm_cvtpd_ps(upper));
            _mm_storeu_ps(row + j, f);
            largest = _mm_max_ps(largest, f);
            smallest = _mm_min_ps(smallest, f);
            i = (i + 4 * step) & 0xFFFF;
        }
        // Samples kSummed to 2047 from 2048 - j, four at a time, read backwards.
        for (int j = kSummed; j < kWaveTableLength; j += 4) {
            const __m128 v = _mm_loadu_ps(row + kWaveTableLength - j - 3);
            _mm_storeu_ps(row + j, _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)), flip));
        }
    }
    // The mirrored samples hold the summed ones negated, or the same.
    if (mirror < 0) largest = _mm_max_ps(largest, _mm_xor_ps(smallest, flip));
    largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(1, 0, 3, 2)));
    largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(2, 3, 0, 1)));
    const float most = _mm_cvtss_f32(largest);
    const __m128 scale = _mm_set1_ps(most != 0.0f ? 1.0f / most : 1.0f);  // none when all are 0
    for (int t = 0; t < kWaveTableCount; t++) {
        float* row = set[t];
        float* copy = guarded[t];
        if (most != 0.0f)
            for (int j = 0; j < kWaveTableLength; j += 4) {
                const __m128 v = _mm_mul_ps(_mm_loadu_ps(row + j), scale);
                _mm_storeu_ps(row + j, v);
                _mm_storeu_ps(copy + j, v);
            }
        else
            std::copy(row, row + kWaveTableLength, copy);
        std::copy(row, row + (kGuardedWaveTableLength - kWaveTableLength), copy + kWaveTableLength);
    }
}

std::mutex g_waveStartMutex;
// Bit 1 the sawtooth set, bit 2 the triangle set: whose builds have started, and ended.
std::atomic<int> g_waveSetsStarted{0};
std::atomic<int> g_waveSetsBuilt{0};

void StartOnce(BYTE& started, void (*build)()) {
    {
        std::lock_guard<std::mutex> guard(g_waveStartMutex);
        if (started) return;
        started = 1;
        g_waveSetsStarted |= build == BuildWaveTables ? 1 : 2;
    }
    if (g_bPluginMode)
        build();
    else
        kv::StartOurThread(build).detach();
}
}  // namespace

void BuildWaveTables() {
    BuildNoteFrequencyTable();
    BuildWaveSet(g_waveTables[1], g_guardedWaveTables[1], g_sineTable, -1, [](int t, int* k, double* w) {
        *k = t;
        *w = 1.0 / t;
    });
    g_waveSetsBuilt |= 1;
}

void BuildWaveTables2() {
    BuildNoteFrequencyTable();
    BuildWaveSet(g_waveTables[0], g_guardedWaveTables[0], g_cosineTable, 1, [](int s, int* k, double* w) {
        *k = 2 * s - 1;
        *w = 1.0 / (double(*k) * double(*k));
    });
    g_waveSetsBuilt |= 2;
}

void StartBuildWaveTables() { StartOnce(g_bWaveTablesStarted, BuildWaveTables); }
void StartBuildWaveTables2() { StartOnce(g_bWaveTables2Started, BuildWaveTables2); }

void WaitForWaveTables() {
    for (;;) {
        const int started = g_waveSetsStarted;
        if ((g_waveSetsBuilt & started) == started) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- redraws ----

namespace {

// The rectangle in client pixels around a region of a component's picture whose bounds are known.
CRedrawRect RegionRect(const CRegionRedraw& request, const Gdiplus::RectF& bounds) {
    CRedrawRect r;
    r.left = int((request.x + bounds.X) * request.zoom - request.originX);
    r.top = int((request.y + bounds.Y) * request.zoom - request.originY);
    r.right = r.left + int(request.zoom * bounds.Width + 2.0f);
    r.bottom = r.top + int(request.zoom * bounds.Height + 2.0f);
    return r;
}

// Plug-in mode: a request may come from any thread; it waits for the editor's next update, or,
// when `push` finds its queue full, the update redraws everything. Answers whether the editor is
// to be woken: the queues were idle, or everything is to be redrawn. False without an editor window
// or when everything is to be redrawn anyway. Whether the window shows is asked on its own thread,
// when it serves the queue.
template <typename Push>
bool QueueForEditor(CSynth& synth, Push push) {
    SynthLock lock;
    if (!synth.m_pEditorWnd || synth.m_fullRedrawPending) return false;
    const bool wasEmpty = synth.m_redrawQueue.empty() && synth.m_regionRedrawQueue.empty();
    if (!push()) {
        synth.m_redrawQueue.clear();
        synth.m_regionRedrawQueue.clear();
        synth.m_fullRedrawPending = 1;
    }
    return wasEmpty || synth.m_fullRedrawPending;
}

}  // namespace

void CSynth::RequestRedraw(CInstBase* comp, BYTE useRect, const int* rect, BYTE navigator) {
    if (m_pCustomDlg) m_pCustomDlg->InvalidateAll();
    if (!m_pEditorWnd || m_loadDepth > 0) return;
    const bool hasRect = useRect && rect;
    // The design environment's window redraws at once on its own thread; a request from another
    // thread (its audio devices' thread, a timer's) is queued as the plug-in's are.
    if (!g_bPluginMode && m_pEditorWnd->OnItsThread()) {
        if (hasRect)
            m_pEditorWnd->RedrawLinkArea(rect);
        else if (comp)
            m_pEditorWnd->RedrawComponent(comp);
        else
            m_pEditorWnd->RepaintAll();
        const int setting = GetAppSettings()->m_nNavigatorUpdates;
        if (navigator && setting < 2) m_pEditorWnd->RefreshNavigator(setting == 0);
        return;
    }
    const bool wake = QueueForEditor(*this, [&] {
        if (!hasRect || m_redrawQueue.size() >= kMaxQueuedRedraws) return false;
        m_redrawQueue.push_back({rect[0], rect[1], rect[2], rect[3]});
        return true;
    });
    if (wake) WakeEditor();
}

void CSynth::WakeEditor() {
    if (g_bPluginMode) {
        CallHost(kSynthMsgEditorUpdate, nullptr);
        return;
    }
    SynthLock lock;
    if (m_pEditorWnd) m_pEditorWnd->AskForQueuedRedraws();
}

void CSynth::RequestRegionRedraw(CInstBase* comp, Gdiplus::Region* region) {
    if (!m_pEditorWnd || !comp || !region) return;
    CRegionRedraw request;
    auto where = [&] {
        request.x = float(comp->m_x);
        request.y = float(comp->m_y);
        if (CInstCustom* module = comp->m_pParent) {
            request.zoom = module->GetZoom();
            request.originX = module->m_originX;
            request.originY = module->m_originY;
        }
    };
    if (!g_bPluginMode && m_pEditorWnd->OnItsThread()) {
        where();
        Gdiplus::RectF bounds;
        m_pEditorWnd->GetRegionBounds(region, &bounds);
        const CRedrawRect r = RegionRect(request, bounds);
        const int rect[4] = {r.left, r.top, r.right, r.bottom};
        RequestRedraw(comp, 1, rect, 1);
        return;
    }
    // Plug-in mode, or another thread than the window's: nothing is measured here, on what may be
    // the audio thread.
    if (m_pCustomDlg) m_pCustomDlg->InvalidateAll();
    if (m_loadDepth > 0) return;
    const bool wake = QueueForEditor(*this, [&] {
        if (m_regionRedrawQueue.size() >= kMaxQueuedRedraws) return false;
        where();
        request.region = std::make_shared<Gdiplus::Region>(*region);
        m_regionRedrawQueue.push_back(std::move(request));
        return true;
    });
    if (wake) WakeEditor();
}

std::function<void()> CSynth::TakeRedraws(CInstCustom* module) {
    bool full;
    std::vector<CRedrawRect> queue;
    std::vector<CRegionRedraw> regions;
    CEditorWindow* wnd;
    {
        SynthLock lock;
        full = m_fullRedrawPending != 0;
        // Copied out, so that the queues keep their room for the requests to come.
        queue.assign(m_redrawQueue.begin(), m_redrawQueue.end());
        regions.assign(m_regionRedrawQueue.begin(), m_regionRedrawQueue.end());
        m_redrawQueue.clear();
        m_regionRedrawQueue.clear();
        m_fullRedrawPending = 0;
        wnd = m_pEditorWnd;
    }
    return [full, queue = std::move(queue), regions = std::move(regions), wnd, module]() mutable {
        if (!module || !wnd || !wnd->IsVisible()) return;
        if (full) {
            wnd->RedrawComponent(module);
            return;
        }
        for (const CRegionRedraw& request : regions) {
            Gdiplus::RectF bounds;
            wnd->GetRegionBounds(request.region.get(), &bounds);
            queue.push_back(RegionRect(request, bounds));
        }
        if (queue.empty()) return;
        CRedrawRect u = queue[0];
        for (const CRedrawRect& r : queue) {
            u.left = std::min(u.left, r.left);
            u.top = std::min(u.top, r.top);
            u.right = std::max(u.right, r.right);
            u.bottom = std::max(u.bottom, r.bottom);
        }
        const int rect[4] = {u.left, u.top, u.right, u.bottom};
        wnd->RedrawLinkArea(rect);
    };
}
