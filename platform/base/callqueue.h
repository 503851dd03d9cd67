// Calls a thread keeps for later, to make them on that thread in their order: a fixed ring of plain
// records, so that queueing allocates nothing, and a list on the heap for what does not fit. Meant
// for thread_local use: it is constant-initialised and has nothing to destroy at the thread's end.
//
// The audio thread never reaches the list: what a design asks of the host in a block waits in its
// instance, in room made with it and bounded whatever the design does (automation and the
// display's updates, CVstPlugin::HostCalls::audio; MIDI out in one of two blocks of events), and
// the queue holds at most two calls of an instance's process entry, made as the entry lets its
// locks go.
#pragma once
#include <algorithm>
#include <memory>
#include <vector>

namespace kv {

// `Call` is plain data with a member `void (*run)(const Call&)`.
template <class Call>
struct CallQueue {
    static constexpr int kRing = 64;
    Call ring[kRing]{};
    int count = 0;
    std::vector<Call>* more = nullptr;  // behind the full ring

    bool Empty() const { return count == 0; }
    void Push(const Call& call) {
        if (count < kRing && !more) {
            ring[count++] = call;
            return;
        }
        if (!more) more = new std::vector<Call>;
        more->push_back(call);
    }
    // Makes the queued calls in their order while `may()` holds. Calls that one of them queues (a
    // host that calls back in) are made before the rest of its batch, as they would have been
    // inside it.
    template <class May>
    void MakeWhile(const May& may) {
        while (count > 0 && may()) {
            Call batch[kRing];
            const int n = count;
            std::copy(ring, ring + n, batch);
            std::unique_ptr<std::vector<Call>> rest(more);
            count = 0;
            more = nullptr;
            for (int i = 0; i < n; ++i) batch[i].run(batch[i]);
            if (rest)
                for (const Call& call : *rest) call.run(call);
        }
    }
};

}  // namespace kv
