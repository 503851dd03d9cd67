// Components that take MIDI messages apart, build, filter, buffer and time them on Midi links.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "engine/InstBase.h"

// Parses a note name ("C3", "a#2") into a MIDI note number; used by Note to Int.
int ParseNoteName(const char* text);

// Carries its own state: m_note holds the last number and m_lastId the id of the call it belongs
// to, both private to this component.
class CInstNoteToInt : public CInstBase {
public:
    CInstNoteToInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void OnInLinksChanged(int in) override;

private:
    void Compute(int id);
    int m_note = 0;
    // The start value lies outside the ids a caller is expected to pass, so the first Compute
    // cannot be mistaken for a repeat.
    int m_lastId = -2;  // -2: never computed
};

// Plays a whole note (note-on, wait, note-off) from a worker thread per trigger.
class CInstNoteEvent : public CInstBase {
public:
    CInstNoteEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNoteEvent() override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;

    struct Liveness;  // shared with the pending notes so they never reach a deleted component

private:
    int ReadInput(int in);
    // Notes and velocities in MIDI run from 0 to 127, so the defaults are a note in the middle of
    // the range at full velocity.
    int m_channel = 0, m_note = 64, m_velocity = 127, m_duration = 500;
    // Shared ownership lets this block outlive the component for as long as a pending note still
    // holds a copy.
    std::shared_ptr<Liveness> m_live;
};

// Reduces a stream of MIDI messages to one current note, kept in m_note and read back as a float
// or an int.
class CInstMidiMono : public CInstBase {
public:
    CInstMidiMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    // Answers false whatever the input number is, replacing the base class's answer.
    bool TriggersOnLink(int) override { return false; }

private:
    void FireAll();
    int m_note = 0;
    // Press order makes the last entry the newest key, so taking a key out must leave the order of
    // the rest unchanged.
    std::vector<short> m_held;  // in the order they were pressed
};

class CInstMIDISplitter : public CInstBase {
public:
    CInstMIDISplitter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    // Delegates to the int read so that both kinds of reader see the same number.
    float R2L_GetFloat(int id, int out) override { return float(R2L_GetInt(id, out)); }
    int R2L_GetInt(int id, int out) override;

private:
    // Same order as the arguments of L2R_MidiEvent. All four are 0 until a first message arrives.
    short m_values[4] = {0, 0, 0, 0};  // status, channel, data 1, data 2
};

// One value extracted from messages of one status; Aftertouch, Pitch Bend and Control Change.
class CInstMidiValueBase : public CInstBase {
public:
    using CInstBase::CInstBase;
    // Output 0 is the only one with a value; any other number reads as 0.
    float R2L_GetFloat(int, int out) override { return out == 0 ? float(m_value) : 0.0f; }
    int R2L_GetInt(int, int out) override { return out == 0 ? m_value : 0; }

protected:
    void Store(int value);  // fires output 0 when the value changed
    // Derived classes change this through Store, so that a reader behind output 0 hears of the
    // change. It reads 0 until then.
    int m_value = 0;
};

// Adds only the message handler; the stored value, its change test and both reads come from the
// base class.
class CInstMIDIAftertouch : public CInstMidiValueBase {
public:
    CInstMIDIAftertouch(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
};

class CInstMIDIPitchBend : public CInstMidiValueBase {
public:
    CInstMIDIPitchBend(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    // MIDI splits a bend into two 7-bit halves, low half first: data 0 and 64 stand for 0 + 64 *
    // 128 = 8192, the centre.
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void OnInLinksChanged(int in) override;
};

class CInstMIDIControlChange : public CInstMidiValueBase {
public:
    CInstMIDIControlChange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    // In a MIDI control change, data 1 is the controller number and data 2 its value.
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
};

// Has no fields of its own, so nothing is remembered from one message to the next.
class CInstNoteEqual : public CInstBase {
public:
    CInstNoteEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
};

// Works from a trigger instead of an incoming message, and has no fields to keep message parts in
// between triggers.
class CInstMidiEvent : public CInstBase {
public:
    CInstMidiEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};

class CInstMidiBuffer : public CInstBase {
public:
    CInstMidiBuffer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int in) override;
    void L2R_TriggerId(int id, int in) override;
    // Counts whole messages, since each entry holds all four parts of one.
    int GetQueuedCount() const { return int(m_queue.size()); }

private:
    // Wider than the short arguments of L2R_MidiEvent, so nothing is lost on the way in. The id of
    // the call is not part of an entry.
    struct Event {
        int status, channel, data1, data2;
    };
    std::deque<Event> m_queue;
};
