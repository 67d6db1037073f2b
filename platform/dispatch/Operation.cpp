/*
 * Tracks an operation's cancelled, executing and finished flags under one mutex, and calls every
 * callback only after releasing it. start() runs main() unless the operation is cancelled, then
 * finishes it unless it is asynchronous. finish() happens once and calls the completion block,
 * then the one-shot finish observers, then the state observer. Each dependency gets a finish
 * observer that calls this operation's state observer, which its queue uses to look again for
 * ready work.
 */
#include "platform/dispatch/Operation.h"

#include <algorithm>

namespace dispatch {

void Operation::start() {
    {
        core::MutexLock lock(mutex_);
        // A repeated start(), or one after finishing, does nothing; a cancelled operation never
        // becomes executing.
        if (finished_ || executing_) return;
        if (!cancelled_) executing_ = true;
    }
    // Read again after unlocking, so a cancel landing in between also skips main().
    if (isCancelled()) {
        finish();
        return;
    }
    main();
    if (!isAsynchronous()) finish();
}

void Operation::finish() {
    std::function<void()> completion, observer;
    std::vector<std::function<void()>> observers;
    {
        core::MutexLock lock(mutex_);
        if (finished_) return;
        finished_ = true;
        executing_ = false;
        // Moved out, so the completion block runs at most once even if finish() races itself.
        completion = std::move(completion_);
        observer = stateObserver_;
        // Finish observers are one-shot and taken; the state observer is copied because the queue
        // keeps using it.
        observers.swap(finishObservers_);
    }
    if (completion) completion();
    for (auto& o : observers) o();
    if (observer) observer();
}

void Operation::cancel() {
    {
        core::MutexLock lock(mutex_);
        // Cancelling a finished or already-cancelled operation notifies no one.
        if (cancelled_ || finished_) return;
        cancelled_ = true;
    }
    stateChanged();  // a cancelled operation is ready
}

bool Operation::isCancelled() const {
    core::MutexLock lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    core::MutexLock lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    core::MutexLock lock(mutex_);
    return finished_;
}

bool Operation::isReady() const {
    std::vector<std::shared_ptr<Operation>> deps;
    {
        core::MutexLock lock(mutex_);
        // Cancelled counts as ready, so the queue starts it and start() finishes it without
        // main().
        if (cancelled_) return true;
        // Copied so each dependency's own mutex is taken without holding this one.
        deps = dependencies_;
    }
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        core::MutexLock lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end()) return;
        dependencies_.push_back(operation);
    }
    std::weak_ptr<Object> weak = weak_from_this();
    // The weak pointer keeps a destroyed dependent from being called; an already-finished
    // dependency runs this at once.
    operation->addFinishObserver([weak, this] {
        if (auto alive = weak.lock()) stateChanged();
    });
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    {
        core::MutexLock lock(mutex_);
        std::erase(dependencies_, operation);
    }
    // Removing a dependency may make this operation ready, so the queue is told even if nothing
    // was removed.
    stateChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    core::MutexLock lock(mutex_);
    return dependencies_;
}

int Operation::queuePriority() const {
    core::MutexLock lock(mutex_);
    return priority_;
}

void Operation::setQueuePriority(int priority) {
    core::MutexLock lock(mutex_);
    priority_ = priority;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    core::MutexLock lock(mutex_);
    completion_ = std::move(block);
}

void Operation::setStateObserver(std::function<void()> observer) {
    core::MutexLock lock(mutex_);
    stateObserver_ = std::move(observer);
}

void Operation::addFinishObserver(std::function<void()> observer) {
    {
        core::MutexLock lock(mutex_);
        // After finishing, the observer runs at once on the caller's thread instead of being
        // stored.
        if (!finished_) {
            finishObservers_.push_back(std::move(observer));
            return;
        }
    }
    observer();
}

void Operation::stateChanged() {
    std::function<void()> observer;
    {
        core::MutexLock lock(mutex_);
        observer = stateObserver_;
    }
    if (observer) observer();
}

} // namespace dispatch
