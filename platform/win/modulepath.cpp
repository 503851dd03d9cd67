#include "platform/win/modulepath.h"

#include "platform/win/forks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <atomic>
#include <climits>
#include <cstdlib>

namespace kv {
namespace {
// Set by KeepModuleLoaded, in a program as well: something of ours may outlive the instances.
std::atomic<bool> g_kept{false};

// What the library's end runs, the last one handed over first.
std::atomic<AtModuleEnd*> g_atEnd{nullptr};

pthread_mutex_t g_making = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// It is held only while a singleton's object is made: in a forked child a thread of the parent
// that was making one is not there, and the lock is free again (the object it made is not known).
ForkHold g_makingAtFork{kForkLeafLock, nullptr, nullptr, [] {
                            const pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
                            g_making = fresh;
                        }};
const bool g_makingHeldOverForks = (HoldOverForks(&g_makingAtFork), true);

// A function handed to FreeAtModuleEnd.
struct Release : AtModuleEnd {
    void (*release)() = nullptr;
};

// Set when the library is being unloaded. The library's destructor functions run before the
// destructors of its static objects when it is unloaded, and after them at the end of the
// process (exit() runs those first): only an unload finds it set.
bool g_unloading = false;
__attribute__((destructor)) void MarkUnloading() { g_unloading = true; }

// Made before every other static object of the library, so that it goes after them.
struct ModuleEnd {
    ~ModuleEnd() {
        if (!g_unloading || g_kept.load()) return;
        for (AtModuleEnd* entry = g_atEnd.exchange(nullptr); entry;) {
            AtModuleEnd* next = entry->next;
            entry->run(entry);
            entry = next;
        }
    }
};
__attribute__((init_priority(101))) ModuleEnd g_moduleEnd;
}  // namespace

CString GetModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetModulePath), &info) || !info.dli_fname) return CString();
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return CString(resolved);
    return CString(info.dli_fname);
}

void KeepModuleLoaded() {
    g_kept = true;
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

MakingLock::MakingLock() { pthread_mutex_lock(&g_making); }
MakingLock::~MakingLock() { pthread_mutex_unlock(&g_making); }

void RunAtModuleEnd(AtModuleEnd* entry) {
    entry->next = g_atEnd.load();
    while (!g_atEnd.compare_exchange_weak(entry->next, entry)) {
    }
}

void FreeAtModuleEnd(void (*release)()) {
    auto* entry = new Release;
    entry->release = release;
    entry->run = [](AtModuleEnd* e) {
        auto* r = static_cast<Release*>(e);
        r->release();
        delete r;
    };
    RunAtModuleEnd(entry);
}

CString GetModuleFolder() {
    CString path = GetModulePath();
    int slash = path.ReverseFind('/');
    return slash <= 0 ? CString(slash == 0 ? "/" : ".") : path.Left(slash);
}
}  // namespace kv
