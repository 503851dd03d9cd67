// Path of the loaded library file (the plug-in file the host opened).
#pragma once
#include "platform/mfc/cstring.h"

namespace kv {
// Full path of the shared object that contains this code; empty when unknown.
CString GetModulePath();
// Folder of that file, without the trailing '/'.
CString GetModuleFolder();
}  // namespace kv
