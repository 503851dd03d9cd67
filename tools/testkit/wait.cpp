/*
 * Polls the caller's condition every 5 ms against the steady clock; done is called at least once,
 * even with a bound of zero.
 */
#include "tools/testkit/wait.h"

#include <chrono>
#include <thread>

namespace kvtest {

bool WaitUntil(double seconds, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace kvtest
