// Writes an example design: the module record that kvmkplugin --design appends to a
// plug-in file.
//
//   kvmkdesign --out design.bin [--effect]
//
// The synth design (the default) takes MIDI and has two audio outputs, and passes its MIDI
// on to a MIDI output. Inside, the MIDI plays a sine voice per note (MIDI to Poly's
// frequency drives a Sine), mixed down by Poly to Mono into both audio outputs. The effect design passes two audio inputs to two audio outputs.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {

// Module connector components.
const short kMidiIn = 73, kMidiOut = 74, kMonoIn = 75, kMonoOut = 76;
const short kSine = 33;

CInstBase* Place(CInstCustom* m, short typeId, int x, int y, const char* caption) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (!c) return nullptr;
    c->m_caption = caption;
    m->GetSchematic()->AddComponent(c);
    return c;
}

// Links inside the module with the notifications an edit sends.
void Connect(CInstCustom* m, CInstBase* from, CInstBase* to, int outIndex = 0, int inIndex = 0) {
    if (!from || !to) return;
    m->CreateLink(from, to, outIndex, inIndex);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

int Usage() {
    fprintf(stderr, "usage: kvmkdesign --out FILE [--effect]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    bool effect = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--effect")) effect = true;
        else if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else return Usage();
    }
    if (out.empty()) return Usage();
    kv::MessageSink::SetQuiet(true);

    CSynth synth;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    if (!module) {
        fprintf(stderr, "kvmkdesign: no module component\n");
        return 1;
    }
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    module->m_caption = effect ? "Example Effect" : "Example Synth";
    if (effect) {
        Connect(module, Place(module, kMonoIn, 2, 2, "Left"), Place(module, kMonoOut, 20, 2, "Left"));
        Connect(module, Place(module, kMonoIn, 2, 4, "Right"), Place(module, kMonoOut, 20, 4, "Right"));
    } else {
        CInstBase* midi = Place(module, kMidiIn, 2, 2, "MIDI");
        Connect(module, midi, Place(module, kMidiOut, 30, 8, "MIDI"));
        CInstBase* voices = Place(module, kMidiToPolyTypeId, 6, 2, "");
        CInstBase* sine = Place(module, kSine, 14, 2, "");
        CInstBase* mix = Place(module, kPolyToMonoTypeId, 22, 2, "");
        Connect(module, midi, voices);
        Connect(module, voices, sine, 0, 0);  // frequency -> Freq
        Connect(module, sine, mix);
        Connect(module, mix, Place(module, kMonoOut, 30, 2, "Left"));
        Connect(module, mix, Place(module, kMonoOut, 30, 4, "Right"));
    }
    module->UpdateBoxSize();

    try {
        CFile file;
        if (!file.Open(out.c_str(), CFile::modeCreate | CFile::modeWrite)) {
            fprintf(stderr, "kvmkdesign: cannot write %s\n", out.c_str());
            return 1;
        }
        CArchive ar(&file, CArchive::store, 4096);
        module->Save(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        fprintf(stderr, "kvmkdesign: %s\n", e->GetErrorMessage().GetString());
        e->Delete();
        return 1;
    }
    printf("%s: %s design, %d inputs, %d outputs\n", out.c_str(), effect ? "effect" : "synth", module->GetInputCount(),
           module->GetOutputCount());
    return 0;
}
