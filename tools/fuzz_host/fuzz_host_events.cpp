// Fuzz target of the calls a host makes: one plug-in instance of a small synth design (MIDI into
// voices, a sawtooth each, summed; an audio input passed through; 4 programs and 2 parameters)
// gets the sequence of calls the input spells, each step one byte and its arguments:
//   0 processEvents: a count, then per event its type, byte size, delta frames (32 bits) and
//     three MIDI bytes;
//   1 processReplacing and 2 process: frames (16 bits, up to 9000);
//   3 setProgram, 4 setParameter, 5 block size, 6 sample rate, 7 mains off and on.
// Outputs are written within the block only: guard samples behind them stay as they were.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "plugin/VstPlugin.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

CInstBase* Place(CInstCustom* m, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (c) m->GetSchematic()->AddComponent(c);
    return c;
}

void Connect(CInstCustom* m, CInstBase* from, CInstBase* to, int out = 0, int in = 0) {
    if (!from || !to) return;
    m->CreateLink(from, to, out, in);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

// The plug-in file's design entry: the header and the synth module.
void InstallDesign() {
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    Connect(module, Place(module, 75, 2, 2), Place(module, 76, 40, 2));  // audio in to out 0
    CInstBase* voices = Place(module, kMidiToPolyTypeId, 8, 8);
    Connect(module, Place(module, 73, 2, 8), voices);
    CInstBase* saw = Place(module, 27, 16, 8);
    Connect(module, voices, saw, CInstMidiToPoly::kOutFrequency, 0);
    CInstBase* mix = Place(module, kPolyToMonoTypeId, 24, 8);
    Connect(module, saw, mix);
    Connect(module, mix, Place(module, 76, 40, 8));
    CInstBase* manager = Place(module, 190, 2, 20);
    for (int k = 0; k < 2; k++) Connect(module, manager, Place(module, 189, 10 + 4 * k, 20), 0, 0);
    module->UpdateBoxSize();
    CPluginHeader h;
    h.numPrograms = 4;
    h.numParams = 2;
    h.uniqueId = "KvEv";
    h.instrument = 1;
    h.effectName = "Events";
    InstallPluginDesign(h, *module);
}

AEffect* Instance() {
    static AEffect* effect = [] {
        InstallDesign();
        CVstPlugin* plugin = new CVstPlugin(Host, 4, 2);
        AEffect* e = plugin->getAeffect();
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
        e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        return e;
    }();
    return effect;
}

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool More() const { return p < end; }
    uint32_t Byte() { return p < end ? *p++ : 0; }
    uint32_t U16() { return Byte() | Byte() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
};

const size_t kMaxFrames = 9000, kGuard = 16;
const float kGuardValue = 12345.f;

void Process(AEffect* e, uint32_t frames, bool replacing, const uint8_t* data, size_t size) {
    static std::vector<float> in(kMaxFrames, 0.25f);
    static std::vector<std::vector<float>> outs(2, std::vector<float>(kMaxFrames + kGuard));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outs[0].data(), outs[1].data()};
    for (auto& o : outs) std::fill(o.begin() + long(frames), o.end(), kGuardValue);
    if (replacing) e->processReplacing(e, inputs, outputs, VstInt32(frames));
    else e->process(e, inputs, outputs, VstInt32(frames));
    for (auto& o : outs)
        for (size_t i = frames; i < o.size(); i++)
            if (o[i] != kGuardValue) kvfuzz::Fail("a process call wrote past its block", data, size);
}

void Events(AEffect* e, Reader& r) {
    const size_t count = r.Byte() % 24;
    std::vector<VstMidiEvent> events(count);
    std::vector<uint8_t> block(sizeof(VstEvents) + count * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = VstInt32(count);
    VstEvent** slots = list->events;  // the list runs on past the two slots its record declares
    for (size_t i = 0; i < count; i++) {
        VstMidiEvent& ev = events[i];
        std::memset(&ev, 0, sizeof ev);
        const uint32_t type = r.Byte();
        ev.type = type < 200 ? kVstMidiType : VstInt32(type);  // mostly MIDI
        const uint32_t bytes = r.Byte();
        ev.byteSize = bytes < 200 ? VstInt32(sizeof(VstMidiEvent)) : VstInt32(bytes);
        const uint32_t delta = r.U32();
        // Mostly inside the block; sometimes anywhere, negative or huge.
        ev.deltaFrames = (delta & 0x80000000u) ? VstInt32(delta) : VstInt32(delta % 1024);
        ev.midiData[0] = char(r.Byte());
        ev.midiData[1] = char(r.Byte());
        ev.midiData[2] = char(r.Byte());
        slots[i] = reinterpret_cast<VstEvent*>(&ev);
    }
    e->dispatcher(e, effProcessEvents, 0, 0, list, 0.f);
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    auto note = [](Bytes& b, int delta, int status, int key, int velocity) {
        const Bytes ev = {0, 0, uint8_t(delta), uint8_t(delta >> 8), uint8_t(delta >> 16), uint8_t(delta >> 24),
                          uint8_t(status), uint8_t(key), uint8_t(velocity)};
        b.insert(b.end(), ev.begin(), ev.end());
    };
    std::vector<Bytes> seeds;
    Bytes a = {0, 2};
    note(a, 0, 0x90, 60, 100);
    note(a, 100, 0x90, 64, 90);
    a.insert(a.end(), {1, 0x00, 0x02});  // 512 frames
    a.insert(a.end(), {0, 1});
    note(a, 10, 0x80, 60, 0);
    a.insert(a.end(), {1, 0x00, 0x01, 2, 0x00, 0x01});
    seeds.push_back(a);
    Bytes b = {5, 0x00, 0x01, 6, 3, 0, 3};
    note(b, 0, 0x90, 69, 127);  // an event list without its step byte reads as steps
    b.insert(b.end(), {0, 3});
    note(b, 300, 0x90, 70, 1);
    note(b, 0x7FFFFFFF, 0x90, 71, 64);
    note(b, -5, 0xB0, 7, 100);
    b.insert(b.end(), {1, 0x28, 0x23, 4, 1, 0, 0, 0x80, 0x3F, 7, 1, 0x01, 0x00});
    seeds.push_back(b);
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size > 2048) return 0;
    AEffect* e = Instance();
    Reader r{data, data + size};
    static const float kRates[] = {44100.f, 48000.f, 8000.f, 192000.f, 22050.f, 96000.f, 11025.f, 1.f};
    for (int steps = 0; steps < 48 && r.More(); steps++) {
        switch (r.Byte() % 8) {
        case 0: Events(e, r); break;
        case 1: Process(e, r.U16() % (kMaxFrames + 1), true, data, size); break;
        case 2: Process(e, r.U16() % (kMaxFrames + 1), false, data, size); break;
        case 3: e->dispatcher(e, effSetProgram, 0, VstIntPtr(int8_t(r.Byte())), nullptr, 0.f); break;
        case 4: {
            const VstInt32 index = VstInt32(int8_t(r.Byte()));
            uint32_t bits = r.U32();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            if (index >= 0 && index < e->numParams) e->setParameter(e, index, std::isfinite(value) ? value : 0.5f);
            break;
        }
        case 5: e->dispatcher(e, effSetBlockSize, 0, VstIntPtr(r.U16() % (kMaxFrames + 1)), nullptr, 0.f); break;
        case 6: e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, kRates[r.Byte() % 8]); break;
        default:
            e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
            e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
            break;
        }
    }
    // A compile that a program change on the process thread handed to the engine's thread is in
    // before the next input (and before the program's end, whose statics it would read).
    CSynth* synth = static_cast<CVstPlugin*>(e->object)->GetSynth();
    for (int waited = 0; synth && synth->CompileWaiting() && waited < 30000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The next input starts at the usual rate, after a mains cycle.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
    kv::MessageSink::Clear();
    return 0;
}
