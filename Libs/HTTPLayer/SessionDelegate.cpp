/*
 * Routes the URL session's callbacks to the right handler and keeps the table that maps task
 * identifiers to requests. For most events, a session-wide closure set on the delegate wins.
 * Failing that, the event goes to the task delegate of the request registered for the task, found
 * by identifier under lock_ and narrowed by dynamic cast to the data, download or upload delegate.
 * Failing that, a default answer is given. Completion runs the request's validations, picks the
 * error, may hand it to the retrier, and ends in finishTask, which tells the delegate, posts
 * DidComplete and removes the table entry.
 */
#include "Libs/HTTPLayer/SessionDelegate.h"

#include "Libs/HTTPLayer/DownloadTaskDelegate.h"
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/Request.h"
#include "Libs/HTTPLayer/ServerTrustPolicy.h"
#include "Libs/HTTPLayer/SessionManager.h"
#include "Libs/HTTPLayer/Timeline.h"
#include "Libs/HTTPLayer/UploadTaskDelegate.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/ProcessInfo.h"

namespace http {

namespace {
// Returns null for a missing request or for a delegate of another class, so callers drop the event
// rather than forward it to the wrong kind of delegate.
template <class D>
std::shared_ptr<D> delegateAs(const std::shared_ptr<Request>& request) {
    return request ? std::dynamic_pointer_cast<D>(request->delegate()) : nullptr;
}
} // namespace

// ---- the request table ----

std::shared_ptr<Request> SessionDelegate::requestForTask(const net::URLSessionTask& task) const {
    core::MutexLock lock(lock_);
    // Keyed by the task's identifier, so a lookup needs only the task, not the request that wraps
    // it.
    auto it = requests_.find(task.taskIdentifier());
    return it == requests_.end() ? nullptr : it->second;
}

void SessionDelegate::setRequestForTask(const net::URLSessionTask& task, std::shared_ptr<Request> request) {
    core::MutexLock lock(lock_);
    // A null request removes the entry. A request for an identifier already present replaces the
    // old one without notice.
    if (request) {
        requests_[task.taskIdentifier()] = std::move(request);
    } else {
        requests_.erase(task.taskIdentifier());
    }
}

std::optional<Error> SessionDelegate::underlyingAdaptError(const Error& error) {
    // Only an error wrapped by detail::adapt yields a value; any other error gives nullopt.
    if (const auto* adaptError = error.as<AdaptError>()) return adaptError->error;
    return std::nullopt;
}

// ---- which events are wanted ----

bool SessionDelegate::respondsTo(Callback callback) const {
    // Asked only for the stream events: reading the system version takes a process-wide lock, and
    // the session asks here several times for every request it carries.
    const auto streamsOffered = [] { return core::ProcessInfo::isOperatingSystemAtLeast({9, 0, 0}); };
    // Every callback not listed answers true, so those events always reach this delegate. The four
    // stream events answer true when the system is older than 9.0.0, and otherwise only when their
    // closure is set. The other listed events answer true only when one of their closures is set.
    switch (callback) {
    case Callback::sessionDidFinishEventsForBackgroundURLSession: return bool(sessionDidFinishEventsForBackgroundURLSession);
    case Callback::streamTaskReadClosed: return !streamsOffered() || bool(streamTaskReadClosed);
    case Callback::streamTaskWriteClosed: return !streamsOffered() || bool(streamTaskWriteClosed);
    case Callback::streamTaskBetterRouteDiscovered: return !streamsOffered() || bool(streamTaskBetterRouteDiscovered);
    // Checks streamTaskDidBecomeInputStream, the closure that didBecomeInputStream calls.
    case Callback::streamTaskDidBecomeStreams: return !streamsOffered() || bool(streamTaskDidBecomeInputStream);
    case Callback::sessionDidBecomeInvalid: return bool(sessionDidBecomeInvalidWithError);
    case Callback::sessionDidReceiveChallenge:
        return bool(sessionDidReceiveChallenge) || bool(sessionDidReceiveChallengeWithCompletion);
    case Callback::taskWillPerformHTTPRedirection:
        return bool(taskWillPerformHTTPRedirection) || bool(taskWillPerformHTTPRedirectionWithCompletion);
    case Callback::dataTaskDidReceiveResponse:
        return bool(dataTaskDidReceiveResponse) || bool(dataTaskDidReceiveResponseWithCompletion);
    default: return true;
    }
}

// ---- session events ----

void SessionDelegate::didBecomeInvalidWithError(const Session& session, const std::optional<core::Error>& error) {
    if (sessionDidBecomeInvalidWithError) sessionDidBecomeInvalidWithError(session, error);
}

void SessionDelegate::didReceiveChallenge(const Session& session, const net::URLAuthenticationChallenge& challenge,
                                          net::ChallengeCompletion completion) {
    // A completion-style closure wins over the plain one; with neither set, the answer comes from
    // the trust policies.
    if (sessionDidReceiveChallengeWithCompletion) {
        sessionDidReceiveChallengeWithCompletion(session, challenge, std::move(completion));
        return;
    }
    if (sessionDidReceiveChallenge) {
        auto [disposition, credential] = sessionDidReceiveChallenge(session, challenge);
        completion(disposition, std::move(credential));
        return;
    }
    auto [disposition, credential] = serverTrustAnswer(session, challenge);
    completion(disposition, std::move(credential));
}

SessionDelegate::ChallengeAnswer SessionDelegate::serverTrustAnswer(const Session& session,
                                                                    const net::URLAuthenticationChallenge& challenge) {
    using D = net::AuthChallengeDisposition;
    const auto& space = challenge.protectionSpace;
    // Anything other than a server-trust challenge, or a null session, is left to default
    // handling.
    if (space.authenticationMethod != net::kAuthenticationMethodServerTrust || !session) return {D::performDefaultHandling, std::nullopt};
    const std::string& host = space.host;
    auto manager = serverTrustPolicyManager(*session);
    // Any missing link also falls back to default handling, so a host without a policy gets the
    // system's own check: no manager on the session, no policy for exactly this host, or no trust
    // in the challenge.
    if (!manager) return {D::performDefaultHandling, std::nullopt};
    auto policy = manager->policy(host);
    if (!policy) return {D::performDefaultHandling, std::nullopt};
    const auto& trust = challenge.serverTrust;
    if (!trust) return {D::performDefaultHandling, std::nullopt};
    // A passing policy answers with a credential made from the server's own trust. A failing one
    // cancels the challenge, which ends the request.
    if (policy->evaluate(trust, host)) return {D::useCredential, net::URLChallengeCredential{std::nullopt, trust}};
    return {D::cancelAuthenticationChallenge, std::nullopt};
}

// True when any closure could take the challenge, or when the request's own delegate has one, so
// those handlers see every server-trust challenge. Otherwise true only when a policy exists for
// the host, which is the case where serverTrustAnswer does more than defer.
bool SessionDelegate::wantsServerTrustChallenge(const Session& session, const Task& task, const std::string& host) {
    if (sessionDidReceiveChallenge || sessionDidReceiveChallengeWithCompletion || taskDidReceiveChallenge ||
        taskDidReceiveChallengeWithCompletion)
        return true;
    if (auto request = requestForTask(*task); request && request->delegate()->taskDidReceiveChallenge) return true;
    // A null session cannot carry a manager, so only the closures above can make the answer true.
    auto manager = session ? serverTrustPolicyManager(*session) : nullptr;
    return manager && manager->policy(host).has_value();
}

void SessionDelegate::didFinishEventsForBackgroundURLSession(const Session& session) {
    if (sessionDidFinishEventsForBackgroundURLSession) sessionDidFinishEventsForBackgroundURLSession(session);
}

// ---- task events ----

void SessionDelegate::willPerformHTTPRedirection(const Session& session, const Task& task, Response response,
                                                 net::URLRequest newRequest,
                                                 std::function<void(std::optional<net::URLRequest>)> completion) {
    // With no closure set, the redirect is followed unchanged. A plain closure's result, which may
    // be nullopt, goes to the completion as it is.
    if (taskWillPerformHTTPRedirectionWithCompletion) {
        taskWillPerformHTTPRedirectionWithCompletion(session, task, std::move(response), newRequest, std::move(completion));
    } else if (taskWillPerformHTTPRedirection) {
        completion(taskWillPerformHTTPRedirection(session, task, std::move(response), newRequest));
    } else {
        completion(std::move(newRequest));
    }
}

void SessionDelegate::didReceiveChallenge(const Session& session, const Task& task,
                                          const net::URLAuthenticationChallenge& challenge, net::ChallengeCompletion completion) {
    // Order: session-wide closures, then the request's delegate, then session-level handling,
    // which for an unregistered task ends in the trust policies.
    if (taskDidReceiveChallengeWithCompletion) {
        taskDidReceiveChallengeWithCompletion(session, task, challenge, std::move(completion));
    } else if (taskDidReceiveChallenge) {
        auto [disposition, credential] = taskDidReceiveChallenge(session, task, challenge);
        completion(disposition, std::move(credential));
    } else if (auto request = requestForTask(*task)) {
        request->delegate()->didReceiveChallenge(session, task, challenge, std::move(completion));
    } else {
        didReceiveChallenge(session, challenge, std::move(completion));
    }
}

void SessionDelegate::needNewBodyStream(const Session& session, const Task& task,
                                        std::function<void(std::shared_ptr<core::InputStream>)> completion) {
    if (taskNeedNewBodyStreamWithCompletion) {
        taskNeedNewBodyStreamWithCompletion(session, task, std::move(completion));
    } else if (taskNeedNewBodyStream) {
        completion(taskNeedNewBodyStream(session, task));
    } else if (auto request = requestForTask(*task)) {
        auto taskDelegate = request->delegate();
        // The request's delegate answers only if it has its own body-stream closure; otherwise the
        // task gets no new stream.
        completion(taskDelegate->taskNeedNewBodyStream ? taskDelegate->taskNeedNewBodyStream(session, task) : nullptr);
    } else {
        // Every task is registered before it starts, so this is a task of someone else's: no body.
        completion(nullptr);
    }
}

void SessionDelegate::didSendBodyData(const Session& session, const Task& task, std::int64_t bytesSent,
                                      std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    if (taskDidSendBodyData) {
        taskDidSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
    } else if (auto upload = delegateAs<UploadTaskDelegate>(requestForTask(*task))) {
        upload->didSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
    }
}

void SessionDelegate::didFinishCollectingMetrics(const Session&, const Task& task,
                                                 std::shared_ptr<net::URLSessionTaskMetrics> metrics) {
    // Metrics for an unregistered task are dropped. For a registered one they replace any stored
    // before.
    if (auto request = requestForTask(*task)) request->delegate()->metrics = std::move(metrics);
}

void SessionDelegate::didCompleteWithError(const Session& session, const Task& task, const std::optional<core::Error>& platformError) {
    std::optional<Error> transportError;
    // Converts the platform error first so every path below works with this layer's own error
    // type.
    if (platformError) transportError = Error(*platformError);
    auto request = requestForTask(*task);
    auto manager = sessionManager.lock();
    // Without a request, or once the session manager is gone, neither validation nor retry can
    // happen, so the task is finished with the transport error alone.
    if (!request || !manager) {
        finishTask(session, task, transportError);
        return;
    }
    // Validations run before the delegate's error is read, so an error they leave on the delegate
    // is seen below.
    for (const auto& validation : request->validations()) validation();
    auto taskDelegate = request->delegate();
    // The delegate's error, such as one given when the request was made, takes precedence over the
    // transport error.
    std::optional<Error> error = taskDelegate->error ? taskDelegate->error : transportError;
    // A local copy keeps the retrier alive for this call even if the field is replaced meanwhile.
    auto currentRetrier = retrier;
    // Success, or no retrier, finishes the task at once.
    if (!currentRetrier || !error) {
        finishTask(session, task, error);
        return;
    }
    // The closure holds the delegate weakly and the request, task and error strongly. If the
    // delegate is gone when the retrier answers, nothing more happens.
    std::weak_ptr<SessionDelegate> weakSelf = std::static_pointer_cast<SessionDelegate>(shared_from_this());
    currentRetrier->shouldRetryRequest(manager, request, *error,
                                       [weakSelf, session, task, request, error = *error](bool shouldRetry, double delay) {
                                           if (auto self = weakSelf.lock())
                                               self->retryLater(session, task, request, error, shouldRetry, delay);
                                       });
}

void SessionDelegate::retryLater(const Session& session, const Task& task, const std::shared_ptr<Request>& request,
                                 const Error& error, bool shouldRetry, double delay) {
    // A refused retry finishes the original task with the error that prompted the question.
    if (!shouldRetry) {
        finishTask(session, task, error);
        return;
    }
    std::weak_ptr<SessionDelegate> weakSelf = std::static_pointer_cast<SessionDelegate>(shared_from_this());
    // The retry waits `delay` on the global utility queue; even a zero delay goes through the
    // queue rather than retrying inline.
    after(dispatch::Queue::global(dispatch::QoS::utility), delay, [weakSelf, session, task, request, error] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto manager = self->sessionManager.lock();
        // retry() registers the new task before it resumes it, so a failure that comes at once
        // still finds the request and completes it.
        if (manager && manager->retry(request) && request->task()) return;
        self->finishTask(session, task, error);
    });
}

void SessionDelegate::finishTask(const Session& session, const Task& task, const std::optional<Error>& error) {
    // The session-wide closure runs in addition to, not instead of, the request's own completion.
    if (taskDidComplete) taskDidComplete(session, task, error);
    auto request = requestForTask(*task);
    auto taskDelegate = request ? request->delegate() : nullptr;
    // Read the body before the queue is released, while nothing else looks at it. The notification
    // shares it with the response handlers rather than holding a copy (up to a whole body more).
    core::Dictionary userInfo{{std::string(Notification::Key::Task), core::Value(task)}};
    // Only a data delegate without a data stream contributes its collected body to the
    // notification.
    if (auto data = std::dynamic_pointer_cast<DataTaskDelegate>(taskDelegate); data && !data->dataStream)
        userInfo.set(std::string(Notification::Key::ResponseData), data->completeBody());
    // The delegate hears of completion before the DidComplete notification is posted.
    if (taskDelegate) taskDelegate->didCompleteWithError(session, task, error);
    core::NotificationCenter::defaultCenter().post(std::string(Notification::Name::Task::DidComplete), shared_from_this(),
                                                   std::move(userInfo));
    // The entry is removed last, so lookups made during the delegate's completion or the
    // notification still find the request.
    setRequestForTask(*task, nullptr);
}

// ---- data task events ----

void SessionDelegate::didReceiveResponse(const Session& session, const DataTask& task, Response response,
                                         std::function<void(net::ResponseDisposition)> completion) {
    if (dataTaskDidReceiveResponseWithCompletion) {
        dataTaskDidReceiveResponseWithCompletion(session, task, std::move(response), std::move(completion));
    } else if (dataTaskDidReceiveResponse) {
        completion(dataTaskDidReceiveResponse(session, task, std::move(response)));
    } else {
        // With no closure set, the response is let through.
        completion(net::ResponseDisposition::allow);
    }
}

void SessionDelegate::didBecomeDownloadTask(const Session& session, const DataTask& task, const DownloadTask& downloadTask) {
    if (dataTaskDidBecomeDownloadTask) {
        dataTaskDidBecomeDownloadTask(session, task, downloadTask);
    } else if (auto request = requestForTask(*downloadTask)) {
        request->setDelegate(std::make_shared<DownloadTaskDelegate>(downloadTask));
    }
}

void SessionDelegate::didReceiveData(const Session& session, const DataTask& task, const core::Bytes& data) {
    if (dataTaskDidReceiveData) {
        dataTaskDidReceiveData(session, task, data);
    } else if (auto dataDelegate = delegateAs<DataTaskDelegate>(requestForTask(*task))) {
        dataDelegate->didReceiveData(session, task, data);
    }
}

void SessionDelegate::willCacheResponse(const Session& session, const DataTask& task, CachedResponse proposed,
                                        std::function<void(CachedResponse)> completion) {
    if (dataTaskWillCacheResponseWithCompletion) {
        dataTaskWillCacheResponseWithCompletion(session, task, std::move(proposed), std::move(completion));
    } else if (dataTaskWillCacheResponse) {
        completion(dataTaskWillCacheResponse(session, task, std::move(proposed)));
    } else if (auto dataDelegate = delegateAs<DataTaskDelegate>(requestForTask(*task))) {
        completion(dataDelegate->willCacheResponse(session, task, std::move(proposed)));
    } else {
        // Default: the proposed response is cached as it is.
        completion(std::move(proposed));
    }
}

// ---- download task events ----

void SessionDelegate::didFinishDownloadingToURL(const Session& session, const DownloadTask& task, const net::URL& location) {
    if (downloadTaskDidFinishDownloadingToURL) {
        downloadTaskDidFinishDownloadingToURL(session, task, location);
    } else if (auto download = delegateAs<DownloadTaskDelegate>(requestForTask(*task))) {
        download->didFinishDownloadingToURL(session, task, location);
    }
}

void SessionDelegate::didWriteData(const Session& session, const DownloadTask& task, std::int64_t bytesWritten,
                                   std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    if (downloadTaskDidWriteData) {
        downloadTaskDidWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    } else if (auto download = delegateAs<DownloadTaskDelegate>(requestForTask(*task))) {
        download->didWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    }
}

void SessionDelegate::didResumeAtOffset(const Session& session, const DownloadTask& task, std::int64_t fileOffset,
                                        std::int64_t expectedTotalBytes) {
    if (downloadTaskDidResumeAtOffset) {
        downloadTaskDidResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
    } else if (auto download = delegateAs<DownloadTaskDelegate>(requestForTask(*task))) {
        download->didResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
    }
}

// ---- stream task events ----

void SessionDelegate::readClosed(const Session& session, const StreamTask& task) {
    // Stream events have no per-request routing: only the session-wide closures see them, and
    // nothing happens without one.
    if (streamTaskReadClosed) streamTaskReadClosed(session, task);
}
void SessionDelegate::writeClosed(const Session& session, const StreamTask& task) {
    if (streamTaskWriteClosed) streamTaskWriteClosed(session, task);
}
void SessionDelegate::betterRouteDiscovered(const Session& session, const StreamTask& task) {
    if (streamTaskBetterRouteDiscovered) streamTaskBetterRouteDiscovered(session, task);
}
void SessionDelegate::didBecomeInputStream(const Session& session, const StreamTask& task,
                                           std::shared_ptr<core::InputStream> input, std::shared_ptr<core::OutputStream> output) {
    if (streamTaskDidBecomeInputStream) streamTaskDidBecomeInputStream(session, task, std::move(input), std::move(output));
}

} // namespace http
