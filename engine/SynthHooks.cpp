// Weak defaults of the engine's calls into other libraries (see SynthHooks.h).
#include "engine/SynthHooks.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"

// Gives each engine hook a fallback body, so the engine links and runs without the library that
// owns the component, device layer or window. The Mono Out and MIDI fallbacks do real work by
// passing the call to connector 0 of the component; the others mostly do nothing or return a
// neutral value. The linker lets an ordinary definition of the same signature replace a weak one
// without a duplicate-symbol error. No state is kept here.
#define KV_WEAK __attribute__((weak))

namespace {
// Null for a null component or one without inputs, so the Mono Out hooks below do nothing in those
// cases.
CConnIn* Input0(CInstBase* comp) { return comp && comp->GetInputCount() > 0 ? comp->GetInput(0) : nullptr; }
CConnOut* Output0(CInstBase* comp) { return comp && comp->GetOutputCount() > 0 ? comp->GetOutput(0) : nullptr; }
}  // namespace

KV_WEAK void MonoOutAllocateOffsets(CInstBase* monoOut, int id, int* dataOffset) {
    if (CConnIn* in = Input0(monoOut)) in->R2L_AllocateOffsets(id, dataOffset);
}

KV_WEAK void MonoOutCompile(CInstBase* monoOut, int id, void* data, int stage, BYTE* code, int* position) {
    if (CConnIn* in = Input0(monoOut)) in->R2L_Compile(id, data, stage, code, position);
}

KV_WEAK void MonoOutInitData(CInstBase* monoOut, int id, CSoundProcess* process, int stage) {
    if (CConnIn* in = Input0(monoOut)) in->R2L_InitData(id, process, stage);
}

// An unlinked input is answered with -1 before its offset is asked for, because 0 and above count
// as real byte offsets.
KV_WEAK int MonoOutGetSignalOffset(CInstBase* monoOut) {
    CConnIn* in = Input0(monoOut);
    if (!in || in->GetLinkCount() == 0) return -1;
    return in->R2L_GetOffset();
}

KV_WEAK void VstInputCopyInputBuffer(CInstBase*, const float*, int) {}

KV_WEAK void KeyInstOnKey(CInstBase*, int, const CString&, int) {}

// Each message takes a new id from NextId. The values are narrowed to short and the channel goes
// on unchanged, so it must already be 1 to 16.
KV_WEAK void MidiInReceiveMidi(CInstBase* midiIn, int status, int channel, int data1, int data2) {
    if (CConnOut* out = Output0(midiIn))
        out->L2R_MidiEvent(midiIn->NextId(), short(status), short(channel), short(data1), short(data2));
}

KV_WEAK int SelectorGetSelectedItem(CInstBase*) { return -1; }
KV_WEAK void SelectorToggleItem(CInstBase*, int) {}
KV_WEAK void DeselectDeviceComponent(CInstBase*) {}

KV_WEAK void DeviceOutCompile(CInstBase*) {}
KV_WEAK CSoundProcess* DeviceOutGetSoundProcess(CInstBase*) { return nullptr; }
KV_WEAK void AsioOutRenderFloat(CInstBase*, float**, int, int) {}
KV_WEAK void AsioInReceiveInput(CInstBase*, float**, int, int) {}
KV_WEAK void AsioSelectDriver(CInstBase*, int) {}
// Writes silence so the device never plays stale memory. The count is in shorts, not bytes: 4
// clears 8 bytes. A null buffer or a count of 0 or less writes nothing.
KV_WEAK void DirectSoundOutRenderInt16(CInstBase*, int sampleCount, short* buffer) {
    for (int i = 0; buffer && i < sampleCount; i++) buffer[i] = 0;
}

KV_WEAK void AsioHostStart(int, int, int, void*) {}
KV_WEAK void AsioHostStop() {}
KV_WEAK void AsioHostReleaseSynth(CSynth*) {}
KV_WEAK int AsioHostPreferredFrames() { return 0; }
KV_WEAK int AsioHostMinFrames() { return 0; }
KV_WEAK int AsioHostMaxFrames() { return 0; }
KV_WEAK int AsioHostFrameGranularity() { return 0; }
KV_WEAK void DxlInitDirectSound(int) {}
KV_WEAK void DxlStopDirectSound() {}
KV_WEAK void DxlReleaseSynth(CSynth*) {}

KV_WEAK CInstCustom* ModuleRefGetModule(CInstBase*) { return nullptr; }
KV_WEAK void SchematicResetMidiIns(CSchematic*) {}

KV_WEAK bool EditorIsVisible(CSchematicWnd*) { return true; }
KV_WEAK bool EditorIsWhiteBackground(CSchematicWnd*) { return false; }
KV_WEAK void EditorRedrawComponent(CSchematicWnd*, CInstBase*) {}
KV_WEAK void EditorRedrawLinkArea(CSchematicWnd*, const int*) {}
KV_WEAK void EditorRepaintAll(CSchematicWnd*) {}
KV_WEAK void EditorRefreshNavigator(CSchematicWnd*, bool) {}
KV_WEAK void EditorHighlightComponent(CSchematicWnd*, CInstBase*, bool) {}
KV_WEAK void EditorCaptureMouse(CSchematicWnd*) {}
// GDI+ measures a region only against a Graphics, so a 1x1 bitmap supplies one without a window;
// its size does not clip the result. Both pointers must be valid, and the bitmap is declared first
// so that it outlives the Graphics drawn on it.
KV_WEAK void EditorGetRegionBounds(CSchematicWnd*, Gdiplus::Region* region, Gdiplus::RectF* bounds) {
    Gdiplus::Bitmap surface(1, 1);
    Gdiplus::Graphics g(&surface);
    region->GetBounds(bounds, &g);
}
KV_WEAK void DocumentSetModified(CObject*, bool) {}
KV_WEAK void CustomDialogInvalidate(CKVCustomDlg*) {}
