// Redirects of a URL session task: the delegate may follow, change or refuse each one; a refused
// redirect's response is the task's answer.
//
// The delegate is asked once the redirect's body begins (or, for one without a body, once it has
// ended), and the body waits meanwhile: followed, it is left unread (see heldPiece()); refused, it
// reaches the delegate as any answer's body does.

#include "platform/net/URLSessionEngine.h"

#include "platform/net/URLError.h"

namespace net {

using session::kMaximumRedirects;
using session::redirectedRequest;

LegAuth SessionEngine::proxyAuthOf(const LegAuth& auth) {
    LegAuth proxyAuth;
    proxyAuth.proxyCredential = auth.proxyCredential;
    proxyAuth.proxyScheme = auth.proxyScheme;
    proxyAuth.proxyFailures = auth.proxyFailures;
    proxyAuth.proxyKeepFor = auth.proxyKeepFor;
    return proxyAuth;
}

void SessionEngine::redirect(Transfer& t) {
    keepRedirect(t);
    auto task = t.task;
    auto response = t.response;
    const URLRequest request = t.request;
    // Take the finished leg out; its (empty) body is the answer if the redirect is not followed.
    auto metrics = t.metrics;
    const double deadline = t.resourceDeadline;
    LegAuth proxyAuth = proxyAuthOf(t.auth);
    const int redirects = t.redirects + 1;
    if (redirects > kMaximumRedirects && redirectedRequest(request, t.status, *response->allHeaderFields().value("Location"))) {
        finish(task, &t, makeURLError(URLErrorCode::httpTooManyRedirects, t.request.url));
        return;
    }
    handOverRequest(t);
    dropLegFile(t);
    auto finished = takeOut(t);
    askRedirect(task, request, response, redirects,
                [self = shared_from_this(), task, response, redirects, metrics, deadline, proxyAuth](std::optional<URLRequest> chosen) {
                    if (chosen) self->startLeg(task, *chosen, redirects, metrics, deadline, proxyAuth);
                    else self->endWithHeldResponse(task, response, {}, metrics);
                });
}

void SessionEngine::askAboutRedirect(Transfer& t) {
    const int redirects = t.redirects + 1;
    askRedirect(t.task, t.request, t.response, redirects,
                [self = shared_from_this(), task = t.task, redirects, metrics = t.metrics, deadline = t.resourceDeadline,
                 proxyAuth = proxyAuthOf(t.auth)](std::optional<URLRequest> chosen) {
                    if (!chosen) return self->answerHeld(task, nullptr);
                    self->answerHeld(task, [self, task, chosen = std::move(*chosen), redirects, metrics, deadline, proxyAuth] {
                        self->startLeg(task, chosen, redirects, metrics, deadline, proxyAuth);
                    });
                });
}

void SessionEngine::askRedirect(const std::shared_ptr<URLSessionTask>& task, const URLRequest& request,
                                std::shared_ptr<const HTTPURLResponse> response, int redirects,
                                std::function<void(std::optional<URLRequest>)> decided) {
    auto next = redirectedRequest(request, response->statusCode(), *response->allHeaderFields().value("Location"));
    if (next && redirects > kMaximumRedirects) {
        finish(task, findTransfer(task), makeURLError(URLErrorCode::httpTooManyRedirects, request.url));
        return;
    }
    auto proceed = [self = shared_from_this(), task, decided = std::move(decided)](std::optional<URLRequest> chosen) {
        self->post([task, decided, chosen = std::move(chosen)] {
            if (task->state() == URLSessionTask::State::completed) return;
            decided(chosen);
        });
    };
    if (!next || !responds(Callback::taskWillPerformHTTPRedirection)) {
        proceed(std::move(next));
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
