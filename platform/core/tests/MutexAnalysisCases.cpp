// Compiled, never run: each case below is a locking fault that clang's thread-safety analysis must
// reject through core::Mutex's annotations, and with no case selected the same class uses the
// lock correctly and must compile. If the annotations stopped reaching the compiler (a macro
// gone empty under clang, an attribute misspelt), every case would compile and its check fail.
#include "platform/core/Mutex.h"

#include <condition_variable>
#include <deque>

namespace {

class Box {
public:
    void put(int value) EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        items_.push_back(value);
        lock.unlock();
        changed_.notify_one();
    }

    int take() EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        lock.wait(changed_, [this]() REQUIRES(mutex_) { return !items_.empty(); });
        return popLocked();
    }

    void handOver() EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        items_.clear();
        release(lock);
    }

#if defined(CASE_READ_WITHOUT_LOCK)
    bool empty() const { return items_.empty(); }
#elif defined(CASE_REQUIRES_CALLED_WITHOUT_LOCK)
    int takeNow() { return popLocked(); }
#elif defined(CASE_LOCKED_TWICE)
    void putTwice(int value) {
        core::MutexLock lock(mutex_);
        core::MutexLock again(mutex_);
        items_.push_back(value);
    }
#elif defined(CASE_USED_AFTER_UNLOCK)
    void putLate(int value) {
        core::MutexLock lock(mutex_);
        lock.unlock();
        items_.push_back(value);
    }
#elif defined(CASE_PREDICATE_NOT_ANNOTATED)
    void waitForOne() {
        core::MutexLock lock(mutex_);
        lock.wait(changed_, [this] { return !items_.empty(); });
    }
#elif defined(CASE_USED_AFTER_HANDING_OVER)
    void handOverThenTouch() {
        core::MutexLock lock(mutex_);
        release(lock);
        items_.clear();
    }
#elif defined(CASE_EXCLUDED_CALLED_WITH_LOCK)
    void putWhileHolding(int value) {
        core::MutexLock lock(mutex_);
        put(value);
    }
#endif

private:
    int popLocked() REQUIRES(mutex_) {
        const int value = items_.front();
        items_.pop_front();
        return value;
    }
    void release(core::MutexLock& lock) RELEASE(mutex_) { lock.unlock(mutex_); }

    core::Mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> items_ GUARDED_BY(mutex_);
};

} // namespace

int main() {
    Box box;
    box.put(1);
    return box.take() == 1 ? 0 : 1;
}
