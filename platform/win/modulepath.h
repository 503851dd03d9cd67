// Path of the loaded library file (the plug-in file the host opened).
#pragma once
#include "platform/mfc/cstring.h"

namespace kv {
// Full path of the shared object that contains this code; empty when unknown.
CString GetModulePath();
// Folder of that file, without the trailing '/'.
CString GetModuleFolder();
// Keeps the shared object that contains this code in the process for good (a host's dlclose
// then leaves it mapped). Called before starting anything that may run our code after the
// last plug-in instance has gone: a thread not joined at unloading, a callback handed to a
// library that stays loaded. Does nothing in a program that has this code linked in.
void KeepModuleLoaded();
}  // namespace kv
