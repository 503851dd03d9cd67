// The plug-in's host connectors: "Mono Out" (one per host audio output channel),
// "XMIDI Out" (MIDI to the host) and "XMIDI In" (MIDI from the host and the PC keyboard).
#pragma once
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"

// The end point of the audio graph in plug-in mode. The engine keeps its Mono Outs in a
// list; the position in that list is the host output channel.
class CInstMonoOut : public CInstBase, public CHostOutput {
public:
    CInstMonoOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoOut() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;
    void L2R_Compile(int id, int in) override;
    void L2R_ReLink(int id, int in) override;

    // The engine's plug-in compile; each forwards to input 0.
    void AllocateOffsets(int id, int* dataOffset) override;
    void Compile(int id, void* data, int stage, BYTE* code, int* position) override;
    int GetSignalAddress();  // data-block offset of the signal, 0 when input 0 is unlinked
    int GetSignalOffset() override;  // the same, negative when input 0 is unlinked
    void InitData(int id, CSoundProcess* process, int stage) override;

private:
    bool IsLinked() const;
    bool m_listed = false;  // whether this component is in the engine's Mono Out list
};

// Hands every MIDI message it receives to the engine's host relay.
class CInstXMIDIOut : public CInstBase {
public:
    CInstXMIDIOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
};

// The engine's host and PC-keyboard MIDI source while it is in a schematic.
class CInstXMIDIIn : public CInstBase {
public:
    CInstXMIDIIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstXMIDIIn() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void OnInsert() override;
    void OnRemove() override;

    // Sends the message (channel 1 to 16) out of output 0 with the given request id.
    void SendMidiEvent(int id, int status, int channel, int data1, int data2);

private:
    void Claim();
    void Release();
};
