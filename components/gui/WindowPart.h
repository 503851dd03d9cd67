// The window part of a component's input: what an input does to a window (capture the mouse, show
// the cursor, set a control's text). The window layer is its window thread's alone, and a chain
// may run on any thread (the audio thread, a worker, a timer's): on the window thread the part runs
// at once; on another it is only asked for (no wait, no allocation), and the window thread runs it
// when it next serves events, under the engine lock, in order with the other window work asked
// (kv::wnd::WindowWork). The part reads the component's state then: an input asked twice before
// the window thread came round shows its latest state once.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include "engine/Synth.h"
#include "platform/x11/windowing.h"

namespace kvgui {

class WindowPart {
public:
    // `part` runs on the window thread with the engine lock held, while the component lives.
    explicit WindowPart(std::function<void()> part)
        : m_part(std::move(part)), m_alive(std::make_shared<std::atomic<bool>>(true)),
          m_work([alive = m_alive, part = m_part] {
              SynthLock lock;
              if (alive->load()) part();
          }) {}
    // With the engine lock held (a component goes under it): an asked part that has not started
    // finds the component gone and does nothing.
    ~WindowPart() { m_alive->store(false); }
    WindowPart(const WindowPart&) = delete;
    WindowPart& operator=(const WindowPart&) = delete;

    // Under the engine lock, on any thread.
    void Run() {
        if (kv::wnd::IsWindowThread())
            m_part();
        else
            m_work.Ask();
    }

private:
    std::function<void()> m_part;
    std::shared_ptr<std::atomic<bool>> m_alive;
    kv::wnd::WindowWork m_work;
};

}  // namespace kvgui
