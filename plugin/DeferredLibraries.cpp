// The loader of the deferred libraries (DeferredLibrary.cmake): the libraries of audio and MIDI
// devices, databases, some picture formats, drawing and windows, which the plug-in needs only
// when a design or its editor uses them. The plug-in does not link to them, so a host that loads
// it maps and binds none of them; the first call of one of their functions loads the library and
// looks the function up, and later calls jump to it directly.
//
// Such a library may be missing where the plug-in is installed. Features ask first
// (kv::MissingLibrary, platform/base/deferredlib.h) and do without it; a call that comes all the
// same must not take the host down with it, so it returns the library's failure value and says
// so once on stderr.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "platform/base/deferredlib.h"

namespace {
// Laid out by DeferredLibrary.cmake.
struct DeferredLibrary {
    const char* name;    // the link name: "odbc", "pango-1.0", ...
    const char* soname;
    void* fail;          // returns the library's failure value
    void* handle;
    int state;           // 0 not tried yet, 1 loaded, -1 cannot be loaded
};

// A function's slot: its address once looked up, then its name.
struct Slot {
    void* function;
    char name[1];
};
}  // namespace

// The records, one after another, from every deferred library's assembly.
extern "C" __attribute__((visibility("hidden"))) DeferredLibrary __start_kv_deferred_libraries[];
extern "C" __attribute__((visibility("hidden"))) DeferredLibrary __stop_kv_deferred_libraries[];

namespace {

std::mutex g_mutex;

// For tests only: KV_TEST_UNLOADABLE_LIBRARIES lists link names (separated by commas) whose
// library the loader looks for under a file name that does not exist, as on a machine without it.
bool UnloadableForTest(const char* name) {
    const char* list = getenv("KV_TEST_UNLOADABLE_LIBRARIES");
    const size_t length = strlen(name);
    for (const char* p = list; p && *p;) {
        const char* end = strchr(p, ',');
        if (!end) end = p + strlen(p);
        if (size_t(end - p) == length && memcmp(p, name, length) == 0) return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

// Loads the library once; the answer is kept, also a failure. Called with g_mutex held.
bool Load(DeferredLibrary* library) {
    if (library->state == 0) {
        // Kept for good: a library such as libjack makes thread-specific keys when it is loaded and
        // never deletes them, and may run threads of its own.
        const std::string file = UnloadableForTest(library->name) ? std::string(library->soname) + ".kv-test-absent"
                                                                  : std::string(library->soname);
        library->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        library->state = library->handle ? 1 : -1;
        if (!library->handle) fprintf(stderr, "korvalumen: cannot load %s: %s\n", library->soname, dlerror());
    }
    return library->state > 0;
}

}  // namespace

namespace {
const char* Missing(const char* name)
{
    for (DeferredLibrary* library = __start_kv_deferred_libraries; library < __stop_kv_deferred_libraries; ++library) {
        if (strcmp(library->name, name) != 0) continue;
        std::lock_guard<std::mutex> lock(g_mutex);
        return Load(library) ? nullptr : library->soname;
    }
    return nullptr;  // not deferred: linked as usual
}

// Before the constructors of the library's static objects, any of which may ask.
__attribute__((constructor(101))) void RegisterMissingLibraryAnswer() { kv::SetMissingLibraryAnswer(Missing); }
}  // namespace

// Called by a deferred function's first call with its library and its slot; returns the address
// to enter: the function, or the library's failing function when the library cannot be loaded or
// lacks the function (the slot keeps it, so the failure is said once).
extern "C" __attribute__((visibility("hidden"))) void* kv_deferred_resolve(DeferredLibrary* library, Slot* slot)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (void* known = __atomic_load_n(&slot->function, __ATOMIC_ACQUIRE)) return known;
    void* function = nullptr;
    if (!Load(library)) {
        fprintf(stderr, "korvalumen: %s was called although %s is not installed; it did nothing and failed\n",
                slot->name, library->soname);
    } else if (!(function = dlsym(library->handle, slot->name))) {
        fprintf(stderr, "korvalumen: %s has no function %s; the call did nothing and failed\n", library->soname,
                slot->name);
    }
    if (!function) function = library->fail;
    __atomic_store_n(&slot->function, function, __ATOMIC_RELEASE);
    return function;
}
