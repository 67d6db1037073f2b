/*
 * Builds URL session tasks and hands every change of their state to one SessionEngine per session,
 * which the constructor creates and whose thread it starts. create() gives the engine a pointer
 * back to the session once a shared pointer owns it. Each task holds a strong reference to its
 * session, and resume, suspend and cancel reach the engine through it. Task identifiers come from
 * one atomic counter shared by all sessions. Attached objects live in a map under their own mutex,
 * and the two configuration factories choose between the shared stores and fresh ones.
 */
#include "platform/net/URLSession.h"

#include "platform/core/PropertyList.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLSessionEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace net {

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<dispatch::OperationQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      delegateQueue_(delegateQueue ? std::move(delegateQueue) : [] {
          // With no queue given, a serial queue is made: a limit of one operation means delegate
          // events run one after another, never at once.
          auto q = dispatch::OperationQueue::create("URL session delegate queue");
          q->setMaxConcurrentOperationCount(1);
          return q;
      }()) {
    // The engine takes the members rather than the parameters, since the initializer list has
    // already moved from those.
    engine_ = std::make_shared<SessionEngine>(configuration_, std::move(delegate), delegateQueue_);
    engine_->startThread();
}

// Runs when the last reference to the session goes; the engine's shutdown ends whatever it is
// still running.
URLSession::~URLSession() { engine_->shutdown(); }

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<dispatch::OperationQueue> delegateQueue) {
    auto session = core::make<URLSession>(std::move(configuration), std::move(delegate), std::move(delegateQueue));
    // This cannot happen in the constructor, because no shared pointer owns the session yet and
    // shared_from_this would have nothing to share.
    session->engine_->setSession(session);
    return session;
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const { return engine_->delegate(); }

void URLSession::setAttachedObject(const void* key, std::shared_ptr<void> object) {
    // Declared before the lock, so it is destroyed after the lock. The displaced object's
    // destructor therefore runs with the mutex already freed.
    std::shared_ptr<void> previous; // let go outside the lock
    core::MutexLock lock(attachedMutex_);
    // operator[] inserts an empty slot for a new key. Setting nullptr keeps the key, and
    // attachedObject then returns nullptr just as it does for a missing key.
    auto& slot = attached_[key];
    previous = std::move(slot);
    slot = std::move(object);
}

std::shared_ptr<void> URLSession::attachedObject(const void* key) const {
    core::MutexLock lock(attachedMutex_);
    auto it = attached_.find(key);
    return it == attached_.end() ? nullptr : it->second;
}

std::uint64_t URLSession::nextIdentifier() {
    // Starts at 1, so 0 is never handed out. Two sessions never get the same number, because the
    // counter is shared.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

namespace {
template <class Task, class... Args>
std::shared_ptr<Task> makeTask(URLSession& session, Args&&... args) {
    // The session must already be owned by a shared pointer. The task keeps this strong reference,
    // so the session outlives every task it made.
    auto self = std::static_pointer_cast<URLSession>(session.shared_from_this());
    return core::make<Task>(self, std::forward<Args>(args)...);
}
} // namespace

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const URLRequest& request) {
    return makeTask<URLSessionDataTask>(*this, nextIdentifier(), request);
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(const URLRequest& request, core::Bytes body) {
    // The body is the first optional and the file the second; exactly one of them is set.
    return makeTask<URLSessionUploadTask>(*this, nextIdentifier(), request, std::move(body), std::nullopt);
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(const URLRequest& request, const URL& file) {
    return makeTask<URLSessionUploadTask>(*this, nextIdentifier(), request, std::nullopt, file);
}

std::shared_ptr<URLSessionUploadTask> URLSession::streamedUploadTask(const URLRequest& request) {
    // Neither body nor file is set; the trailing true marks the upload as streamed.
    return makeTask<URLSessionUploadTask>(*this, nextIdentifier(), request, std::nullopt, std::nullopt, true);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URLRequest& request) {
    return makeTask<URLSessionDownloadTask>(*this, nextIdentifier(), request);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const core::Bytes& resumeData) {
    // If the resume data does not parse, or has no string "url" that URL::parse accepts, the task
    // is still made with no request and carries the raw resume data.
    std::optional<URLRequest> request;
    if (auto parsed = core::plist::read(resumeData)) {
        if (const core::Value* url = parsed->value.find("url"); url && url->isString()) {
            if (auto u = URL::parse(url->asString())) request = URLRequest(*u);
        }
    }
    return makeTask<URLSessionDownloadTask>(*this, nextIdentifier(), request, resumeData);
}

std::shared_ptr<URLSessionStreamTask> URLSession::streamTask(const std::string& host, int port) {
    // Stream tasks share the engine's streams object.
    return makeTask<URLSessionStreamTask>(*this, nextIdentifier(), host, port, engine_->streams());
}

std::shared_ptr<URLSessionStreamTask> URLSession::streamTask(std::shared_ptr<const NetService> service) {
    return makeTask<URLSessionStreamTask>(*this, nextIdentifier(), std::move(service), engine_->streams());
}

// false lets running tasks finish; true cancels them.
void URLSession::finishTasksAndInvalidate() { engine_->invalidate(false); }
void URLSession::invalidateAndCancel() { engine_->invalidate(true); }

// ---------------------------------------------------------------------------------------------

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, std::optional<URLRequest> request)
    : originalRequest_(request), currentRequest_(std::move(request)), session_(std::move(session)), identifier_(identifier) {
    responseDecided_ = true;
}

// A large body is a mapping of its own (see kMmapThreshold): unmapping it makes every core the
// process has run on drop its address translations, which costs the thread letting the task go
// (often the main thread, after the response) a tenth of a millisecond on a quiet machine and
// several times that on a busy one. The body is let go on a utility queue instead.
URLSessionUploadTask::~URLSessionUploadTask() {
    // Moving the bytes into the lambda leaves body_ empty, so the unmap happens when the utility
    // queue destroys the lambda.
    if (body_ && body_->capacity() >= kMmapThreshold)
        dispatch::Queue::global(dispatch::QoS::utility)->async([body = std::move(*body_)] { (void)body; });
}

URLSessionTask::~URLSessionTask() = default;

std::optional<URLRequest> URLSessionTask::originalRequest() const {
    core::MutexLock lock(mutex_);
    return originalRequest_;
}
std::optional<URLRequest> URLSessionTask::currentRequest() const {
    core::MutexLock lock(mutex_);
    return currentRequest_;
}
std::shared_ptr<const HTTPURLResponse> URLSessionTask::response() const {
    core::MutexLock lock(mutex_);
    return response_;
}
URLSessionTask::State URLSessionTask::state() const {
    core::MutexLock lock(mutex_);
    return state_;
}
std::optional<core::Error> URLSessionTask::error() const {
    core::MutexLock lock(mutex_);
    return error_;
}
std::int64_t URLSessionTask::countOfBytesReceived() const {
    core::MutexLock lock(mutex_);
    return bytesReceived_;
}
std::int64_t URLSessionTask::countOfBytesSent() const {
    core::MutexLock lock(mutex_);
    return bytesSent_;
}
std::int64_t URLSessionTask::countOfBytesExpectedToSend() const {
    core::MutexLock lock(mutex_);
    return bytesExpectedToSend_;
}
std::int64_t URLSessionTask::countOfBytesExpectedToReceive() const {
    core::MutexLock lock(mutex_);
    // Returns -1 until a response has arrived.
    return response_ ? response_->expectedContentLength() : -1;
}
std::optional<std::string> URLSessionTask::taskDescription() const {
    core::MutexLock lock(mutex_);
    return description_;
}
void URLSessionTask::setTaskDescription(std::optional<std::string> text) {
    core::MutexLock lock(mutex_);
    description_ = std::move(text);
}

void URLSessionTask::setPriority(float priority) {
    // NaN becomes kPriorityDefault and anything else is clamped, so 1.5 is stored as 1.0 and -0.2
    // as 0.0.
    priority_.store(std::isnan(priority) ? kPriorityDefault : std::clamp(priority, 0.0f, 1.0f), std::memory_order_relaxed);
}

URLSessionTask::Resumption URLSessionTask::markRunning() {
    core::MutexLock lock(mutex_);
    // A completed or canceling task is left as it is.
    if (state_ == State::completed || state_ == State::canceling) return Resumption::ended;
    state_ = State::running;
    // exchange returns the old value of started_. The first call yields first, and every later
    // call yields again, even after a suspend.
    return std::exchange(started_, true) ? Resumption::again : Resumption::first;
}

void URLSessionTask::resume() {
    session_->engine_->resume(std::static_pointer_cast<URLSessionTask>(shared_from_this()));
}

void URLSessionTask::suspend() { session_->engine_->suspend(std::static_pointer_cast<URLSessionTask>(shared_from_this())); }

// nullptr tells the engine that no resume data is wanted.
void URLSessionTask::cancel() { session_->engine_->cancel(std::static_pointer_cast<URLSessionTask>(shared_from_this()), nullptr); }

void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<core::Bytes>)> completion) {
    // An empty completion is replaced by a no-op, so the engine still receives a callable. That
    // keeps this call distinct from a plain cancel.
    session()->engine_->cancel(std::static_pointer_cast<URLSessionTask>(shared_from_this()),
                               completion ? std::move(completion) : [](std::optional<core::Bytes>) {});
}

} // namespace net

namespace net {

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration c;
    // Cookies, credentials and cache are the process-wide shared stores.
    c.httpCookieStorage = HTTPCookieStorage::shared();
    c.urlCredentialStorage = URLCredentialStorage::shared();
    c.urlCache = URLCache::shared();
    return c;
}

URLSessionConfiguration URLSessionConfiguration::ephemeralConfiguration() {
    URLSessionConfiguration c;
    // Each ephemeral configuration gets stores of its own. Its cache is made with
    // kSharedMemoryCapacity and 0 for the other capacity.
    c.httpCookieStorage = HTTPCookieStorage::create();
    c.urlCredentialStorage = URLCredentialStorage::create();
    c.urlCache = URLCache::create(URLCache::kSharedMemoryCapacity, 0);
    return c;
}

} // namespace net
