// Factory registration of the voice components.
#include "components/dsp/VoiceComponents.h"
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/PolyToMono.h"
#include "engine/module/ComponentFactory.h"

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

// Registered when this part of the library is linked in.
struct Registrar {
    Registrar() { RegisterVoiceComponents(); }
} g_registrar;
}  // namespace

void RegisterVoiceComponents() {
    RegisterComponentClass(kPolyToMonoTypeId, &Create<CInstPolyToMono>);
    RegisterComponentClass(kMidiToPolyTypeId, &Create<CInstMidiToPoly>);
}
