// Engine services: MIDI into the design, PC keyboard, tables, redraw queue, devices.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/gdiplus/gdiplus.h"
#include "engine/AppSettings.h"
#include "engine/DeviceLayers.h"
#include "engine/Factory.h"
#include "tests/synth/synth_fixture.h"

using namespace st;

namespace {
struct MidiDesign {
    CSynth synth;
    CInstBase* xmidi;
    CInstBase* midiIn;
    Sink* fromX;
    Sink* fromIn;
    MidiDesign() {
        xmidi = MakeSender(&synth, kMidi);
        midiIn = new MidiIn(&synth, synth.m_pRootModule);
        fromX = new Sink(&synth, synth.m_pRootModule, kMidi);
        fromIn = new Sink(&synth, synth.m_pRootModule, kMidi);
        for (CInstBase* c : {xmidi, midiIn, static_cast<CInstBase*>(fromX), static_cast<CInstBase*>(fromIn)})
            Place(synth, c);
        Connect(synth, xmidi, fromX);
        Connect(synth, midiIn, fromIn);
    }
};

int g_wakes;
void CountWakes(void*, UINT message, void**) {
    if (message == kSynthMsgEditorUpdate) g_wakes++;
}
}  // namespace

TEST_F(SynthTest, HostMidiReachesXmidiInAndMidiInWithOneBasedChannels) {
    MidiDesign d;
    d.synth.m_pXMidiIn = d.xmidi;
    d.synth.m_pMidiIn = d.midiIn;
    const int id = d.synth.m_nextId;
    d.synth.SendMidiToDesign(0x90, 0, 60, 100);
    d.synth.SendMidiToDesign(0xB0, 15, 7, 64);
    EXPECT_EQ(d.fromX->midi, (std::vector<std::vector<int>>{{id, 0x90, 1, 60, 100}, {id + 2, 0xB0, 16, 7, 64}}));
    ASSERT_EQ(d.fromIn->midi.size(), 2u);
    EXPECT_EQ(d.fromIn->midi[1][2], 16);
    EXPECT_NE(d.fromIn->midi[0][0], d.fromX->midi[0][0]);  // the MIDI In takes its own id
    EXPECT_TRUE(d.synth.HasMidiInput());

    d.synth.TransportStopped();
    EXPECT_EQ(d.fromX->allOff.size(), 1u);

    // Device MIDI goes to the MIDI In of that device only.
    d.synth.m_midiInByDevice[3] = d.midiIn;
    d.synth.ForwardDeviceMidi(3, 0x80, 2, 60, 0);
    d.synth.ForwardDeviceMidi(4, 0x80, 2, 61, 0);
    d.synth.ForwardDeviceMidi(100, 0x80, 2, 62, 0);
    d.synth.ForwardDeviceMidi(-1, 0x80, 2, 63, 0);
    ASSERT_EQ(d.fromIn->midi.size(), 3u);
    EXPECT_EQ(d.fromIn->midi[2][3], 60);
    EXPECT_EQ(d.fromIn->midi[2][2], 3);
}

TEST_F(SynthTest, WithoutMidiComponentsHostMidiGoesNowhere) {
    MidiDesign d;
    d.synth.SendMidiToDesign(0x90, 0, 60, 100);
    d.synth.TransportStopped();
    EXPECT_TRUE(d.fromX->midi.empty());
    EXPECT_TRUE(d.fromX->allOff.empty());
    EXPECT_FALSE(d.synth.HasMidiInput());
}

TEST_F(SynthTest, PcKeyboardMapsNotesAndIgnoresRepeats) {
    const struct {
        int key;
        int note;
    } map[] = {{'Z', 48}, {'S', 49}, {'M', 59}, {'Q', 60}, {'2', 61}, {'I', 72}, {'A', -1}, {'1', -1}, {0x20, -1}, {0x1000, -1}};
    for (const auto& m : map) EXPECT_EQ(PcKeyToNote(m.key), m.note) << m.key;

    g_bPluginMode = 0;
    MidiDesign d;
    d.synth.m_pXMidiIn = d.xmidi;
    d.synth.OnPcKeyDown('Q', "Q", 0);
    d.synth.OnPcKeyDown('Q', "Q", 0);
    d.synth.OnPcKeyDown('Q', "Q", 0);
    d.synth.OnPcKeyUp('Q', "Q", 0);
    d.synth.OnPcKeyUp('Q', "Q", 0);
    ASSERT_EQ(d.fromX->midi.size(), 2u);
    const int channel = d.fromX->midi[0][2];
    EXPECT_EQ(d.fromX->midi[0], (std::vector<int>{d.fromX->midi[0][0], 0x90, channel, 60, 127}));
    EXPECT_EQ(d.fromX->midi[1], (std::vector<int>{d.fromX->midi[1][0], 0x80, channel, 60, 127}));
    // A key without a note is still marked down and up.
    d.synth.OnPcKeyDown('A', "A", 0);
    EXPECT_EQ(d.synth.m_pcKeyDown['A'], 1);
    d.synth.OnPcKeyUp('A', "A", 0);
    EXPECT_EQ(d.synth.m_pcKeyDown['A'], 0);
    EXPECT_EQ(d.fromX->midi.size(), 2u);
}

TEST_F(SynthTest, InPluginModeKeysReachOnlyKeyComponents) {
    MidiDesign d;
    d.synth.m_pXMidiIn = d.xmidi;
    CInstBase* down = new KeyReceiver(&d.synth, d.synth.m_pRootModule, 1);
    CInstBase* up = new KeyReceiver(&d.synth, d.synth.m_pRootModule, 2);
    Place(d.synth, down);
    Place(d.synth, up);
    d.synth.AddKeyDownInst(down);
    d.synth.AddKeyUpInst(up);
    d.synth.OnPcKeyDown('Q', "Q", 0);
    d.synth.OnPcKeyUp('Q', "Q", 0);
    EXPECT_EQ(Rec().keys, (std::vector<std::string>{"1 81", "2 81"}));
    EXPECT_TRUE(d.fromX->midi.empty());
}

TEST_F(SynthTest, NoteAndSineTables) {
    BuildNoteFrequencyTable();
    EXPECT_DOUBLE_EQ(g_noteFrequencies[69], 440.0);
    EXPECT_NEAR(g_noteFrequencies[81], 880.0, 1e-9);
    EXPECT_NEAR(g_noteFrequencies[57], 220.0, 1e-9);
    EXPECT_NEAR(g_noteFrequencies[0], 8.1757989156, 1e-6);
    EXPECT_NEAR(g_noteFrequencies[127], 12543.853951, 1e-5);
    EXPECT_FLOAT_EQ(g_sineTable[16384], 1.0f);
    EXPECT_FLOAT_EQ(g_cosineTable[0], 1.0f);
    EXPECT_NEAR(g_sineTable[8192], std::sqrt(0.5f), 1e-7);
    EXPECT_NEAR(g_cosineTable[32768], -1.0f, 1e-7);
}

namespace {
// Steps between two floats in the order of their values.
long long FloatSteps(float a, float b) {
    auto ordered = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits < 0 ? -(long long)(bits & 0x7FFFFFFF) : (long long)bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}
}  // namespace

// The tables against sin, cos and 2^(1/12) worked out in long double, as they once were built:
// no entry a float step away. Where a function is zero (sine at 0 and half a turn, cosine at a
// quarter and three quarters) the long-double angle misses by about 1e-16, and the tables hold
// an exact 0 there.
TEST_F(SynthTest, TablesAreWithinAFloatStepOfLongDoubleResults) {
    BuildNoteFrequencyTable();
    const long double d = std::pow(2.0L, 1.0L / 12.0L);
    for (int n = 0; n < 128; n++) {
        const long double expected = 440.0L * std::pow(d, (long double)(n - 69));
        EXPECT_LE(FloatSteps(float(g_noteFrequencies[n]), float(expected)), 1) << n;
    }
    const long double step = 0.00009587379924285257L;
    const struct {
        const float* table;
        long double (*f)(long double);
        int zeros[2];
    } tables[] = {{g_sineTable, [](long double x) { return std::sin(x); }, {0, 32768}},
                  {g_cosineTable, [](long double x) { return std::cos(x); }, {16384, 49152}}};
    for (const auto& t : tables) {
        int far = 0;
        for (int i = 0; i < 65536; i++) {
            const float expected = float(t.f((long double)i * step));
            if (i == t.zeros[0] || i == t.zeros[1]) {
                EXPECT_EQ(t.table[i], 0.0f) << i;
                EXPECT_LT(std::fabs(expected), 1e-15f) << i;
            } else if (FloatSteps(t.table[i], expected) > 1) {
                far++;
                ADD_FAILURE() << "entry " << i << ": " << t.table[i] << " against " << expected;
            }
            if (far > 10) break;
        }
    }
    EXPECT_EQ(g_sineTable[16384], 1.0f);
    EXPECT_EQ(g_sineTable[49152], -1.0f);
    EXPECT_FALSE(std::signbit(g_sineTable[32768]));
}

TEST_F(SynthTest, WaveTablesAreBandLimitedAndNormalised) {
    StartBuildWaveTables();   // plug-in mode: built at once
    StartBuildWaveTables2();
    EXPECT_EQ(g_bWaveTablesStarted, 1);
    EXPECT_EQ(g_bWaveTables2Started, 1);
    for (int set = 0; set < 2; set++) {
        float largest = -1000.0f;
        for (int t = 0; t < kWaveTableCount; t++)
            for (int j = 0; j < kWaveTableLength; j++) largest = std::max(largest, g_waveTables[set][t][j]);
        EXPECT_FLOAT_EQ(largest, 1.0f) << set;
        for (int j = 0; j < kWaveTableLength; j += 97) EXPECT_EQ(g_waveTables[set][0][j], 0.0f);
    }
    // Table 1 of each set is one cycle of its partial: a sine (set 1), a cosine (set 2).
    const float* saw1 = GetSawWaveTables() + kWaveTableLength;
    const float* tri1 = GetTriangleWaveTables() + kWaveTableLength;
    const double scaleSaw = saw1[512];
    const double scaleTri = tri1[0];
    for (int j = 0; j < kWaveTableLength; j += 64) {
        EXPECT_NEAR(saw1[j], scaleSaw * std::sin(2 * M_PI * j / 2048), 1e-5) << j;
        EXPECT_NEAR(tri1[j], scaleTri * std::cos(2 * M_PI * j / 2048), 1e-5) << j;
    }
    // Table 2 of set 1 adds the second harmonic at half weight.
    const float* saw2 = GetSawWaveTables() + 2 * kWaveTableLength;
    EXPECT_NEAR(saw2[256], scaleSaw * (std::sin(M_PI / 4) + 0.5 * std::sin(M_PI / 2)), 1e-5);
}

// The sets are built from half of each table, two sums at a time; they must hold the same bits as
// the plain build, every sample summed alone in order, scaled by the largest.
TEST_F(SynthTest, WaveSetsHoldTheBitsOfThePlainBuild) {
    StartBuildWaveTables();
    StartBuildWaveTables2();
    std::vector<float> plain(size_t(kWaveTableCount) * kWaveTableLength);
    std::vector<float> guarded(size_t(kWaveTableCount) * kGuardedWaveTableLength);
    for (int set = 0; set < 2; set++) {
        SCOPED_TRACE(set);
        const float* source = set == 1 ? g_sineTable : g_cosineTable;
        std::vector<double> sums(kWaveTableLength, 0.0);
        for (int t = 1; t < kWaveTableCount; t++) {
            const int k = set == 1 ? t : 2 * t - 1;
            const double w = set == 1 ? 1.0 / t : 1.0 / (double(k) * double(k));
            for (int j = 0; j < kWaveTableLength; j++) {
                sums[j] += w * source[(32 * k * j) & 0xFFFF];
                plain[size_t(t) * kWaveTableLength + j] = float(sums[j]);
            }
        }
        float largest = -1000.0f;
        for (float v : plain) largest = std::max(largest, v);
        for (float& v : plain) v *= 1.0f / largest;
        for (int t = 0; t < kWaveTableCount; t++)
            for (int j = 0; j < kGuardedWaveTableLength; j++)
                guarded[size_t(t) * kGuardedWaveTableLength + j] = plain[size_t(t) * kWaveTableLength + j % kWaveTableLength];
        EXPECT_EQ(std::memcmp(plain.data(), g_waveTables[set], plain.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(guarded.data(), g_guardedWaveTables[set], guarded.size() * sizeof(float)), 0);
        // Where they differ, the first sample that does.
        for (size_t i = 0; i < plain.size(); i++)
            if (std::memcmp(&plain[i], &g_waveTables[set][0][0] + i, sizeof(float))) {
                ADD_FAILURE() << "table " << i / kWaveTableLength << " sample " << i % kWaveTableLength << ": "
                              << g_waveTables[set][0][i] << ", plainly " << plain[i];
                break;
            }
    }
}

// The SSE2 readers take a sample and the next from the guarded sets: every table as it is,
// then its own first samples, so that the read across the end finds the start of the same table.
TEST_F(SynthTest, GuardedWaveTablesFollowEachTableByItsStart) {
    StartBuildWaveTables();
    StartBuildWaveTables2();
    for (int set = 0; set < 2; set++)
        for (int t = 0; t < kWaveTableCount; t++) {
            SCOPED_TRACE(set * 1000 + t);
            const float* table = g_waveTables[set][t];
            const float* guarded = g_guardedWaveTables[set][t];
            ASSERT_EQ(std::memcmp(guarded, table, sizeof(float) * kWaveTableLength), 0);
            for (int j = kWaveTableLength; j < kGuardedWaveTableLength; j++)
                ASSERT_EQ(guarded[j], table[j - kWaveTableLength]) << j;
        }
    // A set whose tables do not all start alike, so that a read across one table's end into the
    // next would be seen.
    EXPECT_NE(g_guardedWaveTables[0][7][kWaveTableLength], g_waveTables[0][8][0]);
    EXPECT_EQ(GetGuardedSawWaveTables(), &g_guardedWaveTables[1][0][0]);
    EXPECT_EQ(GetGuardedTriangleWaveTables(), &g_guardedWaveTables[0][0][0]);
}

TEST_F(SynthTest, RedrawRequestsQueueForTheEditorInPluginMode) {
    CSynth synth;
    EditorWindow window;
    synth.m_pEditorWnd = &window;
    synth.SetCallback(CountWakes, &window);
    g_wakes = 0;

    const int r1[4] = {10, 10, 20, 20}, r2[4] = {5, 15, 12, 40};
    synth.RequestRedraw(nullptr, 1, r1, 0);
    synth.RequestRedraw(nullptr, 1, r2, 0);
    EXPECT_EQ(g_wakes, 1);  // woken when the queue was idle
    EXPECT_TRUE(Rec().editor.empty());
    synth.TakeRedraws(synth.m_pRootModule)();
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"area 5 10 20 40"}));
    EXPECT_TRUE(synth.m_redrawQueue.empty());

    // A request without a rectangle turns the next update into a full one.
    Rec().editor.clear();
    synth.RequestRedraw(nullptr, 1, r1, 0);
    synth.RequestRedraw(nullptr, 0, nullptr, 0);
    synth.RequestRedraw(nullptr, 1, r2, 0);  // ignored while a full redraw is pending
    EXPECT_EQ(g_wakes, 3);
    EXPECT_TRUE(synth.m_redrawQueue.empty());
    synth.TakeRedraws(synth.m_pRootModule)();
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"component"}));
    EXPECT_EQ(synth.m_fullRedrawPending, 0);

    // Loading: ignored.
    Rec().editor.clear();
    synth.m_loadDepth++;
    synth.RequestRedraw(nullptr, 0, nullptr, 0);
    synth.m_loadDepth--;
    EXPECT_EQ(synth.m_fullRedrawPending, 0);
    EXPECT_EQ(g_wakes, 3);
    synth.m_pEditorWnd = nullptr;
}

// In a plug-in the request may come from the audio thread: the region waits in the queue as it is,
// and the window's thread measures it when it serves the queue. Further requests beyond the queue's
// room turn into one redraw of everything.
TEST_F(SynthTest, RegionRedrawsAreMeasuredWhenTheWindowServesThem) {
    CSynth synth;
    EditorWindow window;
    synth.m_pEditorWnd = &window;
    synth.SetCallback(CountWakes, &window);
    g_wakes = 0;
    auto* comp = new StreamSource(&synth, synth.m_pRootModule);  // at grid (20, 10)
    Place(synth, comp);
    // The view of the component's module.
    synth.m_pRootModule->SetZoom(8.0f);
    synth.m_pRootModule->m_originX = 16.0f;
    synth.m_pRootModule->m_originY = 8.0f;
    {
        Gdiplus::Region region(Gdiplus::RectF(1.5f, 2.25f, 3.0f, 1.0f));
        synth.RequestRegionRedraw(comp, &region);
        synth.RequestRegionRedraw(nullptr, &region);
        synth.RequestRegionRedraw(comp, nullptr);
    }  // the caller's region is gone: the queue keeps its own
    EXPECT_EQ(synth.m_regionRedrawQueue.size(), 1u);
    EXPECT_EQ(window.regionsMeasured, 0) << "measured on the requesting thread";
    EXPECT_EQ(g_wakes, 1);
    // The view moves before the window serves the queue: the request keeps where it was asked.
    synth.m_pRootModule->m_originX = 0.0f;
    synth.TakeRedraws(synth.m_pRootModule)();
    EXPECT_EQ(window.regionsMeasured, 1);
    // (20 + 1.5) * 8 - 16, (10 + 2.25) * 8 - 8, then + 8 * 3 + 2 and + 8 * 1 + 2.
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"area 156 90 182 100"}));
    EXPECT_TRUE(synth.m_regionRedrawQueue.empty());

    // A rectangle and a region in one update: one area around both.
    Rec().editor.clear();
    const int r[4] = {0, 0, 10, 10};
    synth.RequestRedraw(nullptr, 1, r, 0);
    Gdiplus::Region region(Gdiplus::RectF(0.f, 0.f, 1.f, 1.f));
    synth.RequestRegionRedraw(comp, &region);
    synth.TakeRedraws(synth.m_pRootModule)();
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"area 0 0 170 82"}));

    // Too many requests before the window serves them: everything is redrawn once.
    Rec().editor.clear();
    for (size_t i = 0; i <= CSynth::kMaxQueuedRedraws; i++) synth.RequestRegionRedraw(comp, &region);
    EXPECT_EQ(synth.m_fullRedrawPending, 1);
    EXPECT_TRUE(synth.m_regionRedrawQueue.empty());
    synth.TakeRedraws(synth.m_pRootModule)();
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"component"}));
    synth.m_pEditorWnd = nullptr;
}

TEST_F(SynthTest, RedrawRequestsOutsidePluginModeRedrawAtOnce) {
    g_bPluginMode = 0;
    CSynth synth;
    EditorWindow window;
    synth.m_pEditorWnd = &window;
    CInstBase* comp = MakeSender(&synth, 1);
    Place(synth, comp);
    const int r[4] = {1, 2, 3, 4};
    synth.RequestRedraw(comp, 0, nullptr, 0);
    synth.RequestRedraw(comp, 1, r, 0);
    synth.RequestRedraw(nullptr, 0, nullptr, 0);
    EXPECT_EQ(Rec().editor, (std::vector<std::string>{"component", "area 1 2 3 4", "all"}));
    synth.m_pEditorWnd = nullptr;
}

TEST_F(SynthTest, DevicesStayOffInPluginMode) {
    CSynth synth;
    CInstBase* dev = MakeSender(&synth, 1);
    Place(synth, dev);
    synth.m_pAsioOut = dev;
    synth.m_pDirectSoundOut = dev;
    synth.StartAsio(false);
    synth.StartDirectSound();
    EXPECT_EQ(g_nAudioDriver, 0);
    EXPECT_EQ(GetEngineSampleRate(), 44100.0);
    EXPECT_EQ(GetAsioPreferredFrames(), 0);
    EXPECT_FALSE(synth.HasAsioDevice());
    EXPECT_EQ(synth.GetDirectSoundDevice(), -1);

    short pcm[6] = {1, 2, 3, 4, 5, 6};
    synth.FillDirectSoundBuffer(6, pcm);
    for (short s : pcm) EXPECT_EQ(s, 0);
    float l[3] = {1, 1, 1}, r[3] = {1, 1, 1};
    float* outs[] = {l, r};
    EXPECT_EQ(AsioBufferCallback(nullptr, outs, 0, 2, 3), 0);
    EXPECT_EQ(r[2], 0.0f);
    synth.m_pAsioOut = synth.m_pDirectSoundOut = nullptr;
}

TEST_F(SynthTest, SampleRateChangeIsReported) {
    CSynth::AllSampleRateChanged(48000.0);
    EXPECT_EQ(kv::MessageSink::Messages(),
              (std::vector<std::string>{"CSynth::AllSampleRateChanged> sampleRate=48000.000000"}));
}

TEST_F(SynthTest, NavigatorFollowsTheSetting) {
    g_bPluginMode = 0;
    CSynth synth;
    EditorWindow window;
    synth.m_pEditorWnd = &window;
    CInstBase* comp = MakeSender(&synth, 1);
    Place(synth, comp);
    int& setting = GetAppSettings()->m_nNavigatorUpdates;
    const int saved = setting;
    const struct {
        int setting;
        std::vector<std::string> redraw, show;
    } cases[] = {
        {0, {"component", "navigator 1"}, {"highlight 1", "navigator 1"}},
        {1, {"component", "navigator 0"}, {"highlight 1", "navigator 0"}},
        {2, {"component"}, {"highlight 1"}},
    };
    for (const auto& c : cases) {
        setting = c.setting;
        Rec().editor.clear();
        synth.RequestRedraw(comp, 0, nullptr, 1);
        EXPECT_EQ(Rec().editor, c.redraw) << c.setting;
        Rec().editor.clear();
        synth.ShowInEditor(comp, true, true);
        EXPECT_EQ(Rec().editor, c.show) << c.setting;
    }
    setting = saved;
    Rec().editor.clear();
    synth.ShowInEditor(nullptr, false, false);
    EXPECT_TRUE(Rec().editor.empty());
    synth.m_pEditorWnd = nullptr;
}

namespace {
// A selector list (a device list when it stands for a device component): toggling selects
// or deselects one item.
class Selector : public CInstBase, public CSelectorList {
public:
    Selector(CSynth* synth, CInstCustom* parent, int typeId)
        : CInstBase(synth, parent, MakeSymbol(typeId, {}, {kMidi}), 40, 10) {}
    int GetSelectedItem() override { return selected; }
    bool IsItemSelected(int item) override { return item == selected; }
    void ToggleItem(int item) override { selected = selected == item ? -1 : item; }
    void ClearSelection() override { selected = -1; }
    int selected = -1;
};

// An ASIO Out or ASIO In: a device list that records the drivers it is told to select.
class AsioDevice : public Selector, public CAsioDevice {
public:
    using Selector::Selector;
    void SelectDriver(int driver) override { drivers.push_back(driver); }
    std::vector<int> drivers;
};

// The device layers: record what the engine asks of them.
struct Layers : CAsioHostLayer, CDirectSoundLayer {
    void Start(int driver, int inputs, int outputs, void*) override {
        calls.push_back("asio start " + std::to_string(driver) + " " + std::to_string(inputs) + " " +
                        std::to_string(outputs));
    }
    void Stop() override { calls.push_back("asio stop"); }
    void ReleaseSynth(CSynth*) override { calls.push_back("release"); }
    int GetPreferredFrames() override { return 256; }
    int GetMinFrames() override { return 64; }
    int GetMaxFrames() override { return 2048; }
    int GetFrameGranularity() override { return 32; }
    void InitDirectSound(int device) override { calls.push_back("directsound start " + std::to_string(device)); }
    void StopDirectSound() override { calls.push_back("directsound stop"); }
    std::vector<std::string> calls;
};
}  // namespace

// MIDI In components are reset through their item 0: the engine's own first, else the first
// MIDI In of the design (child modules searched depth first) whose item 0 is not selected.
TEST_F(SynthTest, ResettingMidiInputsSelectsTheFirstUnselectedMidiIn) {
    const int kMidiInType = 144;
    CSynth synth;
    auto* other = new Selector(&synth, synth.m_pRootModule, 300);  // not a MIDI In
    Place(synth, other);
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 4, 4));
    Place(synth, module);
    auto* selected = new Selector(&synth, module, kMidiInType);
    selected->selected = 0;
    auto* inner = new Selector(&synth, module, kMidiInType);
    auto* later = new Selector(&synth, synth.m_pRootModule, kMidiInType);
    module->GetSchematic()->AddComponent(selected);
    module->GetSchematic()->AddComponent(inner);
    Place(synth, later);

    synth.ResetMidiInputs();
    EXPECT_EQ(other->selected, -1);
    EXPECT_EQ(selected->selected, 0);
    EXPECT_EQ(inner->selected, 0);
    EXPECT_EQ(later->selected, -1);
    synth.ResetMidiInputs();
    EXPECT_EQ(later->selected, 0);
    EXPECT_FALSE(synth.m_pRootModule->GetSchematic()->ResetMidiIns());  // every item 0 is selected

    // The engine's own MIDI In toggles its item 0, selected or not.
    synth.m_pMidiIn = later;
    synth.ResetMidiInputs();
    EXPECT_EQ(later->selected, -1);
    synth.m_pMidiIn = nullptr;
}

// Outside a plug-in the design's device components start and stop the registered device
// layers; without a layer nothing starts.
TEST_F(SynthTest, DeviceComponentsDriveTheRegisteredLayers) {
    g_bPluginMode = 0;
    Layers layers;
    {
        CSynth synth;
        EditorWindow window;
        synth.m_pEditorWnd = &window;
        auto* directSound = new Selector(&synth, synth.m_pRootModule, 166);
        auto* asioOut = new AsioDevice(&synth, synth.m_pRootModule, 158);
        auto* asioIn = new AsioDevice(&synth, synth.m_pRootModule, 150);
        for (CInstBase* c : {static_cast<CInstBase*>(directSound), static_cast<CInstBase*>(asioOut),
                             static_cast<CInstBase*>(asioIn)})
            Place(synth, c);
        synth.m_pDirectSoundOut = directSound;
        synth.m_pAsioOut = asioOut;
        synth.m_pAsioIn = asioIn;
        directSound->selected = 1;
        asioIn->selected = 3;

        synth.StartDirectSound();
        synth.StartAsio(true);
        EXPECT_EQ(g_nAudioDriver, 0);

        SetAsioHostLayer(&layers);
        SetDirectSoundLayer(&layers);
        synth.StartDirectSound();
        EXPECT_EQ(g_nAudioDriver, 1);
        EXPECT_EQ(synth.GetDirectSoundDevice(), 1);

        // ASIO from the input's driver: DirectSound stops and its list forgets the device; the
        // output selects the same driver.
        Rec().editor.clear();
        synth.StartAsio(true);
        EXPECT_EQ(g_nAudioDriver, 2);
        EXPECT_EQ(directSound->selected, -1);
        EXPECT_EQ(Rec().editor, (std::vector<std::string>{"component"}));
        EXPECT_EQ(asioOut->drivers, (std::vector<int>{3}));
        EXPECT_EQ(g_pAsioInInst, asioIn);
        EXPECT_EQ(g_pAsioOutInst, asioOut);
        EXPECT_EQ(GetAsioPreferredFrames(), 256);
        EXPECT_EQ(GetAsioFrameGranularity(), 32);

        synth.StopAsio(true);
        EXPECT_EQ(g_nAudioDriver, 0);
        EXPECT_EQ(asioIn->selected, -1);
        EXPECT_EQ(GetAsioMaxFrames(), 0);
        EXPECT_EQ(g_pAsioOutInst, nullptr);
        synth.m_pEditorWnd = nullptr;
        synth.m_pDirectSoundOut = synth.m_pAsioOut = synth.m_pAsioIn = nullptr;
    }
    SetAsioHostLayer(nullptr);
    SetDirectSoundLayer(nullptr);
    EXPECT_EQ(layers.calls, (std::vector<std::string>{"directsound start 1", "directsound stop", "asio start 3 2 32",
                                                      "asio stop", "release", "release"}));
}
