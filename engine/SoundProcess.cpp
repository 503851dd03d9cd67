// Sound process: lane bookkeeping, the data block, and leaving the engine, the users and
// the connectors when the last voice has ended.
#include "engine/SoundProcess.h"
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/BlockPlacement.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/Synth.h"

CSoundProcess::CSoundProcess(CSynth* synth, int dataSize) : m_pSynth(synth) {
    for (int k = 0; k < kLaneCount; k++) {
        m_key[k] = 1;
        m_velocity[k] = 100;
        m_sounding[k] = 0;
        m_free[k] = 1;
        m_releaseSamples[k] = 0;
    }
    AllocateData(dataSize);
}

CSoundProcess::~CSoundProcess() {
    // Slots left in connectors would point into the freed block.
    for (int i = 0; i < m_connectors.GetSize(); i++)
        static_cast<CConnOut*>(m_connectors.GetAt(i))->RemoveStreamConstSlots(this);
    m_connectors.RemoveAll();
    for (int k = 0; k < kLaneCount; k++) ClearLaneStages(k);
    kv::FreeDataBlock(m_pRaw, m_pData);
}

void CSoundProcess::AllocateData(int size) {
    if (size < 0) size = 0;
    // The fixed mask slots exist in every block, whatever size the code asks for.
    // The code runs on the bytes from the gate mask on: the placement spreads those over the
    // cache (engine/BlockPlacement.h).
    const kv::DataBlock block =
        kv::AllocateDataBlock(size_t(size < kFirstDataOffset ? kFirstDataOffset : size), kGateMaskOffset);
    if (!block.raw) AfxThrowMemoryException();
    kv::FreeDataBlock(m_pRaw, m_pData);
    m_pRaw = block.raw;
    m_pData = block.data;
    m_dataSize = size;
}

void CSoundProcess::ClearData(int size) {
    if (size <= m_dataSize) {
        if (m_dataSize > kFirstDataOffset) std::memset(m_pData + kFirstDataOffset, 0, size_t(m_dataSize - kFirstDataOffset));
        return;
    }
    // Every block holds at least the fixed slots.
    std::vector<BYTE> fixed(m_pData, m_pData + kFirstDataOffset);
    AllocateData(size);
    std::memcpy(m_pData, fixed.data(), fixed.size());
}

void CSoundProcess::ForgetBlockAddresses() {
    CPtrArray connectors;
    connectors.Append(m_connectors);
    m_connectors.RemoveAll();
    for (int i = 0; i < connectors.GetSize(); i++)
        static_cast<CConnOut*>(connectors.GetAt(i))->RemoveStreamConstSlots(this);
    for (int k = 0; k < kLaneCount; k++) ClearLaneStages(k);
}

void CSoundProcess::AddUser(CInstBase* user) {
    for (int i = 0; i < m_users.GetSize(); i++)
        if (m_users.GetAt(i) == user) return;
    m_users.Add(user);
}

void CSoundProcess::RemoveUser(CInstBase* user) {
    for (int i = int(m_users.GetSize()) - 1; i >= 0; i--)
        if (m_users.GetAt(i) == user) m_users.RemoveAt(i);
}

void CSoundProcess::AddConnector(CConnOut* conn) {
    for (int i = 0; i < m_connectors.GetSize(); i++)
        if (m_connectors.GetAt(i) == conn) return;
    m_connectors.Add(conn);
}

void CSoundProcess::RemoveConnector(CConnOut* conn) {
    for (int i = int(m_connectors.GetSize()) - 1; i >= 0; i--)
        if (m_connectors.GetAt(i) == conn) m_connectors.RemoveAt(i);
}

int CSoundProcess::FindLaneByKey(int key) const {
    for (int k = 0; k < kLaneCount; k++)
        if (m_key[k] == key) return k;
    return -1;
}

int CSoundProcess::FindFreeLane() const {
    for (int k = 0; k < kLaneCount; k++)
        if (m_free[k]) return k;
    return -1;
}

void CSoundProcess::SetMask(int offset, int lane, DWORD value) {
    std::memcpy(m_pData + offset + 4 * lane, &value, 4);
}

DWORD CSoundProcess::GetGateMask(int lane) const {
    DWORD v;
    std::memcpy(&v, m_pData + kGateMaskOffset + 4 * lane, 4);
    return v;
}

DWORD CSoundProcess::GetActiveMask(int lane) const {
    DWORD v;
    std::memcpy(&v, m_pData + kActiveMaskOffset + 4 * lane, 4);
    return v;
}

void CSoundProcess::StartLane(int lane) {
    if (lane < 0 || lane >= kLaneCount) return;
    m_releaseSamples[lane] = 0;
    m_sounding[lane] = 1;
    m_free[lane] = 0;
    SetMask(kActiveMaskOffset, lane, 0xFFFFFFFFu);
    SetMask(kGateMaskOffset, lane, 0xFFFFFFFFu);
    if (!m_pSynth) return;
    SynthLock lock;
    // One entry per process: the engine advances every entry once per block.
    if (m_registered) return;
    m_pSynth->AddSoundProcess(this);
    m_registered = true;
}

void CSoundProcess::ReleaseLane(int lane) {
    if (lane < 0 || lane >= kLaneCount) return;
    SetMask(kGateMaskOffset, lane, 0);
    m_key[lane] = 1;
    m_sounding[lane] = 0;
    m_free[lane] = 0;
    for (int i = 0; i < m_laneStages[lane].GetSize(); i++)
        *static_cast<CLaneStageRef*>(m_laneStages[lane].GetAt(i))->m_pStage = kReleaseStage;
}

void CSoundProcess::ReleaseAllLanes() {
    for (int k = 0; k < kLaneCount; k++) ReleaseLane(k);
}

void CSoundProcess::AddEnvelopeStage(float* stage, int lane) {
    if (!m_enabled || lane < 0 || lane >= kLaneCount) return;
    m_laneStages[lane].Add(new CLaneStageRef(stage));
}

int CSoundProcess::GetStageCount(int lane) const {
    return lane >= 0 && lane < kLaneCount ? int(m_laneStages[lane].GetSize()) : 0;
}

void CSoundProcess::ClearLaneStages(int lane) {
    for (int i = 0; i < m_laneStages[lane].GetSize(); i++)
        delete static_cast<CLaneStageRef*>(m_laneStages[lane].GetAt(i));
    m_laneStages[lane].RemoveAll();
}

void CSoundProcess::Advance(int blockLength) {
    for (int k = 0; k < kLaneCount; k++) {
        bool finished = true;
        for (int i = 0; i < m_laneStages[k].GetSize() && finished; i++)
            finished = *static_cast<CLaneStageRef*>(m_laneStages[k].GetAt(i))->m_pStage >= kReleaseEndStage;
        if (finished && !m_sounding[k]) {
            m_free[k] = 1;
            SetMask(kActiveMaskOffset, k, 0);
            ClearLaneStages(k);
        }
        if (!m_sounding[k]) m_releaseSamples[k] += blockLength;
    }
    for (int k = 0; k < kLaneCount; k++)
        if (!m_free[k]) return;
    Destroy(nullptr);
}

void CSoundProcess::Unhook(CInstBase* except) {
    if (m_pSynth) m_pSynth->RemoveSoundProcess(this);
    m_registered = false;
    // A user may drop other processes or itself while it is told; work on a copy.
    CPtrArray users;
    users.Append(m_users);
    m_users.RemoveAll();
    for (int i = 0; i < users.GetSize(); i++) {
        auto* user = static_cast<CInstBase*>(users.GetAt(i));
        if (user != except) user->RemoveProcess(this);
    }
    ForgetBlockAddresses();
}

void CSoundProcess::Detach(CInstBase* except) {
    if (m_pSynth) {
        SynthLock lock;
        Unhook(except);
    } else {
        Unhook(except);
    }
}

void CSoundProcess::Destroy(CInstBase* except) {
    Detach(except);
    delete this;
}

void CVoiceSection::Clear() {
    m_vars.RemoveAll();
    m_constOutputs.RemoveAll();
    m_insts.RemoveAll();
    m_noteOffsets[kFrequency] = m_noteOffsets[kPitch] = m_noteOffsets[kVelocity] = -1;
}
