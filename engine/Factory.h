// The component factory: makes a component of a type id, or null for a type it refuses.
// The new component is not inserted into any schematic.
#pragma once
#include "engine/ValueTypes.h"

CInstBase* CreateComponent(CSynth* synth, CInstCustom* parent, short typeId, int x, int y);
