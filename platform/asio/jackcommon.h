// What the JACK back-ends of the audio driver and of the MIDI kit share.
#pragma once
#include <jack/jack.h>
#include <pthread.h>
#include <cstdlib>
#include <string>

namespace kv {

// The server the back-ends talk to: JACK_DEFAULT_SERVER, else JACK's default.
inline std::string JackServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// libjack writes its own diagnostics to stderr; inside a host they are noise, and what a
// user must know is said through the message sink instead.
inline void QuietJackDiagnostics() {
    static const bool done = [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        return true;
    }();
    (void)done;
}

// Opens a client of the running server; never starts a server.
inline jack_client_t* OpenJackClient(const char* name) {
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

}  // namespace kv
