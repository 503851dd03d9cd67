// Plug-in files for the load tests: a copy of the built library with a design appended.
#pragma once
#include <string>

#include "engine/PluginHeader.h"
#include "engine/module/Module.h"

// A component of the type made in the module, or null.
CInstBase* Place(CInstCustom* m, short typeId, int x, int y);
// Place, with the component's value set from text (a Float, an Int, a Text...).
CInstBase* Value(CInstCustom* m, short typeId, int x, int y, const char* text);
// Links an output of one component to an input of another, as the editor does.
void Connect(CInstCustom* m, CInstBase* from, CInstBase* to, int outIndex = 0, int inIndex = 0);
// A module in the engine's root module whose audio input is linked to its audio output.
CInstCustom* PassThroughModule(CSynth& synth);
// Copies the library to path and appends the header and the module's record; false when that
// could not be written.
bool WritePluginFile(const std::string& path, const CPluginHeader& header, CInstCustom& module);
