// The components a thread's trigger chain runs through, and deleting components while chains
// wait.
//
// A trigger passes from component to component on the thread that delivers it. Each component a
// trigger enters (at an input) or leaves (at an output) is a frame of that thread's chain. A
// chain that waits (Sleep, Text Load, a database, a modal box) gives up the engine lock, and
// meanwhile the window, the host or a timer may delete components; once the wait returns, the
// chain would go back through them. So a component deleted while a waiting chain holds it (it, or
// a component inside it, is one of that chain's frames) leaves the design at once but is kept
// until no chain holds it any more, and only then destroyed. The waits of the chains that held
// it end at once, and those chains stop where it went: the frames from the deleted component
// inwards are left by CChainCut, which the outermost of them catches, and the frames outside it
// go on as they would have after it (its later links are gone). A modal box (SynthModalRelease)
// is not ended: its chain goes on through the kept component, which has left the design and
// passes nothing on. Components that stay keep the order, spacing and values of their events.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include "platform/win/unwind.h"

class CInstBase;
class CSynth;
struct ChainWaiter;

// One frame of the calling thread's chain, for its lifetime. Where the frame's call catches
// CChainCut, it goes on only when Stops() holds, and rethrows otherwise.
class CChainFrame {
public:
    explicit CChainFrame(CInstBase* comp);
    ~CChainFrame();
    CChainFrame(const CChainFrame&) = delete;
    CChainFrame& operator=(const CChainFrame&) = delete;

    // Whether a cut chain stops at this frame: no frame outside it holds a deleted component.
    bool Stops() const;

private:
    friend struct ChainFramesAccess;
    CInstBase* m_comp;
    CChainFrame* m_outer;
};

// Thrown where a chain comes back from a wait and finds a component of its frames deleted.
struct CChainCut {};

// Whether an engine still lives, for a thread that lets the engine lock go and must not touch the
// engine, nor anything of its design, once it has gone. Shared: it outlives its engine, and an
// engine made later at the same address has one of its own. Read with the engine lock held.
class CEngineLife {
public:
    CEngineLife() = default;
    explicit CEngineLife(std::shared_ptr<const std::atomic<bool>> alive) : m_alive(std::move(alive)) {}
    // False for no engine (a component outside any) as for one that lives.
    bool Gone() const { return m_alive && !m_alive->load(); }

private:
    std::shared_ptr<const std::atomic<bool>> m_alive;
};

// Thrown where a chain comes back from a wait (ThrowDesignGone) and finds that its whole design
// has gone meanwhile: every component, link and connector its frames name is freed, and so is
// the engine. Nothing in the design catches it; the frames between the wait and the chain's
// origin unwind without reading or writing any of them (their guards ask kv::Unwinding), and
// the origin, which lives outside the design, catches it (RunChain) and goes on with its own
// work: the timer service thread with the other timers, the window thread with its events, a
// thread of the design's own ends.
struct CDesignGone : kv::ThreadUnwind {};
[[noreturn]] void ThrowDesignGone();

// Runs a chain from its origin outside the design; false when it came back to a design that had
// gone (then nothing of it may be touched, nor anything that f's caller knew of it).
template <class F>
bool RunChain(F&& f) {
    try {
        f();
        return true;
    } catch (const CDesignGone&) {
        kv::Unwound();
        return false;
    }
}

// The calling thread waits without the engine lock for the object's lifetime (made and ended
// with the lock held): its frames count as held, and `wake`, when given, is called (from the
// deleting thread, with no lock of the waiter's held) when a component they hold is deleted, to
// end the wait early.
class CChainWait {
public:
    explicit CChainWait(std::function<void()> wake = nullptr);
    ~CChainWait();
    CChainWait(const CChainWait&) = delete;
    CChainWait& operator=(const CChainWait&) = delete;

    // Whether a component that a frame of the calling thread's chain holds has been deleted and
    // is only kept for it; with the engine lock held.
    static bool ChainHoldsDeleted();

private:
    ChainWaiter* m_waiting;
};

// Deletes a component that has left its schematic (a module with everything inside it), with
// the engine lock held: at once when no waiting chain holds it, else once none does.
void DeleteComponent(CInstBase* comp);
// Whether the component, or a module it is in, was deleted and is only kept for a chain.
bool IsComponentDeleted(const CInstBase* comp);
// Destroys the kept components that no chain holds any more. Called when a thread lets the
// engine lock go for good and from the waits; the calling thread's own frames hold theirs.
void DestroyReleasedComponents();
// How many deleted components are kept for chains.
int KeptComponentCount();
// The component is being destroyed: frames that still name it forget it (a design that goes as
// a whole while a chain waits in it).
void ForgetComponentFrames(CInstBase* comp);
// The engine goes: the components of its design kept for chains go with it, while it still lives
// for their destructors (the chains that held them find the design gone when they are back).
void DestroyKeptComponentsOf(const CSynth* engine);
