// Component factory in its simplest form: every type with a symbol is made with the
// base behaviour. It is a weak definition, so the full factory replaces it wherever
// both are linked.
#include "engine/Factory.h"
#include <new>
#include "catalogue/Symbol.h"
#include "engine/InstCustom.h"

__attribute__((weak)) CInstBase* CreateComponent(CSynth* synth, CInstCustom* parent, short typeId, int x, int y) {
    if (typeId < 1 || typeId >= g_symbolCount) return nullptr;
    CSymbol* symbol = GetSymbol(typeId);
    if (!symbol) return nullptr;
    if (typeId == 1) return new (std::nothrow) CInstCustom(synth, parent, symbol, BYTE(x), BYTE(y));
    return new (std::nothrow) CInstBase(synth, parent, symbol, BYTE(x), BYTE(y));
}
