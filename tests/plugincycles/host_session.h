// What a test that plays a host to plug-in files through dlopen needs: the host's callback and
// whether a file is mapped (the watchdog for its steps is tools/testkit/watchdog.h).
#pragma once
#include <dlfcn.h>

#include <string>

#include "platform/vst/aeffectx.h"

namespace hostsession {

typedef AEffect* (*EntryProc)(audioMasterCallback);

inline VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Whether the file is mapped in the process.
inline bool Mapped(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

}  // namespace hostsession
