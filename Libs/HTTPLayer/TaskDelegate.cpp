/*
 * Implements the per-request task delegate and its data, upload and download variants, which react
 * to URL session task events forwarded on the session's delegate queue. Each event first checks an
 * optional override closure and, if one is set, hands the event to it; otherwise built-in
 * behaviour runs, such as collecting body bytes, updating a Progress object or moving a finished
 * download. The task and the Progress objects are swapped under their own locks, so readers on
 * other threads always get a whole object. When setTask() installs a new task, reset() rebuilds
 * the per-attempt state through the whole class chain. The suspended queue created at construction
 * is resumed on completion, so queued response work runs afterwards.
 */
#include "Libs/HTTPLayer/TaskDelegate.h"

#include "Libs/HTTPLayer/DataTaskDelegate.h"
#include "Libs/HTTPLayer/DownloadTaskDelegate.h"
#include "Libs/HTTPLayer/SessionDelegate.h"
#include "Libs/HTTPLayer/UploadTaskDelegate.h"

#include "platform/core/Files.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/URLError.h"

namespace http {

// Every stamp set in this file, such as initialResponseTime, comes from this clock, so a Timeline
// built from them subtracts values of one time base.
double now() { return dispatch::absoluteTime(); }

namespace {
// A concurrency of 1 is what makes the queue serial. Creating it suspended makes anything added
// before completion wait for resumeAfterCurrentOperation().
std::shared_ptr<dispatch::OperationQueue> makeSuspendedSerialQueue() {
    auto queue = dispatch::OperationQueue::create("org.httplayer.task-delegate");
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    queue->setQualityOfService(dispatch::QoS::utility);
    return queue;
}
} // namespace

// ---- TaskDelegate ----

TaskDelegate::TaskDelegate(std::shared_ptr<net::URLSessionTask> task)
    : queue_(makeSuspendedSerialQueue()), task_(std::move(task)) {}

std::shared_ptr<net::URLSessionTask> TaskDelegate::task() const {
    core::MutexLock lock(taskLock_);
    return task_;
}

// reset() is virtual, so a subclass clears its own state (progress, body, resume data) in this
// same call while taskLock_ is still held.
void TaskDelegate::setTask(std::shared_ptr<net::URLSessionTask> task) {
    core::MutexLock lock(taskLock_);
    task_ = std::move(task);
    reset();
}

void TaskDelegate::reset() {
    error.reset();
    initialResponseTime.reset();
}

// With no override, the redirect is followed unchanged. An override may return nullopt, which
// reaches completion as-is.
void TaskDelegate::willPerformHTTPRedirection(const Session& session, const Task& task,
                                              std::shared_ptr<const net::HTTPURLResponse> response, net::URLRequest newRequest,
                                              std::function<void(std::optional<net::URLRequest>)> completion) {
    if (taskWillPerformHTTPRedirection) {
        completion(taskWillPerformHTTPRedirection(session, task, std::move(response), newRequest));
    } else {
        completion(std::move(newRequest));
    }
}

// Returns a copy, so the caller can keep using it after the lock is released.
std::optional<net::URLCredential> TaskDelegate::credential() const {
    core::MutexLock lock(credentialLock_);
    return credential_;
}

void TaskDelegate::setCredential(net::URLCredential credential) {
    core::MutexLock lock(credentialLock_);
    credential_ = std::move(credential);
}

void TaskDelegate::clearCredential() {
    core::MutexLock lock(credentialLock_);
    credential_.reset();
}

// Checks run in this order: an override answers everything; server-trust challenges use the
// session delegate's trust answer; a challenge that has already failed is rejected; then the
// request's own credential is tried, then the session storage's default credential for the
// protection space, and otherwise default handling. For example, a basic-auth challenge with
// previousFailureCount 1 is rejected even after setCredential().
void TaskDelegate::didReceiveChallenge(const Session& session, const Task& task,
                                       const net::URLAuthenticationChallenge& challenge, net::ChallengeCompletion completion) {
    using D = net::AuthChallengeDisposition;
    if (taskDidReceiveChallenge) {
        auto [disposition, answer] = taskDidReceiveChallenge(session, task, challenge);
        completion(disposition, std::move(answer));
        return;
    }
    const auto& space = challenge.protectionSpace;
    if (space.authenticationMethod == net::kAuthenticationMethodServerTrust) {
        auto [disposition, answer] = SessionDelegate::serverTrustAnswer(session, challenge);
        completion(disposition, std::move(answer));
    } else if (challenge.previousFailureCount > 0) {
        completion(D::rejectProtectionSpace, std::nullopt);
    } else if (auto own = credential()) {
        completion(D::useCredential, net::URLChallengeCredential{std::move(own), nullptr});
    } else if (const auto& storage = session ? session->configuration().urlCredentialStorage : nullptr) {
        if (auto stored = storage->defaultCredential(space)) {
            completion(D::useCredential, net::URLChallengeCredential{stored, nullptr});
        } else {
            completion(D::performDefaultHandling, std::nullopt);
        }
    } else {
        completion(D::performDefaultHandling, std::nullopt);
    }
}

// With no override, the session receives nullptr instead of a replacement body stream.
void TaskDelegate::needNewBodyStream(const Session& session, const Task& task,
                                     std::function<void(std::shared_ptr<core::InputStream>)> completion) {
    completion(taskNeedNewBodyStream ? taskNeedNewBodyStream(session, task) : nullptr);
}

// When an override is set, it takes over completion entirely: the error is not recorded,
// takeCompletionError() is not called and the queue is not resumed here.
void TaskDelegate::didCompleteWithError(const Session& session, const Task& task, const std::optional<Error>& completionError) {
    if (taskDidCompleteWithError) {
        taskDidCompleteWithError(session, task, completionError);
        return;
    }
    if (completionError) {
        // An earlier error, such as one from a failed file move in didFinishDownloadingToURL, is
        // kept; the task's error does not overwrite it.
        if (!error) error = completionError;
        takeCompletionError(*completionError);
    }
    // On the session's delegate queue this hands the request's end stamp and response handlers to
    // the same worker once the current delegate event is done, rather than waking another thread
    // for every request.
    queue_->resumeAfterCurrentOperation();
}

// ---- DataTaskDelegate ----

DataTaskDelegate::DataTaskDelegate(std::shared_ptr<net::URLSessionTask> task)
    : TaskDelegate(std::move(task)), progress_(std::make_shared<Progress>(0)) {}

// reset() replaces the Progress object rather than zeroing it, so a caller holding the old pointer
// keeps a detached object.
std::shared_ptr<Progress> DataTaskDelegate::progress() const {
    core::MutexLock lock(progressLock_);
    return progress_;
}

// In streaming mode (dataStream set) no body is kept. After completeBody() the bytes are in
// completedBody_; before that they are in mutableData.
std::optional<core::Bytes> DataTaskDelegate::data() const {
    if (dataStream) return std::nullopt;
    if (completedBody_.isBytes()) return completedBody_.asBytes();
    return mutableData;
}

// The first call moves the buffer into completedBody_. Later calls find bytes already there and
// return the same value. mutableData ends up empty either way, and streaming mode returns an empty
// Value.
core::Value DataTaskDelegate::completeBody() {
    if (dataStream) return {};
    if (!completedBody_.isBytes()) completedBody_ = core::Value(std::move(mutableData));
    mutableData = {};
    return completedBody_;
}

// The base reset clears error and initialResponseTime first. The new Progress object leaves
// handlers that hold the old one untouched.
void DataTaskDelegate::reset() {
    TaskDelegate::reset();
    {
        core::MutexLock lock(progressLock_);
        progress_ = std::make_shared<Progress>(0);
    }
    totalBytesReceived = 0;
    mutableData.clear();
    completedBody_ = {};
    expectedContentLength.reset();
}

void DataTaskDelegate::didReceiveResponse(const Session& session, const DataTask& task,
                                          std::shared_ptr<const net::HTTPURLResponse> response,
                                          std::function<void(net::ResponseDisposition)> completion) {
    // This is stored before the override runs, so it is set even if the override cancels. A null
    // response stores kUnknownLength.
    expectedContentLength = response ? response->expectedContentLength() : net::HTTPURLResponse::kUnknownLength;
    completion(dataTaskDidReceiveResponse ? dataTaskDidReceiveResponse(session, task, std::move(response))
                                          : net::ResponseDisposition::allow);
}

void DataTaskDelegate::didBecomeDownloadTask(const Session& session, const DataTask& task, const DownloadTask& downloadTask) {
    if (dataTaskDidBecomeDownloadTask) dataTaskDidBecomeDownloadTask(session, task, downloadTask);
}

// The first chunk stamps initialResponseTime even when an override takes the data. In that case
// nothing is buffered, counted or reported here.
void DataTaskDelegate::didReceiveData(const Session& session, const DataTask& task, const core::Bytes& data) {
    if (!initialResponseTime) initialResponseTime = now();
    if (dataTaskDidReceiveData) {
        dataTaskDidReceiveData(session, task, data);
        return;
    }
    if (dataStream) {
        dataStream(data);
    } else {
        // Appends only in buffering mode. A dataStream consumer gets each chunk instead, and the
        // buffer stays empty.
        mutableData.insert(mutableData.end(), data.begin(), data.end());
    }
    totalBytesReceived += static_cast<std::int64_t>(data.size());
    auto current = progress();
    // The total comes from the task's expected count, not from expectedContentLength. The
    // completed count is the running sum: chunks of 1000 and then 500 bytes give 1500.
    current->setTotalUnitCount(task ? task->countOfBytesExpectedToReceive() : net::HTTPURLResponse::kUnknownLength);
    current->setCompletedUnitCount(totalBytesReceived);
    if (progressHandler) {
        // The captured pointer keeps this delegate alive until the handler runs. progress() is
        // read only then, so the handler may see later chunks or a reset.
        auto self = std::static_pointer_cast<DataTaskDelegate>(shared_from_this());
        deliverProgress(*progressHandler, [self] { return self->progress(); });
    }
}

// With no override, the proposed cached response is returned unchanged.
DataTaskDelegate::CachedResponse DataTaskDelegate::willCacheResponse(const Session& session, const DataTask& task,
                                                                    CachedResponse proposed) {
    return dataTaskWillCacheResponse ? dataTaskWillCacheResponse(session, task, std::move(proposed)) : std::move(proposed);
}

// Falls back to the main queue when the handler names none. The Progress is fetched inside the
// async block, and an empty closure is skipped there.
void deliverProgress(const ProgressHandler& handler, std::function<std::shared_ptr<Progress>()> read) {
    auto queue = handler.queue ? handler.queue : dispatch::Queue::main();
    queue->async([closure = handler.closure, read = std::move(read)] {
        if (closure) closure(read());
    });
}

// ---- UploadTaskDelegate ----

UploadTaskDelegate::UploadTaskDelegate(std::shared_ptr<net::URLSessionTask> task)
    : DataTaskDelegate(std::move(task)), uploadProgress_(std::make_shared<Progress>(0)) {}

// Guarded by the same progressLock_ as the received-data progress.
std::shared_ptr<Progress> UploadTaskDelegate::uploadProgress() const {
    core::MutexLock lock(progressLock_);
    return uploadProgress_;
}

// DataTaskDelegate::reset() takes and releases progressLock_ itself before this takes it again for
// the upload progress.
void UploadTaskDelegate::reset() {
    DataTaskDelegate::reset();
    core::MutexLock lock(progressLock_);
    uploadProgress_ = std::make_shared<Progress>(0);
}

// Sending body data also counts as the first response time if nothing has arrived yet. Progress
// uses the session's running totals rather than summing bytesSent, so 4096 sent of 10000 gives
// 4096/10000.
void UploadTaskDelegate::didSendBodyData(const Session& session, const Task& task, std::int64_t bytesSent,
                                         std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    if (!initialResponseTime) initialResponseTime = now();
    if (taskDidSendBodyData) {
        taskDidSendBodyData(session, task, bytesSent, totalBytesSent, totalBytesExpectedToSend);
        return;
    }
    auto current = uploadProgress();
    current->setTotalUnitCount(totalBytesExpectedToSend);
    current->setCompletedUnitCount(totalBytesSent);
    if (uploadProgressHandler) {
        auto self = std::static_pointer_cast<UploadTaskDelegate>(shared_from_this());
        deliverProgress(*uploadProgressHandler, [self] { return self->uploadProgress(); });
    }
}

// ---- DownloadTaskDelegate ----

DownloadTaskDelegate::DownloadTaskDelegate(std::shared_ptr<net::URLSessionTask> task)
    : TaskDelegate(std::move(task)), progress_(std::make_shared<Progress>(0)) {}

std::shared_ptr<Progress> DownloadTaskDelegate::progress() const {
    core::MutexLock lock(progressLock_);
    return progress_;
}

// Resume data is also dropped, so a retried download does not carry data from the failed attempt.
void DownloadTaskDelegate::reset() {
    TaskDelegate::reset();
    {
        core::MutexLock lock(progressLock_);
        progress_ = std::make_shared<Progress>(0);
    }
    resumeData.reset();
}

// Only a core::Error can carry resume data, taken from userInfo under kDownloadTaskResumeDataKey
// when that entry holds bytes. Otherwise resumeData is left as it was.
void DownloadTaskDelegate::takeCompletionError(const Error& completionError) {
    const auto* platformError = completionError.as<core::Error>();
    if (!platformError) return;
    if (const core::Value* data = platformError->userInfo.find(net::kDownloadTaskResumeDataKey); data && data->isBytes())
        resumeData = data->asBytes();
}

// The temporary location is always recorded. Without a destination closure or a response, the file
// stays there and nothing else happens.
void DownloadTaskDelegate::didFinishDownloadingToURL(const Session&, const DownloadTask& task, const net::URL& location) {
    temporaryURL = location;
    auto response = task ? task->response() : nullptr;
    if (!destination || !response) return;
    auto [url, options] = destination(location, *response);
    destinationURL = url;
    // Only paths are compared, so a destination with the temporary file's path counts as staying
    // put.
    if (url.path() == location.path()) {
        // Kept where it is: the session must not remove it.
        if (task) task->keepDownloadedFile();
        return;
    }
    const std::string target = url.path();
    // Each step runs only if the previous one succeeded: remove an existing target if
    // replaceExistingFile is set, create parent directories if asked, then move. For example,
    // "/a/b/f.zip" creates "/a/b", while "/f.zip" has its slash at 0 and creates nothing.
    core::Status status = core::success();
    if (options.contains(DownloadOptions::replaceExistingFile) && core::files::exists(target)) status = core::files::remove(target);
    if (status.ok() && options.contains(DownloadOptions::createParentDirectories)) {
        auto slash = target.rfind('/');
        if (slash != std::string::npos && slash > 0) status = core::files::createDirectories(target.substr(0, slash));
    }
    if (status.ok()) status = core::files::move(location.path(), target);
    // A failure overwrites any earlier error, and didCompleteWithError later keeps it over the
    // task's own error.
    if (!status.ok()) error = Error(status.error());
}

void DownloadTaskDelegate::didWriteData(const Session& session, const DownloadTask& task, std::int64_t bytesWritten,
                                        std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
    // The session's totals are used directly, so 3 MB written of 10 MB sets 3/10 MB.
    if (!initialResponseTime) initialResponseTime = now();
    if (downloadTaskDidWriteData) {
        downloadTaskDidWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
        return;
    }
    auto current = progress();
    current->setTotalUnitCount(totalBytesExpectedToWrite);
    current->setCompletedUnitCount(totalBytesWritten);
    if (progressHandler) {
        auto self = std::static_pointer_cast<DownloadTaskDelegate>(shared_from_this());
        deliverProgress(*progressHandler, [self] { return self->progress(); });
    }
}

// Seeds progress at the resume point, so offset 4000 of 10000 shows 40% before new bytes arrive.
// It stamps no initialResponseTime and sends no progress notification.
void DownloadTaskDelegate::didResumeAtOffset(const Session& session, const DownloadTask& task, std::int64_t fileOffset,
                                             std::int64_t expectedTotalBytes) {
    if (downloadTaskDidResumeAtOffset) {
        downloadTaskDidResumeAtOffset(session, task, fileOffset, expectedTotalBytes);
        return;
    }
    auto current = progress();
    current->setTotalUnitCount(expectedTotalBytes);
    current->setCompletedUnitCount(fileOffset);
}

} // namespace http
