// The compiles asked on the audio thread (a program change the host makes there, a design's MIDI
// choosing a program): made by a thread of the engine's own, never on the audio thread, which only
// asks (allocating nothing and waiting for nothing) and plays silence until the compile is in.
#pragma once
#include <semaphore.h>

#include <atomic>
#include <thread>

class CSynth;

class CCompileAside {
public:
    explicit CCompileAside(CSynth* synth);
    ~CCompileAside();
    CCompileAside(const CCompileAside&) = delete;
    CCompileAside& operator=(const CCompileAside&) = delete;

    // Off the audio thread: starts the thread, once.
    void Start();
    // From any thread: a compile (Recompile(resetPolySources); asked twice before it is made, one
    // compile that resets if either asked so). False when the thread does not run: the caller
    // compiles itself.
    bool Ask(int resetPolySources);
    // Whether a compile was asked and is not in yet.
    bool Waiting() const { return m_asked.load(std::memory_order_acquire); }
    // Ends the thread (it gives up any wait for the engine lock, which the caller may hold); a
    // compile asked and not made is dropped.
    void Stop();

private:
    void Serve();
    bool LockUnlessStopped();

    CSynth* m_pSynth;
    std::thread m_thread;
    sem_t m_wake;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_asked{false};
    std::atomic<bool> m_reset{false};
    std::atomic<bool> m_stop{false};
};
