// Sound processes: lane states, release through envelope stages, and leaving the engine,
// the users and the connectors when the last lane frees.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include "engine/SupportRecords.h"
#include "tests/voices/voice_fixture.h"
#include "tools/testkit/wait.h"

using namespace voices;

namespace {
// A user that records which processes told it to drop them.
class User : public CInstBase {
public:
    explicit User(CSynth* synth) : CInstBase(synth, nullptr, nullptr, 0, 0) {}
    void RemoveProcess(CSoundProcess* p) override { removed.push_back(p); }
    std::vector<CSoundProcess*> removed;
};

int Listed(CSynth& synth, CSoundProcess* p) {
    return int(std::count(synth.m_soundProcesses.begin(), synth.m_soundProcesses.end(), p));
}

float* Stage(CSoundProcess& p, int offset, int lane) { return reinterpret_cast<float*>(p.GetData() + offset) + lane; }
}  // namespace

TEST(SoundProcess, StartsWithFourIdleLanesAndAnAlignedZeroedBlock) {
    CSoundProcess p(nullptr);
    EXPECT_EQ(p.GetDataSize(), 120000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.GetData()) % 16, 0u);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(p.m_key[k], 1);
        EXPECT_EQ(p.m_velocity[k], 100);
        EXPECT_EQ(p.m_sounding[k], 0);
        EXPECT_EQ(p.m_free[k], 1);
        EXPECT_EQ(p.GetGateMask(k), 0u);
        EXPECT_EQ(p.GetActiveMask(k), 0u);
    }
    EXPECT_TRUE(std::all_of(p.GetData(), p.GetData() + p.GetDataSize(), [](BYTE b) { return b == 0; }));
    // Key 1 marks a lane without a note.
    EXPECT_EQ(p.FindLaneByKey(1), 0);
    EXPECT_EQ(p.FindFreeLane(), 0);

    p.AllocateData(8192);
    EXPECT_EQ(p.GetDataSize(), 8192);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.GetData()) % 16, 0u);
}

TEST(SoundProcess, SmallBlocksStillHoldTheMaskSlots) {
    // A section that needs no slots of its own gives a data size of 0; the masks are
    // written all the same.
    for (int size : {0, 16, 4100}) {
        CSoundProcess p(nullptr, size);
        EXPECT_EQ(p.GetDataSize(), size);
        p.StartLane(3);
        EXPECT_EQ(p.GetActiveMask(3), 0xFFFFFFFFu);
        EXPECT_EQ(p.GetGateMask(3), 0xFFFFFFFFu);
    }
}

TEST(SoundProcess, LaneGoesFromHeldThroughReleaseToIdle) {
    CSoundProcess* p = new CSoundProcess(nullptr, 8192);
    p->m_key[1] = 60;
    p->StartLane(1);
    p->StartLane(0);  // keeps the process alive through the test
    EXPECT_EQ(p->FindLaneByKey(60), 1);
    EXPECT_EQ(p->FindFreeLane(), 2);
    EXPECT_EQ(p->m_sounding[1], 1);
    EXPECT_EQ(p->GetActiveMask(1), 0xFFFFFFFFu);
    EXPECT_EQ(p->GetGateMask(1), 0xFFFFFFFFu);

    p->Advance(64);  // a sounding lane counts nothing
    EXPECT_EQ(p->m_releaseSamples[1], 0);

    p->ReleaseLane(1);
    EXPECT_EQ(p->m_key[1], 1);
    EXPECT_EQ(p->m_sounding[1], 0);
    EXPECT_EQ(p->m_free[1], 0);
    EXPECT_EQ(p->GetGateMask(1), 0u);
    EXPECT_EQ(p->GetActiveMask(1), 0xFFFFFFFFu);  // sounds on through its release

    // No envelope registered: idle at the first advance after the release.
    p->Advance(64);
    EXPECT_EQ(p->m_free[1], 1);
    EXPECT_EQ(p->GetActiveMask(1), 0u);
    EXPECT_EQ(p->m_releaseSamples[1], 64);
    p->Advance(32);
    EXPECT_EQ(p->m_releaseSamples[1], 96);

    // Starting again resets the counter.
    p->StartLane(1);
    EXPECT_EQ(p->m_releaseSamples[1], 0);
    p->Destroy(nullptr);
}

TEST(SoundProcess, EnvelopeStagesHoldALaneUntilTheirReleaseEnds) {
    CSoundProcess* p = new CSoundProcess(nullptr, 8192);
    p->StartLane(0);
    p->StartLane(2);
    float* a = Stage(*p, 5000, 2);
    float* b = Stage(*p, 5024, 2);
    *a = *b = 1.0f;
    p->AddEnvelopeStage(a, 2);
    p->AddEnvelopeStage(b, 2);
    EXPECT_EQ(p->GetStageCount(2), 2);

    p->ReleaseLane(2);
    EXPECT_EQ(*a, 4.0f);  // both envelopes enter their release
    EXPECT_EQ(*b, 4.0f);

    struct Step {
        float a, b;
        int free;
    } steps[] = {{4.0f, 4.0f, 0}, {4.5f, 4.2f, 0}, {4.49f, 5.0f, 0}, {4.5f, 5.0f, 1}};
    for (const Step& s : steps) {
        *a = s.a;
        *b = s.b;
        p->Advance(16);
        EXPECT_EQ(p->m_free[2], s.free) << s.a << " " << s.b;
    }
    EXPECT_EQ(p->GetStageCount(2), 0);
    EXPECT_EQ(p->m_releaseSamples[2], 64);

    // A held lane is never freed, even with finished stages.
    float* c = Stage(*p, 5040, 0);
    *c = 5.0f;
    p->AddEnvelopeStage(c, 0);
    p->Advance(16);
    EXPECT_EQ(p->m_free[0], 0);
    EXPECT_EQ(p->m_sounding[0], 1);
    p->Destroy(nullptr);
}

TEST(SoundProcess, DisabledProcessRegistersNoStages) {
    CSoundProcess p(nullptr, 8192);
    p.m_enabled = 0;
    p.AddEnvelopeStage(Stage(p, 5000, 0), 0);
    EXPECT_EQ(p.GetStageCount(0), 0);
}

TEST(SoundProcess, StartingLanesRegistersTheProcessWithTheEngineOnce) {
    CSynth synth;
    CSoundProcess* p = new CSoundProcess(&synth, 8192);
    EXPECT_EQ(Listed(synth, p), 0);
    for (int round = 0; round < 3; round++)
        for (int k = 0; k < 4; k++) {
            p->StartLane(k);
            p->ReleaseLane(k);
        }
    p->StartLane(0);
    EXPECT_EQ(Listed(synth, p), 1);
    // The engine advances each listed process once per block.
    synth.AdvanceSoundProcesses(10);
    EXPECT_EQ(p->m_releaseSamples[1], 10);
    p->Destroy(nullptr);
}

TEST(SoundProcess, LastFreedLaneTakesTheProcessOutOfEverything) {
    CSynth synth;
    User a(&synth), b(&synth);
    CSoundProcess* p = new CSoundProcess(&synth, 8192);
    p->AddUser(&a);
    p->AddUser(&b);
    p->AddUser(&a);
    EXPECT_EQ(p->m_users.GetSize(), 2);

    // A Float output keeps a per-voice copy of its value in the process.
    CSymbol* floatSymbol = MakeSymbol(902, {}, {kPinFloat});
    CInstBase source(&synth, nullptr, floatSymbol, 0, 0);
    CConnOut* out = source.GetOutput(0);
    int cursor = kFirstDataOffset;
    out->R2L_AllocateOffsets(1, &cursor);
    out->R2L_InitData(2, p, 0);
    ASSERT_EQ(out->GetStreamConstSlotCount(), 1);

    p->StartLane(0);
    p->StartLane(1);
    ASSERT_EQ(Listed(synth, p), 1);
    p->ReleaseLane(0);
    synth.AdvanceSoundProcesses(32);
    EXPECT_TRUE(a.removed.empty());  // lane 1 still holds a note
    p->ReleaseLane(1);
    synth.AdvanceSoundProcesses(32);  // deletes p
    EXPECT_EQ(Listed(synth, p), 0);
    EXPECT_EQ(a.removed, std::vector<CSoundProcess*>{p});
    EXPECT_EQ(b.removed, std::vector<CSoundProcess*>{p});
    EXPECT_EQ(out->GetStreamConstSlotCount(), 0);
}

TEST(SoundProcess, DestroyAndDetachSpareTheExceptedUser) {
    CSynth synth;
    User a(&synth), b(&synth);
    CSoundProcess* p = new CSoundProcess(&synth, 8192);
    p->AddUser(&a);
    p->AddUser(&b);
    p->StartLane(2);
    float stage = 1.0f;
    p->AddEnvelopeStage(&stage, 2);

    p->Detach(&a);
    EXPECT_TRUE(a.removed.empty());
    EXPECT_EQ(b.removed.size(), 1u);
    EXPECT_EQ(Listed(synth, p), 0);
    EXPECT_EQ(p->m_users.GetSize(), 0);
    EXPECT_EQ(p->GetStageCount(2), 0);
    // Detached, the process can start again and register anew.
    p->StartLane(3);
    EXPECT_EQ(Listed(synth, p), 1);

    p->AddUser(&a);
    p->Destroy(&a);
    EXPECT_TRUE(a.removed.empty());
    EXPECT_EQ(Listed(synth, p), 0);
}

TEST(SoundProcess, AddConnectorKeepsOneEntry) {
    CSoundProcess p(nullptr, 8192);
    CSymbol* floatSymbol = MakeSymbol(902, {}, {kPinFloat});
    CInstBase source(nullptr, nullptr, floatSymbol, 0, 0);
    p.AddConnector(source.GetOutput(0));
    p.AddConnector(source.GetOutput(0));
    EXPECT_EQ(p.m_connectors.GetSize(), 1);
    p.RemoveConnector(source.GetOutput(0));
    EXPECT_EQ(p.m_connectors.GetSize(), 0);
}

// ---- the pool of processes in waiting ----

namespace {
bool AllZero(const CSoundProcess& p) {
    return std::all_of(p.GetData(), p.GetData() + std::max(p.GetDataSize(), kFirstDataOffset), [](BYTE b) { return b == 0; });
}

// Detaches a process as the engine does when its voices end.
void EndVoices(CSoundProcess* p) {
    for (int k = 0; k < kLaneCount; k++) p->ReleaseLane(k);
    p->Advance(16);
}
}  // namespace

TEST(SoundProcessPool, KeepsProcessesForThirtyTwoVoicesWithinItsMemory) {
    const struct {
        int blockSize, target;
    } rows[] = {{0, 0}, {-16, 0}, {16, 8}, {8192, 8}, {CSoundProcessPool::kMemory / 8, 8},
                {CSoundProcessPool::kMemory / 8 + 16, 7}, {CSoundProcessPool::kMemory / 2, 2},
                {CSoundProcessPool::kMemory * 2, 1}};
    for (const auto& r : rows) EXPECT_EQ(CSoundProcessPool::TargetFor(r.blockSize), r.target) << r.blockSize;

    CSynth synth;
    synth.m_processPool.Fill(8192);
    EXPECT_EQ(synth.m_processPool.GetCount(), 8);
    synth.m_processPool.Fill(0);  // a design without sections keeps none
    EXPECT_EQ(synth.m_processPool.GetCount(), 0);
}

// Whatever a process went through, the one the pool gives back starts as a new one: idle lanes,
// no stages, users or connectors, every byte of its block zero, at least as large as asked for.
TEST(SoundProcessPool, AProcessComesBackAsANewOne) {
    const struct {
        const char* what;
        int size;  // asked for the next voice
        bool stages, scribble, disable;
    } rows[] = {
        {"lanes started and released", 8192, false, false, false},
        {"envelope stages on every lane", 8192, true, false, false},
        {"every byte of the block written", 8192, false, true, false},
        {"stages off", 8192, false, false, true},
        {"a smaller block asked for: the block stays", 4160, true, true, false},
        {"a larger block asked for", 20000, true, true, false},
    };
    for (const auto& r : rows) {
        CSynth synth;
        CSoundProcessPool& pool = synth.m_processPool;
        pool.Fill(8192);
        CSoundProcess* p = pool.Take(8192);
        // The pool's thread makes up for it.
        kvtest::WaitUntil(60, [&] { return pool.GetCount() >= 8; });
        ASSERT_EQ(pool.GetCount(), 8);
        CSymbol* floatSymbol = MakeSymbol(902, {}, {kPinFloat});
        CInstBase source(&synth, nullptr, floatSymbol, 0, 0);
        User user(&synth);
        p->AddUser(&user);
        int cursor = kFirstDataOffset;
        source.GetOutput(0)->R2L_AllocateOffsets(1, &cursor);
        source.GetOutput(0)->R2L_InitData(2, p, 3);
        for (int k = 0; k < kLaneCount; k++) {
            p->m_key[k] = short(60 + k);
            p->m_velocity[k] = short(20 + k);
            p->StartLane(k);
            if (r.stages) p->AddEnvelopeStage(Stage(*p, 5000, k), k);
        }
        if (r.scribble) std::memset(p->GetData(), 0x5A, size_t(p->GetDataSize()));
        if (r.disable) p->m_enabled = 0;
        for (int k = 0; k < kLaneCount; k++) {
            p->ReleaseLane(k);
            *Stage(*p, 5000, k) = kReleaseEndStage;  // the release has ended
        }
        p->Advance(16);
        ASSERT_EQ(pool.GetCount(), 9) << r.what << ": back in the pool";
        EXPECT_EQ(user.removed, std::vector<CSoundProcess*>{p}) << r.what;
        EXPECT_EQ(source.GetOutput(0)->GetStreamConstSlotCount(), 0) << r.what;

        CSoundProcess* again = pool.Take(r.size);
        EXPECT_EQ(again, p) << r.what << ": the process the voices left";
        EXPECT_GE(again->GetDataSize(), r.size) << r.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(again->GetData()) % 16, 0u) << r.what;
        EXPECT_TRUE(AllZero(*again)) << r.what;
        EXPECT_EQ(again->m_enabled, 1) << r.what;
        EXPECT_EQ(again->m_users.GetSize(), 0) << r.what;
        EXPECT_EQ(again->m_connectors.GetSize(), 0) << r.what;
        EXPECT_EQ(Listed(synth, again), 0) << r.what;
        for (int k = 0; k < kLaneCount; k++) {
            EXPECT_EQ(again->m_key[k], 1) << r.what;
            EXPECT_EQ(again->m_velocity[k], 100) << r.what;
            EXPECT_EQ(again->m_sounding[k], 0) << r.what;
            EXPECT_EQ(again->m_free[k], 1) << r.what;
            EXPECT_EQ(again->m_releaseSamples[k], 0) << r.what;
            EXPECT_EQ(again->GetStageCount(k), 0) << r.what;
        }
        // It runs again as a new one: registers with the engine once more.
        again->StartLane(0);
        EXPECT_EQ(Listed(synth, again), 1) << r.what;
        again->Destroy(nullptr);
    }
}

// Notes take the pool below its target; its own thread fills it again. When it is empty, a voice
// still gets a process.
TEST(SoundProcessPool, ItsThreadFillsItAgainAndAnEmptyPoolStillGivesProcesses) {
    CSynth synth;
    CSoundProcessPool& pool = synth.m_processPool;
    pool.Fill(8192);
    std::vector<CSoundProcess*> taken;
    for (int i = 0; i < 12; i++) taken.push_back(pool.Take(8192));
    for (CSoundProcess* p : taken) {
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->GetDataSize(), 8192);
    }
    kvtest::WaitUntil(60, [&] { return pool.GetCount() >= 8; });
    EXPECT_EQ(pool.GetCount(), 8);
    // Coming back beyond twice the target, the surplus goes.
    for (CSoundProcess* p : taken) {
        p->StartLane(0);
        EndVoices(p);
    }
    kvtest::WaitUntil(60, [&] { return pool.GetCount() <= 16; });
    EXPECT_LE(pool.GetCount(), 16);
    EXPECT_GE(pool.GetCount(), 8);
}

// The engine goes while the pool's thread waits for the engine lock that the going engine's
// caller holds: the thread gives up its wait (instead of the two waiting for each other for good).
TEST(SoundProcessPool, AnEngineGoesWhileItsCallerHoldsTheLock) {
    auto synth = std::make_unique<CSynth>();
    synth->m_processPool.Fill(8192);
    const auto start = std::chrono::steady_clock::now();
    {
        SynthLock lock;
        for (int i = 0; i < 8; i++) delete synth->m_processPool.Take(8192);  // wakes the thread
        usleep(20000);
        synth.reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// MIDI to Poly's voices after others ended run in the processes those left, and sound as in an
// engine whose processes are all new.
TEST(SoundProcessPool, NotesInRecycledProcessesSoundAsInNewOnes) {
    VoiceDesign pooled, fresh;
    for (VoiceDesign* d : {&pooled, &fresh}) d->Compile();
    pooled.synth.m_processPool.Fill(pooled.poly->GetSoundBlock(0));
    ASSERT_EQ(pooled.synth.m_processPool.GetCount(), 8);
    std::vector<CSoundProcess*> before;
    std::vector<float> samples[2];
    int which = 0;
    for (VoiceDesign* d : {&pooled, &fresh}) {
        std::vector<float>& out = samples[which++];
        for (int key : {60, 64, 67, 72, 76}) d->Note(key, 100);
        for (int i = 0; i < 8; i++) out.push_back(d->RunSample());
        if (d == &pooled) {
            for (int i = 0; i < d->midi->GetProcessCount(); i++) before.push_back(d->midi->GetProcess(i));
            // The pool's thread has made up for them before the voices end.
            kvtest::WaitUntil(60, [&] { return d->synth.m_processPool.GetCount() >= 8; });
        }
        for (int key : {60, 64, 67, 72, 76}) d->NoteOff(key);
        d->Advance(8);
        for (int i = 0; i < 4; i++) out.push_back(d->RunSample());
        // New voices, one in each of the processes the others left.
        for (int key : {50, 51, 52, 53, 54, 55}) d->Note(key, 90);
        for (int i = 0; i < 8; i++) out.push_back(d->RunSample());
    }
    EXPECT_EQ(samples[0], samples[1]);
    ASSERT_EQ(pooled.midi->GetProcessCount(), 2);
    for (int i = 0; i < 2; i++)
        EXPECT_NE(std::find(before.begin(), before.end(), pooled.midi->GetProcess(i)), before.end());
    EXPECT_EQ(pooled.synth.m_processPool.GetCount(), 8);
}
