// The front-panel family's classes, registered with the component factory.
#include "components/gui/ModuleGui.h"
#include "components/gui/PanelHierarchy.h"
#include "components/gui/PanelParts.h"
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
        RegisterComponentClass(53, Make<CInstFilledRoundRectangle>);
        RegisterComponentClass(65, Make<CInstMouseArea>);
        RegisterComponentClass(89, Make<CInstMouseLDown>);
        RegisterComponentClass(132, Make<CInstRedraw>);
    }
} g_registrar;
}  // namespace
