// Sound processes: lane states, release through envelope stages, and leaving the engine,
// the users and the connectors when the last lane frees.
#include <algorithm>
#include "engine/SupportRecords.h"
#include "tests/voices/voice_fixture.h"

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
