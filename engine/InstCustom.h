// CInstCustom, the module component.
#pragma once
#include "engine/module/Module.h"
