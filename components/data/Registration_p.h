// Registration of a group of component classes with the factory, once.
#pragma once
#include <initializer_list>
#include "engine/module/ComponentFactory.h"

namespace kvdata {
template <class T>
CInstBase* MakeComponent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

struct ComponentClassRow {
    short typeId;
    ComponentCreator create;
};

inline void RegisterComponentClasses(std::initializer_list<ComponentClassRow> rows) {
    for (const ComponentClassRow& row : rows) RegisterComponentClass(row.typeId, row.create);
}
}  // namespace kvdata
