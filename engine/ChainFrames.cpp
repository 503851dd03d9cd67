#include "engine/ChainFrames.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include "engine/Globals.h"
#include "engine/InstBase.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"
#include "platform/win/modulepath.h"
#include "platform/win/timers.h"

struct ChainWaiter {
    CChainFrame* frames;
    std::function<void()> wake;
};

struct ChainFramesAccess {
    static CInstBase*& Comp(CChainFrame* f) { return f->m_comp; }
    static CChainFrame* Outer(const CChainFrame* f) { return f->m_outer; }
};

namespace {
thread_local CChainFrame* t_frames = nullptr;

// Guards the lists below. Taken with the engine lock held or without it, never the other way
// round; nothing is called under it but the look-ups here.
std::mutex g_lock;
// Made when the library is loaded, freed when it is unloaded, never at the end of the process (a
// host's thread may still be in an editor's idle call then).
std::vector<ChainWaiter*>* g_waiting = new std::vector<ChainWaiter*>;
std::vector<CInstBase*>* g_kept = new std::vector<CInstBase*>;
const bool g_listsFreedAtUnload = [] {
    kv::FreeAtModuleEnd([] {
        delete g_waiting;
        delete g_kept;
    });
    return true;
}();
std::atomic<int> g_waitingCount{0};
std::atomic<int> g_keptCount{0};
bool g_destroying = false;  // under the engine lock

std::vector<ChainWaiter*>& WaitingChains() { return *g_waiting; }
std::vector<CInstBase*>& Kept() { return *g_kept; }

// Whether the frame's component is the component or inside it (a module).
bool FrameHolds(CInstBase* frameComp, CInstBase* comp) {
    if (!frameComp) return false;
    return frameComp == comp || (comp->IsModule() && frameComp->IsInside(static_cast<CInstCustom*>(comp)));
}

bool ChainHolds(CChainFrame* frames, CInstBase* comp) {
    for (CChainFrame* f = frames; f; f = ChainFramesAccess::Outer(f))
        if (FrameHolds(ChainFramesAccess::Comp(f), comp)) return true;
    return false;
}

// Under g_lock: the calling thread's chain or a waiting one holds the component.
bool HeldByAChain(CInstBase* comp) {
    if (ChainHolds(t_frames, comp)) return true;
    for (ChainWaiter* w : WaitingChains())
        if (ChainHolds(w->frames, comp)) return true;
    return false;
}

// Under g_lock.
bool IsKept(const CInstBase* c) {
    if (!c) return false;
    for (CInstBase* k : Kept())
        if (c == k || (k->IsModule() && c->IsInside(static_cast<CInstCustom*>(k)))) return true;
    return false;
}

void Forget(CChainFrame* frames, CInstBase* comp) {
    for (CChainFrame* f = frames; f; f = ChainFramesAccess::Outer(f))
        if (ChainFramesAccess::Comp(f) == comp) ChainFramesAccess::Comp(f) = nullptr;
}
}  // namespace

CChainFrame::CChainFrame(CInstBase* comp) : m_comp(comp), m_outer(t_frames) { t_frames = this; }

CChainFrame::~CChainFrame() {
    t_frames = m_outer;
    // A component kept for this frame alone goes now. Not at the outermost frame: the code that
    // started the chain may still be in its component.
    if (m_outer && g_keptCount.load(std::memory_order_relaxed) > 0) DestroyReleasedComponents();
}

bool CChainFrame::Stops() const {
    std::lock_guard<std::mutex> hold(g_lock);
    for (CChainFrame* f = m_outer; f; f = f->m_outer)
        if (IsKept(f->m_comp)) return false;
    return true;
}

CChainWait::CChainWait(std::function<void()> wake) : m_waiting(new ChainWaiter{t_frames, std::move(wake)}) {
    std::lock_guard<std::mutex> hold(g_lock);
    WaitingChains().push_back(m_waiting);
    g_waitingCount++;
    kv::TimerCallWaits();  // a chain a timer's tick started may now outlive its design
}

CChainWait::~CChainWait() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& waiting = WaitingChains();
        waiting.erase(std::find(waiting.begin(), waiting.end(), m_waiting));
        g_waitingCount--;
    }
    delete m_waiting;
}

bool CChainWait::ChainHoldsDeleted() {
    if (g_keptCount.load() == 0) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    for (CChainFrame* f = t_frames; f; f = ChainFramesAccess::Outer(f))
        if (IsKept(ChainFramesAccess::Comp(f))) return true;
    return false;
}

void DeleteComponent(CInstBase* comp) {
    if (!comp) return;
    SynthLock lock;
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& kept = Kept();
        if (std::find(kept.begin(), kept.end(), comp) != kept.end()) return;  // going already
        if (HeldByAChain(comp)) {
            kept.push_back(comp);
            g_keptCount++;
            for (ChainWaiter* w : WaitingChains())
                if (w->wake && ChainHolds(w->frames, comp)) wakes.push_back(w->wake);
            comp = nullptr;
        }
    }
    if (comp) {
        delete comp;
        return;
    }
    // The waiters cannot come back meanwhile: they wait for the engine lock this thread holds.
    for (auto& wake : wakes) wake();
}

bool IsComponentDeleted(const CInstBase* comp) {
    if (g_keptCount.load() == 0) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    return IsKept(comp);
}

void DestroyReleasedComponents() {
    if (g_keptCount.load() == 0 || g_destroying || g_synthMutex.HeldByThisThread() == 0) return;
    std::vector<CInstBase*> gone;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& kept = Kept();
        for (size_t k = 0; k < kept.size();) {
            if (HeldByAChain(kept[k])) {
                k++;
                continue;
            }
            gone.push_back(kept[k]);
            kept.erase(kept.begin() + long(k));
        }
        g_keptCount = int(kept.size());
    }
    if (gone.empty()) return;
    SynthLock lock;
    g_destroying = true;
    for (CInstBase* c : gone) delete c;
    g_destroying = false;
}

int KeptComponentCount() { return g_keptCount.load(); }

void DestroyKeptComponentsOf(const CSynth* engine) {
    if (g_keptCount.load() == 0) return;
    std::vector<CInstBase*> gone;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& kept = Kept();
        for (size_t k = 0; k < kept.size();) {
            if (kept[k]->m_pSynth != engine) {
                k++;
                continue;
            }
            gone.push_back(kept[k]);
            kept.erase(kept.begin() + long(k));
        }
        g_keptCount = int(kept.size());
    }
    SynthLock lock;
    for (CInstBase* c : gone) delete c;
}

void ThrowDesignGone() {
    kv::BeginUnwind();
    throw CDesignGone();
}

void ForgetComponentFrames(CInstBase* comp) {
    if (g_waitingCount.load() == 0 && !t_frames) return;
    std::lock_guard<std::mutex> hold(g_lock);
    Forget(t_frames, comp);
    for (ChainWaiter* w : WaitingChains()) Forget(w->frames, comp);
}
