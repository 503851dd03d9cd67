// "MIDI In" and "MIDI Out": multi-select lists of the MIDI ports. Selecting a port opens it
// (CMidiDeviceManager) and registers the component with the engine for that port; messages
// from an input port leave MIDI In's output, messages reaching MIDI Out go to every port it
// selected. MIDI In's first item is the PC keyboard.
#pragma once
#include "engine/SelectorBase.h"
#include "engine/ComponentRoles.h"

// What the two lists share: the bit set of devices whose description could not be read.
class CInstMidiPortList : public CInstSelectorBase {
public:
    CInstMidiPortList(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetEmptyText(CString* result) override;
    bool IsDescriptionMissing(int device) const;

protected:
    void ReopenSelected();
    CByteArray m_failed;  // one per device: 1 when its description could not be read
};

class CInstMIDIIn : public CInstMidiPortList, public CMidiInput {
public:
    CInstMIDIIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMIDIIn() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int n) override;
    bool IsItemUnavailable(int n) override;
    void OnRemove() override;
    void OnInsert() override;

    // Sends the message (channel 1 to 16) out of output 0 with a fresh request id.
    void ReceiveMidi(int status, int channel, int data1, int data2) override;

private:
    void Unregister();
};

class CInstMIDIOut : public CInstMidiPortList {
public:
    CInstMIDIOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMIDIOut() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int n) override;
    bool IsItemUnavailable(int n) override;
    void OnRemove() override;
    void OnInsert() override;
    // Every selected port gets the message (channel 1 to 16 becomes 0 to 15).
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;

private:
    void Unregister();
};
