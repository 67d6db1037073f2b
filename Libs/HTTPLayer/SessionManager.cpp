/*
 * Builds the default header set and the shared manager, ties each new manager to its session
 * delegate, and turns URLs or URL requests into registered DataRequests. A call with a URL builds
 * and encodes a URL request, then makes its task on `queue_` with the adapter current at that
 * moment, registers the new request with the delegate and resumes it when
 * `startRequestsImmediately()` is set. Any failure on that road ends in `request(urlRequest,
 * error)`, which makes a request without a task and sends an adapter's error to the retrier.
 * `retry` and `passToRetrier` make a fresh task for an existing request, holding the manager
 * weakly so a released manager ends the chain.
 */
#include "Libs/HTTPLayer/SessionManager.h"

#include "platform/core/Digest.h"
#include "platform/core/ProcessInfo.h"

#include <charconv>

namespace http {

namespace {

// 1.0 - 0.1 * i in its shortest exact form, always with a fractional digit ("1.0", "0.9").
std::string qualityText(std::size_t index) {
    double quality = 1.0 - 0.1 * static_cast<double>(index);
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double;
    // 32 chars is more than any such text needs.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, quality);
    std::string text(buffer, end);
    // Index 0 gives 1.0, which to_chars writes as "1", so ".0" is appended to make "1.0"; text
    // that already has a point or an exponent is left as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string acceptLanguage() {
    auto languages = core::ProcessInfo::preferredLanguages();
    std::string text;
    // At most six languages are listed, so the qualities run from 1.0 down to 0.5; with no
    // preferred languages the header value is empty. For example, ["en-US", "fr"] gives
    // "en-US;q=1.0, fr;q=0.9".
    for (std::size_t i = 0; i < languages.size() && i < 6; ++i) {
        if (i) text += ", ";
        text += languages[i] + ";q=" + qualityText(i);
    }
    return text;
}

std::string userAgent() {
    auto info = core::Bundle::infoDictionary();
    // Without an info dictionary the agent is just "HTTPLayer", with no version or system part.
    if (!info) return "HTTPLayer";
    // A key that is missing, or whose value is not a string, reads as "Unknown".
    auto text = [&](const char* key) -> std::string {
        const core::Value* value = info->find(key);
        return value && value->isString() ? value->asString() : "Unknown";
    };
    auto os = core::ProcessInfo::operatingSystemVersion();
    std::string osPart = "iOS " + std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.patch);
    // The layer is built into the program, so its bundle is the program's.
    std::string libraryPart = "HTTPLayer/" + text(core::Bundle::kShortVersion);
    // For example, executable "Demo", short version "2.1", identifier "org.example.demo", version
    // "40" and system 16.4.0 give "Demo/2.1 (org.example.demo; build:40; iOS 16.4.0)
    // HTTPLayer/2.1".
    return text(core::Bundle::kExecutable) + "/" + text(core::Bundle::kShortVersion) + " (" + text(core::Bundle::kIdentifier) +
           "; build:" + text(core::Bundle::kVersion) + "; " + osPart + ") " + libraryPart;
}

} // namespace

const HTTPHeaders& SessionManager::defaultHTTPHeaders() {
    // A function-local static is built once, and safely even when first reached from several
    // threads; languages or bundle values that change later are not picked up.
    static const HTTPHeaders headers{
        {"Accept-Encoding", "gzip;q=1.0, compress;q=0.5"},
        {"Accept-Language", acceptLanguage()},
        {"User-Agent", userAgent()},
    };
    return headers;
}

const std::shared_ptr<SessionManager>& SessionManager::default_() {
    // Never destroyed: its network thread must not be joined during static destruction.
    static const auto* shared = new std::shared_ptr<SessionManager>([] {
        auto configuration = net::URLSessionConfiguration::defaultConfiguration();
        // The defaults go into the session configuration, so every task of the shared session
        // carries them without each request adding them.
        configuration.httpAdditionalHeaders = defaultHTTPHeaders();
        return create(std::move(configuration));
    }());
    return *shared;
}

// The UUID gives each manager's queue a label of its own; the members are set in their declared
// order, queue, delegate, then session.
SessionManager::SessionManager(std::shared_ptr<net::URLSession> session, std::shared_ptr<SessionDelegate> delegate)
    : queue_(dispatch::Queue::serial("org.httplayer.session-manager." + core::makeUuidString())),
      delegate_(std::move(delegate)), session_(std::move(session)) {}

std::shared_ptr<SessionManager> SessionManager::create(net::URLSessionConfiguration configuration,
                                                       std::shared_ptr<SessionDelegate> delegate,
                                                       std::shared_ptr<ServerTrustPolicyManager> serverTrustPolicyManager) {
    auto session = net::URLSession::create(std::move(configuration), delegate);
    // The constructor is protected, so make_shared cannot reach it; finishInit runs only once the
    // shared_ptr owns the manager, because weak_from_this() is empty inside the constructor.
    std::shared_ptr<SessionManager> manager(new SessionManager(std::move(session), std::move(delegate)));
    manager->finishInit(std::move(serverTrustPolicyManager));
    return manager;
}

std::shared_ptr<SessionManager> SessionManager::create(std::shared_ptr<net::URLSession> session,
                                                       std::shared_ptr<SessionDelegate> delegate,
                                                       std::shared_ptr<ServerTrustPolicyManager> serverTrustPolicyManager) {
    // Both pointers are compared as URLSessionDelegate, so a session built with some other
    // delegate object is refused with nullptr.
    if (!session || !delegate || session->delegate() != std::static_pointer_cast<net::URLSessionDelegate>(delegate))
        return nullptr;
    std::shared_ptr<SessionManager> manager(new SessionManager(std::move(session), std::move(delegate)));
    manager->finishInit(std::move(serverTrustPolicyManager));
    return manager;
}

void SessionManager::finishInit(std::shared_ptr<ServerTrustPolicyManager> serverTrustPolicyManager) {
    setServerTrustPolicyManager(*session_, std::move(serverTrustPolicyManager));
    delegate_->sessionManager = weak_from_this();
    std::weak_ptr<SessionManager> weakSelf = weak_from_this();
    delegate_->sessionDidFinishEventsForBackgroundURLSession = [weakSelf](const SessionDelegate::Session&) {
        // Checking first avoids queueing work on the main queue for a manager that is already
        // gone; the block checks again because the manager can go away before it runs.
        if (!weakSelf.lock()) return;
        dispatch::Queue::main()->async([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            // The accessor copies the handler under hooksLock_, so the handler itself runs with no
            // lock held.
            if (auto handler = self->backgroundCompletionHandler()) handler();
        });
    };
}

SessionManager::~SessionManager() {
    // Cancels the running tasks and ends the session, so delegate events stop once the manager is
    // released.
    if (session_) session_->invalidateAndCancel();
}

std::shared_ptr<RequestAdapter> SessionManager::adapter() const {
    // The adapter and the background handler are handed out as copies, so callers use them after
    // the lock is released.
    core::MutexLock lock(hooksLock_);
    return adapter_;
}
void SessionManager::setAdapter(std::shared_ptr<RequestAdapter> adapter) {
    core::MutexLock lock(hooksLock_);
    adapter_ = std::move(adapter);
}
std::function<void()> SessionManager::backgroundCompletionHandler() const {
    core::MutexLock lock(hooksLock_);
    return backgroundCompletionHandler_;
}
void SessionManager::setBackgroundCompletionHandler(std::function<void()> handler) {
    core::MutexLock lock(hooksLock_);
    backgroundCompletionHandler_ = std::move(handler);
}

// ---- data requests ----

std::shared_ptr<DataRequest> SessionManager::request(const URLConvertible& url, HTTPMethod method,
                                                     const std::optional<Parameters>& parameters,
                                                     const ParameterEncoding& encoding, const std::optional<HTTPHeaders>& headers) {
    auto originalRequest = makeURLRequest(url, method, headers);
    if (originalRequest.isFailure()) return request(std::nullopt, originalRequest.failureError());
    auto encoded = encoding.encode(originalRequest.successValue(), parameters);
    // The unencoded request is kept with the error, so the failed request still has a description
    // that retry() can use.
    if (encoded.isFailure()) return request(originalRequest.successValue(), encoded.failureError());
    return request(URLRequestConvertible(encoded.successValue()));
}

std::shared_ptr<DataRequest> SessionManager::request(const URLRequestConvertible& urlRequest) {
    auto converted = urlRequest.asURLRequest();
    if (converted.isFailure()) return request(std::nullopt, converted.failureError());
    // The Requestable stays as the request's original so retry() can make a new task from it
    // later.
    auto original = std::make_shared<const DataRequest::Requestable>(converted.successValue());
    auto task = original->makeTask(session_, adapter(), queue_);
    if (task.isFailure()) return request(converted.successValue(), task.failureError());
    auto dataRequest = Request::create<DataRequest>(session_, Request::RequestTask::data(original, task.successValue()));
    // Registration comes before resume, so the first delegate event for the task already finds its
    // request.
    delegate_->setRequestForTask(*task.successValue(), dataRequest);
    if (startRequestsImmediately()) dataRequest->resume();
    return dataRequest;
}

std::shared_ptr<DataRequest> SessionManager::request(const std::optional<net::URLRequest>& urlRequest, const Error& error) {
    std::shared_ptr<const TaskConvertible> original;
    if (urlRequest) original = std::make_shared<const DataRequest::Requestable>(*urlRequest);
    auto underlying = SessionDelegate::underlyingAdaptError(error);
    auto dataRequest = Request::create<DataRequest>(session_, Request::RequestTask::data(original, nullptr),
                                                    underlying ? *underlying : error);
    // The retrier is only asked when the error was an AdaptError; the request then waits for the
    // retrier's answer and is not resumed here.
    if (auto currentRetrier = retrier(); currentRetrier && underlying) {
        passToRetrier(currentRetrier, dataRequest, *underlying);
        return dataRequest;
    }
    if (startRequestsImmediately()) dataRequest->resume();
    return dataRequest;
}

// ---- retry ----

bool SessionManager::retry(const std::shared_ptr<Request>& request) {
    const auto& original = request->originalTask();
    // A request made without a URL request has no original and so can never be retried.
    if (!original) return false;
    auto made = original->makeTask(session_, adapter(), queue_);
    if (made.isFailure()) {
        auto underlying = SessionDelegate::underlyingAdaptError(made.failureError());
        request->delegate()->error = underlying ? *underlying : made.failureError();
        return false;
    }
    const auto& task = made.successValue();
    // The old task's entry is set to null, so events still arriving for the old task no longer
    // reach this request.
    if (auto oldTask = request->task()) delegate_->setRequestForTask(*oldTask, nullptr);
    request->delegate()->setTask(task);
    // The count rises and the times are reset, so the request's timeline covers only the new
    // attempt.
    request->setRetryCount(request->retryCount() + 1);
    request->setStartTime(now());
    request->setEndTime(std::nullopt);
    // Registered before it starts: a task that fails at once must find its request, or the
    // request's handlers would wait for ever.
    delegate_->setRequestForTask(*task, request);
    task->resume();
    return true;
}

void SessionManager::passToRetrier(const std::shared_ptr<RequestRetrier>& retrier, const std::shared_ptr<Request>& request,
                                   const Error& error) {
    std::weak_ptr<SessionManager> weakSelf = weak_from_this();
    // The request is held strongly until the retrier answers; if the manager is gone by then,
    // nothing else happens to the request.
    dispatch::Queue::global(dispatch::QoS::utility)->async([weakSelf, retrier, request, error] {
        auto self = weakSelf.lock();
        if (!self) return;
        retrier->shouldRetryRequest(self, request, error, [weakSelf, request](bool shouldRetry, double delay) {
            auto manager = weakSelf.lock();
            if (!manager) return;
            if (!shouldRetry) {
                // With no retry, resuming the failed request lets its response handlers report the
                // error.
                if (manager->startRequestsImmediately()) request->resume();
                return;
            }
            // For example, an answer of (true, 2.0) waits 2.0 on the utility queue, then makes and
            // starts a new task.
            after(dispatch::Queue::global(dispatch::QoS::utility), delay, [weakSelf, request] {
                auto later = weakSelf.lock();
                if (!later) return;
                // A successful retry has registered and started the new task already.
                if (later->retry(request) && request->task()) return;
                // A retry that fails, or leaves the request without a task, falls back to resuming
                // it so the stored error reaches the handlers.
                if (later->startRequestsImmediately()) request->resume();
            });
        });
    });
}

// ---- the shared manager's free functions ----

std::shared_ptr<DataRequest> request(const URLConvertible& url, HTTPMethod method, const std::optional<Parameters>& parameters,
                                     const ParameterEncoding& encoding, const std::optional<HTTPHeaders>& headers) {
    // The first such call creates the shared manager.
    return SessionManager::default_()->request(url, method, parameters, encoding, headers);
}

std::shared_ptr<DataRequest> request(const URLRequestConvertible& urlRequest) {
    return SessionManager::default_()->request(urlRequest);
}

} // namespace http
