/*
 * Turns each kind of request description into a session task, and gives data, upload and download
 * requests their request, progress and response calls. A description's URL request first passes
 * through the adapter, and a failed adaptation returns its error instead of a task; creation then
 * runs through detail::makeOnQueue with the given queue. Each response call queues a block on the
 * task delegate's operation queue that, when run, hops to the caller's queue or the main queue and
 * builds the response record from the delegate's state. Setters return the request itself so calls
 * can be chained.
 */
#include "Libs/HTTPLayer/DataRequest.h"

#include "Libs/HTTPLayer/DownloadRequest.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/StreamRequest.h"
#include "Libs/HTTPLayer/UploadRequest.h"

#include "platform/core/Json.h"

namespace http {

// ---- task descriptions ----

Result<std::shared_ptr<net::URLSessionTask>> DataRequest::Requestable::makeTask(
    const std::shared_ptr<net::URLSession>& session, const std::shared_ptr<RequestAdapter>& adapter,
    const std::shared_ptr<dispatch::Queue>& queue) const {
    // An adapter error becomes the failure here and no task is created; the other descriptions
    // follow the same rule.
    auto adapted = detail::adapt(urlRequest, adapter);
    if (adapted.isFailure()) return adapted.failureError();
    return detail::makeOnQueue(queue, [&] { return session->dataTask(adapted.successValue()); });
}

Result<std::shared_ptr<net::URLSessionTask>> UploadRequest::Uploadable::makeTask(
    const std::shared_ptr<net::URLSession>& session, const std::shared_ptr<RequestAdapter>& adapter,
    const std::shared_ptr<dispatch::Queue>& queue) const {
    auto adapted = detail::adapt(urlRequest_, adapter);
    if (adapted.isFailure()) return adapted.failureError();
    return detail::makeOnQueue(queue, [&]() -> std::shared_ptr<net::URLSessionTask> {
        // An in-memory body is handed over once: the first call moves the bytes into a task kept
        // in bytesHolder_ and empties body_, later calls build a new task from that task's
        // bodyData, or empty bytes if it has none; the lock makes check and handover one step.
        if (auto* bytes = std::get_if<core::Bytes>(&body_)) {
            core::MutexLock lock(mutex_);
            if (bytesHolder_) return session->uploadTask(adapted.successValue(), bytesHolder_->bodyData().value_or(core::Bytes()));
            bytesHolder_ = session->uploadTask(adapted.successValue(), std::move(*bytes));
            bytes->clear();
            return bytesHolder_;
        }
        // A file URL body uploads from the file; any other body kind gets a streamed upload task.
        if (const auto* file = std::get_if<net::URL>(&body_)) return session->uploadTask(adapted.successValue(), *file);
        return session->streamedUploadTask(adapted.successValue());
    });
}

Result<std::shared_ptr<net::URLSessionTask>> DownloadRequest::Downloadable::makeTask(
    const std::shared_ptr<net::URLSession>& session, const std::shared_ptr<RequestAdapter>& adapter,
    const std::shared_ptr<dispatch::Queue>& queue) const {
    // Resume data takes precedence: the task resumes from it, and neither the adapter nor the URL
    // request is used.
    if (resumeData_) return detail::makeOnQueue(queue, [&] { return session->downloadTask(*resumeData_); });
    // With no stored request, a default URLRequest is adapted.
    auto adapted = detail::adapt(urlRequest_.value_or(net::URLRequest()), adapter);
    if (adapted.isFailure()) return adapted.failureError();
    return detail::makeOnQueue(queue, [&] { return session->downloadTask(adapted.successValue()); });
}

Result<std::shared_ptr<net::URLSessionTask>> StreamRequest::Streamable::makeTask(
    const std::shared_ptr<net::URLSession>& session, const std::shared_ptr<RequestAdapter>&,
    const std::shared_ptr<dispatch::Queue>& queue) const {
    return detail::makeOnQueue(queue, [&] {
        // A net service takes precedence; otherwise the host name and port are used.
        return netService ? session->streamTask(netService) : session->streamTask(hostName, port);
    });
}

// ---- DataRequest ----

std::optional<net::URLRequest> DataRequest::request() const {
    // The live request first, then the one in the original task description when that was a
    // Requestable.
    if (auto r = Request::request()) return r;
    if (const auto* requestable = dynamic_cast<const Requestable*>(originalTask().get())) return requestable->urlRequest;
    return std::nullopt;
}

std::shared_ptr<Progress> DataRequest::progress() const {
    // Progress and its setters do nothing without a data delegate; the setters still return the
    // request.
    auto d = dataDelegate();
    return d ? d->progress() : nullptr;
}

std::shared_ptr<DataRequest> DataRequest::setDataStream(std::function<void(const core::Bytes&)> closure) {
    if (auto d = dataDelegate()) d->dataStream = std::move(closure);
    return self<DataRequest>();
}

std::shared_ptr<DataRequest> DataRequest::setProgressHandler(std::shared_ptr<dispatch::Queue> queue,
                                                             std::function<void(const std::shared_ptr<Progress>&)> closure) {
    if (auto d = dataDelegate()) d->progressHandler = ProgressHandler{std::move(closure), std::move(queue)};
    return self<DataRequest>();
}

std::shared_ptr<DataRequest> DataRequest::response(Queue queue, std::function<void(const DefaultDataResponse&)> completionHandler) {
    auto request = self<DataRequest>();
    auto taskDelegate = delegate();
    // The block waits its turn on the delegate's operation queue, then posts to the given queue,
    // or to main when it is null.
    taskDelegate->queue()->addOperation([request, taskDelegate, queue = std::move(queue), completion = std::move(completionHandler)] {
        // The record is built on the target queue, so its timeline is stamped there.
        (queue ? queue : dispatch::Queue::main())->async([request, taskDelegate, completion] {
            DefaultDataResponse record(request->request(), request->responseValue(), taskDelegate->data(), taskDelegate->error,
                                       request->timeline());
            record.attachMetrics(taskDelegate->metrics);
            completion(record);
        });
    });
    return request;
}

std::shared_ptr<DataRequest> DataRequest::responseData(Queue queue,
                                                       std::function<void(const DataResponse<core::Bytes>&)> completionHandler) {
    // Each typed variant only picks a serializer and hands off to the serializer-taking response
    // overload.
    return response(std::move(queue), dataResponseSerializer(), std::move(completionHandler));
}

std::shared_ptr<DataRequest> DataRequest::responseString(Queue queue, std::optional<core::TextEncoding> encoding,
                                                         std::function<void(const DataResponse<std::string>&)> completionHandler) {
    return response(std::move(queue), stringResponseSerializer(encoding), std::move(completionHandler));
}

std::shared_ptr<DataRequest> DataRequest::responseJSON(Queue queue, unsigned options,
                                                       std::function<void(const DataResponse<core::Value>&)> completionHandler) {
    return response(std::move(queue), jsonResponseSerializer(options), std::move(completionHandler));
}

std::shared_ptr<DataRequest> DataRequest::responseJSON(std::function<void(const DataResponse<core::Value>&)> completionHandler) {
    // Defaults: a null queue, so the main queue, and AllowFragments.
    return responseJSON(nullptr, core::json::AllowFragments, std::move(completionHandler));
}

std::shared_ptr<DataRequest> DataRequest::responsePropertyList(
    Queue queue, int options, std::function<void(const DataResponse<core::Value>&)> completionHandler) {
    return response(std::move(queue), propertyListResponseSerializer(options), std::move(completionHandler));
}

// ---- UploadRequest ----

std::optional<net::URLRequest> UploadRequest::request() const {
    if (auto r = DataRequest::request()) return r;
    // DataRequest's lookups first, then the Uploadable description.
    if (const auto* uploadable = dynamic_cast<const Uploadable*>(originalTask().get())) return uploadable->urlRequest();
    return std::nullopt;
}

std::shared_ptr<Progress> UploadRequest::uploadProgress() const {
    // Upload progress exists only when the delegate is an UploadTaskDelegate; otherwise this is
    // null and the setter below stores nothing.
    auto d = std::dynamic_pointer_cast<UploadTaskDelegate>(delegate());
    return d ? d->uploadProgress() : nullptr;
}

std::shared_ptr<UploadRequest> UploadRequest::setUploadProgressHandler(
    std::shared_ptr<dispatch::Queue> queue, std::function<void(const std::shared_ptr<Progress>&)> closure) {
    if (auto d = std::dynamic_pointer_cast<UploadTaskDelegate>(delegate()))
        d->uploadProgressHandler = ProgressHandler{std::move(closure), std::move(queue)};
    return self<UploadRequest>();
}

// ---- DownloadRequest ----

DownloadRequest::Destination DownloadRequest::searchPathDestination(core::paths::SearchPathDirectory directory, unsigned domain) {
    return [directory, domain](const net::URL& temporaryURL, const net::HTTPURLResponse& response) {
        // Looked up when the download finishes, not when the destination is made. E.g. first
        // folder "/docs" and suggested name "a.zip" give "/docs/a.zip"; with no folder the
        // temporary URL is kept.
        auto folders = core::paths::urlsForDirectory(directory, domain);
        if (folders.empty()) return std::make_pair(temporaryURL, DownloadOptions());
        return std::make_pair(net::URL::fileURL(folders.front() + "/" + response.suggestedFilename()), DownloadOptions());
    };
}

std::optional<net::URLRequest> DownloadRequest::request() const {
    if (auto r = Request::request()) return r;
    if (const auto* downloadable = dynamic_cast<const Downloadable*>(originalTask().get())) {
        return downloadable->urlRequest();
    }
    return std::nullopt;
}

std::optional<core::Bytes> DownloadRequest::resumeData() const {
    auto d = downloadDelegate();
    return d ? d->resumeData : std::nullopt;
}

std::shared_ptr<Progress> DownloadRequest::progress() const {
    auto d = downloadDelegate();
    return d ? d->progress() : nullptr;
}

std::shared_ptr<DownloadRequest> DownloadRequest::setProgressHandler(
    std::shared_ptr<dispatch::Queue> queue, std::function<void(const std::shared_ptr<Progress>&)> closure) {
    if (auto d = downloadDelegate()) d->progressHandler = ProgressHandler{std::move(closure), std::move(queue)};
    return self<DownloadRequest>();
}

void DownloadRequest::cancel() {
    // Only download tasks are cancelled here; for any other task, or none, nothing happens and no
    // notification is posted.
    auto task = std::dynamic_pointer_cast<net::URLSessionDownloadTask>(this->task());
    if (!task) return;
    std::weak_ptr<DownloadRequest> weakSelf = self<DownloadRequest>();
    // Resume data arrives later in this callback and is stored only if the request still exists;
    // the weak capture keeps the task from holding the request.
    task->cancelByProducingResumeData([weakSelf](std::optional<core::Bytes> data) {
        if (auto request = weakSelf.lock()) {
            if (auto d = request->downloadDelegate()) d->resumeData = std::move(data);
        }
    });
    // Posted right away, so observers may see it before resumeData is set.
    post(Notification::Name::Task::DidCancel, task);
}

std::shared_ptr<DownloadRequest> DownloadRequest::response(Queue queue,
                                                           std::function<void(const DefaultDownloadResponse&)> completionHandler) {
    auto request = self<DownloadRequest>();
    // static_pointer_cast relies on the delegate being a DownloadTaskDelegate.
    auto taskDelegate = std::static_pointer_cast<DownloadTaskDelegate>(delegate());
    taskDelegate->queue()->addOperation([request, taskDelegate, queue = std::move(queue), completion = std::move(completionHandler)] {
        (queue ? queue : dispatch::Queue::main())->async([request, taskDelegate, completion] {
            // Carries the temporary and destination URLs and any resume data besides the fields a
            // data response has.
            DefaultDownloadResponse record(request->request(), request->responseValue(), taskDelegate->temporaryURL,
                                           taskDelegate->destinationURL, taskDelegate->resumeData, taskDelegate->error,
                                           request->timeline());
            record.attachMetrics(taskDelegate->metrics);
            completion(record);
        });
    });
    return request;
}

std::shared_ptr<DownloadRequest> DownloadRequest::responseData(
    Queue queue, std::function<void(const DownloadResponse<core::Bytes>&)> completionHandler) {
    return response(std::move(queue), dataResponseSerializer(), std::move(completionHandler));
}

std::shared_ptr<DownloadRequest> DownloadRequest::responseString(
    Queue queue, std::optional<core::TextEncoding> encoding,
    std::function<void(const DownloadResponse<std::string>&)> completionHandler) {
    return response(std::move(queue), stringResponseSerializer(encoding), std::move(completionHandler));
}

std::shared_ptr<DownloadRequest> DownloadRequest::responseJSON(
    Queue queue, unsigned options, std::function<void(const DownloadResponse<core::Value>&)> completionHandler) {
    return response(std::move(queue), jsonResponseSerializer(options), std::move(completionHandler));
}

std::shared_ptr<DownloadRequest> DownloadRequest::responsePropertyList(
    Queue queue, int options, std::function<void(const DownloadResponse<core::Value>&)> completionHandler) {
    return response(std::move(queue), propertyListResponseSerializer(options), std::move(completionHandler));
}

} // namespace http
