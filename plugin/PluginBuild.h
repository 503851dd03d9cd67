// Services of the design module that the plug-in's construction uses.
#pragma once
#include <list>
#include "engine/ValueTypes.h"

// Every Timing Info component of the module and its sub-modules, depth first in
// schematic order.
void CollectTimingInfos(CInstCustom* module, std::list<CInstBase*>& out);
// The module's own Preset Manager, else the first one found in its child modules.
CInstBase* GetPresetManager(CInstCustom* module);
