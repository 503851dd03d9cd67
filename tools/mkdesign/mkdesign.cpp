// Writes an example design: the module record that kvmkplugin --design appends to a
// plug-in file.
//
//   kvmkdesign --out design.bin [--effect] [--type ID [--as-oscillator]]
//
// The synth design (the default) takes MIDI and has two audio outputs, the shape the editor's
// Create VST offers as an instrument. Inside, every note plays a voice: a band-limited sawtooth at the note's
// pitch through a resonant low-pass whose cutoff follows the note (four times its frequency,
// resonance 1.5), shaped by an ADSR envelope (10 ms attack, 200 ms decay to 0.6, 150 ms
// release at 44.1 kHz) and by the note's velocity. Poly to Mono sums the voices into both
// audio outputs at a level that keeps eight loud notes below full scale. The effect design
// passes two audio inputs to two audio outputs.
//
// The synth design has a front panel with a button, "Bright", for the design's parameter 0 (which
// hosts show as "On" or "Off"): a click sets the parameter to 1 minus its value, and the host is
// told of it. The parameter, whoever sets it (a click, the host, a program or a reloaded session),
// brightens the tone: the filter's cutoff is multiplied by 1 + 2 x its value (three times as high
// when on); the button's face lights up green while it is not 0. Beside it a knob, "Cutoff":
// dragged up or down it sets the filter's cutoff from 1 to 16 times the note's frequency (4 at
// first), also for notes that are sounding.
//
// --type ID adds a component of that type, so that a new type can be heard in a plug-in (the
// editor has no toolbox to place it). When its input 0 and output 0 are stream pins it sits in
// the voice, between the voice's level and Poly to Mono (every note's voice runs through it), or
// with --as-oscillator in place of the sawtooth (input 0 takes the note's frequency, output 0
// feeds the filter); in the effect it sits between the left input and the left output. Its other
// inputs stay unlinked. A type without stream pins there is placed unlinked below the design,
// for the editor to link.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"

namespace {

// Module connector components.
const short kMidiIn = 73, kMonoIn = 75, kMonoOut = 76;
// Stream components and the values that set them.
const short kSawtooth = 27, kMultiply = 20, kLowPass = 47, kAdsr = 28, kFloatSampleAndHold = 100;
const short kFloat = 11, kInt = 29, kBoolean = 406, kString = 88;
// Front panel and parameter components.
const short kModuleGui = 16, kRedraw = 132, kFilledRoundRect = 53, kMouseArea = 65, kMouseLDown = 89;
const short kStringSelect = 94, kPresetManager = 190, kVstParameter = 189;
// The knob's components.
const short kYDrag = 108, kFilledEllipse = 220, kRotate = 107, kLine = 62, kPen = 214, kText = 96, kFont = 215;
const short kFloatMult = 56, kFloatAdd = 59;

// The panel: its size on the module body and the button's place on it (grid squares).
const int kPanelWidth = 20, kPanelHeight = 10;
const char* const kBackdropArea = "0.5,0.5,19,9";
const char* const kBackdrop = "(255:52:56:64)";
const char* const kButtonArea = "2,2,10,5";
const char* const kButtonOff = "(255:90:90:100)";
const char* const kButtonOn = "(255:60:200:120)";
// The button's word, in the knob's ink, in the lower part of its face (above the spots the panel
// tests look at).
const char* const kButtonLabelArea = "2,5.2,10,1.6";
// The knob: its face, the pointer from its centre, its label, and its range of cutoff ratios;
// a drag of one square changes the ratio by 1.5, and the pointer turns 18 degrees per unit,
// from -135 degrees at 1 to 135 at 16.
const char* const kKnobArea = "13,2,5,5";
const char* const kKnobCentreX = "15.5", * const kKnobCentreY = "4.5";
const char* const kKnobPointer = "15.5,4.5,0,-2.1";
const char* const kKnobFace = "(255:90:96:110)";
const char* const kKnobInk = "(255:240:240:240)";
const char* const kKnobLabelArea = "12,7.1,7,1.6";
const char* const kCutoffLowest = "1", * const kCutoffHighest = "16", * const kCutoffPerSquare = "-1.5";
const char* const kDegreesPerUnit = "18", * const kDegreesAtZero = "-153";

// The voice's settings.
const char* const kCutoffRatio = "4.0";   // cutoff in note frequencies
const char* const kResonance = "1.5";
const char* const kAttack = "441";        // samples
const char* const kDecay = "8820";
const char* const kSustain = "0.6";
const char* const kRelease = "6615";
const char* const kVoiceGain = "0.07";  // eight voices at their peaks stay below 1
const char* const kBrightBoost = "2";   // the cutoff is multiplied by 1 + this x Bright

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

// A value component holding text as its value.
CInstBase* Value(CInstCustom* m, short typeId, int x, int y, const char* text) {
    CInstBase* c = Place(m, typeId, x, y, "");
    if (c) {
        CStringArray values;
        values.Add(text);
        c->SetValueStrings(values);
    }
    return c;
}

// A pin the voice's path can run through: a stream, poly or mono.
bool IsStreamPin(int code) { return code == PinCode::Stream || code == PinCode::Poly || code == PinCode::Mono; }

// Whether input 0 and output 0 of the type's symbol can carry the signal through it.
bool PassesStreams(short typeId) {
    CSymbol* symbol = GetSymbol(typeId);
    return symbol && symbol->m_inputs.GetSize() > 0 && symbol->m_outputs.GetSize() > 0 &&
           IsStreamPin(static_cast<CPinSymbolIn*>(symbol->m_inputs[0])->m_code) &&
           IsStreamPin(static_cast<CPinSymbolOut*>(symbol->m_outputs[0])->m_code);
}

// The schematic is laid out on a grid: the voice along the top left with its envelope below
// it, the panel's button to the right of the voice, the knob below both. Along a row each
// component takes the place after the one that feeds it; the values a component reads stand
// in a column beside or below it.

// MIDI In -> voices -> Poly to Mono -> both outputs, the given component (when not null) in the
// voice: in place of the sawtooth (asOscillator) or before Poly to Mono. Returns the component
// whose input 1 is the cutoff ratio (the caller links what sets it).
CInstBase* BuildSynth(CInstCustom* module, CInstBase* given, bool asOscillator) {
    CInstBase* midi = Place(module, kMidiIn, 2, 3, "MIDI");
    CInstBase* voices = Place(module, kMidiToPolyTypeId, 14, 3, "");
    Connect(module, midi, voices);

    // Oscillator and filter.
    CInstBase* saw = given && asOscillator ? given : Place(module, kSawtooth, 26, 3, "");
    Connect(module, voices, saw, CInstMidiToPoly::kOutFrequency, 0);
    CInstBase* cutoff = Place(module, kMultiply, 26, 13, "");
    Connect(module, voices, cutoff, CInstMidiToPoly::kOutFrequency, 0);
    CInstBase* filter = Place(module, kLowPass, 38, 3, "");
    Connect(module, saw, filter, 0, 0);
    Connect(module, cutoff, filter, 0, 1);
    Connect(module, Value(module, kFloat, 38, 16, kResonance), filter, 0, 2);

    // Envelope times velocity times the voice's level.
    CInstBase* env = Place(module, kAdsr, 20, 25, "");
    const char* const intValues[] = {kAttack, kDecay, nullptr, kRelease};
    for (int in = 0; in < 4; ++in) {
        CInstBase* v = in == 2 ? Value(module, kFloat, 2, 25 + 4 * in, kSustain)
                               : Value(module, kInt, 2, 25 + 4 * in, intValues[in]);
        Connect(module, v, env, 0, in);
    }
    Connect(module, Value(module, kBoolean, 2, 41, "True"), env, 0, 4);
    CInstBase* loud = Place(module, kMultiply, 32, 25, "");
    Connect(module, env, loud, 0, 0);
    Connect(module, voices, loud, CInstMidiToPoly::kOutVelocity, 1);
    CInstBase* level = Place(module, kMultiply, 50, 25, "");
    Connect(module, loud, level, 0, 0);
    Connect(module, Value(module, kFloat, 32, 33, kVoiceGain), level, 0, 1);
    CInstBase* voice = Place(module, kMultiply, 56, 3, "");
    Connect(module, filter, voice, 0, 0);
    Connect(module, level, voice, 0, 1);

    CInstBase* mix = Place(module, kPolyToMonoTypeId, 66, 3, "");
    if (given && !asOscillator) {
        Connect(module, voice, given);
        voice = given;
    }
    Connect(module, voice, mix);
    Connect(module, mix, Place(module, kMonoOut, 76, 3, "Left"));
    Connect(module, mix, Place(module, kMonoOut, 76, 8, "Right"));
    return cutoff;
}

// The knob on the panel, after the backdrop: a face with a Mouse Area whose vertical drags a
// Y Drag Accumulate turns into the cutoff ratio, a pointer turned by the ratio, and a label.
// Each change redraws the panel (redraw's input 1). Returns the Y Drag, whose output 0 is the
// ratio.
CInstBase* BuildKnob(CInstCustom* module, CInstBase* backdrop, CInstBase* redraw) {
    const int y = 58;
    CInstBase* area = Value(module, kString, 2, y, kKnobArea);
    CInstBase* face = Place(module, kFilledEllipse, 20, y, "");
    Connect(module, backdrop, face);
    Connect(module, area, face, 0, 1);
    Connect(module, Value(module, kString, 2, y + 4, kKnobFace), face, 0, 2);

    CInstBase* mouse = Place(module, kMouseArea, 32, y, "");
    Connect(module, face, mouse);
    Connect(module, area, mouse, 0, 1);
    CInstBase* drag = Place(module, kYDrag, 44, y, "Cutoff");
    Connect(module, mouse, drag);
    Connect(module, Value(module, kFloat, 26, y + 11, kCutoffLowest), drag, 0, 1);
    Connect(module, Value(module, kFloat, 26, y + 15, kCutoffHighest), drag, 0, 2);
    Connect(module, Value(module, kFloat, 26, y + 19, kCutoffPerSquare), drag, 0, 3);
    Connect(module, Value(module, kFloat, 26, y + 23, kCutoffRatio), drag, 0, 4);
    Connect(module, drag, redraw, 2, 1);

    // The pointer: a line up from the centre, turned by (ratio - 1) * 18 - 135 degrees.
    CInstBase* times = Place(module, kFloatMult, 56, y + 13, "");
    Connect(module, drag, times, 0, 0);
    Connect(module, Value(module, kFloat, 44, y + 21, kDegreesPerUnit), times, 0, 1);
    CInstBase* angle = Place(module, kFloatAdd, 68, y + 13, "");
    Connect(module, times, angle, 0, 0);
    Connect(module, Value(module, kFloat, 62, y + 21, kDegreesAtZero), angle, 0, 1);
    CInstBase* turn = Place(module, kRotate, 80, y, "");
    Connect(module, face, turn);
    Connect(module, Value(module, kFloat, 60, y + 1, kKnobCentreX), turn, 0, 1);
    Connect(module, Value(module, kFloat, 60, y + 5, kKnobCentreY), turn, 0, 2);
    Connect(module, angle, turn, 0, 3);
    CInstBase* pen = Place(module, kPen, 80, y + 15, "");
    Connect(module, Value(module, kString, 80, y + 27, kKnobInk), pen, 0, 0);
    Connect(module, Value(module, kFloat, 80, y + 31, "0.35"), pen, 0, 1);
    CInstBase* pointer = Place(module, kLine, 92, y, "");
    Connect(module, turn, pointer);
    Connect(module, Value(module, kString, 92, y + 12, kKnobPointer), pointer, 0, 1);
    Connect(module, pen, pointer, 0, 2);

    CInstBase* label = Place(module, kText, 110, y, "");
    Connect(module, backdrop, label);
    Connect(module, Value(module, kString, 110, y + 18, kKnobLabelArea), label, 0, 1);
    Connect(module, Value(module, kString, 110, y + 22, kKnobInk), label, 0, 2);
    Connect(module, Value(module, kString, 110, y + 26, "Cutoff"), label, 0, 3);
    CInstBase* font = Place(module, kFont, 122, y, "");
    Connect(module, Value(module, kString, 128, y + 12, "Arial"), font, 0, 0);
    Connect(module, Value(module, kFloat, 128, y + 16, "1.2"), font, 0, 1);
    Connect(module, font, label, 0, 4);
    return drag;
}

// The cutoff ratio the voices use: the knob's ratio times 1 + boost x Bright, set into input 1 of
// cutoff whenever either changes.
void BrightenCutoff(CInstCustom* module, CInstBase* drag, CInstBase* bright, CInstBase* cutoff) {
    const int y = 94;
    CInstBase* boost = Place(module, kFloatMult, 20, y, "");
    Connect(module, bright, boost, 0, 0);
    Connect(module, Value(module, kFloat, 2, y + 4, kBrightBoost), boost, 0, 1);
    CInstBase* factor = Place(module, kFloatAdd, 32, y, "");
    Connect(module, boost, factor, 0, 0);
    Connect(module, Value(module, kFloat, 20, y + 8, "1"), factor, 0, 1);
    CInstBase* ratio = Place(module, kFloatMult, 44, y, "");
    Connect(module, drag, ratio, 0, 0);
    Connect(module, factor, ratio, 0, 1);
    Connect(module, ratio, cutoff, 0, 1);
}

// The front panel: Module GUI -> Redraw -> a backdrop -> the button's face -> Mouse Area ->
// Mouse LDown.
// The button's state is parameter 0's value, wherever it comes from: the value picks the face's
// colour and each change repaints the panel. A press takes a sample of 1 minus the value into
// the parameter.
// Returns the backdrop, the redraw (after which the synth's knob goes) and the parameter.
void BuildPanel(CInstCustom* module, CInstBase** backdropOut, CInstBase** redrawOut, CInstBase** brightOut) {
    const int x = 94;
    CInstBase* gui = Place(module, kModuleGui, x, 3, "");
    CInstBase* redraw = Place(module, kRedraw, x + 12, 3, "");
    CInstBase* backdrop = Place(module, kFilledRoundRect, x + 24, 3, "");
    CInstBase* face = Place(module, kFilledRoundRect, x + 36, 3, "");
    CInstBase* mouse = Place(module, kMouseArea, x + 48, 3, "");
    CInstBase* press = Place(module, kMouseLDown, x + 60, 3, "");
    CInstBase* area = Value(module, kString, x + 30, 18, kButtonArea);
    Connect(module, gui, redraw);
    Connect(module, redraw, backdrop);
    Connect(module, Value(module, kString, x + 12, 18, kBackdropArea), backdrop, 0, 1);
    Connect(module, Value(module, kString, x + 12, 22, kBackdrop), backdrop, 0, 2);
    Connect(module, backdrop, face);
    Connect(module, area, face, 0, 1);
    Connect(module, face, mouse);
    Connect(module, area, mouse, 0, 1);
    Connect(module, mouse, press);

    CInstBase* manager = Place(module, kPresetManager, x + 48, 40, "");
    CInstBase* bright = Place(module, kVstParameter, x + 60, 30, "");
    Connect(module, manager, bright, 0, 0);
    Connect(module, Value(module, kString, x + 42, 34, "Bright"), bright, 0, 2);

    // 1 - value, sampled at the press into the parameter's Value input. Linking a trigger input
    // takes a sample, so the press is linked while the sample still reads 0: the parameter
    // starts at 0 (off).
    CInstBase* sample = Place(module, kFloatSampleAndHold, x + 60, 18, "");
    Connect(module, press, sample, 2, 1);
    Connect(module, sample, bright, 0, 1);
    CInstBase* flip = Place(module, kFloatMult, x + 72, 18, "");
    Connect(module, bright, flip, 0, 0);
    Connect(module, Value(module, kFloat, x + 72, 26, "-1"), flip, 0, 1);
    CInstBase* other = Place(module, kFloatAdd, x + 84, 18, "");
    Connect(module, flip, other, 0, 0);
    Connect(module, Value(module, kFloat, x + 84, 30, "1"), other, 0, 1);
    Connect(module, other, sample, 0, 0);

    CInstBase* colour = Place(module, kStringSelect, x + 48, 18, "");
    Connect(module, Value(module, kString, x + 30, 22, kButtonOff), colour, 0, 0);
    Connect(module, Value(module, kString, x + 30, 26, kButtonOn), colour, 0, 1);
    Connect(module, bright, colour, 0, 2);
    Connect(module, colour, face, 0, 2);
    // Its word, drawn over the face.
    CInstBase* word = Place(module, kText, x + 132, 3, "");
    Connect(module, face, word);
    Connect(module, Value(module, kString, x + 132, 20, kButtonLabelArea), word, 0, 1);
    Connect(module, Value(module, kString, x + 132, 24, kKnobInk), word, 0, 2);
    Connect(module, Value(module, kString, x + 132, 28, "Bright"), word, 0, 3);
    CInstBase* wordFont = Place(module, kFont, x + 150, 3, "");
    Connect(module, Value(module, kString, x + 150, 14, "Arial"), wordFont, 0, 0);
    Connect(module, Value(module, kFloat, x + 150, 18, "1.2"), wordFont, 0, 1);
    Connect(module, wordFont, word, 0, 4);
    // What hosts show as the parameter's value: "On" while it is not 0, as the face.
    CInstBase* display = Place(module, kStringSelect, x + 118, 40, "");
    Connect(module, Value(module, kString, x + 102, 40, "Off"), display, 0, 0);
    Connect(module, Value(module, kString, x + 102, 44, "On"), display, 0, 1);
    Connect(module, bright, display, 0, 2);
    Connect(module, display, bright, 0, 3);
    // Last, so that the face is repainted with the new value.
    Connect(module, bright, redraw, 0, 1);
    module->SetSize(float(kPanelWidth + 4 + 2), float(kPanelHeight + 2));
    *backdropOut = backdrop;
    *redrawOut = redraw;
    *brightOut = bright;
}

const char kUsage[] =
    "usage: kvmkdesign --out FILE [--effect] [--type ID [--as-oscillator]]\n"
    "  --out FILE         the design file to write (a module record)\n"
    "  --effect           the example effect (two audio inputs to two outputs) instead of the example synth\n"
    "  --type ID          adds a component of type ID: in the synth's voice, before Poly to Mono, or in the\n"
    "                     effect between the left input and output, when its input 0 and output 0 are\n"
    "                     stream pins; else unlinked, below the design\n"
    "  --as-oscillator    the synth's voice takes the type in place of its sawtooth: input 0 the note's\n"
    "                     frequency, output 0 into the filter\n";

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    bool effect = false, asOscillator = false;
    int typeId = 0;
    kvcli::Args args("kvmkdesign", kUsage);
    args.Text("--out", &out);
    args.Flag("--effect", &effect);
    args.Int("--type", &typeId, 1, kSymbolSlots - 1);
    args.Flag("--as-oscillator", &asOscillator);
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    if (out.empty()) return args.Fail(kvcli::kExitUsage, "no --out given");
    if (asOscillator && (!typeId || effect))
        return args.Fail(kvcli::kExitUsage, "--as-oscillator takes --type, in the synth");
    const ComponentTypeRow* row = typeId ? FindComponentType(short(typeId)) : nullptr;
    if (typeId && (!row || !row->className[0] || typeId == 1))
        return args.Fail(kvcli::kExitUsage, "no component type has the id %d", typeId);
    if (typeId && !HasOwnClass(short(typeId)))
        return args.Fail(kvcli::kExitInput, "type %d (%s) has no class of its own in this build", typeId, row->className);
    kv::MessageSink::SetQuiet(true);

    CSynth synth;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    if (!module) {
        return args.Fail(kvcli::kExitOutput, "no module component");
    }
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    module->m_caption = effect ? "Example Effect" : "Example Synth";
    // The given type: in the voice or the effect's left channel, else below the design.
    CInstBase* given = nullptr;
    const bool linked = typeId && PassesStreams(short(typeId));
    if (typeId) {
        const int x = !linked ? 2 : effect ? 11 : asOscillator ? 26 : 60;
        const int y = !linked ? 140 : effect || asOscillator ? 3 : 12;
        given = Place(module, short(typeId), x, y, "");
        if (!given)
            return args.Fail(kvcli::kExitInput, "a design cannot hold a component of type %d (%s) here", typeId,
                             row->name);
    }
    if (effect) {
        CInstBase* left = Place(module, kMonoIn, 2, 3, "Left");
        if (linked) {
            Connect(module, left, given);
            left = given;
        }
        Connect(module, left, Place(module, kMonoOut, 20, 3, "Left"));
        Connect(module, Place(module, kMonoIn, 2, 8, "Right"), Place(module, kMonoOut, 20, 8, "Right"));
    } else {
        CInstBase* cutoff = BuildSynth(module, linked ? given : nullptr, asOscillator);
        CInstBase *backdrop = nullptr, *redraw = nullptr, *bright = nullptr;
        BuildPanel(module, &backdrop, &redraw, &bright);
        BrightenCutoff(module, BuildKnob(module, backdrop, redraw), bright, cutoff);
    }
    module->UpdateBoxSize();

    try {
        CFile file;
        if (!file.Open(out.c_str(), CFile::modeCreate | CFile::modeWrite)) {
            return args.Fail(kvcli::kExitOutput, "cannot write %s", out.c_str());
        }
        CArchive ar(&file, CArchive::store, 4096);
        module->Save(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        const CString message = e->GetErrorMessage();
        e->Delete();
        return args.Fail(kvcli::kExitOutput, "cannot write %s: %s", out.c_str(), message.GetString());
    }
    printf("%s: %s design, %d inputs, %d outputs", out.c_str(), effect ? "effect" : "synth", module->GetInputCount(),
           module->GetOutputCount());
    if (module->IsFrontPanelShown())
        printf(", front panel %g x %g squares", module->GetPanelWidth(), module->GetPanelHeight());
    if (given) {
        CString name;
        given->GetName(&name);
        printf(", type %d (%s) %s", typeId, name.GetString(),
               !linked            ? "unlinked: its input 0 and output 0 are not both stream pins"
               : effect           ? "between the left input and output"
               : asOscillator     ? "in place of the oscillator"
                                  : "in every voice");
    }
    printf("\n");
    return 0;
}
