// The front-panel family's classes, registered with the component factory.
#include "components/gui/ModuleGui.h"
#include "components/gui/PanelHierarchy.h"
#include "engine/module/ComponentFactory.h"

namespace {
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

// The factory makes every Module GUI with the panel registration.
CInstBase* MakeModuleGui(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new CInstModuleGUI(synth, parent, symbol, x, y, true);
}

struct Registrar {
    Registrar() {
        RegisterComponentClass(16, MakeModuleGui);
        RegisterComponentClass(146, Make<CInstGUIObject>);
        RegisterComponentClass(400, Make<CInstModulePropertiesGUI>);
        RegisterComponentClass(187, Make<CInstToChildMGUIs>);
        RegisterComponentClass(188, Make<CInstToParentMGUI>);
        RegisterComponentClass(405, Make<CInstDeveloper>);
    }
} g_registrar;
}  // namespace
