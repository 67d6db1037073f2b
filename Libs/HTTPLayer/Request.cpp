/*
 * Implements the HTTP request object. It builds the task delegate that matches the task's kind,
 * keeps start and end instants and validation closures under one lock and the delegate under
 * another, and drives the task through resume, suspend and cancel, posting a notification after
 * each. The end instant is stamped by the first operation init() queues on the delegate's queue;
 * the start instant is stamped by the first resume. The file also holds detail::adapt, which runs
 * an optional request adapter, and two local text helpers used for the Basic header and the curl
 * command line.
 */
#include "Libs/HTTPLayer/Request.h"

#include "Libs/HTTPLayer/DataTaskDelegate.h"
#include "Libs/HTTPLayer/DownloadTaskDelegate.h"
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/UploadTaskDelegate.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/TextEncoding.h"

namespace http {

namespace detail {
// With no adapter set, the request is returned unchanged. An adapter's failure is wrapped in an
// AdaptError so that SessionDelegate::underlyingAdaptError can tell it apart from a transport
// error and unwrap it; a success is passed on as the adapter made it.
Result<net::URLRequest> adapt(const net::URLRequest& urlRequest, const std::shared_ptr<RequestAdapter>& adapter) {
    if (!adapter) return urlRequest;
    auto adapted = adapter->adaptRequest(urlRequest);
    if (adapted.isFailure()) return Result<net::URLRequest>::failure(Error(AdaptError{adapted.failureError()}));
    return adapted;
}
} // namespace detail

namespace {
// Chooses the delegate class from the task kind. Stream tasks get the plain TaskDelegate, which
// the session delegate's dynamic casts to the data, download or upload delegate never match.
std::shared_ptr<TaskDelegate> makeTaskDelegate(Request::RequestTask::Kind kind, std::shared_ptr<net::URLSessionTask> task) {
    using Kind = Request::RequestTask::Kind;
    switch (kind) {
    case Kind::data: return std::make_shared<DataTaskDelegate>(std::move(task));
    case Kind::download: return std::make_shared<DownloadTaskDelegate>(std::move(task));
    case Kind::upload: return std::make_shared<UploadTaskDelegate>(std::move(task));
    case Kind::stream: break;
    }
    return std::make_shared<TaskDelegate>(std::move(task));
}

// Standard base64 with '=' padding: the loop turns whole three-byte groups into four characters,
// and the tail handles one or two leftover bytes. Example: "M" gives n = 77 << 16, whose top two
// 6-bit groups are 19 and 16, so "TQ=="; "Ma" gives "TWE=". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reserves the exact output length: five bytes reserve (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, so inputs shorter than three bytes do not
    // wrap the unsigned subtraction.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // With two leftover bytes, the third character carries the low four bits of the second
        // byte; with one leftover byte, it is padding too.
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The search resumes past the inserted text, so a replacement that itself contains `from` (as
// escaping a quote with backslash-quote does) is not matched again, and the loop ends.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

// The task goes to the delegate, not the request. task(), request() and response() all read
// through the delegate, so setDelegate changes what they see.
Request::Request(std::shared_ptr<net::URLSession> session, RequestTask requestTask, std::optional<Error> error)
    : session_(std::move(session)), originalTask_(std::move(requestTask.taskConvertible)),
      taskDelegate_(makeTaskDelegate(requestTask.kind, std::move(requestTask.task))) {
    // An error given here lives on the delegate, where the completion path reads it in preference
    // to any transport error.
    taskDelegate_->error = std::move(error);
}

void Request::init() {
    // Base initialisation comes first. self<Request>() relies on shared_from_this, which works
    // only once a shared_ptr owns the object, so this step cannot run in the constructor.
    core::Object::init();
    // The first operation of the delegate's queue: it runs as soon as the task has completed,
    // before any response handler, so it marks the end of the task.
    std::weak_ptr<Request> weakSelf = self<Request>();
    // The closure holds the request weakly so the queue does not keep it alive; if the request is
    // gone when the operation runs, no end time is stamped.
    delegate()->queue()->addOperation([weakSelf] {
        if (auto request = weakSelf.lock()) request->setEndTime(now());
    });
}

// Returns a shared copy taken under the lock, so callers keep a usable delegate after setDelegate
// swaps it, and the lock is not held while they call into it.
std::shared_ptr<TaskDelegate> Request::delegate() const {
    core::MutexLock lock(taskDelegateLock_);
    return taskDelegate_;
}

void Request::setDelegate(std::shared_ptr<TaskDelegate> delegate) {
    core::MutexLock lock(taskDelegateLock_);
    taskDelegate_ = std::move(delegate);
}

std::shared_ptr<net::URLSessionTask> Request::task() const { return delegate()->task(); }

std::optional<net::URLRequest> Request::request() const {
    auto t = task();
    // Without a task there is no original request to report.
    return t ? t->originalRequest() : std::nullopt;
}

std::shared_ptr<const net::HTTPURLResponse> Request::response() const {
    auto t = task();
    return t ? t->response() : nullptr;
}

std::optional<double> Request::startTime() const {
    core::MutexLock lock(timesLock_);
    return startTime_;
}
void Request::setStartTime(std::optional<double> time) {
    core::MutexLock lock(timesLock_);
    startTime_ = time;
}
std::optional<double> Request::endTime() const {
    core::MutexLock lock(timesLock_);
    return endTime_;
}
void Request::setEndTime(std::optional<double> time) {
    core::MutexLock lock(timesLock_);
    endTime_ = time;
}

void Request::appendValidation(std::function<void()> validation) {
    // Validations share timesLock_ with the time stamps rather than having a lock of their own.
    core::MutexLock lock(timesLock_);
    validations_.push_back(std::move(validation));
}
std::vector<std::function<void()>> Request::validations() const {
    core::MutexLock lock(timesLock_);
    // Returns a copy so that the caller runs the closures without timesLock_ held.
    return validations_;
}

std::shared_ptr<Request> Request::setCredential(const std::string& user, const std::string& password,
                                                net::URLCredentialPersistence persistence) {
    // Forwards to the other overload, which hands the credential to the delegate and returns this
    // request for chaining.
    return setCredential(net::URLCredential{user, password, persistence});
}

std::shared_ptr<Request> Request::setCredential(net::URLCredential credential) {
    delegate()->setCredential(std::move(credential));
    return self<Request>();
}

// The body shown never returns nullopt. Example: user "a" and password "b" encode "a:b" as "YTpi",
// giving ("Authorization", "Basic YTpi").
std::optional<std::pair<std::string, std::string>> Request::basicAuthorizationHeader(const std::string& user,
                                                                                      const std::string& password) {
    // Our text is UTF-8 already, so the encoding step cannot fail.
    return std::pair<std::string, std::string>{"Authorization", "Basic " + base64(user + ":" + password)};
}

void Request::post(std::string_view name, const std::shared_ptr<net::URLSessionTask>& task) {
    // The request is the notification's sender; the user info holds the task under
    // Notification::Key::Task.
    core::NotificationCenter::defaultCenter().post(std::string(name), shared_from_this(),
                                                   core::Dictionary{{std::string(Notification::Key::Task), core::Value(task)}});
}

void Request::resume() {
    auto t = task();
    if (!t) {
        // A request without a task carries an error: release its handlers so they report it.
        delegate()->queue()->setSuspended(false);
        return;
    }
    {
        // Only the first resume sets the start time, so resuming after a suspend keeps the
        // original start. The lock is released before the task is called.
        core::MutexLock lock(timesLock_);
        if (!startTime_) startTime_ = now();
    }
    t->resume();
    // The notification is posted after the task has been told to resume, on the caller's thread.
    post(Notification::Name::Task::DidResume, t);
}

void Request::suspend() {
    auto t = task();
    // Without a task there is nothing to suspend, and no notification is posted.
    if (!t) return;
    t->suspend();
    post(Notification::Name::Task::DidSuspend, t);
}

void Request::cancel() {
    auto t = task();
    // Like suspend, cancel does nothing without a task; unlike resume, it does not release the
    // handler queue here.
    if (!t) return;
    t->cancel();
    post(Notification::Name::Task::DidCancel, t);
}

std::string Request::description() const {
    std::vector<std::string> parts;
    auto urlRequest = request();
    if (urlRequest && urlRequest->httpMethod) parts.push_back(*urlRequest->httpMethod);
    if (urlRequest && urlRequest->url) parts.push_back(urlRequest->url->absoluteString());
    if (auto r = response()) parts.push_back("(" + std::to_string(r->statusCode()) + ")");
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

std::string Request::debugDescription() const {
    auto urlRequest = request();
    // A URL without a host cannot make a usable command, so a fixed message is returned instead.
    if (!urlRequest || !urlRequest->url || !urlRequest->url->host()) return "$ curl command could not be created";
    const net::URL& url = *urlRequest->url;
    const auto& configuration = session_->configuration();
    std::vector<std::string> parts{"$ curl -v"};

    // GET is curl's default, so -X is added only for other methods.
    if (urlRequest->httpMethod && *urlRequest->httpMethod != "GET") parts.push_back("-X " + *urlRequest->httpMethod);

    if (const auto& storage = configuration.urlCredentialStorage) {
        // The protection space is built from the URL: port 0 when the URL has none, the host
        // doubling as realm, and basic authentication. Only credentials stored under exactly that
        // space are found.
        net::URLProtectionSpace space{*url.host(), url.port().value_or(0), url.scheme().value_or(""), *url.host(), "basic"};
        auto stored = storage->credentials(space);
        // Stored credentials take precedence. The delegate's credential is used only when a
        // storage exists but holds none for this space. A credential with an empty user or
        // password is skipped either way.
        if (!stored.empty()) {
            for (const auto& c : stored) {
                if (!c.user.empty() && !c.password.empty()) parts.push_back("-u " + c.user + ":" + c.password);
            }
        } else if (const auto c = delegate()->credential(); c && !c->user.empty() && !c->password.empty()) {
            parts.push_back("-u " + c->user + ":" + c->password);
        }
    }

    if (configuration.httpShouldSetCookies && configuration.httpCookieStorage) {
        auto cookies = configuration.httpCookieStorage->cookies(url);
        if (!cookies.empty()) {
            std::string text;
            // Cookies are joined as name=value;, and pop_back drops the trailing ';'. The list is
            // non-empty here, so there is always one to drop. Example: a=1 and b=2 give -b
            // "a=1;b=2".
            for (const auto& cookie : cookies) text += cookie.name + "=" + cookie.value + ";";
            text.pop_back();
            parts.push_back("-b \"" + text + "\"");
        }
    }

    // The configuration's fields, then the request's, which replace those of the same name.
    // "Cookie" is left out: cookies come from the cookie storage above.
    std::vector<std::pair<std::string, std::string>> headers;
    // Keeps headers in first-seen order. A later field with the same name, compared exactly
    // including case, overwrites the value in place instead of adding a second -H.
    auto merge = [&headers](const net::HTTPHeaders& fields) {
        for (const auto& [name, value] : fields) {
            if (name == "Cookie") continue;
            // Clang does not let a lambda capture a structured binding; a plain reference it can.
            const std::string& field = name;
            auto it = std::find_if(headers.begin(), headers.end(), [&field](const auto& h) { return h.first == field; });
            if (it != headers.end()) it->second = value; else headers.emplace_back(name, value);
        }
    };
    merge(configuration.httpAdditionalHeaders);
    merge(urlRequest->allHTTPHeaderFields);
    // Double quotes inside values are escaped, so each header stays one quoted shell argument.
    for (const auto& [name, value] : headers) parts.push_back("-H \"" + name + ": " + replaceAll(value, "\"", "\\\"") + "\"");

    if (urlRequest->httpBody) {
        // A body that does not decode as UTF-8 is left out of the command.
        if (auto body = core::decode(*urlRequest->httpBody, core::TextEncoding::utf8)) {
            // Two passes: each backslash-quote pair first gets an extra backslash, then every
            // quote is escaped. A quote that was already escaped in the body therefore ends up as
            // three backslashes and a quote.
            std::string escaped = replaceAll(replaceAll(*body, "\\\"", "\\\\\""), "\"", "\\\"");
            parts.push_back("-d \"" + escaped + "\"");
        }
    }

    parts.push_back("\"" + url.absoluteString() + "\"");
    std::string text;
    // Parts after the first are joined with a backslash, a newline and a tab, so the command spans
    // several lines that a shell reads as one.
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " \\\n\t" : "") + parts[i];
    return text;
}

Timeline Request::timeline() const {
    // Example: started at 10 and ended at 12, with no initial response recorded, gives
    // Timeline(10, 12, 12, now). Each fallback calls now() on its own.
    double start = startTime().value_or(now());
    double completed = endTime().value_or(now());
    double initialResponse = delegate()->initialResponseTime.value_or(completed);
    return Timeline(start, initialResponse, completed, now());
}

} // namespace http
