// What a test that plays a host to plug-in files through dlopen needs: the host's callback, the
// host's window for an editor, a host thread that runs its work in turn, and whether a file is
// mapped (the watchdog for its steps is tools/testkit/watchdog.h).
#pragma once
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/vst/aeffectx.h"

namespace hostsession {

typedef AEffect* (*EntryProc)(audioMasterCallback);

inline VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The host's window that an editor opens in, on a connection of the host's own.
class HostWindow {
public:
    HostWindow() {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 800, 600, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~HostWindow() { xcb_disconnect(m_connection); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    uint32_t Id() const { return m_window; }
    void* Parent() const { return reinterpret_cast<void*>(uintptr_t(m_window)); }

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
};

// A host thread that runs what it is given in turn, as a host's event loop or audio thread, and
// lives until the object goes: Post leaves the work there, Run waits until it has run.
class LoopThread {
public:
    LoopThread() : m_thread([this] { Loop(); }) {}
    ~LoopThread() {
        Post(nullptr);
        m_thread.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_work.push_back(std::move(work));
        m_wake.notify_all();
    }
    void Run(const std::function<void()>& work) {
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool done = false;
        Post([&] {
            work();
            std::lock_guard<std::mutex> hold(doneLock);
            done = true;
            doneSignal.notify_all();
        });
        std::unique_lock<std::mutex> hold(doneLock);
        doneSignal.wait(hold, [&] { return done; });  // the test's watchdog bounds a step that hangs
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [&] { return !m_work.empty(); });
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            if (!work) return;
            work();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    std::thread m_thread;
};

// Sends the instance a note on (middle C, velocity 100) at the start of its next block.
inline void SendNoteOn(AEffect* e) {
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.f);
}

// Whether the file is mapped in the process.
inline bool Mapped(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

}  // namespace hostsession
