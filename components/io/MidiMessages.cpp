// The MIDI message components and their registration with the component factory.
#include "components/io/MidiMessages.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/StreamFrequency.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "platform/win/modulepath.h"
#include "platform/base/ourthread.h"

namespace {
// The values carry no channel bits, since the channel travels as a separate argument. The handlers
// compare the whole status, so a note-on for channel 2 must arrive as 144, not 145.
enum Status { kNoteOff = 128, kNoteOn = 144, kControlChange = 176, kChannelPressure = 208, kPitchBend = 224 };

CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

// An output the component does not have is skipped, so callers may loop over a fixed range. Each
// call takes a new request id, so two outputs fired in a row count as separate requests.
void Fire(CInstBase* c, int out)
{
    if (out < c->GetOutputCount()) c->GetOutput(out)->L2R_TriggerId(c->NextId());
}

// A missing input reads as 0.
int ReadInt(CInstBase* c, int in, int id)
{
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetInt(id) : 0;
}

bool IsLinked(CInstBase* c, int in) { return in < c->GetInputCount() && c->GetInput(in)->GetLinkCount() > 0; }

// Messages leave by output 0 only, and the values are narrowed to short without a range check.
void SendMidi(CInstBase* c, int id, int status, int channel, int data1, int data2)
{
    if (c->GetOutputCount() > 0)
        c->GetOutput(0)->L2R_MidiEvent(id, short(status), short(channel), short(data1), short(data2));
}

// A digit 0 to 8 in the octave position adds 12 x d + 24.
int OctaveValue(char c) { return c >= '0' && c <= '8' ? 12 * (c - '0') + 24 : 0; }
}  // namespace

// Turns a note name into a number: the letter's semitone, plus 1 for a sharp, plus the octave
// value. "C4" gives 0 + 72 = 72, and "A#3" gives 9 + 1 + 60 = 70. Case and surrounding blanks do
// not matter. Null, or fewer than two characters after trimming, gives 0.
int ParseNoteName(const char* text)
{
    std::string s = text ? text : "";
    // The cast is needed because isspace is undefined for negative char values other than EOF.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && blank(s[start])) start++;
    // Only the first three characters count. Start never exceeds the length, so substr cannot
    // throw for its position, even on an empty string.
    s = s.substr(start, 3);
    if (s.size() < 2) return 0;

    // Semitones above C, indexed by the letter's distance from A, so G (index 6) gives 7.
    static const int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    const int letter = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
    int note = letter >= 0 && letter < 7 ? kLetters[letter] : 0;
    // The second character is either the sharp sign or the octave digit; with a sharp, the digit
    // comes third.
    note += s[1] == '#' ? 1 : OctaveValue(s[1]);
    if (s.size() > 2) note += OctaveValue(s[2]);
    return note;
}

// ---- Note to Int ----

CInstNoteToInt::CInstNoteToInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstNoteToInt::GetName(CString* result) { return Put(result, "Note to Int"); }
CString* CInstNoteToInt::GetDescription(CString* result)
{
    return Put(result, "Converts a note name to the corresponding Midi note number.");
}

// Reads the text with the caller's id and remembers that id, which both the repeat check in
// L2R_TriggerId and the first-read check in R2L_GetInt rely on.
void CInstNoteToInt::Compute(int id)
{
    CString text;
    if (GetInputCount() > 0) GetInput(0)->R2L_GetString(&text, id);
    m_note = ParseNoteName(text);
    m_lastId = id;
}

void CInstNoteToInt::L2R_TriggerId(int id, int)
{
    // A request that reaches this component by two paths carries the same id, so the second
    // arrival stops here and the output fires once. The note is computed before the trigger goes
    // on, so readers downstream get the new one.
    if (id == m_lastId) return;
    Compute(id);
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
}

int CInstNoteToInt::R2L_GetInt(int id, int)
{
    // While the last id is -2 nothing has been computed yet, so the first reader does it. Later
    // reads return the stored note, and a new text shows only after a trigger with another id.
    if (m_lastId == -2) Compute(id);
    return m_note;
}

void CInstNoteToInt::OnInLinksChanged(int)
{
    // Only the note is reset, without a trigger; readers see 0 when they next ask.
    if (!IsLinked(this, 0)) m_note = 0;
}

// ---- Note Event ----

// A pending note checks this before each send; the component's destructor clears it and
// wakes the note, so a note-off never reaches a deleted component.
struct CInstNoteEvent::Liveness {
    std::mutex mutex;
    std::condition_variable wake;
    bool alive = true;
};

namespace {
// Everything the note's thread needs, copied when the note starts, so later input changes do not
// alter a sounding note. The shared Liveness outlives the component; the raw output pointer may be
// used only while alive is true and the mutex is held.
struct NoteJob {
    std::shared_ptr<CInstNoteEvent::Liveness> live;
    CConnOut* out;
    int channel, note, velocity, duration;
    int onId, offId;
};

void PlayNote(NoteJob* raw)
{
    // Takes ownership, so the job is freed on either way out of the function.
    std::unique_ptr<NoteJob> job(raw);
    auto send = [&](int id, int status, int velocity) {
        // A thread that holds the engine lock may be running the component's destructor, which
        // takes the note's mutex. Taking the two in the opposite order here could deadlock with
        // it.
        SynthLock engine;  // the engine lock first, then the note's own
        std::lock_guard<std::mutex> guard(job->live->mutex);
        if (!job->live->alive) return false;
        job->out->L2R_MidiEvent(id, short(status), short(job->channel), short(job->note), short(velocity));
        return true;
    };
    if (!send(job->onId, kNoteOn, job->velocity)) return;
    {
        // The engine lock is not held during the wait, so the engine keeps running while the note
        // sounds. The duration is in milliseconds, and a negative one counts as 0. The predicate
        // ignores spurious wake-ups; if the component goes away, the wait ends early and the
        // second send finds alive false and sends nothing.
        std::unique_lock<std::mutex> lock(job->live->mutex);
        job->live->wake.wait_for(lock, std::chrono::milliseconds(std::max(job->duration, 0)),
                                 [&] { return !job->live->alive; });
    }
    send(job->offId, kNoteOff, 0);
}
}  // namespace

CInstNoteEvent::CInstNoteEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_live(std::make_shared<Liveness>())
{
}

CInstNoteEvent::~CInstNoteEvent()
{
    // Waits for a send in progress to finish, as the sender holds this mutex. Once alive is false
    // no pending note touches the output again.
    std::lock_guard<std::mutex> guard(m_live->mutex);
    m_live->alive = false;
    m_live->wake.notify_all();
}

CString* CInstNoteEvent::GetName(CString* result) { return Put(result, "Note Event"); }
CString* CInstNoteEvent::GetDescription(CString* result)
{
    return Put(result, "Generates a full note with NoteOn and NoteOff Midi events");
}

int CInstNoteEvent::ReadInput(int in) { return ReadInt(this, in, NextId()); }

// Inputs 0 to 3 only refresh their stored field, and input 4 plays a note from the fields as they
// stand. A duration changed after that applies to the next note.
void CInstNoteEvent::L2R_TriggerId(int, int in)
{
    int* const fields[4] = {&m_channel, &m_note, &m_velocity, &m_duration};
    if (in >= 0 && in < 4) {
        *fields[in] = ReadInput(in);
        return;
    }
    if (in != 4 || GetOutputCount() == 0) return;
    // Braced initialisers are evaluated left to right, so the note-on gets its request id before
    // the note-off does.
    auto* job = new (std::nothrow)
        NoteJob{m_live, GetOutput(0), m_channel, m_note, m_velocity, m_duration, NextId(), NextId()};
    if (!job) return;
    try {
        // Must come before the thread starts: being detached, the thread can still be waiting out
        // a note when the module would otherwise be unloaded, and its code has to stay mapped.
        kv::KeepModuleLoaded();  // the note's thread is never joined
        kv::StartOurThread(PlayNote, job).detach();
    } catch (...) {
        delete job;  // no thread to play it: the note is dropped
    }
}

void CInstNoteEvent::AfterLoad()
{
    // The fields otherwise change only on a trigger, so they are filled here to make the first
    // note after loading use the inputs' values.
    m_channel = ReadInput(0);
    m_note = ReadInput(1);
    m_velocity = ReadInput(2);
    m_duration = ReadInput(3);
}

// ---- Midi Mono ----

CInstMidiMono::CInstMidiMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstMidiMono::GetName(CString* result) { return Put(result, "Midi Mono"); }
CString* CInstMidiMono::GetDescription(CString* result) { return Put(result, "Manages allocation of mono notes"); }

void CInstMidiMono::FireAll()
{
    for (int out = 0; out < 3; out++) Fire(this, out);
}

// Keeps held notes in the order pressed, the newest sounding. Press 60, then 64: the note is 64.
// Release 64 and it falls back to 60; release 60 and the note stays 60 with a held count of 0.
// Releasing 60 while 64 is held leaves 64. A note-on with velocity 0 counts as a release. Repeated
// presses and releases of notes not held fire nothing.
void CInstMidiMono::L2R_MidiEvent(int, short status, short, short data1, short data2, int)
{
    const auto held = std::find(m_held.begin(), m_held.end(), data1);
    if (status == kNoteOn && data2 != 0) {
        if (held != m_held.end()) return;
        m_held.push_back(data1);
        m_note = data1;
        FireAll();
    } else if (status == kNoteOff || status == kNoteOn) {
        if (held == m_held.end()) return;
        m_held.erase(held);
        if (!m_held.empty()) m_note = m_held.back();
        FireAll();
    }
}

// Output 0 is the current note, output 1 the number of held notes and output 2 the note's stream
// frequency. Notes are stored unchecked, so the range test protects the table index; the table is
// built on first use.
float CInstMidiMono::R2L_GetFloat(int, int out)
{
    if (out == 0) return float(m_note);
    if (out == 1) return float(m_held.size());
    if (out != 2 || m_note < 0 || m_note > 127) return 0.0f;
    if (!g_bNoteFrequenciesReady) BuildNoteFrequencyTable();
    return HzToStreamFrequency(m_pSynth, g_noteFrequencies[m_note]);
}

// The fraction is cut off, not rounded.
int CInstMidiMono::R2L_GetInt(int id, int out) { return int(R2L_GetFloat(id, out)); }

// ---- MIDI Splitter ----

CInstMIDISplitter::CInstMIDISplitter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstMIDISplitter::GetName(CString* result) { return Put(result, "MIDI Splitter"); }
CString* CInstMIDISplitter::GetDescription(CString* result)
{
    return Put(result,
               "Splits midi messages into component parts comprising status byte, midi channel, first data byte "
               "and second data byte\nYou'll need to refer to a MIDI resource in order to interpret these values.");
}

void CInstMIDISplitter::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int)
{
    // All four values are stored before anything fires, so a reader triggered by the first output
    // already sees the whole message. Output 4 has no value of its own; it fires last, once per
    // message.
    m_values[0] = status, m_values[1] = channel, m_values[2] = data1, m_values[3] = data2;
    for (int out = 0; out < 5; out++) Fire(this, out);
}

int CInstMIDISplitter::R2L_GetInt(int, int out) { return out >= 0 && out < 4 ? m_values[out] : 0; }

// ---- value extractors ----

void CInstMidiValueBase::Store(int value)
{
    // An unchanged value fires nothing. The new one is stored before the trigger, so whoever reads
    // back gets it.
    if (value == m_value) return;
    m_value = value;
    Fire(this, 0);
}

CInstMIDIAftertouch::CInstMIDIAftertouch(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMidiValueBase(synth, parent, symbol, x, y)
{
}

CString* CInstMIDIAftertouch::GetName(CString* result) { return Put(result, "MIDI Aftertouch"); }
CString* CInstMIDIAftertouch::GetDescription(CString* result)
{
    return Put(result, "Allows you to extract Aftertouch messages from MIDI data");
}

void CInstMIDIAftertouch::L2R_MidiEvent(int, short status, short, short data1, short, int)
{
    if (status == kChannelPressure) Store(data1);
}

CInstMIDIPitchBend::CInstMIDIPitchBend(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMidiValueBase(synth, parent, symbol, x, y)
{
    // The centre of the 14-bit range 0 to 16383, meaning no bend.
    m_value = 8192;
}

CString* CInstMIDIPitchBend::GetName(CString* result) { return Put(result, "MIDI Pitch Bend"); }
CString* CInstMIDIPitchBend::GetDescription(CString* result)
{
    return Put(result, "Allows you to extract pitch bend messages from MIDI data");
}

// The first data byte holds the low seven bits and the second the high seven: 0 and 64 give 64 x
// 128 = 8192, while 127 and 127 give 16383.
void CInstMIDIPitchBend::L2R_MidiEvent(int, short status, short, short data1, short data2, int)
{
    // Data bytes built by a design may be negative: the shift works on the bits, as the 14-bit
    // value is made of them.
    if (status == kPitchBend) Store(int(data1) | int(unsigned(int(data2)) << 7));
}

// Set directly, not through Store, so changing links returns the value to centre, or to 0 when
// unlinked, without firing the output.
void CInstMIDIPitchBend::OnInLinksChanged(int) { m_value = IsLinked(this, 0) ? 8192 : 0; }

CInstMIDIControlChange::CInstMIDIControlChange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstMidiValueBase(synth, parent, symbol, x, y)
{
}

CString* CInstMIDIControlChange::GetName(CString* result) { return Put(result, "MIDI Control Change"); }
CString* CInstMIDIControlChange::GetDescription(CString* result)
{
    return Put(result, "Allows you to extract control change messages from MIDI data");
}

void CInstMIDIControlChange::L2R_MidiEvent(int, short status, short, short data1, short data2, int)
{
    // The wanted controller number is read anew for each control change, so a change at input 1
    // applies from the next message.
    if (status != kControlChange || data1 != ReadInt(this, 1, NextId())) return;
    Store(data2);
    // Fires for every matching message, even when Store stayed silent. If 100 arrives twice in a
    // row, the second one fires output 1 but not output 0.
    Fire(this, 1);
}

// ---- Note Equal ----

CInstNoteEqual::CInstNoteEqual(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstNoteEqual::GetName(CString* result) { return Put(result, "Note Equal"); }
CString* CInstNoteEqual::GetDescription(CString* result)
{
    return Put(result, "Filters out all midi notes except the specified one.");
}

void CInstNoteEqual::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int)
{
    // Only the first data byte is compared, so both the note-on and the note-off of the chosen
    // note pass. The message goes on unchanged, under its incoming id.
    if (m_pSynth && data1 == ReadInt(this, 1, NextId())) SendMidi(this, id, status, channel, data1, data2);
}

// ---- Midi Event ----

CInstMidiEvent::CInstMidiEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstMidiEvent::GetName(CString* result) { return Put(result, "Midi Event"); }
CString* CInstMidiEvent::GetDescription(CString* result) { return Put(result, "Generates a MIDI event"); }

void CInstMidiEvent::L2R_TriggerId(int id, int in)
{
    // Inputs 0 to 3 are not acted on when they change. Their values (status, channel and the two
    // data bytes) are pulled when input 4 fires, and the message goes out under that trigger's id.
    if (in != 4) return;
    int v[4];
    for (int k = 0; k < 4; k++) v[k] = ReadInt(this, k, NextId());
    SendMidi(this, id, v[0], v[1], v[2], v[3]);
}

// ---- Midi Buffer ----

CInstMidiBuffer::CInstMidiBuffer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstMidiBuffer::GetName(CString* result) { return Put(result, "Midi Buffer"); }
CString* CInstMidiBuffer::GetDescription(CString* result)
{
    return Put(result, "Collects Midi events to be sent together when a flush trigger is received");
}

void CInstMidiBuffer::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int)
{
    // The incoming id is not kept. The queue grows until input 1 flushes it or input 2 empties it.
    m_queue.push_back({status, channel, data1, data2});
}

void CInstMidiBuffer::L2R_TriggerId(int, int in)
{
    if (in == 1) {
        // Taken out first, so a message that comes back round while flushing waits for the next flush.
        std::deque<Event> events;
        events.swap(m_queue);
        // Messages leave in order of arrival, each under a new id. Output 1 fires after the last
        // one, and also when the queue was empty.
        for (const Event& e : events) SendMidi(this, NextId(), e.status, e.channel, e.data1, e.data2);
        Fire(this, 1);
    } else if (in == 2) {
        m_queue.clear();
    }
}

// ---- registration ----

namespace {
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
{
    return new T(synth, parent, symbol, x, y);
}

struct Registrar {
    Registrar()
    {
        // Pairs each type id with its creator; a new component in this group needs a row here to
        // be registered.
        const struct {
            short typeId;
            ComponentCreator create;
        } kRows[] = {
            {267, &Create<CInstNoteToInt>},      {263, &Create<CInstNoteEvent>},
            {239, &Create<CInstMidiMono>},       {235, &Create<CInstMIDISplitter>},
            {234, &Create<CInstMIDIAftertouch>}, {228, &Create<CInstMIDIPitchBend>},
            {212, &Create<CInstNoteEqual>},      {199, &Create<CInstMidiEvent>},
            {166, &Create<CInstMIDIControlChange>}, {339, &Create<CInstMidiBuffer>},
        };
        for (const auto& row : kRows) RegisterComponentClass(row.typeId, row.create);
    }
} g_registrar;
}  // namespace
