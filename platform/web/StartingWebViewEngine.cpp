/*
 * Stands in for the web view's engine while the real one starts, keeping each call as a closure
 * that copies its arguments. handOver replays those closures in arrival order on the engine that
 * takes over. Meanwhile, loads record the URL and loading flag the view reports.
 */
#include "platform/web/StartingWebViewEngine.h"

namespace web {

void StartingWebViewEngine::handOver(WebViewEngine& engine) {
    // Moving the calls out first means a replayed call that queues more cannot disturb this loop.
    // The clear leaves calls_ empty after the move.
    auto calls = std::move(calls_);
    calls_.clear();
    for (auto& call : calls) call(engine);
}

void StartingWebViewEngine::load(const net::URLRequest& request) {
    // A request without a URL shows an empty URL text.
    url_ = request.url ? request.url->absoluteString() : std::string();
    loading_ = true;
    calls_.push_back([request](WebViewEngine& engine) { engine.load(request); });
}

void StartingWebViewEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
    url_ = baseURL;
    loading_ = true;
    calls_.push_back([html, baseURL](WebViewEngine& engine) { engine.loadHTMLString(html, baseURL); });
}

void StartingWebViewEngine::reload() {
    calls_.push_back([](WebViewEngine& engine) { engine.reload(); });
}

void StartingWebViewEngine::stopLoading() {
    loading_ = false;
    calls_.push_back([](WebViewEngine& engine) { engine.stopLoading(); });
}

void StartingWebViewEngine::goBack() {
    calls_.push_back([](WebViewEngine& engine) { engine.goBack(); });
}

void StartingWebViewEngine::goForward() {
    calls_.push_back([](WebViewEngine& engine) { engine.goForward(); });
}

void StartingWebViewEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // The closure is mutable so that the completion can be moved into the engine.
    calls_.push_back([script, completion = std::move(completion)](WebViewEngine& engine) mutable {
        engine.evaluateJavaScript(script, std::move(completion));
    });
}

} // namespace web
