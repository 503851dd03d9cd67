// The library's exported entry points. Hosts on this platform look for
// VSTPluginMain; older ones for main. Both return the same plug-in.
#include "engine/PluginApp.h"
#include "plugin/VstPlugin.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) { return PluginMain(audioMaster); }

// g++ refuses a function named main that does not return int, so the symbol gets its
// name from an assembler label.
KV_EXPORT AEffect* KvMainEntry(audioMasterCallback audioMaster) __asm__("main");
AEffect* KvMainEntry(audioMasterCallback audioMaster) { return PluginMain(audioMaster); }

// The library entry: keep the library's own path as soon as it is loaded.
__attribute__((constructor)) static void LibraryEntry() { StoreModulePath(); }
