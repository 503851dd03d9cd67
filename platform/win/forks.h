// A process may fork while threads of ours run (a host's scanner or helper process): the child has
// only the thread that forked, and a copy of every lock and condition as the others left them. A
// piece of ours with a lock, a condition or a thread takes part here, so that the child can leave
// by exit() or go on to use the library: before the fork its lock is taken (no thread of the
// parent is then half way through its state), after it the parent gives it back, and the child
// forgets the parent's threads, makes its conditions anew (the parent's waiters are not there to
// leave them) and gives the lock back.
#pragma once

namespace kv {

struct ForkHold {
    // The order in which the holds are taken before a fork, lowest first: that of the locks
    // (docs/developers.md, "The locks, and their order"). They are given back in the reverse order.
    int rank = 0;
    void (*prepare)() = nullptr;  // takes the lock
    void (*parent)() = nullptr;   // gives it back
    void (*child)() = nullptr;    // in the child: forgets the parent's threads, gives the lock back
    ForkHold* next = nullptr;
};

// The ranks of the locks that take part.
const int kForkEngineLock = 10;
const int kForkLeafLock = 20;
// Given back first in the child: the threads' ids (ourlocks.cpp), which the others may ask.
const int kForkIds = 100;

// Adds `hold` (a static object: it lives as long as the library) to those served at every fork
// of the process from now on. The handlers are the library's own (pthread_atfork with this
// library's handle): the C library drops them when the library is unloaded.
void HoldOverForks(ForkHold* hold);

}  // namespace kv
