// Components deleted while a chain waits in a Sleep after them: the component that started the
// chain, one between it and the Sleep, or the module that holds the whole chain, from every
// thread a chain that waits starts from. The chain stops where the component went (nothing after
// the wait runs on it or inside it), the components outside go on as before, nothing is used
// after it was destroyed, and the deleted components are destroyed once the chain is through.
#include <atomic>
#include <mutex>
#include "components/data/Timers.h"
#include "engine/ChainFrames.h"
#include "tests/data/origins.h"

using namespace waits;

namespace {

// The names of the marks reached, in order.
struct Log {
    std::mutex lock;
    std::vector<std::string> marks;
    void Add(const std::string& m) {
        std::lock_guard<std::mutex> hold(lock);
        marks.push_back(m);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> hold(lock);
        return marks;
    }
};

struct Mark : Probe {
    using Probe::Probe;
    Log* log = nullptr;
    std::string name;
    void L2R_TriggerId(int, int) override { log->Add(name); }
};

// Fires output 0, then, as its own code after that call, marks "M after" and fires output 1.
// Its destructor counts itself and overwrites its marker, so that code running on it once it
// was destroyed shows.
struct Middle : Probe {
    using Probe::Probe;
    static constexpr unsigned kAlive = 0x600DF00D;
    ~Middle() override {
        if (destroyed) (*destroyed)++;
        marker = 0xDEADDEAD;
    }
    void L2R_TriggerId(int id, int) override {
        GetOutput(0)->L2R_TriggerId(id);
        if (marker != kAlive) {
            (*usedAfterDestroyed)++;
            return;
        }
        log->Add("M after");
        GetOutput(1)->L2R_TriggerId(id);
    }
    Log* log = nullptr;
    std::atomic<int>* destroyed = nullptr;
    std::atomic<int>* usedAfterDestroyed = nullptr;
    char padding[256] = {};  // keeps the marker away from what the allocator writes into freed blocks
    unsigned marker = kAlive;
};

enum class Gone { kNothingOfTheChain, kStarter, kMiddle, kModule };

const char* Name(Gone g) {
    switch (g) {
    case Gone::kNothingOfTheChain: return "a component outside the chain";
    case Gone::kStarter: return "the starter";
    case Gone::kMiddle: return "the component between";
    case Gone::kModule: return "the module holding the chain";
    }
    return "?";
}

class ChainDeletionTest : public OriginTest {
protected:
    void SetUp() override {
        OriginTest::SetUp();
        RegisterTimerComponents();
    }
    template <class T>
    T* Add(std::vector<int> outs, std::vector<int> ins) {
        return AddProbeAs<T>(outs, ins);
    }
    Mark* MarkNamed(const char* name) {
        auto* m = Add<Mark>({}, {kT});
        m->log = &log;
        m->name = name;
        return m;
    }

    Log log;
    std::atomic<int> destroyed{0}, usedAfterDestroyed{0};
};

}  // namespace

// Origin -> (1) Middle -> (1) Reached, (2) Sleep -> "X"; Middle's own code after the sleep marks
// "M after" and fires "C"; Origin -> (2) "B". While the thread sleeps, another thread deletes one
// of them.
TEST_F(ChainDeletionTest, AComponentDeletedWhileItsChainWaitsStopsTheChainThereAndGoesWhenItIsThrough) {
    struct Row {
        Gone gone;
        std::vector<std::string> marks;  // after the sleep
        int middleDestroyed;             // by the end of the chain
    };
    const Row rows[] = {
        {Gone::kNothingOfTheChain, {"X", "M after", "C", "B"}, 0},
        {Gone::kStarter, {}, 0},
        {Gone::kMiddle, {"B"}, 1},
        {Gone::kModule, {}, 1},
    };
    const Origin origins[] = {Origin::kAfterLoad, Origin::kTriggerThread, Origin::kTimerTick, Origin::kWindowThread};
    for (const Row& row : rows) {
        for (Origin origin : origins) {
            SCOPED_TRACE(std::string(Name(origin)) + ", deleting " + Name(row.gone));
            NewRow();
            destroyed = 0;
            usedAfterDestroyed = 0;
            log.marks.clear();
            CInstCustom* rowModule = m_module;
            CInstCustom* holder = nullptr;
            if (row.gone == Gone::kModule) {
                holder = new CInstCustom(m_synth, rowModule, GetSymbol(1), 0, 0);
                rowModule->GetSchematic()->AddComponent(holder);
                m_module = holder;
            }
            CInstBase* source = MakeOrigin(origin);
            auto* middle = Add<Middle>({kT, kT}, {kT});
            middle->log = &log;
            middle->destroyed = &destroyed;
            middle->usedAfterDestroyed = &usedAfterDestroyed;
            Link(source, 0, middle, 0);
            Link(source, 0, MarkNamed("B"), 0);
            auto* reached = Add<Stamp>({}, {kT});
            Link(middle, 0, reached, 0);
            CInstBase* sleep = Place(261);
            Probe* time = AddProbe({kI});
            time->i[0] = row.gone == Gone::kNothingOfTheChain ? 300 : 180000;  // cut short
            Link(time, 0, sleep, 1);
            Link(middle, 0, sleep, 0);
            Link(sleep, 0, MarkNamed("X"), 0);
            Link(middle, 1, MarkNamed("C"), 0);
            m_module = rowModule;
            auto* bystander = Add<Middle>({kT, kT}, {kT});
            bystander->destroyed = &destroyed;

            CInstBase* target = row.gone == Gone::kStarter  ? source
                                : row.gone == Gone::kMiddle ? static_cast<CInstBase*>(middle)
                                : row.gone == Gone::kModule ? static_cast<CInstBase*>(holder)
                                                            : static_cast<CInstBase*>(bystander);
            // Deletes the target once the chain sleeps (the engine lock is free after Reached).
            std::atomic<bool> deleted{false};
            std::atomic<int> keptWhileWaiting{-1};
            std::thread deleter([&] {
                if (!kvtest::WaitUntil(60, [&] { return reached->count.load() == 1; })) return;
                while (!g_synthMutex.TryLock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                {
                    SynthLock lock;
                    target->m_pParent->GetSchematic()->RemoveComponent(target);
                    DeleteComponent(target);
                    keptWhileWaiting = KeptComponentCount();
                }
                UnlockSynth();
                deleted = true;
            });

            const auto t0 = Clock::now();
            m_sourceMayGo = row.gone == Gone::kStarter || row.gone == Gone::kModule;
            StartFrom([] { return true; });
            deleter.join();
            ASSERT_TRUE(deleted);
            const bool through = kvtest::WaitUntil(60, [&] {
                return KeptComponentCount() == 0 && log.Get().size() >= row.marks.size();
            });
            EXPECT_TRUE(through);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes
            EXPECT_LT(MsSince(t0), 120000.0) << "the sleep was not cut short";

            EXPECT_EQ(log.Get(), row.marks);
            EXPECT_EQ(usedAfterDestroyed.load(), 0);
            EXPECT_EQ(keptWhileWaiting.load(), row.gone == Gone::kNothingOfTheChain ? 0 : 1);
            EXPECT_EQ(KeptComponentCount(), 0);
            // The bystander went at once; the middle when the chain was through it.
            EXPECT_EQ(destroyed.load(), row.middleDestroyed + (row.gone == Gone::kNothingOfTheChain ? 1 : 0));
            if (row.gone == Gone::kStarter || row.gone == Gone::kNothingOfTheChain) {
                SynthLock lock;
                EXPECT_EQ(middle->marker, unsigned(Middle::kAlive));
            }
        }
    }
}

// Outside every wait, a deletion is at once.
TEST_F(ChainDeletionTest, ADeletionOutsideEveryWaitIsAtOnce) {
    auto* c = Add<Middle>({kT, kT}, {kT});
    c->destroyed = &destroyed;
    {
        SynthLock lock;
        m_module->GetSchematic()->RemoveComponent(c);
        DeleteComponent(c);
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(KeptComponentCount(), 0);
    }
}
