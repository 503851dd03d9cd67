// Marks the calling thread as an audio thread while it runs a block or the MIDI that comes with
// one (a host's process call, a device's callback): nothing a design does waits on such a thread.
// Scopes nest.
#pragma once

class SynthAudioScope {
public:
    SynthAudioScope();
    // Marks the thread only when `audio` holds (an entry that runs on the audio thread or not).
    explicit SynthAudioScope(bool audio);
    ~SynthAudioScope();
    SynthAudioScope(const SynthAudioScope&) = delete;
    SynthAudioScope& operator=(const SynthAudioScope&) = delete;

private:
    bool m_outer;
};

// Whether the calling thread is inside a SynthAudioScope.
bool SynthOnAudioThread();

// Marks the calling thread, while it lives, as one that renders offline for a host (an export,
// where no block is late): its blocks wait for the engine as long as a compile takes, and a compile
// it asks is made there, so that nothing of the render goes silent. Scopes nest.
class SynthOfflineScope {
public:
    explicit SynthOfflineScope(bool offline);
    ~SynthOfflineScope();
    SynthOfflineScope(const SynthOfflineScope&) = delete;
    SynthOfflineScope& operator=(const SynthOfflineScope&) = delete;

private:
    bool m_outer;
};

// Whether the calling thread is inside a SynthOfflineScope that marked it.
bool SynthRendersOffline();
