// The library's exported entry points. Hosts on this platform look for
// VSTPluginMain; older ones for main. Both return the same plug-in.
#include <dlfcn.h>

#include "engine/PluginApp.h"
#include "platform/gdiplus/gdiplusnative.h"
#include "platform/win/modulepath.h"
#include "plugin/VstPlugin.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) { return PluginMain(audioMaster); }

// g++ refuses a function named main that does not return int, so the symbol gets its
// name from an assembler label.
KV_EXPORT AEffect* KvMainEntry(audioMasterCallback audioMaster) __asm__("main");
AEffect* KvMainEntry(audioMasterCallback audioMaster) { return PluginMain(audioMaster); }

// The library entry: keep the library's own path as soon as it is loaded. libjack and the drawing
// libraries stay in the process for good once used: libjack makes three thread-specific keys when
// it is loaded and never deletes them (unloaded and loaded again with every load of this library,
// it would use up the process's keys after a few hundred loads), and the drawing libraries register
// types and settings for the whole process (see KeepDrawingLibrariesLoaded). This library loads
// them at their first call, for good (DeferredLibraries.cpp); the calls here keep them too where
// the host had loaded them before us.
__attribute__((constructor)) static void LibraryEntry() {
    StoreModulePath();
    dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    Gdiplus::KeepDrawingLibrariesLoaded();
    kv::FreeAtModuleEnd(Gdiplus::FreeFontFamilies);
}
