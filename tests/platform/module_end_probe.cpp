// A library with the library's end of its own (platform/win/modulepath.cpp), for module_end_test:
// it hands functions and singletons to its end and tells the program what its end frees.
#include <cstdio>
#include <utility>

#include "platform/win/modulepath.h"

namespace {
void (*g_note)(const char*) = nullptr;

template <int K>
void Release() {
    char text[32];
    std::snprintf(text, sizeof text, "release %d", K);
    if (g_note) g_note(text);
}

template <int... K>
void HandOver(int count, std::integer_sequence<int, K...>) {
    void (*releases[])() = {&Release<K>...};
    for (int k = 0; k < count && k < int(sizeof releases / sizeof releases[0]); k++) kv::FreeAtModuleEnd(releases[k]);
}

struct Counted {
    ~Counted() {
        if (g_note) g_note("singleton freed");
    }
    int uses = 0;
};
kv::FreedAtUnload<Counted> g_singleton;

// Stays at the unload: a thread of its own would still use it.
struct KeptOne {
    ~KeptOne() {
        if (g_note) g_note("kept singleton freed");
    }
    bool KeepAtUnload() { return true; }
};
kv::FreedAtUnload<KeptOne> g_kept;
}  // namespace

// Hands `count` functions (at most 100) to the library's end, and makes the singletons.
extern "C" __attribute__((visibility("default"))) int ModuleEndProbe(int count, void (*note)(const char*)) {
    g_note = note;
    HandOver(count, std::make_integer_sequence<int, 100>());
    g_kept.Get();
    return ++g_singleton->uses + (g_singleton.IfMade() == &g_singleton.Get() ? 0 : 100);
}
