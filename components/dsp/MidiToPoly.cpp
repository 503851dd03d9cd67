// MIDI to Poly: voice allocation, the sustain pedal and the note values of each voice.
#include "components/dsp/MidiToPoly.h"
#include "components/dsp/EngineLock_p.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnOut.h"
#include "engine/SoundProcess.h"
#include "engine/StreamFrequency.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
// Turns note events into voices held in the lanes of sound processes. A note-on takes a free lane,
// or a new process when there is none, and has the consumers gathered by vCompile initialise and
// start it; a note-off releases the lane, or waits in a queue while m_sustain is set. Without
// consumers NoteOn does nothing, so a compile has to come first, and offsets must be allocated
// before initial data or code is written. Event handling, the release of processes and the status
// text take the engine lock, as they share the process list and its lanes.
enum : short { kNoteOff = 128, kNoteOn = 144, kController = 176, kSustainController = 64, kPedalDown = 127 };

bool IsMidiKey(int key) { return key >= 0 && key < 128; }

// A lane holds a note when it sounds; idle and releasing lanes carry the "no note" key.
int FindSoundingLane(const CSoundProcess* p, int key) {
    for (int k = 0; k < kLaneCount; k++)
        if (p->m_sounding[k] && p->m_key[k] == key) return k;
    return -1;
}

// Writes one lane's float, or nothing when it would fall outside the data block. Offset 32 with
// lane 3 means byte 44, so the block needs at least 48 bytes. The sum is made in 64 bits so that a
// large offset cannot overflow past the check.
void WriteFloat(CSoundProcess* process, int offset, int lane, float value) {
    long long at = (long long)offset + 4LL * lane;
    if (offset < 0 || at + 4 > process->GetDataSize()) return;
    reinterpret_cast<float*>(process->GetData() + at)[0] = value;
}
}  // namespace

double NoteFrequencyHz(int key) {
    if (!IsMidiKey(key)) return 0.0;
    // The table is built on the first valid request, so callers need no set-up step.
    if (!g_bNoteFrequenciesReady) BuildNoteFrequencyTable();
    return g_noteFrequencies[key];
}

float VoiceFrequency(const CSynth* synth, int key) {
    if (!IsMidiKey(key)) return 0.0f;
    return HzToStreamFrequency(synth, NoteFrequencyHz(key));
}

CInstMidiToPoly::CInstMidiToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y) {
    // One offset for each output, present from the start: R2L_InitSound, R2L_InitData and
    // R2L_Compile index this array without checking its size.
    for (int i = 0; i < 4; i++) m_outOffsets.Add(0);
    ReserveRoom(m_processes, CSoundProcessPool::kListRoom);
    Register();
}

CInstMidiToPoly::~CInstMidiToPoly() {
    Unregister();
    // Voices without their source would never be released.
    ReleaseProcesses();
    // A record is either in the queue or among the spares, never in both, so the two loops delete
    // each one once.
    for (int i = 0; i < m_queue.GetSize(); i++) delete static_cast<CMidiEventRecord*>(m_queue.GetAt(i));
    m_queue.RemoveAll();
    for (CMidiEventRecord* rec : m_spareRecords) delete rec;
}

void CInstMidiToPoly::Register() {
    if (!m_pSynth) return;
    m_pSynth->AddPolySource(this);
    m_pSynth->AddWirelessOut(this);
}

void CInstMidiToPoly::Unregister() {
    if (m_pSynth) {
        m_pSynth->RemovePolySource(this);
        m_pSynth->RemoveWirelessOut(this);
    }
    // With no consumers NoteOn returns at once, so no voice starts after a removal until vCompile
    // fills the list again.
    m_consumers.RemoveAll();
}

void CInstMidiToPoly::OnInsert() {
    CInstBase::OnInsert();
    // Puts back the registrations that OnRemove took away.
    Register();
}

void CInstMidiToPoly::OnRemove() {
    CInstBase::OnRemove();
    Unregister();
}

CString* CInstMidiToPoly::GetName(CString* result) {
    *result = "MIDI to Poly";
    return result;
}

CString* CInstMidiToPoly::GetDescription(CString* result) {
    *result = "Converts MIDI notes to multi-channel frequency and pitch data";
    return result;
}

// ---- MIDI ----

void CInstMidiToPoly::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int) {
    if (status == kNoteOff) {
        CEngineLock lock(m_pSynth);
        NoteOff(channel, data1, data2);
    } else if (status == kNoteOn) {
        CEngineLock lock(m_pSynth);
        // By MIDI convention a note-on with velocity 0 is a note-off, and it obeys the pedal like
        // any other.
        if (data2 == 0) {
            NoteOff(channel, data1, 0);
        } else {
            // A key struck again under the pedal still has a sounding lane, and NoteOn ignores
            // keys that sound. Carrying out its held note-off first releases that lane so that the
            // key can start a new voice.
            if (m_sustain) CarryOutQueued(data1);
            NoteOn(channel, data1, data2);
        }
    } else if (status == kController && data1 == kSustainController) {
        // The queued note-offs release lanes that the audio thread reads: under the lock.
        CEngineLock lock(m_pSynth);
        if (!m_sustain) {
            if (data2 == kPedalDown) m_sustain = 1;
        } else {
            // Cleared before the queue is carried out, so the note-offs release their lanes.
            m_sustain = 0;
            CarryOutQueued(-1);
        }
    }
}

// Carries out queued note-offs in arrival order. After a removal the index stays, because the next
// record moves down into its place: with keys 60, 64, 60 and key 60, both 60s go and 64 remains.
void CInstMidiToPoly::CarryOutQueued(int key) {
    for (int i = 0; i < m_queue.GetSize();) {
        auto* rec = static_cast<CMidiEventRecord*>(m_queue.GetAt(i));
        if (key >= 0 && rec->m_key != key) {
            i++;
            continue;
        }
        m_queue.RemoveAt(i);
        BYTE sustain = m_sustain;
        // NoteOff would put the event back in the queue while the pedal flag is set, so the flag
        // is lowered for this one call and then restored.
        m_sustain = 0;
        NoteOff(rec->m_channel, rec->m_key, rec->m_velocity);
        m_sustain = sustain;
        // A record goes back to the spares only while there is room, so push_back does not have to
        // allocate here.
        if (m_spareRecords.size() < m_spareRecords.capacity())
            m_spareRecords.push_back(rec);
        else
            delete rec;
    }
}

void CInstMidiToPoly::NoteOff(short channel, short key, short velocity) {
    if (m_sustain) {
        CMidiEventRecord* rec;
        // Spares come from vCompile. Only when they have run out is a record allocated during
        // event handling.
        if (m_spareRecords.empty()) {
            rec = new CMidiEventRecord(kNoteOff, key, velocity, channel);
        } else {
            rec = m_spareRecords.back();
            m_spareRecords.pop_back();
            rec->m_status = kNoteOff;
            rec->m_key = key;
            rec->m_velocity = velocity;
            rec->m_channel = channel;
        }
        m_queue.Add(rec);
        return;
    }
    // Every process is searched, and at most one lane in each is released. A key that does not
    // sound changes nothing.
    for (int i = 0; i < m_processes.GetSize(); i++) {
        CSoundProcess* p = GetProcess(i);
        int lane = FindSoundingLane(p, key);
        if (lane >= 0) p->ReleaseLane(lane);
    }
}

// Starts a voice in three steps: ignore a key that already sounds in some process, take the first
// free lane in creation order, and otherwise make a new process with the note in lane 0. The
// caller holds the engine lock.
void CInstMidiToPoly::NoteOn(short, short key, short velocity) {
    if (m_consumers.GetSize() == 0 || !IsMidiKey(key)) return;
    for (int i = 0; i < m_processes.GetSize(); i++)
        if (FindSoundingLane(GetProcess(i), key) >= 0) return;

    for (int i = 0; i < m_processes.GetSize(); i++) {
        CSoundProcess* p = GetProcess(i);
        int lane = p->FindFreeLane();
        if (lane < 0) continue;
        // Key and velocity go in before the consumers are called, because R2L_InitData computes
        // the lane's frequency, pitch and velocity from them.
        p->m_key[lane] = key;
        p->m_velocity[lane] = velocity;
        p->StartLane(lane);
        if (!m_pSynth) return;
        // Every consumer initialises the lane before any of them starts it, so no section starts
        // while another still has the previous note's data.
        for (int c = 0; c < m_consumers.GetSize(); c++)
            static_cast<CInstBase*>(m_consumers.GetAt(c))->InitLane(NextId(), p, lane);
        for (int c = 0; c < m_consumers.GetSize(); c++)
            static_cast<CInstBase*>(m_consumers.GetAt(c))->StartLane(NextId(), p, lane);
        return;
    }

    // Every lane is busy: a new process, as large as the largest section downstream needs.
    int size = 0;
    if (m_pSynth)
        for (int c = 0; c < m_consumers.GetSize(); c++) {
            // One process serves all consumers, so the largest need decides: 4096, 9000 and 2000
            // bytes give 9000.
            int s = static_cast<CInstBase*>(m_consumers.GetAt(c))->GetSoundBlock(NextId());
            if (s > size) size = s;
        }
    auto* p = m_pSynth ? m_pSynth->m_processPool.Take(size) : new CSoundProcess(nullptr, size);
    p->m_velocity[0] = velocity;
    p->m_key[0] = key;
    p->StartLane(0);
    m_processes.Add(p);
    p->AddUser(this);
    int id = m_pSynth ? NextId() : 0;
    for (int c = 0; c < m_consumers.GetSize(); c++) {
        auto* consumer = static_cast<CInstBase*>(m_consumers.GetAt(c));
        // All four lanes are initialised although only lane 0 has a note, so the others do not
        // begin with undefined stream data.
        if (m_pSynth)
            for (int lane = 0; lane < kLaneCount; lane++) consumer->InitLane(id, p, lane);
        consumer->AddProcess(p);
    }
    if (!m_pSynth) return;
    // Init code runs in a separate loop, once every consumer has been given the process.
    for (int c = 0; c < m_consumers.GetSize(); c++)
        static_cast<CInstBase*>(m_consumers.GetAt(c))->RunInitCode(NextId(), p);
}

void CInstMidiToPoly::L2R_MidiAllNotesOff(int, int) {
    CEngineLock lock(m_pSynth);
    for (int i = 0; i < m_processes.GetSize(); i++) GetProcess(i)->ReleaseAllLanes();
}

// ---- processes ----

void CInstMidiToPoly::RemoveProcess(CSoundProcess* process) {
    // Going backwards keeps the remaining indices right after a removal.
    for (int i = int(m_processes.GetSize()) - 1; i >= 0; i--)
        if (m_processes.GetAt(i) == process) m_processes.RemoveAt(i);
}

void CInstMidiToPoly::RemoveConsumer(CInstBase* consumer) {
    for (int i = int(m_consumers.GetSize()) - 1; i >= 0; i--)
        if (m_consumers.GetAt(i) == consumer) m_consumers.RemoveAt(i);
}

void CInstMidiToPoly::AddProcessToList(CSoundProcess* process) { m_processes.Add(process); }

void CInstMidiToPoly::ReleaseProcesses() {
    CEngineLock lock(m_pSynth);
    CPtrArray processes;
    // Works on a copy and empties the member list first, so a RemoveProcess call during Destroy
    // finds nothing there and cannot disturb this loop.
    processes.Append(m_processes);
    m_processes.RemoveAll();
    for (int i = 0; i < processes.GetSize(); i++) static_cast<CSoundProcess*>(processes.GetAt(i))->Destroy(this);
}

// ---- compile protocol ----

void CInstMidiToPoly::vCompile(int id, BYTE*) {
    // Note-offs held back by the pedal: one a key, from records made here, off the audio thread.
    ReserveRoom(m_queue, kHeldNoteOffRoom);
    m_spareRecords.reserve(kHeldNoteOffRoom);
    // Tops up queue and spares together to 128 records: with 3 held and 120 spare, 5 are made.
    while (int(m_queue.GetSize() + m_spareRecords.size()) < kHeldNoteOffRoom)
        m_spareRecords.push_back(new CMidiEventRecord(kNoteOff, 0, 0, 0));
    // The list is rebuilt from the outputs' current connections; keeping old entries would leave
    // consumers that are no longer connected.
    m_consumers.RemoveAll();
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->L2R_GetCompileInsts(id, &m_consumers);
}

void CInstMidiToPoly::R2L_AllocateOffsets(int id, int* cursor, int) {
    // Several outputs can lead here in one pass. Only the first call may move the cursor, or
    // offsets already handed out would change.
    if (id == m_allocId) return;
    m_allocId = id;
    for (int i = 0; i < m_outOffsets.GetSize(); i++) {
        m_outOffsets[i] = DWORD(*cursor);
        *cursor += 16;
    }
}

int CInstMidiToPoly::R2L_GetOffset(int out) {
    if (out < 0 || out >= m_outOffsets.GetSize()) {
        CString text;
        text.Format("CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=%d outIndex=%d",
                    int(m_outOffsets.GetSize()), out);
        AfxMessageBox(text);
        return -1;
    }
    return int(m_outOffsets[out]);
}

void CInstMidiToPoly::R2L_InitSound(int, CVoiceSection* block, int) {
    if (!block) return;
    for (int i = 0; i < 4; i++) block->m_noteOffsets[i] = int(m_outOffsets[i]);
}

void CInstMidiToPoly::R2L_InitData(int, CSoundProcess* process, int lane, int out) {
    // The gate output is refused here, since its value is not initial data: the code from
    // R2L_Compile writes it.
    if (out < 0 || out > kOutVelocity) AfxThrowInvalidArgException();
    if (!process || lane < 0 || lane >= kLaneCount) return;
    float value;
    // Velocity is scaled to 0..1, so 127 gives 1.0 and 64 about 0.504; pitch is the key number
    // itself.
    if (out == kOutFrequency)
        value = VoiceFrequency(m_pSynth, process->m_key[lane]);
    else if (out == kOutPitch)
        value = float(process->m_key[lane]);
    else
        value = float(process->m_velocity[lane]) * (1.0f / 127.0f);
    WriteFloat(process, int(m_outOffsets[out]), lane, value);
}

void CInstMidiToPoly::R2L_Compile(int, void*, int stage, BYTE* code, int* position, int out) {
    // Only the gate needs running code; the other three outputs keep the values that R2L_InitData
    // wrote.
    if (stage != 1 || out != kOutGate) return;
    // movaps xmm0,[ebp+gate mask]; movaps [ebp+Gate output],xmm0
    DWORD gate = m_outOffsets[kOutGate];
    // The output offset is written low byte first. movaps needs 16-byte alignment, which the
    // 16-byte steps in R2L_AllocateOffsets preserve.
    BYTE bytes[14] = {0x0F, 0x28, 0x85, 0x10, 0x10, 0x00, 0x00, 0x0F, 0x29, 0x85,
                      BYTE(gate), BYTE(gate >> 8), BYTE(gate >> 16), BYTE(gate >> 24)};
    EmitCode(code, position, bytes, 14);
}

CString* CInstMidiToPoly::R2L_GetString(CString* result, int, int, CInstBase*) {
    CEngineLock lock(m_pSynth);
    if (m_processes.GetSize() == 0) {
        *result = "No Sound Processes";
        return result;
    }
    CString text;
    text.Format("Sound Processes = %d", int(m_processes.GetSize()));
    text += "\n";
    for (int i = 0; i < m_processes.GetSize(); i++) {
        CSoundProcess* p = GetProcess(i);
        int notes = 0;
        // Counts lanes that are not free, so a lane whose note is off but which is still in use is
        // counted too.
        for (int k = 0; k < kLaneCount; k++) notes += p->m_free[k] == 0;
        text += "\n";
        text.AppendFormat("***** Process %d : Notes = %d ****", i + 1, notes);
        text += "\n";
        text += "\n";
        for (int k = 0; k < kLaneCount; k++) {
            text.AppendFormat("Channel %d", k + 1);
            text += " ";
            text.AppendFormat("midi=%d", int(p->m_key[k]));
            text += " ";
            text.AppendFormat("note=%s", p->m_sounding[k] ? "On" : "Off");
            text += " ";
            text.AppendFormat("channel=%s", p->m_free[k] ? "Free" : "Used");
            text += " ";
            text.AppendFormat("releases=%d", p->GetStageCount(k));
            text += "\n";
        }
    }
    *result = text;
    return result;
}
