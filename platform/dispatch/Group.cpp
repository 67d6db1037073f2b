/*
 * Counts tasks in progress under one mutex. The `leave()` that brings the count to zero takes the
 * queued `notify` blocks and wakes every waiter, then sends the blocks to their queues after the
 * lock is released.
 */
#include "Group.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Queue.h"

namespace dispatch {

void Group::enter() {
    core::MutexLock lock(mutex_);
    ++count_;
}

void Group::leave() {
    decltype(notifications_) due;
    {
        core::MutexLock lock(mutex_);
        if (count_ == 0) {
            std::fprintf(stderr, "dispatch: Group::leave() without a matching enter()\n");
            std::abort();
        }
        // Only the `leave()` that reaches zero releases notifications.
        if (--count_ > 0) return;
        due.swap(notifications_);
        // Under the lock, because a waiter may destroy the group as soon as wait() returns.
        empty_.notify_all();
    }
    // The blocks are dispatched outside the lock, so a queue's async never runs while the group's
    // mutex is held.
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

void Group::notify(std::shared_ptr<Queue> queue, std::function<void()> block) {
    {
        core::MutexLock lock(mutex_);
        if (count_ > 0) {
            notifications_.emplace_back(std::move(queue), std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool Group::wait(std::optional<double> timeoutSeconds) {
    core::MutexLock lock(mutex_);
    const auto empty = [this]() REQUIRES(mutex_) { return count_ == 0; };
    // No timeout, 1e9 seconds or more, or NaN all mean waiting without a limit.
    if (!timeoutSeconds || !(*timeoutSeconds < 1e9)) {
        lock.wait(empty_, empty);
        return true;
    }
    return lock.waitFor(empty_, std::chrono::duration<double>(*timeoutSeconds), empty);
}

} // namespace dispatch
