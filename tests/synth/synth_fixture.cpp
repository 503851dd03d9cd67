/*
 * Builds small components with chosen pins, wires them into an engine's root module and keeps what
 * reaches them for tests to check. Each constructor gets its connectors from a symbol made by
 * MakeSymbol; Place then puts the component in the root schematic and Connect links output 0 to
 * input 0, so the two ends need those pins. StreamSource emits real x86 code during a compile,
 * while keys, input copies and editor redraws go to the one Recorder behind Rec(). SetUp empties
 * that recorder before a test and TearDown does so afterwards.
 */
#include "tests/synth/synth_fixture.h"
#include <cstring>
#include <memory>
#include "platform/gdiplus/gdiplus.h"

namespace st {

Recorder& Rec() {
    static Recorder r;
    return r;
}

CSymbol* MakeSymbol(int typeId, std::vector<int> inCodes, std::vector<int> outCodes) {
    // Owns the symbols until the program ends, so the plain pointer returned outlives the
    // components a test builds on it.
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = uint16_t(typeId);
    s->SetBounds(-1, 0, 6, 4);
    for (size_t k = 0; k < inCodes.size(); k++) s->AddInput(inCodes[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < outCodes.size(); k++) s->AddOutput(outCodes[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

namespace {
void Put32(std::vector<BYTE>& v, int32_t x) {
    // Lowest byte first, as x86 expects in displacements and immediates: 0x12345678 becomes 78 56
    // 34 12.
    for (int i = 0; i < 4; i++) v.push_back(BYTE(uint32_t(x) >> (8 * i)));
}
}  // namespace

StreamSource::StreamSource(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, MakeSymbol(900, {}, {kMono}), 20, 10) {}

void StreamSource::R2L_AllocateOffsets(int id, int* cursor, int) {
    // A repeated request with the same id must not move the slot. With the cursor at 4160 the
    // first call takes 4160 and leaves 4176; a repeat changes neither.
    if (id == lastAlloc) return;
    lastAlloc = id;
    slot = *cursor;
    *cursor += 16;
}

void StreamSource::R2L_Compile(int id, void*, int stage, BYTE* code, int* length, int) {
    compiles.push_back({id, stage});
    firstBytes.push_back(code[0]);
    std::vector<BYTE> bytes;
    if (stage == 0) {  // mov dword [ebp+slot+4], bias
        bytes = {0xC7, 0x85};
        Put32(bytes, slot + 4);
        int32_t bits;
        // Copies the float's bit pattern, since a numeric conversion would turn 0.5 into 0. 0.5 is
        // 0x3F000000, emitted as 00 00 00 3F.
        std::memcpy(&bits, &bias, 4);
        Put32(bytes, bits);
    } else if (stage == 1 && steadyMarked) {
        // 0F 1F 40 xx is a multi-byte no-operation, so the markers compute nothing; the last byte,
        // 1 or 2, tells start from end.
        bytes = {0x0F, 0x1F, 0x40, 0x01, 0x0F, 0x28, 0x85};  // steady; movaps xmm0,[ebp+slot+4]
        Put32(bytes, slot + 4);
        bytes.insert(bytes.end(), {0x0F, 0x29, 0x85});  // movaps [ebp+slot],xmm0
        Put32(bytes, slot);
        bytes.insert(bytes.end(), {0x0F, 0x1F, 0x40, 0x02});  // endsteady
    } else if (stage == 1) {
        // Without padding this stage is 4 + 8 + 8 = 20 bytes; an extraBytes of 100 makes it 120.
        bytes.assign(size_t(extraBytes), 0x90);
        bytes.insert(bytes.end(), {0xF3, 0x0F, 0x2A, 0xC1});  // cvtsi2ss xmm0, ecx
        bytes.insert(bytes.end(), {0xF3, 0x0F, 0x58, 0x85});  // addss xmm0, [ebp+slot+4]
        Put32(bytes, slot + 4);
        bytes.insert(bytes.end(), {0xF3, 0x0F, 0x11, 0x85});  // movss [ebp+slot], xmm0
        Put32(bytes, slot);
    }
    if (!bytes.empty()) EmitCode(code, length, bytes.data(), int(bytes.size()));
}

void StreamSource::R2L_InitData(int id, CSoundProcess*, int stage, int) { inits.push_back({id, stage}); }

MonoOut::MonoOut(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, MakeSymbol(332, {kMono}, {}), 200, 10) {
    if (m_pSynth) m_pSynth->AddMonoOut(this);
}

// Runs before the CInstBase part is destroyed, so m_pSynth can still be read here.
MonoOut::~MonoOut() {
    if (m_pSynth) m_pSynth->RemoveMonoOut(this);
}

HostInput::HostInput(CSynth* synth, CInstCustom* parent)
    : CInstBase(synth, parent, MakeSymbol(207, {}, {kMono}), 1, 10) {}

void HostInput::CopyInputBuffer(const float* source, int count) { Rec().copies.push_back({source, count}); }

MidiIn::MidiIn(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, MakeSymbol(144, {}, {kMidi}), 1, 20) {}

void MidiIn::ReceiveMidi(int status, int channel, int data1, int data2) {
    GetOutput(0)->L2R_MidiEvent(NextId(), short(status), short(channel), short(data1), short(data2));
}

KeyReceiver::KeyReceiver(CSynth* synth, CInstCustom* parent, BYTE column)
    : CInstBase(synth, parent, MakeSymbol(210, {1}, {}), column, 30) {}

void KeyReceiver::OnKey(int keyCode, const CString&, int) {
    Rec().keys.push_back(std::to_string(m_x) + " " + std::to_string(keyCode));
}

Sink::Sink(CSynth* synth, CInstCustom* parent, int inCode) : CInstBase(synth, parent, MakeSymbol(901, {inCode}, {}), 30, 10) {}

CInstBase* MakeSender(CSynth* synth, int outCode) {
    return new CInstBase(synth, synth ? synth->m_pRootModule : nullptr, MakeSymbol(902, {}, {outCode}), 1, 10);
}

void Place(CSynth& synth, CInstBase* comp) { synth.m_pRootModule->GetSchematic()->AddComponent(comp); }

CLink* Connect(CSynth& synth, CInstBase* from, CInstBase* to) {
    auto* link = new CLink(synth.m_pRootModule);
    link->SetInConn(to->GetInput(0));
    link->SetOutConn(from->GetOutput(0));
    synth.m_pRootModule->GetSchematic()->AddLink(link);
    return link;
}

void SynthTest::SetUp() {
    kv::MessageSink::SetQuiet(true);
    kv::MessageSink::Clear();
    Rec().Clear();
    // Must happen before the test body constructs its CSynth, because the constructor's work
    // depends on the mode.
    m_savedMode = g_bPluginMode;
    g_bPluginMode = 1;
}

void SynthTest::TearDown() {
    // The test body's local engines are already destroyed here, so they were torn down in the mode
    // the test left.
    g_bPluginMode = m_savedMode;
    Rec().Clear();
}


// ---- the editor window ----

void EditorWindow::RedrawComponent(CInstBase*) { Rec().editor.push_back("component"); }
void EditorWindow::RedrawLinkArea(const int* r) {
    Rec().editor.push_back("area " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) +
                           " " + std::to_string(r[3]));
}
void EditorWindow::RepaintAll() { Rec().editor.push_back("all"); }
void EditorWindow::RefreshNavigator(bool keep) { Rec().editor.push_back(keep ? "navigator 1" : "navigator 0"); }
void EditorWindow::HighlightComponent(CInstBase*, bool flag) { Rec().editor.push_back(flag ? "highlight 1" : "highlight 0"); }
void EditorWindow::GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) {
    ++regionsMeasured;
    // Region::GetBounds needs a Graphics, and GetWindow() gives no window to take one from; a
    // one-pixel bitmap is enough.
    Gdiplus::Bitmap surface(1, 1);
    Gdiplus::Graphics g(&surface);
    region->GetBounds(bounds, &g);
}

}  // namespace st
