// CSynth: the engine of one loaded design. This declares what the component
// framework uses of it: request ids, the trigger fan-out counter, the load depth,
// the output mute, the current module and the editor window, and redraw requests.
#pragma once
#include <atomic>
#include "engine/ValueTypes.h"
#include "platform/win/sync.h"

class CSchematicWnd;

// The one engine mutex of the process; take it with SynthLock (or LockSynth/UnlockSynth).
extern kv::RecursiveMutex g_synthMutex;
void LockSynth();
void UnlockSynth();

class SynthLock {
public:
    SynthLock() { LockSynth(); }
    ~SynthLock() { UnlockSynth(); }
    SynthLock(const SynthLock&) = delete;
    SynthLock& operator=(const SynthLock&) = delete;
};

// Set by the first plug-in constructor, never cleared (defined with the plug-in object).
extern BYTE g_bPluginMode;

// The current schematic file-format version.
short GetFileVersion();

class CSynth : public CObject {
public:
    CSynth();
    ~CSynth() override;

    // Redraw request: a component (or null for the whole view), an optional rectangle
    // in client pixels (left, top, right, bottom) and whether the navigator follows.
    void RequestRedraw(CInstBase* comp, BYTE useRect, const int* rect, BYTE navigator);
    // The editor window shows a white background (link colours are adjusted).
    bool IsEditorWhiteBackground() const;

    std::atomic<int> m_nextId{0};
    std::atomic<int> m_nTriggerFanOut{0};
    int m_loadDepth = 0;
    BYTE m_outputMute = 0;
    BYTE m_ready = 1;
    short m_fileVersion = 77;
    CInstCustom* m_pRootModule = nullptr;
    CInstCustom* m_pCurrentModule = nullptr;
    CSchematicWnd* m_pEditorWnd = nullptr;
};
