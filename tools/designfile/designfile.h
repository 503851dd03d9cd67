// Reading a design file (a module record, as kvmkdesign writes it and kvmkplugin appends it) into
// an engine, the way the tools do: the plug-in's loader, then the steps that finish a load.
#pragma once
#include <string>

class CSynth;
class CInstCustom;

namespace kvtools {

// The design module, read from the file into the engine's top module and finished (links,
// wireless links, after-load). Null when the file cannot be read or does not hold a design;
// error then says which, naming the file and the cause.
CInstCustom* LoadDesignFile(CSynth& synth, const std::string& path, std::string& error);

}  // namespace kvtools
