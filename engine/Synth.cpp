// Engine object: the parts that the component framework relies on.
#include "engine/Synth.h"


void LockSynth() { g_synthMutex.Lock(); }
void UnlockSynth() { g_synthMutex.Unlock(); }

short GetFileVersion() { return 77; }

CSynth::CSynth() = default;
CSynth::~CSynth() { m_outputMute = 1; }

void CSynth::RequestRedraw(CInstBase*, BYTE, const int*, BYTE) {
    // Redraw requests are ignored while loading; the editor window serves them.
    if (m_loadDepth > 0 || !m_pEditorWnd) return;
}

bool CSynth::IsEditorWhiteBackground() const { return false; }
