#pragma once
// Test support: waiting for a state another thread brings about, with a real-time safety bound
// so that a state that never comes fails its test instead of hanging the run.

#include <chrono>
#include <thread>

namespace net::testkit {

// Checks `condition` until it holds, `pause` apart, for at most `bound` of a loaded machine;
// whether it held. A condition that waits itself (for a future, say) wants no pause.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds pause = std::chrono::milliseconds(2),
                std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace net::testkit
