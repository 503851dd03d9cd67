// What a modal loop on this thread belongs to. Code that runs a modal loop (a box, a dialog, a
// menu) for something that can go while the loop runs, a design whose instance the host closes
// from another thread, says so for the loop's time with a ModalOwner: a loop started meanwhile on
// this thread ends itself, as its window's close button would end it, once the owner's `gone`
// answers true. The loop asks on each of its rounds.
#pragma once
#include <functional>
#include <utility>

namespace kv {

class ModalOwner {
public:
    explicit ModalOwner(std::function<bool()> gone) : m_gone(std::move(gone)), m_outer(Innermost()) {
        Innermost() = this;
    }
    ~ModalOwner() { Innermost() = m_outer; }
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

    bool Gone() const { return m_gone && m_gone(); }

    // The innermost owner on this thread, or null.
    static ModalOwner* Current() { return Innermost(); }

private:
    static ModalOwner*& Innermost() {
        static thread_local ModalOwner* innermost = nullptr;
        return innermost;
    }
    std::function<bool()> m_gone;
    ModalOwner* m_outer;
};

}  // namespace kv
