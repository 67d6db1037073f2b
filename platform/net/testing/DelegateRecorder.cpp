/*
 * Each delegate callback and test accessor goes through record(), read() or waitUntil(), so all
 * state is touched under the one mutex and every change wakes the waiters.
 */
#include "platform/net/testing/DelegateRecorder.h"

#include "platform/core/Files.h"
#include "platform/net/URLSessionTask.h"

#include <algorithm>

namespace net::testkit {

void DelegateRecorder::didCompleteWithError(const Session&, const Task& task, const std::optional<core::Error>& error) {
    record([&] {
        // ends_ keeps every completion in order, while errors_ keeps only the latest per task
        // identifier.
        events_.push_back(error ? "complete " + std::to_string(error->code) : "complete");
        ends_.push_back(error);
        errors_[task->taskIdentifier()] = error;
    });
}

void DelegateRecorder::didFinishDownloadingToURL(const Session&, const DownloadTask&, const URL& location) {
    // The file is read before taking the lock, so a slow read does not hold up waiters.
    auto bytes = core::files::read(location.path());
    record([&] {
        events_.push_back("downloaded");
        downloaded_ = bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
    });
}

void DelegateRecorder::add(std::string event) {
    record([&] { events_.push_back(std::move(event)); });
}

void DelegateRecorder::forgetEvents() {
    // ends_ and errors_ stay, so completion counts run from the recorder's start.
    record([&] { events_.clear(); });
}

bool DelegateRecorder::waitForEvent(const std::string& event, std::chrono::seconds bound) const {
    return waitUntil([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); }, bound);
}

bool DelegateRecorder::waitForCompletions(std::size_t count, std::chrono::seconds bound) const {
    // The count is cumulative: after one earlier completion, waiting for 2 returns as soon as one
    // more task ends.
    return waitUntil([&] { return ends_.size() >= count; }, bound);
}

std::vector<std::string> DelegateRecorder::events() const {
    return read([&] { return events_; });
}

std::size_t DelegateRecorder::completions() const {
    return read([&] { return ends_.size(); });
}

std::optional<core::Error> DelegateRecorder::error(std::uint64_t taskIdentifier) const {
    return read([&] {
        auto it = errors_.find(taskIdentifier);
        // An unknown task and a success both give nothing.
        return it == errors_.end() ? std::nullopt : it->second;
    });
}

std::optional<core::Error> DelegateRecorder::completionError(std::size_t index) const {
    return read([&] { return index < ends_.size() ? ends_[index] : std::nullopt; });
}

std::optional<core::Error> DelegateRecorder::lastError() const {
    return read([&] { return ends_.empty() ? std::nullopt : ends_.back(); });
}

std::string DelegateRecorder::downloaded() const {
    return read([&] { return downloaded_; });
}

} // namespace net::testkit
