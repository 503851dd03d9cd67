// What the engine asks of component classes, sound processes, modules, the editor window
// and the audio-device layers that live in other libraries.
//
// Each function has a weak default in SynthHooks.cpp that does what the engine may rely on
// without the owning class (forwarding through the component's connectors where the
// behaviour is that simple, nothing otherwise). The library that owns the class gives the
// full definition, which takes the default's place when both are linked.
#pragma once
#include "engine/ValueTypes.h"

class CSchematicWnd;
class CKVCustomDlg;
namespace Gdiplus {
class RectF;
}

// ---- "Mono Out": each forwards to the component's input connector 0 ----
void MonoOutAllocateOffsets(CInstBase* monoOut, int id, int* dataOffset);
void MonoOutCompile(CInstBase* monoOut, int id, void* data, int stage, BYTE* code, int* position);
void MonoOutInitData(CInstBase* monoOut, int id, CSoundProcess* process, int stage);
// Byte offset in the data block of the f32 that carries its signal; negative without one.
int MonoOutGetSignalOffset(CInstBase* monoOut);

// ---- "VST input": copies min(count, 16384) samples and rewinds its read position ----
void VstInputCopyInputBuffer(CInstBase* vstInput, const float* source, int count);

// ---- Key Down and Key Up components ----
void KeyInstOnKey(CInstBase* comp, int keyCode, const CString& keyText, int state);

// ---- MIDI In device component: the engine's entry for host and PC-keyboard MIDI ----
// Sends the message (channel 1 to 16) out of output 0 with a fresh request id.
void MidiInReceiveMidi(CInstBase* midiIn, int status, int channel, int data1, int data2);
// Selector lists (MIDI In, device outputs): the selected item, -1 for none; toggling item.
int SelectorGetSelectedItem(CInstBase* selector);
void SelectorToggleItem(CInstBase* selector, int item);
// Clears a device component's selection and asks for its redraw.
void DeselectDeviceComponent(CInstBase* device);

// ---- design audio-device components (not used in plug-in mode) ----
void DeviceOutCompile(CInstBase* deviceOut);                       // whole-graph compile
CSoundProcess* DeviceOutGetSoundProcess(CInstBase* deviceOut);      // its main process, or null
void AsioOutRenderFloat(CInstBase* asioOut, float** outputs, int channels, int frames);
void AsioInReceiveInput(CInstBase* asioIn, float** inputs, int channels, int frames);
void AsioSelectDriver(CInstBase* asioComp, int driver);
void DirectSoundOutRenderInt16(CInstBase* dsOut, int sampleCount, short* buffer);

// ---- audio-device layers ----
void AsioHostStart(int driver, int inputs, int outputs, void* window);
void AsioHostStop();
void AsioHostReleaseSynth(CSynth* synth);
int AsioHostPreferredFrames();
int AsioHostMinFrames();
int AsioHostMaxFrames();
int AsioHostFrameGranularity();
void DxlInitDirectSound(int device);
void DxlStopDirectSound();
void DxlReleaseSynth(CSynth* synth);

// ---- modules ----
// The module that a module-reference component mirrors, or null.
CInstCustom* ModuleRefGetModule(CInstBase* moduleRef);
// Toggles item 0 of the first MIDI In component whose item 0 is not selected.
void SchematicResetMidiIns(CSchematic* schematic);

// ---- editor window, document, custom dialog ----
bool EditorIsVisible(CSchematicWnd* wnd);
bool EditorIsWhiteBackground(CSchematicWnd* wnd);
void EditorRedrawComponent(CSchematicWnd* wnd, CInstBase* comp);
void EditorRedrawLinkArea(CSchematicWnd* wnd, const int* rect);
void EditorRepaintAll(CSchematicWnd* wnd);
void EditorRefreshNavigator(CSchematicWnd* wnd, bool keepPosition);
void EditorHighlightComponent(CSchematicWnd* wnd, CInstBase* comp, bool flag);
void EditorCaptureMouse(CSchematicWnd* wnd);
// Bounds of a region as the editor window's device context measures them.
void EditorGetRegionBounds(CSchematicWnd* wnd, Gdiplus::Region* region, Gdiplus::RectF* bounds);
void DocumentSetModified(CObject* document, bool modified);
void CustomDialogInvalidate(CKVCustomDlg* dialog);
