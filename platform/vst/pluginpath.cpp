// Plug-in file names read from a design, resolved only inside the folder that holds plug-ins.
#include "platform/vst/pluginpath.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace kv {

namespace {

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool ResolvePluginPath(const std::string& folder, const std::string& name, std::string& path,
                       std::string& error)
{
    path.clear();
    if (name.empty() || name.find('\0') != std::string::npos) {
        error = "no plug-in file name given";
        return false;
    }
    std::string relative = name;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    if (relative[0] == '/') {
        error = "the plug-in file name \"" + name + "\" is an absolute path; only names inside " +
                "the plug-in folder are loaded";
        return false;
    }
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) {
            error = "the plug-in file name \"" + name + "\" climbs out of the plug-in folder";
            return false;
        }
        start = end + 1;
    }

    const std::string base = RealPath(folder);
    if (folder.empty() || base.empty()) {
        error = "the plug-in folder \"" + folder + "\" does not exist";
        return false;
    }
    const std::string joined = base + "/" + relative;
    const std::string real = RealPath(joined);
    if (real.empty()) {
        error = "the plug-in file " + joined + " does not exist";
        return false;
    }
    // The folder itself is no plug-in; anything else must lie below it.
    const std::string inside = base == "/" ? base : base + "/";
    if (real.size() <= inside.size() || real.compare(0, inside.size(), inside) != 0) {
        error = "the plug-in file name \"" + name + "\" leads out of the plug-in folder (to " +
                real + ")";
        return false;
    }
    path = real;
    return true;
}

}  // namespace kv
