#pragma once
// Test support for the body tests: a delegate that keeps the body's bytes as they reach it and
// the response if it came, and, when asked, takes its time over each piece or blocks the delegate
// queue until released.

#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace net::testkit {

class BodyCollector : public DelegateRecorder {
public:
    void didReceiveResponse(const Session&, const DataTask&, std::shared_ptr<const HTTPURLResponse>,
                            std::function<void(ResponseDisposition)> completion) override {
        record([&] { ++responses_; });
        completion(ResponseDisposition::allow);
    }
    void didReceiveData(const Session&, const DataTask& task, const core::Bytes& data) override {
        if (const URLSessionTask* watched = watched_; watched && task.get() != watched) {
            record([&] { others_.append(data.begin(), data.end()); });
            return;
        }
        std::size_t before = 0;
        record([&] {
            before = entered_;
            entered_ += data.size();
        });
        if (blocking_ && before >= blockFrom_) {
            record([&] { blocked_ = true; });
            {
                std::unique_lock lock(gate_);
                opened_.wait(lock, [&] { return open_; });
            }
            record([&] { blocked_ = false; });
        }
        if (const auto delay = pieceDelay_.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        record([&] {
            if (keeping_) body_.append(data.begin(), data.end());
            nonZero_ += static_cast<std::size_t>(std::count_if(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; }));
        });
    }
    // Blocks the delegate queue in the first piece, or in the first that comes once `bytes` have
    // reached the delegate, until release().
    void blockFirstPiece() { blockFrom(0); }
    void blockFrom(std::size_t bytes) {
        blockFrom_ = bytes;
        blocking_ = true;
    }
    // Takes `milliseconds` over each piece, as a delegate slower than the network does.
    void takeTimeOverEachPiece(int milliseconds) { pieceDelay_ = milliseconds; }
    // Blocks, delays and counts the pieces of this task only (of every task without one); the
    // others' are kept apart (othersBody()).
    void watch(const URLSessionTask* task) { watched_ = task; }
    // Counts the body's bytes without keeping them (a body of hundreds of megabytes).
    void keepNoBody() { keeping_ = false; }
    void release() {
        pieceDelay_ = 0;
        {
            std::lock_guard lock(gate_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool waitForFirstPiece() {
        return waitUntil([&] { return entered_ > 0; });
    }
    bool waitUntilBlocked() {
        return waitUntil([&] { return blocked_; });
    }
    // Bytes that reached didReceiveData, counted as each piece comes in (before it returns).
    std::size_t entered() const {
        return read([&] { return entered_; });
    }
    std::string body() const {
        return read([&] { return body_; });
    }
    std::string othersBody() const {
        return read([&] { return others_; });
    }
    int responses() const {
        return read([&] { return responses_; });
    }
    std::size_t nonZeroBytes() const {
        return read([&] { return nonZero_; });
    }
    // The end of a task whose body is tens or hundreds of megabytes. Eight tests sharing two busy
    // cores under the sanitizers make one such body take tens of seconds of real time, so the
    // bound only ends a stuck transfer within the test's time-out; it measures no speed. The
    // failure says how far the body had come, which tells a stuck transfer from a slow one.
    ::testing::AssertionResult waitForWholeBody(const URLSessionTask& task, std::size_t completions = 1) const {
        if (waitForCompletions(completions, std::chrono::seconds(100))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the task had not ended: " << task.countOfBytesReceived()
                                             << " bytes received, " << entered() << " handed to the delegate";
    }

private:
    std::atomic<bool> blocking_{false};
    std::atomic<std::size_t> blockFrom_{0};
    std::atomic<int> pieceDelay_{0};
    std::atomic<const URLSessionTask*> watched_{nullptr};
    std::atomic<bool> keeping_{true};
    std::size_t nonZero_ = 0;
    std::mutex gate_;
    std::condition_variable opened_;
    bool open_ = false;
    bool blocked_ = false;
    std::size_t entered_ = 0;
    std::string body_;
    std::string others_;
    int responses_ = 0;
};

} // namespace net::testkit
