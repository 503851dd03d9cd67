// Plug-in file names read from a design, resolved only inside the folder that holds plug-ins.
#pragma once
#include <string>

namespace kv {

// Resolves `name` (a relative path; '\' counts as '/') inside `folder`. Absolute names, names
// with a ".." part and names whose links lead out of the folder are refused, as are files that
// do not exist. On success `path` is the resolved path, free of links; otherwise `error` says
// why and `path` is empty.
bool ResolvePluginPath(const std::string& folder, const std::string& name, std::string& path,
                       std::string& error);

}  // namespace kv
