// CSoundProcess: four voices that run together in the four SSE lanes. It owns the data
// block the polyphonic code runs on (every stream value a 16-byte slot, lane k at slot +
// 4 x k), the state of its lanes, and the envelope stages that keep a released lane busy
// until its release has ended. CVoiceSection is what the voice passes collect for one
// polyphonic section. CSoundProcessPool keeps processes ready for the voices to come.
#pragma once
#include <semaphore.h>
#include <atomic>
#include <thread>
#include <vector>
#include "engine/ValueTypes.h"

// Fixed slots of every data block.
constexpr int kGateMaskOffset = 4112;    // 0x1010: all ones while a lane's note is held
constexpr int kSampleCountOffset = 4128; // 0x1020: written by the engine
constexpr int kActiveMaskOffset = 4144;  // 0x1030: all ones while a lane sounds, release included
constexpr int kFirstDataOffset = 4160;   // 0x1040: the allocation cursor starts here
constexpr int kDefaultProcessDataSize = 120000;
constexpr int kLaneCount = 4;
// An envelope stage at or above this value has finished its release.
constexpr float kReleaseStage = 4.0f;
constexpr float kReleaseEndStage = 4.5f;

// Gives a list room for count entries without changing what it holds; once it has the room, adding
// up to count entries allocates nothing.
template <class List>
void ReserveRoom(List& list, int count) {
    const int held = list.GetSize();
    if (count > held) {
        list.SetSize(count);
        list.SetSize(held);
    }
}

class CSoundProcess : public CObject {
public:
    explicit CSoundProcess(CSynth* synth, int dataSize = kDefaultProcessDataSize);
    ~CSoundProcess() override;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    BYTE* GetData() const { return m_pData; }
    int GetDataSize() const { return m_dataSize; }
    // Frees the block and allocates a zeroed one of size bytes (at least the fixed slots).
    void AllocateData(int size);
    // The process as a new one of size bytes starts: four idle lanes, every byte of the block zero.
    // It keeps its block (and its size) when that holds size bytes. Call it on a detached process.
    void Renew(int size);
    // The block made ready to be laid out afresh for size bytes (it keeps a larger size): the
    // fixed slots before kFirstDataOffset keep their values, every byte after them is zero. The
    // block may move: forget what points into it first.
    void ClearData(int size);
    // Drops every address into the block that others keep: the connectors' stream-constant
    // slots and the lanes' envelope stages.
    void ForgetBlockAddresses();

    // Users: components that run code in this process; connectors: outputs that keep
    // per-voice value slots in it. Both append unless already present.
    void AddUser(CInstBase* user);
    void RemoveUser(CInstBase* user);
    void AddConnector(CConnOut* conn);
    // Removes every entry of the connector (called when the connector is deleted).
    void RemoveConnector(CConnOut* conn);

    int FindLaneByKey(int key) const;
    int FindFreeLane() const;
    void StartLane(int lane);
    void ReleaseLane(int lane);
    void ReleaseAllLanes();
    void AddEnvelopeStage(float* stage, int lane);
    int GetStageCount(int lane) const;

    // End of an audio block: frees lanes whose release has ended and, when all four lanes are
    // free, detaches the process and hands it to the engine's pool (a process without an engine
    // is deleted); either way the caller must not use it then.
    void Advance(int blockLength);
    // Leaves the engine, every user except except, and every connector; then deletes itself.
    void Destroy(CInstBase* except);
    // The same steps as Destroy without deleting the process.
    void Detach(CInstBase* except);

    // Lane masks in the data block.
    DWORD GetGateMask(int lane) const;
    DWORD GetActiveMask(int lane) const;

    BYTE m_enabled = 1;  // while 0, envelope stages are not registered
    CSynth* m_pSynth;
    short m_key[kLaneCount];       // MIDI note of the lane; 1 when the lane has none
    short m_velocity[kLaneCount];
    BYTE m_sounding[kLaneCount];   // 1 while the note is held
    BYTE m_free[kLaneCount];       // 1 when the lane may take a new note
    BYTE* m_pRaw = nullptr;        // the allocation
    BYTE* m_pData = nullptr;       // its 16-byte aligned start, where the code runs
    CPtrArray m_users;             // CInstBase*
    CPtrArray m_connectors;        // CConnOut* holding stream-constant slots in this process
    int m_releaseSamples[kLaneCount];
    // The envelope stages registered for each lane: addresses of floats in the data block.
    std::vector<float*> m_laneStages[kLaneCount];
    int m_dataSize = 0;
    // Set while the process is in the engine's list, so that a lane start registers it once.
    bool m_registered = false;

    // Room kept in every process's lists, so that lane starts allocate nothing: users,
    // connectors, and envelope stages per lane. A design that needs more grows a process's lists
    // once; the process keeps them when it is used again.
    static constexpr int kUserRoom = 8;
    static constexpr int kConnectorRoom = 32;
    static constexpr int kStageRoom = 16;

private:
    // Four idle lanes without a note or envelope stages.
    void ResetLanes();
    void SetMask(int offset, int lane, DWORD value);
    void ClearLaneStages(int lane);
    void Unhook(CInstBase* except);
};

// What the voice passes collect for one polyphonic section: the data offsets of the note
// values (Frequency, Pitch, Vel, Gate; -1 for none), the variables that need an initial
// value per voice, the Float and Int outputs read as per-voice constants, and the
// components told of every new voice.
class CVoiceSection {
public:
    enum { kFrequency = 0, kPitch = 1, kVelocity = 2, kGate = 3 };
    void Clear();

    int m_noteOffsets[4] = {-1, -1, -1, -1};
    CPtrArray m_vars;          // CVar* of the stream components
    CPtrArray m_constOutputs;  // CConnOut*
    CPtrArray m_insts;         // CInstBase*
};
typedef CVoiceSection CVoiceInitBlock;

// The engine's sound processes in waiting, so that a voice that needs a new process finds one
// ready instead of making one on the audio thread. The engine fills the pool when it compiles a
// design with polyphonic sections; a process whose voices have all ended comes back into it; and a
// thread of the pool's own, woken when notes have taken it below its target, makes new processes
// and lets go of those beyond twice the target. Take and Give run under the engine lock, on any
// thread, and allocate and free nothing while the pool has a process to give and room to take one.
class CSoundProcessPool {
public:
    // Processes for 32 voices, as long as their blocks take no more than kMemory bytes together.
    static constexpr int kMostProcesses = 8;
    static constexpr int kMemory = 4 << 20;
    // Lists that hold the live processes (the engine's, MIDI to Poly's, each section's) keep room
    // for this many of them.
    static constexpr int kListRoom = 256;
    // An output read as a stream constant in a section keeps records ready for the lanes of this
    // many processes.
    static constexpr int kRecordRoom = 64;

    explicit CSoundProcessPool(CSynth* synth);
    ~CSoundProcessPool();
    CSoundProcessPool(const CSoundProcessPool&) = delete;
    CSoundProcessPool& operator=(const CSoundProcessPool&) = delete;

    // How many processes of blockSize bytes the pool keeps (0 for no block).
    static int TargetFor(int blockSize);
    // Off the audio thread, under the engine lock: the pool keeps processes of blockSize bytes
    // (0: none), as many as its target; a kept block that is smaller, or more than twice as large,
    // is made afresh. Starts the pool's thread the first time there is a target.
    void Fill(int blockSize);
    // Under the engine lock: a process that starts as a new one of size bytes would; from the pool
    // when it holds one, else (the pool is empty) a new one.
    CSoundProcess* Take(int size);
    // Under the engine lock: a detached process whose voices have ended; kept for the next voices,
    // or deleted when the pool has no room left.
    void Give(CSoundProcess* process);
    // Ends the pool's thread (it gives up any wait for the engine lock) and deletes the kept
    // processes; a compile asked and not made is dropped. The engine calls it before it goes, with
    // or without the lock.
    void Stop();
    // Off the audio thread: starts the pool's thread, once. It also makes the compiles asked on the
    // audio thread (a program change the host makes there, a design's MIDI choosing a program):
    // the audio thread only asks, allocating nothing and waiting for nothing.
    void StartThread();
    // Under the engine lock (the audio thread's): the engine's Recompile(resetPolySources) for the
    // pool's thread to make (asked twice before it is made: one compile, which resets if either
    // asked so); false when the pool has no thread (the caller compiles itself).
    bool AskCompile(int resetPolySources);
    // Whether a compile was asked and is not in yet.
    bool CompileWaiting() const { return m_compileAsked.load(std::memory_order_acquire); }

    int GetCount() const { return m_count.load(); }
    int GetTarget() const { return m_target.load(); }
    int GetBlockSize() const { return m_blockSize; }

private:
    void Serve();
    void MakeAskedCompile();
    bool LockUnlessStopped();
    void Wake();
    void Clear();

    CSynth* m_pSynth;
    std::vector<CSoundProcess*> m_kept;  // room reserved off the audio thread
    std::atomic<int> m_count{0};
    std::atomic<int> m_target{0};
    int m_blockSize = 0;
    std::thread m_thread;
    sem_t m_wake;
    std::atomic<bool> m_wakeSent{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_compileAsked{false};
    std::atomic<bool> m_compileReset{false};
};
