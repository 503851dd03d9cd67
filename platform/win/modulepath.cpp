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

CString GetModuleFolder() {
    CString path = GetModulePath();
    int slash = path.ReverseFind('/');
    return slash <= 0 ? CString(slash == 0 ? "/" : ".") : path.Left(slash);
}
}  // namespace kv
