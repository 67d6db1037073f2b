#pragma once
// A mutex the compiler can check: core::Mutex is a std::mutex that clang's thread-safety analysis
// knows as a capability, and core::MutexLock holds it for a scope. With the annotations below on
// the data a mutex guards and on the functions that expect it held (or not held), clang rejects at
// compile time a read or write of guarded data without the lock, a call that needs the lock from
// code that does not hold it, and a lock taken twice. The macros expand to clang's attributes under
// clang and to nothing elsewhere, so gcc builds the same code unchanged; both types cost what the
// std types underneath cost (every member is inline and forwards).
//
// How to annotate:
// - A member guarded by a mutex: `std::vector<int> items_ GUARDED_BY(mutex_);`. A pointer whose
//   target (not the pointer itself) is guarded: PT_GUARDED_BY.
// - A private function that expects the caller to hold the lock: REQUIRES(mutex_). A function that
//   takes the lock itself, where a caller holding it would deadlock: EXCLUDES(mutex_).
// - Two mutexes that may be held together: ACQUIRED_AFTER / ACQUIRED_BEFORE state the order.
// - Waiting on a condition: MutexLock::wait with a predicate lambda annotated REQUIRES(mutex_) (a
//   lambda is checked as a function of its own, which does not know the lock is held).
// - NO_THREAD_SAFETY_ANALYSIS only where the analysis cannot follow (a lock held across a hand-off
//   it cannot see), with a comment that says why the code is right.
//
// Threads: a Mutex is shared between threads; a MutexLock belongs to the thread that made it.

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QUILLORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLORA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUILLORA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUILLORA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUILLORA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUILLORA_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) QUILLORA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) QUILLORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) QUILLORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) QUILLORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUILLORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) QUILLORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) QUILLORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) QUILLORA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) QUILLORA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS QUILLORA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace core {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex from construction to destruction. unlock()/lock() let go of it and take it again
// within the scope (around a callback that must run without it); the wait functions wait on a
// condition variable, letting go of the mutex while they wait and holding it again on return.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }
    // The same, in a function that was handed the lock by reference and returns with the mutex
    // let go (annotated RELEASE(mutex)): the analysis cannot tell which mutex a lock parameter
    // holds, so the function names it. `mutex` must be the one this lock holds.
    void unlock([[maybe_unused]] Mutex& mutex) RELEASE(mutex) NO_THREAD_SAFETY_ANALYSIS {
        assert(lock_.mutex() == &mutex.mutex_);
        lock_.unlock();
    }

    // Wait on `condition` until `ready()` is true, letting go of the mutex while waiting; the
    // timed ones give up at the deadline and return ready() then. `ready` runs with the mutex
    // held, which the analysis cannot see from here: annotate the lambda itself,
    // `[this]() REQUIRES(mutex_) { return !items_.empty(); }`.
    template <typename Predicate>
    void wait(std::condition_variable& condition, Predicate ready) NO_THREAD_SAFETY_ANALYSIS {
        condition.wait(lock_, ready);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool waitFor(std::condition_variable& condition, const std::chrono::duration<Rep, Period>& timeout,
                 Predicate ready) NO_THREAD_SAFETY_ANALYSIS {
        return condition.wait_for(lock_, timeout, ready);
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline,
                   Predicate ready) NO_THREAD_SAFETY_ANALYSIS {
        return condition.wait_until(lock_, deadline, ready);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

} // namespace core
