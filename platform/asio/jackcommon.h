// What the JACK back-ends of the audio driver and of the MIDI kit share.
#pragma once
#include <jack/jack.h>
#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include "platform/base/deferredlib.h"
#include "platform/win/modulepath.h"

namespace kv {

// The server the back-ends talk to: JACK_DEFAULT_SERVER, else JACK's default.
inline std::string JackServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// libjack writes its own diagnostics to stderr; inside a host they are noise, and what a
// user must know is said through the message sink instead. libjack stays in the process and
// keeps these functions (and a client's callbacks) after a host unloads us, so from here on
// our library stays too.
inline void QuietJackDiagnostics() {
    static const bool done = [] {
        KeepModuleLoaded();
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        return true;
    }();
    (void)done;
}

// Null when the JACK client library can be used, else its file name (the plug-in loads it at its
// first use, and it may not be installed).
inline const char* MissingJackLibrary() { return MissingLibrary("jack"); }

// libjack keeps one view of the server per process. Once a client has been told that its
// server stopped, the next jack_client_open anywhere in the process (ours, PortAudio's, a
// test's) closes and frees every client the process still has, and only then sees the new
// server. A client whose server stopped is therefore never closed by its owner: closed after
// such an open, it would be closed twice, which frees memory libjack reuses and throws off its
// count of open clients (a later client then reads the ports of one server against the graph
// of another). Its owner stops using it once told, and libjack frees it at the next open.
//
// Opens a client of the running server; never starts a server. Null also when the JACK client
// library is missing (MissingJackLibrary tells the two apart).
inline jack_client_t* OpenJackClient(const char* name) {
    if (MissingJackLibrary()) return nullptr;
    QuietJackDiagnostics();
    jack_status_t status;
    return jack_client_open(name, JackNoStartServer, &status);
}

// Closing a client whose server died cancels the client's threads (the process thread and
// the one that brings the shutdown notice), and libjack's threads take a cancel at any
// instruction. A cancel inside our code would leave a lock held, a cycle half done, or end
// the program when it meets a function that may not throw. So every callback runs its body
// with cancels held off; one that came meanwhile takes effect on the way back to libjack,
// when no object of ours is alive on the thread.
template <class Body>
void RunUncancelled(const Body& body) {
    int state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    body();
    pthread_setcancelstate(state, nullptr);
}

// libjack's notification thread of a client holds a lock of the whole process while it takes
// in the news of another client's coming or going, and jack_client_close cancels that thread:
// cancelled there, it leaves the lock held, and every later open or close in the process waits
// for ever. So a live client is closed only once its notification thread has taken in every
// notice already sent to it. Notices come in order: once the notice of a port registered last
// has come back, the earlier ones are done. (A client whose server died gets no more notices.)
class JackNoticeDrain {
public:
    // Before the client is activated; notices reach an active client only.
    void Attach(jack_client_t* client) {
        m_client = client;
        jack_set_port_registration_callback(client, OnPortRegistration, this);
    }

    // Just before closing the client, while it is active; waits a few seconds at the most.
    void Drain() {
        if (!m_client) return;
        const std::string port = "close-" + std::to_string(++m_rounds);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_awaited = std::string(jack_get_client_name(m_client)) + ":" + port;
            m_seen = false;
        }
        if (!jack_port_register(m_client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0)) return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_arrived.wait_for(hold, std::chrono::seconds(10), [this] { return m_seen; });
    }

private:
    static void OnPortRegistration(jack_port_id_t id, int registered, void* arg) {
        auto* self = static_cast<JackNoticeDrain*>(arg);
        RunUncancelled([&] {
            if (!registered) return;
            const jack_port_t* port = jack_port_by_id(self->m_client, id);
            const char* name = port ? jack_port_name(port) : nullptr;
            std::lock_guard<std::mutex> hold(self->m_lock);
            if (name && self->m_awaited == name) {
                self->m_seen = true;
                self->m_arrived.notify_all();
            }
        });
    }

    jack_client_t* m_client = nullptr;
    int m_rounds = 0;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::string m_awaited;
    bool m_seen = false;
};

}  // namespace kv
