// What the engine and the plug-in shell ask of components whose classes live in the
// component families: one small interface per role the engine gives a component.
//
// A component class takes a role by deriving from the role's interface as well as from its
// component base (CInstBase or a family base) and implementing it. The engine keeps such
// components as CInstBase pointers (in its registration lists, its device slots, a module's
// Preset Manager and panel) and reaches a role with RoleOf<Role>(component). The answer is
// null when the component's class does not take that role, or when the class is not linked
// and the factory made a stand-in for the type: the engine then does without the call,
// visibly at the call site.
#pragma once
#include "engine/ValueTypes.h"

template <class Role>
Role* RoleOf(CInstBase* comp) {
    return dynamic_cast<Role*>(comp);
}

// ---- host connectors of a plug-in ----

// "Mono Out": the end point at which the plug-in compile collects the audio graph; its place
// in the engine's Mono Out list is the host output channel.
class CHostOutput {
public:
    // Offset, code and data passes of the stream behind the component.
    virtual void AllocateOffsets(int id, int* dataOffset) = 0;
    virtual void Compile(int id, void* data, int stage, BYTE* code, int* position) = 0;
    virtual void InitData(int id, CSoundProcess* process, int stage) = 0;
    // Byte offset in the data block of the f32 that carries the signal; negative without one.
    virtual int GetSignalOffset() = 0;

protected:
    ~CHostOutput() = default;
};

// "VST input": takes its host input channel at the start of every processed stretch.
class CHostInput {
public:
    // Copies min(count, its buffer size) samples and rewinds its read position.
    virtual void CopyInputBuffer(const float* source, int count) = 0;

protected:
    ~CHostInput() = default;
};

// A component that the block loop tells at the start of every processed stretch (a hosted
// plug-in) and that takes at most so many frames at a time: a longer host block runs as
// stretches no longer than the smallest such limit. Its outputs may follow its inputs by some
// frames (those of the like components upstream included).
class CStretchLimit {
public:
    virtual int GetMaxStretch() = 0;
    virtual int GetBlockDelay() { return 0; }

protected:
    ~CStretchLimit() = default;
};

// ---- MIDI and keys ----

// "MIDI In": the engine's entry for host, device and PC-keyboard MIDI.
class CMidiInput {
public:
    // Sends the message (channel 1 to 16) into the design with a fresh request id.
    virtual void ReceiveMidi(int status, int channel, int data1, int data2) = 0;

protected:
    ~CMidiInput() = default;
};

// "Key Down" and "Key Up": told of every PC-keyboard key while they are registered.
class CKeyReceiver {
public:
    virtual void OnKey(int keyCode, const CString& keyText, int state) = 0;

protected:
    ~CKeyReceiver() = default;
};

// ---- selector lists and the design's own audio devices ----

// A component showing a clickable list of items (Index Selector, the device lists): the
// engine reads the chosen device from it.
class CSelectorList {
public:
    virtual int GetSelectedItem() = 0;  // -1 for none
    virtual bool IsItemSelected(int item) = 0;
    // Selects an unselected item (unless it is unavailable), deselects a selected one.
    virtual void ToggleItem(int item) = 0;
    // Forgets the selection without closing anything: its device has been stopped.
    virtual void ClearSelection() = 0;

protected:
    ~CSelectorList() = default;
};

// The selected item of a selector list; -1 for none and for a component that is not one.
inline int SelectedItemOf(CInstBase* comp) {
    CSelectorList* list = RoleOf<CSelectorList>(comp);
    return list ? list->GetSelectedItem() : -1;
}

// "ASIO Out" and "DirectSound Out": the whole-graph compile of a device output, which the
// engine's recompile asks for while that device runs.
class CDeviceOutput {
public:
    virtual void Compile() = 0;
    // The sound process whose data block the device's routine runs on, or null.
    virtual CSoundProcess* GetSoundProcess() = 0;

protected:
    ~CDeviceOutput() = default;
};

// ---- voices ----

// "Poly to Mono": a compile that keeps the voices sounding may lay its section's voice data out
// anew. After such a compile the engine asks every section to bring the data blocks of the sound
// processes it runs to the new layout, before any of them runs again.
class CVoiceCarrier {
public:
    virtual void CarryVoices() = 0;

protected:
    ~CVoiceCarrier() = default;
};

// "ASIO In" and "ASIO Out".
class CAsioDevice {
public:
    // Selects that driver in the component's list and rebuilds its pins and buffers.
    virtual void SelectDriver(int driver) = 0;

protected:
    ~CAsioDevice() = default;
};

class CAsioInput : public CAsioDevice {
public:
    virtual void ReceiveInput(float** inputs, int channels, int frames) = 0;

protected:
    ~CAsioInput() = default;
};

class CAsioOutput : public CAsioDevice {
public:
    virtual void RenderFloat(float** outputs, int channels, int frames) = 0;

protected:
    ~CAsioOutput() = default;
};

// "DirectSound Out": sampleCount interleaved 16-bit samples (left, right).
class CDirectSoundOutput {
public:
    virtual void RenderInt16(int sampleCount, short* buffer) = 0;

protected:
    ~CDirectSoundOutput() = default;
};

// ---- modules ----

// The module-reference component: the module it mirrors, or null.
class CModuleReference {
public:
    virtual CInstCustom* GetReferencedModule() = 0;

protected:
    ~CModuleReference() = default;
};

// "Module GUI" and "Module Properties GUI": a module's panel. The module keeps its panels in
// its panel list and lays its box out by the active one; the panel draws the GUI components
// linked to its View output and takes the mouse for them.
class CModulePanel {
public:
    // False for a front panel (Module GUI), true for a properties panel.
    virtual bool IsPropertiesPanel() = 0;

    // The panel's position when it is shown inside another panel (grid squares).
    virtual void GetOrigin(float* x, float* y) = 0;
    virtual void SetOrigin(float x, float y) = 0;
    // The size of the module box the panel belongs to, in grid squares.
    virtual int GetModuleWidth() = 0;
    virtual int GetModuleHeight() = 0;
    virtual void SetModuleSize(int width, int height) = 0;
    // The panel's view area in grid squares relative to its module.
    virtual CAreaF GetViewArea() = 0;
    // Rounds to whole squares and clamps into the body; with updateEdges the edge attachment
    // is derived again and the View output told.
    virtual void SetViewArea(float x, float y, float width, float height, BYTE updateEdges) = 0;
    // Bits 1, 2, 4, 8: left, top, right, bottom edge attached to the body's limits.
    virtual BYTE GetEdgeFlags() = 0;
    virtual BYTE GetVisible() = 0;
    virtual void SetVisible(BYTE visible) = 0;
    // The attached edges follow the module's box; the area is clamped and the View told.
    virtual void FitViewToModule() = 0;
    virtual bool IsBorderShown() = 0;
    // The View output exists and carries no links.
    virtual bool IsViewUnlinked() = 0;

    // Whether a mouse-sensitive component lies at the point (grid squares from the panel's
    // top-left corner); editing: not limited to mouse-sensitive components.
    virtual bool HitTest(float x, float y, bool editing) = 0;
    // The cursor the components at the point ask for, -1 for none.
    virtual int GetMouseCursor(float x, float y) = 0;
    // Renders the panel picture and draws it with its top-left corner at (column * zoom,
    // row * zoom); item is handed to the components unchanged; viewArea may bound the picture.
    virtual void DrawPanel(float column, float row, Gdiplus::Graphics* g, float zoom, CInstBase* item,
                           CAreaF* viewArea) = 0;
    // The panel picture at the scale (pixels per grid square), owned by the panel until its
    // next render; null when it cannot be made.
    virtual Gdiplus::Bitmap* RenderPanelBitmap(float scale, CInstBase* item, CAreaF* viewArea) = 0;
    // The module's registered To Child MGUIs when the panel's View chain reaches it, else null.
    virtual CInstBase* GetLinkedToChildMGUIs() = 0;
    // The wireless transmitters reached from the View output: when exactly one is found it goes
    // to *transmitter and its receivers are appended; true when the list is not empty.
    virtual bool FindPanelWirelessOutputs(CInstBase** transmitter, CPtrArray* receivers) = 0;

protected:
    ~CModulePanel() = default;
};

// "To Child MGUIs": keeps a cached list of the child modules' panel doorways.
class CChildPanelList {
public:
    virtual void ClearChildList() = 0;

protected:
    ~CChildPanelList() = default;
};

// "GUI Object" and "Module GUI": an item of a panel, with its area in its parent view. The
// editor highlights the items a wireless receiver drives by these areas.
class CPanelObject {
public:
    virtual CAreaF* GetArea() = 0;  // grid squares; null without an area

protected:
    ~CPanelObject() = default;
};

// ---- what the plug-in shell asks of the design ----

// "Preset Manager": the design's programs and its table of host parameters.
class CProgramsAndParameters {
public:
    // Numbers the automatable parameter components and fills the table, one entry per
    // host parameter index.
    virtual void BuildParameterTable() = 0;
    virtual int GetParameterCount() = 0;  // entries of the table
    // The entries a fresh table would have; the table and the components' indexes stay as
    // they are (the exporter counts a design that a plug-in may be running).
    virtual int CountParameters() = 0;
    // Out-of-range indexes answer 0 and "" and change nothing.
    virtual float GetParameter(int index) = 0;
    virtual void SetParameter(int index, float value) = 0;
    virtual CString GetParameterName(int index) = 0;
    virtual CString GetParameterDisplay(int index) = 0;
    virtual CString GetParameterLabel(int index) = 0;
    // The answer of the parameter at that index; false outside the table.
    virtual bool CanParameterBeAutomated(int index) = 0;

    virtual int GetProgram() = 0;
    virtual void SetCurrentProgram(int program) = 0;
    // The current program's name; an unnamed program reads "Program %d".
    virtual CString GetProgramName() = 0;
    virtual void SetProgramName(const CString& name) = 0;
    // False for a program that does not exist; an unnamed one reads "Program %d".
    virtual bool GetProgramNameIndexed(int category, int index, CString& name) = 0;
    // The module's registered To Child Presets when the manager's Preset links reach it;
    // null otherwise (and for a manager that does not look).
    virtual CInstBase* FindModuleTarget() { return nullptr; }

protected:
    ~CProgramsAndParameters() = default;
};

// "Timing Info": told when the host's sample rate or tempo changed.
class CHostTimingListener {
public:
    virtual void SetHostTiming(float sampleRate, float tempo) = 0;

protected:
    ~CHostTimingListener() = default;
};
