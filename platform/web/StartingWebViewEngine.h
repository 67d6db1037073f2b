#pragma once
// The web view's engine while the desktop engine starts (its library loads off the main thread):
// it keeps the calls made meanwhile, in order, and hands them to the engine that takes over.
// Until then the view shows no document: no title and no history, the URL of the last load asked
// for, loading while a load waits. Internal to platform/web.

#include "platform/web/WebViewEngine.h"

#include <vector>

namespace web {

class StartingWebViewEngine final : public WebViewEngine {
public:
    // Makes `engine` carry out the calls kept so far, in the order they came.
    void handOver(WebViewEngine& engine);

    void load(const net::URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void stopLoading() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    std::string title() const override { return {}; }
    std::string urlText() const override { return url_; }
    bool isLoading() const override { return loading_; }
    double estimatedProgress() const override { return 0; }
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void windowChanged(bool) override {}

private:
    std::vector<std::function<void(WebViewEngine&)>> calls_;
    std::string url_;
    bool loading_ = false;
};

} // namespace web
