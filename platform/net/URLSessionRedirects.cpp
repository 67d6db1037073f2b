// Redirects of a URL session task: the delegate may follow, change or refuse each one; a refused
// redirect's response is the task's answer.
//
// The delegate is asked once the redirect's body begins (or, for one without a body, once it has
// ended), and the body waits meanwhile: followed, it is left unread (see heldPiece()); refused, it
// reaches the delegate as any answer's body does. A stored redirect the server confirms with 304
// takes the same road, its stored body its body.

#include "platform/net/URLSessionEngine.h"

#include "platform/net/HTTPCaching.h"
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

// The request a redirect of the leg leads on from: the leg's own, less the conditions the session
// added to ask about a stored response, which are not the next resource's.
URLRequest SessionEngine::redirectingRequest(const Transfer& t) {
    URLRequest request = t.request;
    if (t.revalidating)
        for (const auto& [name, value] : caching::conditionalFields(t.revalidating->response->allHeaderFields()))
            request.setValue(std::nullopt, name);
    return request;
}

void SessionEngine::redirect(Transfer& t) {
    keepRedirect(t);
    auto task = t.task;
    auto response = t.response;
    const URLRequest request = redirectingRequest(t);
    // Take the finished leg out. If the redirect is not followed, its body is the answer: none
    // came from the server, or the stored one the server confirmed with 304.
    auto metrics = t.metrics;
    auto stored = t.notModified ? t.revalidating : nullptr;
    const double deadline = t.resourceDeadline;
    LegAuth proxyAuth = proxyAuthOf(t.auth);
    const int redirects = t.redirects + 1;
    if (redirects > kMaximumRedirects &&
        redirectedRequest(request, response->statusCode(), *response->allHeaderFields().value("Location"))) {
        finish(task, &t, makeURLError(URLErrorCode::httpTooManyRedirects, t.request.url));
        return;
    }
    handOverRequest(t);
    dropLegFile(t);
    auto finished = takeOut(t);
    askRedirect(task, request, response, redirects,
                [self = shared_from_this(), task, response, stored, redirects, metrics, deadline,
                 proxyAuth](std::optional<URLRequest> chosen) {
                    if (chosen) self->startLeg(task, *chosen, redirects, metrics, deadline, proxyAuth);
                    else self->endWithHeldResponse(task, response, stored ? stored->data : core::Bytes(), metrics);
                });
}

void SessionEngine::askAboutRedirect(Transfer& t) {
    const int redirects = t.redirects + 1;
    askRedirect(t.task, redirectingRequest(t), t.response, redirects,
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
