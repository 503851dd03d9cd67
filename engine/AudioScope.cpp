/*
 * Keeps two flags per thread that nested scope objects raise; only the scope that found its flag
 * clear lowers it again, so the end of an inner scope leaves the outer mark standing.
 */
#include "engine/AudioScope.h"

namespace {
thread_local bool t_audioThread = false;
thread_local bool t_offline = false;
}  // namespace

SynthAudioScope::SynthAudioScope() : m_outer(!t_audioThread) { t_audioThread = true; }

SynthAudioScope::SynthAudioScope(bool audio) : m_outer(audio && !t_audioThread) {
    if (audio) t_audioThread = true;
}

SynthAudioScope::~SynthAudioScope() {
    if (m_outer) t_audioThread = false;
}

bool SynthOnAudioThread() { return t_audioThread; }

SynthOfflineScope::SynthOfflineScope(bool offline) : m_outer(offline && !t_offline) {
    if (offline) t_offline = true;
}

SynthOfflineScope::~SynthOfflineScope() {
    if (m_outer) t_offline = false;
}

bool SynthRendersOffline() { return t_offline; }
