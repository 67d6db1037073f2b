#pragma once
// Test support: a session delegate that keeps what the session tells it under one lock, for the
// test's thread to read and to wait on. Every wait has a real-time safety bound, so that a task
// that never ends fails its test instead of hanging the run.
//
// It keeps, in the order the delegate queue delivers them, named events ("complete" or
// "complete <code>" at each task's end, "downloaded" when a download's file is there, and
// whatever add() is given), the error each task ended with and the last downloaded file's bytes. A test's delegate derives from it for the rest: record() changes the derived
// state under the same lock and wakes the waiters, read() reads it, waitUntil() waits for a
// condition on it.

#include "platform/net/URLSessionDelegate.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net::testkit {

class DelegateRecorder : public URLSessionDelegate {
public:
    static constexpr std::chrono::seconds kWaitBound{20};

    void didCompleteWithError(const Session&, const Task& task, const std::optional<core::Error>& error) override;
    void didFinishDownloadingToURL(const Session&, const DownloadTask&, const URL& location) override;

    // Adds an event; a test's own callbacks may add theirs so that their order shows among the
    // session's.
    void add(std::string event);
    // Forgets the events so far (not the ends of tasks), for the next part of a test.
    void forgetEvents();
    bool waitForEvent(const std::string& event, std::chrono::seconds bound = kWaitBound) const;
    // Until `count` tasks have ended in all.
    bool waitForCompletions(std::size_t count, std::chrono::seconds bound = kWaitBound) const;

    std::vector<std::string> events() const;
    std::size_t completions() const;
    // The error the task ended with: nothing for a success or a task that has not ended.
    std::optional<core::Error> error(std::uint64_t taskIdentifier) const;
    // The error of the index-th task to end (from 0), and of the last one; nothing when that
    // task succeeded or there is none.
    std::optional<core::Error> completionError(std::size_t index) const;
    std::optional<core::Error> lastError() const;
    // The bytes of the file the last download finished with ("<unreadable>" when it could not be
    // read), as text.
    std::string downloaded() const;

protected:
    // Runs `change` under the lock, then wakes the waiters.
    template <class Change>
    void record(Change&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // What `reading` gives, read under the lock (a copy: nothing it returns may point inside).
    template <class Reading>
    auto read(Reading&& reading) const {
        std::lock_guard lock(mutex_);
        return reading();
    }
    // False when the bound passes first; `condition` runs under the lock.
    template <class Condition>
    bool waitUntil(Condition&& condition, std::chrono::seconds bound = kWaitBound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, std::forward<Condition>(condition));
    }

    // Under the lock only: inside record(), read() or a condition waited for.
    std::vector<std::string> events_;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::optional<core::Error>> ends_;
    std::map<std::uint64_t, std::optional<core::Error>> errors_;
    std::string downloaded_;
};

} // namespace net::testkit
