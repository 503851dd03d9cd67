// Path of the loaded library file (the plug-in file the host opened), and what the library keeps
// or frees at its end.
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
// Has `release` called when the shared object that contains this code is unloaded, after the
// destructors of its other static objects, the last one handed over first: it frees a
// singleton that lives as long as the library, which a host may load and unload many times.
// Nothing is released at the end of the process (other objects' destructors may still use the
// singletons then), nor once KeepModuleLoaded has been called (threads of ours may). At most 32
// functions are taken; calls from several threads are safe.
void FreeAtModuleEnd(void (*release)());
}  // namespace kv
