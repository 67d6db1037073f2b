#include "Semaphore.h"

#include <chrono>

namespace dispatch {

// Notifies while holding the lock: a waiter commonly owns the semaphore on its stack and may
// destroy it as soon as wait() returns, which must not happen while signal() still touches it.
void Semaphore::signal() {
    core::MutexLock lock(mutex_);
    ++value_;
    available_.notify_one();
}

bool Semaphore::wait(std::optional<double> timeoutSeconds) {
    core::MutexLock lock(mutex_);
    const auto available = [this]() REQUIRES(mutex_) { return value_ > 0; };
    if (!timeoutSeconds || !(*timeoutSeconds < 1e9)) {
        lock.wait(available_, available);
    } else if (!lock.waitFor(available_, std::chrono::duration<double>(*timeoutSeconds), available)) {
        return false;
    }
    --value_;
    return true;
}

} // namespace dispatch
