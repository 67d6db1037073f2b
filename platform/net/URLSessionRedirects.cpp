// Redirects of a URL session task: the delegate may follow, change or refuse each one; a refused
// redirect's response is the task's answer.

#include "platform/net/URLSessionEngine.h"

#include "platform/net/URLError.h"

namespace net {

using session::kMaximumRedirects;
using session::redirectedRequest;

void SessionEngine::redirect(Transfer& t) {
    keepRedirect(t);
    auto task = t.task;
    auto response = t.response;
    const URLRequest request = t.request;
    // Take the finished leg out; its body is kept in case the redirect is not followed.
    auto metrics = t.metrics;
    double deadline = t.resourceDeadline;
    core::Bytes body = std::move(t.heldBody);
    // A redirect keeps the proxy's credential, not the server's.
    LegAuth proxyAuth;
    proxyAuth.proxyCredential = t.auth.proxyCredential;
    proxyAuth.proxyScheme = t.auth.proxyScheme;
    proxyAuth.proxyFailures = t.auth.proxyFailures;
    proxyAuth.proxyKeepFor = t.auth.proxyKeepFor;
    const int redirects = t.redirects + 1;
    if (redirects > kMaximumRedirects && redirectedRequest(request, t.status, *response->allHeaderFields().value("Location"))) {
        finish(task, &t, makeURLError(URLErrorCode::httpTooManyRedirects, t.request.url));
        return;
    }
    handOverRequest(t);
    dropLegFile(t);
    auto finished = takeOut(t);
    followRedirect(task, request, std::move(response), std::move(body), redirects, std::move(metrics), deadline, std::move(proxyAuth));
}

// A redirect response, from the server or the URL cache, for the task's request `request`: the
// delegate may follow it (the next leg starts), change it or refuse it (the response is the answer).
void SessionEngine::followRedirect(const std::shared_ptr<URLSessionTask>& task, const URLRequest& request,
                                   std::shared_ptr<const HTTPURLResponse> response, core::Bytes body, int redirects,
                                   std::shared_ptr<URLSessionTaskMetrics> metrics, double deadline, LegAuth proxyAuth) {
    auto next = redirectedRequest(request, response->statusCode(), *response->allHeaderFields().value("Location"));
    if (next && redirects > kMaximumRedirects) {
        finish(task, nullptr, makeURLError(URLErrorCode::httpTooManyRedirects, request.url));
        return;
    }
    auto proceed = [self = shared_from_this(), task, response, body, redirects, metrics, deadline, proxyAuth](std::optional<URLRequest> chosen) {
        self->post([self, task, response, body, redirects, metrics, deadline, proxyAuth, chosen] {
            if (task->state() == URLSessionTask::State::completed) return;
            if (chosen) {
                self->startLeg(task, *chosen, redirects, metrics, deadline, proxyAuth);
            } else {
                self->endWithHeldResponse(task, response, body, metrics);
            }
        });
    };
    if (!next) {
        proceed(std::nullopt);
        return;
    }
    if (!responds(Callback::taskWillPerformHTTPRedirection)) {
        proceed(next);
        return;
    }
    parked_[task->taskIdentifier()] = task;
    deliver([self = shared_from_this(), task, response, request = *next, proceed] {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto completion = [self, task, proceed, answered](std::optional<URLRequest> chosen) {
            if (answered->exchange(true)) return;
            self->post([self, task] { self->parked_.erase(task->taskIdentifier()); });
            proceed(std::move(chosen));
        };
        if (auto d = self->delegate()) {
            d->willPerformHTTPRedirection(task->session(), task, response, request, completion);
        } else {
            completion(request);
        }
    });
}

} // namespace net
