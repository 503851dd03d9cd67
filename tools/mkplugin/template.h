// Checks of kvmkplugin's files before it writes anything.
#pragma once
#include <string>

namespace kvtools {

// True when the file is an i386 shared library that exports the plug-in entry (VSTPluginMain or
// main); otherwise error names the file and what is wrong with it.
bool CheckPluginTemplate(const std::string& path, std::string& error);

// True when the file can be written: it is writable, or it does not exist and its folder is.
bool CheckWritable(const std::string& path, std::string& error);

}  // namespace kvtools
