// Path of the loaded library file (the plug-in file the host opened), and what the library keeps
// or frees at its end.
#pragma once
#include "platform/mfc/cstring.h"

#include <atomic>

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
// The lock under which the library's singletons are made (recursive).
class MakingLock {
public:
    MakingLock();
    ~MakingLock();
    MakingLock(const MakingLock&) = delete;
    MakingLock& operator=(const MakingLock&) = delete;
};

// What the library's end runs, the last one handed over first. A FreedAtUnload is one; a
// function handed to FreeAtModuleEnd gets one of its own. There is no limit to how many.
struct AtModuleEnd {
    void (*run)(AtModuleEnd*) = nullptr;
    AtModuleEnd* next = nullptr;
};
// Hands `entry` (which lives as long as the library: a static object) to the library's end.
// Calls from several threads are safe.
void RunAtModuleEnd(AtModuleEnd* entry);
// Has `release` called when the shared object that contains this code is unloaded, after the
// destructors of its other static objects, the last one handed over first: it frees what lives
// as long as the library, which a host may load and unload many times. Nothing is released at
// the end of the process (other objects' destructors may still use the singletons then), nor
// once KeepModuleLoaded has been called (threads of ours may). Calls from several threads are
// safe.
void FreeAtModuleEnd(void (*release)());

// A singleton made on first use and freed when the library is unloaded (FreeAtModuleEnd), never
// at the end of the process: a host may end its process (exit) while another of its threads
// still uses it, in an editor's idle call say, and exit() would end a static object under it.
// Declared at namespace scope, where it is constant-initialized and has no destructor:
//
//     kv::FreedAtUnload<Table> g_table;
//     g_table->timers.clear();          // made here if it was not yet
//     if (Table* t = g_table.IfMade())  // without making it
//
// T may have `bool KeepAtUnload()`: when it answers true at the unload (a thread of its
// own still runs, which kept the library loaded), the object stays.
template <class T>
class FreedAtUnload : private AtModuleEnd {
public:
    constexpr FreedAtUnload() = default;
    T& Get() {
        if (T* made = m_made.load(std::memory_order_acquire)) return *made;
        return Make();
    }
    T* operator->() { return &Get(); }
    T& operator*() { return Get(); }
    T* IfMade() const { return m_made.load(std::memory_order_acquire); }

private:
    T& Make() {
        // Made once, under one lock of the library's (a T whose making makes another singleton
        // takes it again).
        MakingLock hold;
        if (T* made = m_made.load(std::memory_order_acquire)) return *made;
        T* made = new T();
        m_made.store(made, std::memory_order_release);
        run = &Release;
        RunAtModuleEnd(this);
        return *made;
    }
    template <class U>
    static auto Kept(U* t, int) -> decltype(t->KeepAtUnload()) {
        return t->KeepAtUnload();
    }
    template <class U>
    static bool Kept(U*, long) {
        return false;
    }
    static void Release(AtModuleEnd* entry) {
        auto* self = static_cast<FreedAtUnload*>(entry);
        T* made = self->m_made.load(std::memory_order_acquire);
        if (!made || Kept<T>(made, 0)) return;
        self->m_made.store(nullptr, std::memory_order_release);
        delete made;
    }

    std::atomic<T*> m_made{nullptr};
};
}  // namespace kv
