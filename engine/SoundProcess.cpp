// Sound process: lane bookkeeping, the data block, and leaving the engine, the users and
// the connectors when the last voice has ended; the pool of processes in waiting.
#include "engine/SoundProcess.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>
#include "platform/mfc/exceptions.h"
#include "platform/win/msgsink.h"
#include "engine/BlockPlacement.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/Synth.h"
#include "platform/base/ourthread.h"

namespace {
// A copy of a list of pointers for walking it while those told change the list: on the stack
// when it is short, as it nearly always is (the audio thread allocates nothing).
class PtrCopy {
public:
    PtrCopy(const PtrCopy&) = delete;
    PtrCopy& operator=(const PtrCopy&) = delete;
    explicit PtrCopy(const CPtrArray& list) : m_count(list.GetSize()) {
        if (m_count > kOnStack) {
            m_onHeap.assign(list.begin(), list.end());
            m_items = m_onHeap.data();
        } else {
            std::copy(list.begin(), list.end(), m_onStack);
        }
    }
    int GetSize() const { return m_count; }
    void* GetAt(int i) const { return m_items[i]; }

private:
    static constexpr int kOnStack = 64;
    void* m_onStack[kOnStack];
    std::vector<void*> m_onHeap;
    void** m_items = m_onStack;
    int m_count;
};
}  // namespace

CSoundProcess::CSoundProcess(CSynth* synth, int dataSize) : m_pSynth(synth) {
    ResetLanes();
    for (auto& stages : m_laneStages) stages.reserve(kStageRoom);
    ReserveRoom(m_users, kUserRoom);
    ReserveRoom(m_connectors, kConnectorRoom);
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

void CSoundProcess::ResetLanes() {
    for (int k = 0; k < kLaneCount; k++) {
        m_key[k] = 1;
        m_velocity[k] = 100;
        m_sounding[k] = 0;
        m_free[k] = 1;
        m_releaseSamples[k] = 0;
        m_laneStages[k].clear();
    }
}

void CSoundProcess::Renew(int size) {
    ResetLanes();
    m_enabled = 1;
    if (size > m_dataSize)
        AllocateData(size);
    else
        std::memset(m_pData, 0, size_t(std::max(m_dataSize, kFirstDataOffset)));
}

void CSoundProcess::ForgetBlockAddresses() {
    const PtrCopy connectors(m_connectors);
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
    for (float* stage : m_laneStages[lane]) *stage = kReleaseStage;
}

void CSoundProcess::ReleaseAllLanes() {
    for (int k = 0; k < kLaneCount; k++) ReleaseLane(k);
}

void CSoundProcess::AddEnvelopeStage(float* stage, int lane) {
    if (!m_enabled || lane < 0 || lane >= kLaneCount) return;
    m_laneStages[lane].push_back(stage);
}

int CSoundProcess::GetStageCount(int lane) const {
    return lane >= 0 && lane < kLaneCount ? int(m_laneStages[lane].size()) : 0;
}

void CSoundProcess::ClearLaneStages(int lane) { m_laneStages[lane].clear(); }

void CSoundProcess::Advance(int blockLength) {
    for (int k = 0; k < kLaneCount; k++) {
        bool finished = true;
        for (size_t i = 0; i < m_laneStages[k].size() && finished; i++)
            finished = *m_laneStages[k][i] >= kReleaseEndStage;
        if (finished && !m_sounding[k]) {
            m_free[k] = 1;
            SetMask(kActiveMaskOffset, k, 0);
            ClearLaneStages(k);
        }
        if (!m_sounding[k]) m_releaseSamples[k] += blockLength;
    }
    for (int k = 0; k < kLaneCount; k++)
        if (!m_free[k]) return;
    Detach(nullptr);
    if (m_pSynth)
        m_pSynth->m_processPool.Give(this);
    else
        delete this;
}

void CSoundProcess::Unhook(CInstBase* except) {
    if (m_pSynth) m_pSynth->RemoveSoundProcess(this);
    m_registered = false;
    // A user may drop other processes or itself while it is told; work on a copy.
    const PtrCopy users(m_users);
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

// ---- the pool ----

CSoundProcessPool::CSoundProcessPool(CSynth* synth) : m_pSynth(synth) { sem_init(&m_wake, 0, 0); }

CSoundProcessPool::~CSoundProcessPool() {
    Stop();
    sem_destroy(&m_wake);
}

int CSoundProcessPool::TargetFor(int blockSize) {
    if (blockSize <= 0) return 0;
    return std::max(1, std::min(kMostProcesses, kMemory / std::max(blockSize, kFirstDataOffset)));
}

void CSoundProcessPool::Fill(int blockSize) {
    SynthLock lock;
    if (m_stop) return;
    const int target = TargetFor(blockSize);
    m_blockSize = blockSize;
    m_target = target;
    while (int(m_kept.size()) > target) {
        delete m_kept.back();
        m_kept.pop_back();
    }
    // Room for every process that may come back while the lists hold them, and the target.
    m_kept.reserve(size_t(kListRoom + 2 * target));
    const int largest = 2 * std::max(blockSize, kFirstDataOffset);
    for (CSoundProcess* p : m_kept)
        if (p->GetDataSize() < blockSize || p->GetDataSize() > largest) p->AllocateData(blockSize);
    while (int(m_kept.size()) < target) m_kept.push_back(new CSoundProcess(m_pSynth, blockSize));
    m_count = int(m_kept.size());
    if (target > 0) StartThread();
}

CSoundProcess* CSoundProcessPool::Take(int size) {
    SynthLock lock;
    if (m_kept.empty()) {
        Wake();
        return new CSoundProcess(m_pSynth, size);
    }
    CSoundProcess* p = m_kept.back();
    m_kept.pop_back();
    m_count = int(m_kept.size());
    p->Renew(size);
    if (int(m_kept.size()) < m_target) Wake();
    return p;
}

void CSoundProcessPool::Give(CSoundProcess* process) {
    SynthLock lock;
    if (m_stop || m_target == 0 || m_kept.size() >= m_kept.capacity()) {
        delete process;
        return;
    }
    m_kept.push_back(process);
    m_count = int(m_kept.size());
    if (int(m_kept.size()) > 2 * m_target) Wake();
}

void CSoundProcessPool::StartThread() {
    SynthLock lock;
    if (m_stop || m_thread.joinable()) return;
    try {
        m_thread = kv::StartOurThread(&CSoundProcessPool::Serve, this);
    } catch (const std::system_error&) {
        // No thread: the pool fills on the engine's compiles, and the audio thread compiles itself.
    }
}

bool CSoundProcessPool::AskCompile(int resetPolySources) {
    if (!m_thread.joinable() || m_stop) return false;
    if (resetPolySources) m_compileReset.store(true, std::memory_order_relaxed);
    if (!m_compileAsked.exchange(true, std::memory_order_acq_rel)) sem_post(&m_wake);
    return true;
}

// A compile that fails is reported as a host entry's failure is, and the design plays on as it
// was (an entry that compiled on the caller's thread had the failure caught there).
void CSoundProcessPool::MakeAskedCompile() {
    CString failure;
    try {
        m_pSynth->Recompile(m_compileReset.exchange(false) ? 1 : 0);
        return;
    } catch (CException* e) {
        failure = e->GetErrorMessage();
        e->Delete();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const CString text = "CSynth::Recompile> exception " + failure;
    kv::MessageSink::Show(text, nullptr, MB_ICONERROR);
}

void CSoundProcessPool::Wake() {
    if (m_thread.joinable() && !m_wakeSent.exchange(true)) sem_post(&m_wake);
}

// The engine lock, unless the pool stops meanwhile: the engine may stop it while it holds the lock.
bool CSoundProcessPool::LockUnlessStopped() {
    while (!g_synthMutex.TryLock()) {
        if (m_stop) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_stop) return true;
    UnlockSynth();
    return false;
}

// The pool's thread: woken when the pool is below its target or above twice of it, it brings
// the pool to its target, making and deleting processes outside the engine lock; woken for a
// compile asked on the audio thread, it makes it first.
void CSoundProcessPool::Serve() {
    for (;;) {
        while (sem_wait(&m_wake) != 0 && errno == EINTR) {
        }
        if (m_stop) return;
        m_wakeSent = false;
        if (!LockUnlessStopped()) return;
        if (m_compileAsked) {
            // A compile asked while this one runs is asked under the engine lock, which this thread
            // holds: it comes after, and wakes the thread again.
            MakeAskedCompile();
            m_compileAsked.store(false, std::memory_order_release);
        }
        const int size = m_blockSize;
        const int missing = m_target - int(m_kept.size());
        std::vector<CSoundProcess*> surplus;
        while (int(m_kept.size()) > m_target) {
            surplus.push_back(m_kept.back());
            m_kept.pop_back();
        }
        m_count = int(m_kept.size());
        UnlockSynth();
        for (CSoundProcess* p : surplus) delete p;

        std::vector<CSoundProcess*> made;
        for (int i = 0; i < missing; i++) made.push_back(new CSoundProcess(m_pSynth, size));
        if (made.empty()) continue;
        if (!LockUnlessStopped()) {
            for (CSoundProcess* p : made) delete p;
            return;
        }
        // A compile meanwhile may have changed the size and filled the pool itself.
        std::vector<CSoundProcess*> unused;
        for (CSoundProcess* p : made) {
            if (size == m_blockSize && int(m_kept.size()) < m_target && m_kept.size() < m_kept.capacity())
                m_kept.push_back(p);
            else
                unused.push_back(p);
        }
        m_count = int(m_kept.size());
        UnlockSynth();
        for (CSoundProcess* p : unused) delete p;
    }
}

void CSoundProcessPool::Stop() {
    m_stop = true;
    if (m_thread.joinable()) {
        sem_post(&m_wake);
        m_thread.join();
    }
    Clear();
}

void CSoundProcessPool::Clear() {
    SynthLock lock;
    for (CSoundProcess* p : m_kept) delete p;
    m_kept.clear();
    m_count = 0;
}
