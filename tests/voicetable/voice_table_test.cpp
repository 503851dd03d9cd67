// Every stream component type, found from the factory (the types whose class derives from a
// stream-component base), inside a voice: on the voice's path between MIDI to Poly and Poly to
// Mono (or after Poly to Mono where its pins are mono), a note starts a voice, the output stays
// finite, the voice ends after the note-off within the design's release, and the components with
// a pitch sound the note's. The table says how each type sits, or why it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "catalogue/PinSymbol.h"
#include "components/dsp/CodeComponent.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/stream/CodeTest.h"
#include "engine/stream/DynBase.h"
#include "platform/win/msgsink.h"
#include "tests/dsp/pitch.h"
#include "tests/voicetable/voice_rig.h"

using namespace voicetest;

namespace {

enum class Place {
    Poly,  // on the voice's path between MIDI to Poly and Poly to Mono (frame pins through the
           // converters)
    Mono,  // its mono pins after Poly to Mono, the voice before it
    None,  // cannot sit in a voice: why says so
};

struct Row {
    short type;
    Place place;
    bool pitched = false;  // sounds the note whose frequency reaches input freqIn
    int freqIn = -1;       // the input that takes the note's frequency; -1: every stream input
    int release = 0;       // samples the voice sounds after its note-off, besides a block
    int mask = -1;         // a lane-mask output: 0 all clear, 1 all set (not a number as a float)
    const char* why = "";  // Place::None: what keeps it out of a voice
    int slower = 1;        // a pitched type sounds the note's frequency divided by this
    bool silentFinite = true;  // its output stays finite once the voice has ended
    const char* source = nullptr;  // a code component's code: it declares the pins
};

Row Plain(short type) { return {type, Place::Poly}; }
Row Mono(short type) { return {type, Place::Mono}; }
Row Pitched(short type) { return {type, Place::Poly, true, 0}; }
Row Envelope(short type, int release) { return {type, Place::Poly, false, -1, release}; }
Row Mask(short type, Place place, bool set) { return {type, place, false, -1, 0, set ? 1 : 0}; }
Row Out(short type, const char* why) { return {type, Place::None, false, -1, 0, -1, why}; }
// A control-rate LFO whose increment is the input per run of four samples: a quarter of the pitch.
Row QuarterPitched(short type) {
    Row r = Pitched(type);
    r.slower = 4;
    return r;
}
// Mono types that divide by an input: once the voice has ended their inputs are 0.
Row MonoDividing(short type) {
    Row r = Mono(type);
    r.silentFinite = false;
    return r;
}

// Code components with code that declares a poly input and output: half the input.
Row Code(short type, const char* source) {
    Row r = Plain(type);
    r.source = source;
    return r;
}
const char kHalfAssembler[] = "polyin a; polyout y; float half=0.5; movaps xmm0,a; mulps xmm0,half; movaps y,xmm0;";
const char kHalfCode[] = "streamin a; streamout y; y = a * 0.5;";
const char kHostedPins[] =
    "hosts one plug-in for the whole design: its pins are the loaded plug-in's (none without one), "
    "played through ASIO Out by HostedPluginPlaysThroughAsioOut";

const Row kTable[] = {
    Plain(15), Plain(20), Plain(21), Code(22, kHalfAssembler), Pitched(27), Envelope(28, 0), Plain(30),
    Pitched(32), Pitched(33), Plain(35), Plain(36), Plain(38), Plain(40), Plain(41), Plain(42), Plain(43),
    Plain(44), QuarterPitched(45), Pitched(46), Plain(47),
    Envelope(50, 1261),  // the default release handle: 1261 samples
    Out(69, "runs the assembler text a design stored with it: a new one holds none, so it has no pins"),
    Plain(71), Pitched(72), Mono(77), Mono(78),
    MonoDividing(79),  // the reciprocal of resonance 0
 Plain(85), Plain(86),
    Out(140, kHostedPins), Out(150, kHostedPins), Plain(151), Pitched(152), Plain(153), Code(154, kHalfCode),
    Out(155, "event code runs on triggers and MIDI: it declares no stream pins"), Mono(156), Pitched(157), Mono(159), Pitched(161), Pitched(165), Plain(177), Plain(180),
    Plain(184), Plain(185), Plain(186), Pitched(196), Mono(205), Mono(206), Mono(207), Envelope(217, 0),
    Mono(227), Mono(233), Plain(294), Plain(295), MonoDividing(296), Mono(297), Mono(298), Mono(307), Mono(308),
    // The note's frequency against itself.
    Mask(318, Place::Poly, false), Mask(319, Place::Poly, true), Mask(320, Place::Poly, false),
    Mask(321, Place::Poly, true), Mask(322, Place::Mono, false), Mask(323, Place::Mono, true),
    Mask(324, Place::Mono, false), Mask(325, Place::Mono, true),
    Plain(342), Plain(343), Mono(345), Plain(349), Mono(355),
};

bool IsStreamComponent(CInstBase* c) {
    return dynamic_cast<CInstDynBase2*>(c) != nullptr || dynamic_cast<CInstMonoTest*>(c) != nullptr;
}

// The stream component types the factory makes, each with its display name.
const std::map<short, std::string>& StreamTypes() {
    static const std::map<short, std::string> types = [] {
        std::map<short, std::string> found;
        devtest::Design d;
        kv::MessageSink::SetQuiet(true);
        for (int t = 1; t < 1024; t++) {
            CInstBase* c = CreateComponent(&d.synth, d.root, short(t), 0, 0);
            if (!c) continue;
            if (IsStreamComponent(c)) {
                CString name;
                c->GetName(&name);
                found[short(t)] = name.GetString();
            }
            delete c;
        }
        return found;
    }();
    return types;
}

bool IsPolyCode(int code) {
    return code == PinCode::Poly || code == PinCode::Stream || code == PinCode::PolyInt ||
           code == PinCode::PolyBoolean;
}
bool IsMonoCode(int code) {
    return code == PinCode::Mono || code == PinCode::Stream || code == PinCode::MonoInt ||
           code == PinCode::MonoBoolean || code == PinCode::Mono4;
}

// Places the type's chain for the row: the note's frequency into its stream inputs, its first
// stream output (times the note's velocity, 1.0 at 127, on the voice's path) to the output.
bool BuildCase(VoiceRig& rig, const Row& row) {
    CInstBase* c = rig.Add(row.type);
    if (!c) return false;
    if (row.source) {
        auto* code = dynamic_cast<CInstCode*>(c);
        if (!code) return false;
        code->SetSource(row.source);
    }
    CInstMidiToPoly* midi = rig.Midi();
    CInstBase* poly = rig.Add(kPolyToMonoType);
    auto takesFrequency = [&](int k) { return row.freqIn < 0 || row.freqIn == k; };
    const bool mono = row.place == Place::Mono;
    auto isStream = [&](int code) { return mono ? IsMonoCode(code) : IsPolyCode(code); };
    const int frameCode = PinCode::Frame;
    // A lane mask goes out as it is: a product with it is not a number.
    const bool masked = row.mask >= 0;

    if (mono) {
        rig.Link(midi, CInstMidiToPoly::kOutFrequency, poly, 0);
        for (int k = 0; k < c->GetInputCount(); k++)
            if (isStream(c->GetInput(k)->GetPinCode()) && takesFrequency(k)) rig.Link(poly, 0, c, k);
        for (int k = 0; k < c->GetOutputCount(); k++)
            if (isStream(c->GetOutput(k)->GetPinType())) {
                rig.ToOutput(c, k);
                return true;
            }
        // A tap without a stream output (the engine compiles it from its own list).
        rig.ToOutput(poly);
        return true;
    }

    for (int k = 0; k < c->GetInputCount(); k++) {
        const int code = c->GetInput(k)->GetPinCode();
        if (!takesFrequency(k)) continue;
        if (isStream(code)) {
            rig.Link(midi, CInstMidiToPoly::kOutFrequency, c, k);
        } else if (code == frameCode) {
            CInstBase* toFrame = rig.Add(kPolyToFrameType);
            rig.Link(midi, CInstMidiToPoly::kOutFrequency, toFrame, 0);
            rig.Link(toFrame, 0, c, k);
        }
    }
    CInstBase* times = masked ? poly : rig.Add(kStreamMultiplyType);
    if (!masked) {
        rig.Link(midi, CInstMidiToPoly::kOutVelocity, times, 0);
        rig.Link(times, 0, poly, 0);
    }
    rig.ToOutput(poly);
    for (int k = 0; k < c->GetOutputCount(); k++) {
        const int code = c->GetOutput(k)->GetPinType();
        if (isStream(code)) {
            rig.Link(c, k, times, masked ? 0 : 1);
            return true;
        }
        if (code == frameCode) {
            CInstBase* back = rig.Add(kFrameToPolyType);
            rig.Link(c, k, back, 0);
            rig.Link(back, 0, times, 1);
            return true;
        }
    }
    return false;
}

bool AllFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

// One type in a voice: the note starts a voice, the output stays finite, the pitch is the note's
// (pitched types) and the voice has ended within its release after the note-off.
void PlayCase(VoiceRig& rig, const Row& row, bool pitchOnly) {
    const std::string& name = StreamTypes().at(row.type);
    SCOPED_TRACE(testing::Message() << "type " << row.type << " \"" << name << "\" at " << rig.Rate());
    ASSERT_TRUE(BuildCase(rig, row)) << "no stream pins to place it by";
    rig.Compile();
    rig.NoteOn(kKeyC6);
    const int rate = int(rig.Rate());
    const std::vector<float> held = rig.Render(row.pitched ? rate / 10 : 2048);
    EXPECT_EQ(rig.BusyLanes(), 1) << "the note started a voice";
    if (row.mask < 0) {
        EXPECT_TRUE(AllFinite(held));
    }
    for (size_t i = 0; row.mask >= 0 && i < held.size(); i++)
        ASSERT_TRUE(row.mask ? std::isnan(held[i]) : held[i] == 0.0f) << "sample " << i << ": " << held[i];
    if (row.pitched) {
        // Without its mean: the ramps run from 0 to 1.
        std::vector<float> centred = held;
        double mean = 0;
        for (float v : held) mean += v;
        mean /= double(held.size());
        for (float& v : centred) v = float(v - mean);
        const std::vector<float> tone = dsptest::LowPassed(centred, rig.Rate(), 2000.0);
        EXPECT_NEAR(dsptest::CountedFrequency(tone, rig.Rate(), size_t(rate / 40)),
                    NoteFrequencyHz(kKeyC6) / row.slower, 2.0);
    }
    if (pitchOnly) return;
    rig.NoteOff(kKeyC6);
    const std::vector<float> after = rig.Render(row.release + 2 * rig.block);
    if (row.mask < 0 && row.silentFinite) {
        EXPECT_TRUE(AllFinite(after));
    }
    EXPECT_EQ(rig.BusyLanes(), 0) << "the voice ended within its release";
}

class VoiceTable : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    // Every row that sits in a voice, played on one engine; at the second rate only the pitched.
    void PlayAll(Output output, double rate, bool pitchOnly) {
        VoiceRig rig(output, rate);
        const char* only = std::getenv("KV_VOICE_TYPE");  // one type alone, to look into it
        for (const Row& row : kTable) {
            if (only && row.type != std::atoi(only)) continue;
            if (row.place == Place::None || (pitchOnly && !row.pitched)) continue;
            if (!StreamTypes().count(row.type)) continue;  // the table test reports it
            PlayCase(rig, row, pitchOnly);
            rig.Clear();
        }
    }
};

}  // namespace

// The table covers exactly the stream component types of the factory.
TEST_F(VoiceTable, HasARowForEveryStreamComponentType) {
    std::set<short> rows;
    for (const Row& row : kTable) {
        EXPECT_TRUE(rows.insert(row.type).second) << "two rows for type " << row.type;
        EXPECT_TRUE(StreamTypes().count(row.type)) << "type " << row.type << " is no stream component";
        if (row.place == Place::None) {
            EXPECT_STRNE(row.why, "") << "type " << row.type;
        }
    }
    for (const auto& type : StreamTypes())
        EXPECT_TRUE(rows.count(type.first)) << "no row for type " << type.first << " \"" << type.second << "\"";
}

TEST_F(VoiceTable, EveryTypePlaysInAVoiceOfThePluginsBlockLoop) { PlayAll(Output::Plugin, 44100, false); }

TEST_F(VoiceTable, PitchedTypesSoundTheNoteAt96k) { PlayAll(Output::Plugin, 96000, true); }

TEST_F(VoiceTable, EveryTypePlaysInAVoiceThroughAsioOut) { PlayAll(Output::Asio, 96000, false); }
