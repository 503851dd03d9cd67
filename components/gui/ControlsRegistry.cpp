// The controls, text, bitmap and dialog components of the front-panel family, registered with
// the component factory.
#include "components/gui/Bitmaps.h"
#include "components/gui/Controls.h"
#include "components/gui/Dialogs.h"
#include "components/gui/TextComponents.h"
#include "engine/module/ComponentFactory.h"

namespace {
// Gives each component class a plain function of one shared signature, so the factory can be
// handed a function pointer for any of them. T needs a constructor taking these five arguments; a
// class such as CInstDropListControl gets it by inheriting its base's constructors.
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    // The object is allocated with new and returned as a raw pointer, so releasing it falls to
    // whoever called the factory function.
    return new T(synth, parent, symbol, x, y);
}

// The registrations happen in the constructor of a namespace-scope object, during static
// initialisation, so nobody calls them by name. Code that looks up a component from another file's
// static initialiser may run before them. Each number is used once in this list; a new entry needs
// one of its own.
struct Registrar {
    Registrar() {
        RegisterComponentClass(193, Make<CInstEditControl>);
        RegisterComponentClass(194, Make<CInstPopupListControl>);
        RegisterComponentClass(237, Make<CInstDropListControl>);
        RegisterComponentClass(236, Make<CInstTextEntry>);
        RegisterComponentClass(25, Make<CInstMultiLineEdit>);
        RegisterComponentClass(105, Make<CInstBitmap>);
        RegisterComponentClass(106, Make<CInstBitmapDraw>);
        RegisterComponentClass(172, Make<CInstBitmapArea>);
        RegisterComponentClass(175, Make<CInstARGBtoBmp>);
        RegisterComponentClass(176, Make<CInstBmpToARGB>);
        RegisterComponentClass(226, Make<CInstBitmapSize>);
        RegisterComponentClass(269, Make<CInstBitmapArrayStore>);
        RegisterComponentClass(270, Make<CInstBitmapGetAt>);
        RegisterComponentClass(274, Make<CInstBitmapSave>);
        RegisterComponentClass(275, Make<CInstBitmapResize>);
        RegisterComponentClass(276, Make<CInstBitmapLoad>);
        RegisterComponentClass(278, Make<CInstBitmapDrawOn>);
        RegisterComponentClass(280, Make<CInstBitmapArraySet>);
        RegisterComponentClass(281, Make<CInstBitmapSampleAndHold>);
        RegisterComponentClass(282, Make<CInstBitmapCreate>);
        RegisterComponentClass(103, Make<CInstFileDialog>);
        RegisterComponentClass(171, Make<CInstColourDialog>);
        RegisterComponentClass(285, Make<CInstCustomDialog>);
        RegisterComponentClass(170, Make<CInstTooltipHelp>);
    }
} g_registrar;
}  // namespace
