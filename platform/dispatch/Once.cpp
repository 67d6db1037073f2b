/*
 * A lock-free acquire check skips the mutex once done; the flag is set only after the block ends.
 */
#include "Once.h"

#include "ThreadPool.h"

namespace dispatch {

void Once::call(const std::function<void()>& block) {
    if (done_.load(std::memory_order_acquire)) return;
    core::MutexLock lock(mutex_);
    if (done_.load(std::memory_order_relaxed)) return;
    detail::invokeGuarded("once", block);
    done_.store(true, std::memory_order_release);
}

} // namespace dispatch
