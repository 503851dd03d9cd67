// "MIDI to Poly": places incoming notes in the lanes of sound processes (four voices per
// process, a new process when every lane is busy), has the Poly to Mono components
// downstream start each voice, keeps the sustain pedal, and gives each voice's
// frequency, pitch, velocity and gate on four polyphonic outputs.
#pragma once
#include <vector>
#include "engine/InstBase.h"

constexpr short kMidiToPolyTypeId = 13;

// Frequency of a MIDI key in hertz (0 outside 0..127).
double NoteFrequencyHz(int key);
// The key's frequency on a stream: hertz over half the engine's sampling rate (0 outside
// 0..127).
float VoiceFrequency(const CSynth* synth, int key);

// A note-off held back while the sustain pedal is down.
class CMidiEventRecord : public CObject {
public:
    CMidiEventRecord(short status, short key, short velocity, short channel)
        : m_status(status), m_key(key), m_velocity(velocity), m_channel(channel) {}
    short m_status;
    short m_key;
    short m_velocity;
    short m_channel;
};

class CInstMidiToPoly : public CInstBase {
public:
    enum { kOutFrequency = 0, kOutPitch = 1, kOutVelocity = 2, kOutGate = 3 };

    CInstMidiToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMidiToPoly() override;

    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void vCompile(int id, BYTE* dataBlock) override;
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_InitSound(int id, CVoiceSection* block, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* code, int* position, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void RemoveProcess(CSoundProcess* process) override;
    void AddProcessToList(CSoundProcess* process) override;
    void ReleaseProcesses() override;
    void OnRemove() override;
    void OnInsert() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    int GetProcessCount() const { return int(m_processes.GetSize()); }
    CSoundProcess* GetProcess(int i) const { return static_cast<CSoundProcess*>(m_processes.GetAt(i)); }
    void RemoveConsumer(CInstBase* consumer);
    int GetQueuedNoteOffCount() const { return int(m_queue.GetSize()); }

    int m_allocId = -1;
    CDWordArray m_outOffsets;  // data-block offset of each output
    CPtrArray m_processes;     // CSoundProcess* made here, in creation order
    CPtrArray m_consumers;     // CInstBase* compiling the polyphonic section downstream
    CObArray m_queue;          // CMidiEventRecord*, owned, in arrival order
    BYTE m_sustain = 0;
    // Records for the queue, made at the compile (as many as there are keys) and used again.
    static constexpr int kHeldNoteOffRoom = 128;
    std::vector<CMidiEventRecord*> m_spareRecords;  // owned

private:
    void NoteOn(short channel, short key, short velocity);
    void NoteOff(short channel, short key, short velocity);
    void CarryOutQueued(int key);  // key -1: every queued note-off
    void Register();
    void Unregister();
};
