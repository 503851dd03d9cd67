// The loader of the deferred libraries (DeferredLibrary.cmake): the libraries of audio and MIDI
// devices, databases and some picture formats, which the plug-in needs only when a design uses
// them. The plug-in does not link to them, so a host that loads it maps and binds none of them;
// the first call of one of their functions loads the library and looks the function up, and
// later calls jump to it directly.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace {
// Laid out by DeferredLibrary.cmake.
struct DeferredLibrary {
    const char* soname;
    const char* names;  // the functions' names, each ended by a zero, in the table's order
    void** table;       // the functions' addresses, 0 until looked up
    void* handle;
};
}  // namespace

// Called by a deferred function's first call with its library and its number; returns its
// address. A library that cannot be loaded or lacks the function ends the process with a message,
// as the dynamic loader would when it binds a call to a function that is not there.
extern "C" __attribute__((visibility("hidden"))) void* kv_deferred_resolve(DeferredLibrary* library, int index)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (void* known = __atomic_load_n(&library->table[index], __ATOMIC_ACQUIRE)) return known;
    if (!library->handle) {
        // Kept for good: a library such as libjack makes thread-specific keys when it is loaded and
        // never deletes them, and may run threads of its own.
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library->handle) {
            fprintf(stderr, "korvalumen: cannot load %s: %s\n", library->soname, dlerror());
            abort();
        }
    }
    const char* name = library->names;
    for (int i = 0; i < index; ++i) name += strlen(name) + 1;
    void* function = dlsym(library->handle, name);
    if (!function) {
        fprintf(stderr, "korvalumen: %s has no function %s\n", library->soname, name);
        abort();
    }
    __atomic_store_n(&library->table[index], function, __ATOMIC_RELEASE);
    return function;
}
