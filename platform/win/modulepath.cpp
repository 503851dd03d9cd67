#include "platform/win/modulepath.h"

#include <dlfcn.h>
#include <climits>
#include <cstdlib>

namespace kv {
CString GetModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetModulePath), &info) || !info.dli_fname) return CString();
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return CString(resolved);
    return CString(info.dli_fname);
}

void KeepModuleLoaded() {
    static const bool kept = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) || !info.dli_fname || !*info.dli_fname)
            return false;
        // The loader's own name for the object: it finds it whatever the working folder is now,
        // and even when the file has been replaced or removed since it was loaded.
        return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)kept;
}

CString GetModuleFolder() {
    CString path = GetModulePath();
    int slash = path.ReverseFind('/');
    return slash <= 0 ? CString(slash == 0 ? "/" : ".") : path.Left(slash);
}
}  // namespace kv
