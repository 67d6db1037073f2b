#pragma once
// The web view's engine under the desktop host: a WebKitGTK 4.1 web view widget, handed to the
// native-view host while the view is in a window. WebKit stays inside the .cpp, which loads the
// library the first time it is asked for (so a run that never shows a web page never loads it),
// off the main thread.

#include "platform/web/WebViewEngine.h"

#include <cstdint>
#include <functional>

namespace web {

class WebView;

class WebKitWebViewEngine final : public WebViewEngine, public std::enable_shared_from_this<WebKitWebViewEngine> {
public:
    // Gets the engine ready without holding up the main loop: the first call loads WebKit's
    // library on a background thread, then makes WebKit's shared context on the main thread in a
    // turn of GLib's main loop of its own. `ready` runs later, in a turn of its own, with whether
    // the engine can be used (false, said once in the log, when the library cannot be loaded);
    // once the engine is ready it runs on the next turn. Main thread.
    static void prepare(std::function<void(bool available)> ready);

    // How many pictures of pages have been asked of WebKit in this process (for tests).
    static std::uint64_t snapshotsTaken();

    // Only after prepare() said the engine is available.
    explicit WebKitWebViewEngine(std::weak_ptr<WebView> view);
    ~WebKitWebViewEngine() override;

    void load(const net::URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void reload() override;
    void stopLoading() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    std::string title() const override;
    std::string urlText() const override;
    bool isLoading() const override;
    double estimatedProgress() const override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void windowChanged(bool inWindow) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace web
