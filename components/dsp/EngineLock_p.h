// The engine-wide mutex, taken only when the component has an engine.
#pragma once
#include "engine/Synth.h"

class CEngineLock {
public:
    explicit CEngineLock(const CSynth* synth) : m_locked(synth != nullptr) {
        if (m_locked) LockSynth();
    }
    ~CEngineLock() {
        if (m_locked) UnlockSynth();
    }
    CEngineLock(const CEngineLock&) = delete;
    CEngineLock& operator=(const CEngineLock&) = delete;

private:
    bool m_locked;
};
