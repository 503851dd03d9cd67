/*
 * Builds small component graphs in a real engine and records what the driver host plays, so that
 * device tests can check samples without hardware. A Design owns the engine, and its methods
 * create components, place them in the root module and link them. The null driver helpers supply a
 * driver whose buffer switches come from the test, and the tap sits between the host and the
 * engine's callback. The tap's state is static and shared by the tests of a process, so it has to
 * be cleared between them.
 */
#include "tests/iodevices/fixture.h"

#include <algorithm>
#include <cmath>

#include "components/io/drivers/AsioHost.h"
#include "platform/asio/asiolist.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "platform/win/msgsink.h"

namespace devtest {

// synth is declared before root in the class and so is constructed by the time its root module is
// read; swapping the two members would break this.
Design::Design() : root(synth.m_pRootModule) {}

Design::~Design() {
    // Devices let go of the engine before it goes.
    synth.StopAsio(false);
    synth.StopDirectSound(false);
}

CInstBase* Design::Add(short typeId, int x, int y) {
    CInstBase* c = CreateComponent(&synth, root, typeId, x, y);
    // The factory can answer null; then nothing is placed and the caller gets the null.
    if (c) Place(c);
    return c;
}

void Design::Place(CInstBase* comp) { root->GetSchematic()->AddComponent(comp); }

CInstBase* Design::Value(short typeId, const char* text) {
    CInstBase* c = Add(typeId);
    if (c) {
        CStringArray values;
        values.Add(text);
        c->SetValueStrings(values);
    }
    return c;
}

// With the notifications an edit sends.
void Design::Link(CInstBase* from, int out, CInstBase* to, int in) {
    root->CreateLink(from, to, out, in);
    CSchematic* s = root->GetSchematic();
    // The new link is taken to be the last in the schematic's list, so no other link may be added
    // between these two steps.
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

void SineInto(Design& d, CInstBase* out, const char* pitch, const char* gain) {
    const short kFloat = 11, kSine = 33, kPitchToFreq = 35, kMultiply = 20;
    CInstBase* p2f = d.Add(kPitchToFreq);
    d.Link(d.Value(kFloat, pitch), 0, p2f, 0);
    CInstBase* sine = d.Add(kSine);
    d.Link(p2f, 0, sine, 0);
    CInstBase* level = d.Add(kMultiply);
    d.Link(sine, 0, level, 0);
    d.Link(d.Value(kFloat, gain), 0, level, 1);
    d.Link(level, 0, out, 0);
    d.Link(level, 0, out, 1);
}

int ItemNamed(CInstSelectorBase* list, const std::string& text) {
    for (int i = 0; i < list->GetItemCount(); i++)
        if (text == list->m_items.GetAt(i).GetString()) return i;
    return -1;
}

int InstallNullDriver(const std::string& name, const NullAsioConfig& config) {
    NullAsioDriver::Register(name.c_str(), config);
    // The names are read after registering, because the position in this list is the index that
    // CAsioHost::Start takes.
    const std::vector<std::string> names = AsioInstalledDriverNames();
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return int(i);
    return -1;
}

NullAsioConfig PumpedDriver(long inputs, long outputs, double rate, long frames) {
    NullAsioConfig c;
    c.inputs = inputs;
    c.outputs = outputs;
    c.sampleRate = rate;
    // With one size for all three, a buffer switch processes exactly this many frames whatever
    // size was asked for.
    c.minSize = c.maxSize = c.preferredSize = frames;
    c.clock = false;
    return c;
}

std::function<void(float**, int, int, long long)> Tap::feed;
std::vector<std::vector<float>> Tap::outputs;
long long Tap::frames = 0;
int Tap::lastCounter = 0;

namespace {
int TapCallback(float** inputs, float** outs, int inputCount, int outputCount, int count, int counter) {
    // feed runs before the engine so that the engine reads the inputs it writes. It gets the frame
    // total before this pass, which is the position of the pass's first frame.
    if (Tap::feed) Tap::feed(inputs, inputCount, count, Tap::frames);
    const int result = AsioBufferCallback(inputs, outs, inputCount, outputCount, count);
    // The list only grows, so channels recorded by an earlier pass are kept when a later one has
    // fewer.
    if (Tap::outputs.size() < size_t(outputCount)) Tap::outputs.resize(size_t(outputCount));
    for (int c = 0; c < outputCount; c++) {
        std::vector<float>& kept = Tap::outputs[size_t(c)];
        kept.insert(kept.end(), outs[c], outs[c] + count);
    }
    Tap::frames += count;
    Tap::lastCounter = counter;
    return result;
}
}  // namespace

void Tap::Install() { CAsioHost::Command(0, int(reinterpret_cast<intptr_t>(&TapCallback)), nullptr); }

// lastCounter is left as it is, so it tells something only after a new pass.
void Tap::Clear() {
    feed = nullptr;
    outputs.clear();
    frames = 0;
}

int RisingCrossings(const std::vector<float>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    int n = 0;
    // Starts at 1 at the earliest because each step looks back one sample. A zero counts as risen:
    // -0.2, 0, 0.3 gives one crossing, at the 0, and not a second at 0.3.
    for (size_t i = std::max<size_t>(from, 1); i < to; i++)
        if (samples[i - 1] < 0 && samples[i] >= 0) n++;
    return n;
}

// Takes the largest magnitude, so a negative swing counts too; an empty range gives 0.
float Peak(const std::vector<float>& samples, size_t from) {
    float p = 0;
    for (size_t i = from; i < samples.size(); i++) p = std::max(p, std::fabs(samples[i]));
    return p;
}

bool Said(const std::string& part) {
    for (const std::string& m : kv::MessageSink::Messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace devtest
