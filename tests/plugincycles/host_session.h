// What a test that plays a host to plug-in files through dlopen needs: the host's callback, a
// watchdog that ends the process when a step hangs, and whether a file is mapped.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/vst/aeffectx.h"

namespace hostsession {

typedef AEffect* (*EntryProc)(audioMasterCallback);

inline VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Ends the process when one step takes longer than its bound: a hang is the fault looked for,
// and a process that hangs would only be stopped by the test runner's time-out.
class Watchdog {
public:
    Watchdog() : m_thread([this] { Watch(); }) {}
    ~Watchdog() {
        m_stop = true;
        m_thread.join();
    }
    // Starts the clock for the step; the bound is generous for an emulated processor.
    void Step(const std::string& what, int seconds = 120) {
        std::snprintf(m_what, sizeof m_what, "%s", what.c_str());
        m_deadline = Now() + seconds;
    }
    void Idle() { m_deadline = 0; }

private:
    static long Now() {
        return long(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                        .count());
    }
    void Watch() {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long deadline = m_deadline;
            if (deadline && Now() > deadline) {
                std::fprintf(stderr, "%s did not finish in time\n", m_what);
                std::fflush(stderr);
                _exit(3);
            }
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_deadline{0};
    char m_what[256] = {};
    std::thread m_thread;
};

// Whether the file is mapped in the process.
inline bool Mapped(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

}  // namespace hostsession
