// Weak defaults of the shell's calls into other libraries: each answers as a design
// without that component would.
#include "engine/ShellHooks.h"

// Lets the shell link and run without the component libraries: setters do nothing and getters
// return zero, false or empty text. No default touches its instance pointer, so null is harmless
// here, though a replacing definition may differ.
#define KV_WEAK __attribute__((weak))

KV_WEAK void PresetManagerBuildParameterTable(CInstBase*) {}
KV_WEAK float PresetManagerGetParameter(CInstBase*, int) { return 0.f; }
KV_WEAK void PresetManagerSetParameter(CInstBase*, int, float) {}
KV_WEAK int PresetManagerGetProgram(CInstBase*) { return 0; }
KV_WEAK void PresetManagerSetCurrentProgram(CInstBase*, int) {}
KV_WEAK void PresetManagerSetProgramName(CInstBase*, const CString&) {}
KV_WEAK CString PresetManagerGetProgramName(CInstBase*) { return CString(); }
KV_WEAK CString PresetManagerGetParameterName(CInstBase*, int) { return CString(); }
KV_WEAK CString PresetManagerGetParameterDisplay(CInstBase*, int) { return CString(); }
KV_WEAK CString PresetManagerGetParameterLabel(CInstBase*, int) { return CString(); }
// The name is left as the caller passed it, so it means something only when the result is true.
KV_WEAK bool PresetManagerGetProgramNameIndexed(CInstBase*, int, int, CString&) { return false; }
KV_WEAK int PresetManagerGetParameterCount(CInstBase*) { return 0; }

KV_WEAK void TimingInfoSetHostTiming(CInstBase*, float, float) {}

// All four pointers are written unconditionally and must be valid.
KV_WEAK void ModuleGuiGetViewArea(CInstBase*, float* x, float* y, float* width, float* height) {
    *x = *y = *width = *height = 0.f;
}
KV_WEAK void ModuleGuiDrawPanel(CInstBase*, float, float, Gdiplus::Graphics*, float) {}
