// An atomic that threads share without a lock on purpose (a flag, a thread id read with relaxed
// order). Thread checkers (helgrind, drd) see its loads and stores as plain ones and report them
// as races; it tells them to leave its memory alone for as long as it lives. Outside a checker
// the requests cost a few instructions, at construction and destruction only.
#pragma once
#include <atomic>

#if defined(__has_include)
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define KV_HAS_THREAD_CHECKER_REQUESTS 1
#endif
#endif

namespace kv {

template <class T>
class SharedAtomic : public std::atomic<T> {
public:
    SharedAtomic() : std::atomic<T>(T()) { Ignore(true); }
    explicit SharedAtomic(T value) : std::atomic<T>(value) { Ignore(true); }
    ~SharedAtomic() { Ignore(false); }
    SharedAtomic(const SharedAtomic&) = delete;
    SharedAtomic& operator=(const SharedAtomic&) = delete;
    using std::atomic<T>::operator=;

private:
    void Ignore(bool ignore) {
#ifdef KV_HAS_THREAD_CHECKER_REQUESTS
        if (ignore)
            VALGRIND_HG_DISABLE_CHECKING(this, sizeof *this);
        else
            VALGRIND_HG_ENABLE_CHECKING(this, sizeof *this);
#else
        (void)ignore;
#endif
    }
};

}  // namespace kv
