// CSoundProcess: four voices that run together in the four SSE lanes. It owns the data
// block the polyphonic code runs on (every stream value a 16-byte slot, lane k at slot +
// 4 x k), the state of its lanes, and the envelope stages that keep a released lane busy
// until its release has ended. CVoiceSection is what the voice passes collect for one
// polyphonic section.
#pragma once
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

// One envelope stage variable registered for a lane: the address of its float in the
// process's data block.
class CLaneStageRef : public CObject {
public:
    explicit CLaneStageRef(float* stage) : m_pStage(stage) {}
    float* m_pStage;
};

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

    // End of an audio block: frees lanes whose release has ended and destroys the process
    // when all four lanes are free (the object is deleted; the caller must not use it then).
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
    CObArray m_laneStages[kLaneCount];  // CLaneStageRef*, owned
    int m_dataSize = 0;
    // Set while the process is in the engine's list, so that a lane start registers it once.
    bool m_registered = false;

private:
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
