#pragma once
// Runs a block once per Once object, whichever thread gets there first. Callers that arrive
// while it runs wait until it has finished, so after call() returns its effects are visible.
// A block that throws is logged and counts as run. Calling the same Once from inside its own
// block deadlocks.

#include <atomic>
#include <functional>

#include "platform/core/Mutex.h"

namespace dispatch {

class Once {
public:
    void call(const std::function<void()>& block) EXCLUDES(mutex_);

private:
    std::atomic<bool> done_{false};
    core::Mutex mutex_;  // held while the block runs
};

} // namespace dispatch
