#include "platform/win/forks.h"

#include <pthread.h>

namespace kv {
namespace {
// The holds, in the order of their ranks. Changed under g_lock, which a fork takes first.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
ForkHold* g_holds = nullptr;

void Prepare() {
    pthread_mutex_lock(&g_lock);
    for (ForkHold* h = g_holds; h; h = h->next)
        if (h->prepare) h->prepare();
}

// The holds in reverse order (they are few, and a fork is rare).
void Reversed(ForkHold* h, bool child) {
    if (!h) return;
    Reversed(h->next, child);
    if (void (*give)() = child ? h->child : h->parent) give();
}

void Parent() {
    Reversed(g_holds, false);
    pthread_mutex_unlock(&g_lock);
}

void Child() {
    Reversed(g_holds, true);
    pthread_mutex_unlock(&g_lock);
}
}  // namespace

void HoldOverForks(ForkHold* hold) {
    static const bool registered = pthread_atfork(Prepare, Parent, Child) == 0;
    (void)registered;
    pthread_mutex_lock(&g_lock);
    ForkHold** at = &g_holds;
    while (*at && (*at)->rank <= hold->rank) at = &(*at)->next;
    hold->next = *at;
    *at = hold;
    pthread_mutex_unlock(&g_lock);
}

}  // namespace kv
