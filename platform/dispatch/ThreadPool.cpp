/*
 * Two pieces: the pool, and the guard that runs each task. submit() files a task under the mutex
 * in the deque for its QoS and either starts a worker or wakes an idle one. Each worker loops in
 * work(), takes the front task of the most urgent non-empty deque and runs it unlocked through
 * invokeGuarded. The destructor sets stopping_ and joins, and a worker returns only once no task
 * is waiting.
 */
#include "ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <string>

namespace dispatch {

ThreadPool& ThreadPool::shared() {
    // Never destroyed: queues may still submit work while the process exits.
    static auto* pool = new ThreadPool(std::max<std::size_t>(64, 4 * std::thread::hardware_concurrency()));
    return *pool;
}

ThreadPool::ThreadPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(1, maxThreads)) {}

ThreadPool::~ThreadPool() {
    {
        core::MutexLock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::submit(QoS qos, std::function<void()> task) {
    core::MutexLock lock(mutex_);
    waiting_[static_cast<std::size_t>(qos)].push_back(std::move(task));
    ++waitingCount_;
    // Two tasks waiting and one idle worker start a new thread, since the idle one can take only
    // one of them.
    if (waitingCount_ > idle_ && workers_.size() < maxThreads_) {
        workers_.emplace_back([this] { work(); });
    } else {
        lock.unlock();
        wake_.notify_one();
    }
}

void ThreadPool::work() {
    pthread_setname_np(pthread_self(), "pool-worker");
    core::MutexLock lock(mutex_);
    for (;;) {
        ++idle_;
        lock.wait(wake_, [this]() REQUIRES(mutex_) { return stopping_ || waitingCount_ > 0; });
        --idle_;
        if (waitingCount_ == 0) return;  // stopping, and nothing left to run
        // waitingCount_ > 0 means some deque holds a task, so find_if finds one; the lowest index
        // is the most urgent QoS.
        auto queue = std::find_if(waiting_.begin(), waiting_.end(), [](const auto& q) { return !q.empty(); });
        auto task = std::move(queue->front());
        queue->pop_front();
        --waitingCount_;
        lock.unlock();
        detail::invokeGuarded("thread pool", task);
        task = nullptr;  // release captures before taking the lock again
        lock.lock();
    }
}

namespace detail {

void invokeGuarded(std::string_view label, const std::function<void()>& block) noexcept {
    const auto report = [label](const char* what) {
        std::fprintf(stderr, "dispatch: block on '%.*s' threw: %s\n", static_cast<int>(label.size()), label.data(), what);
    };
    try {
        block();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown exception");
    }
}

} // namespace detail
} // namespace dispatch
