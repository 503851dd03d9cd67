#pragma once
// Tables of component types for the factory: a family lists its type ids with the class that
// implements each and registers the table once.
//
//   namespace {
//   using componenttable::Create;
//   using componenttable::Entry;
//   const Entry kEntries[] = {{33, &Create<CInstSine>}, ...};
//   }
//   void RegisterMyFamily() { componenttable::Register(kEntries); }
#include "engine/module/ComponentFactory.h"

namespace componenttable {

template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

struct Entry {
    short typeId;
    ComponentCreator create;
};

template <size_t N>
void Register(const Entry (&entries)[N])
{
    for (const Entry& e : entries) RegisterComponentClass(e.typeId, e.create);
}

}  // namespace componenttable
