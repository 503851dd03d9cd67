// Words that are no weak symbol.
#include <atomic>
#include <memory>
std::weak_ptr<int> ok_keep;
bool ok_swap(std::atomic<int>& a, int& b) { return a.compare_exchange_weak(b, 1); }
// weakly held: __attribute__ is not here
