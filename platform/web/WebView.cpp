#include "platform/web/WebView.h"

#include "platform/ui/NativeViewHost.h"
#include "platform/ui/Window.h"
#include "platform/web/StandInWebViewEngine.h"
#include "platform/web/StartingWebViewEngine.h"
#include "platform/web/WebKitWebViewEngine.h"

namespace web {
namespace {

// Calls the decision handler exactly once: with the delegate's answer, or with "cancel" when the
// delegate lets the handler go without answering.
class OnceDecision {
public:
    explicit OnceDecision(std::function<void(NavigationActionPolicy)> handler) : handler_(std::move(handler)) {}
    // If the delegate drops its closure without answering, the last owner going cancels the
    // navigation; a decision already made turns this into a no-op.
    ~OnceDecision() { decide(NavigationActionPolicy::cancel); }
    OnceDecision(const OnceDecision&) = delete;
    OnceDecision& operator=(const OnceDecision&) = delete;

    void decide(NavigationActionPolicy policy) {
        if (!handler_) return;
        // The handler is taken out and cleared before it runs, so a nested decide or the
        // destructor finds it empty and cannot call it a second time.
        auto handler = std::move(handler_);
        handler_ = nullptr;
        handler(policy);
    }

private:
    std::function<void(NavigationActionPolicy)> handler_;
};

} // namespace

WebView::~WebView() = default;

namespace {

bool desktopHost() {
    auto* host = ui::NativeViewHost::current();
    return host && host->toolkit() == "gtk3";
}

} // namespace

WebViewEngine& WebView::engine() {
    if (!engine_) {
        if (desktopHost()) {
            // The desktop engine gets ready, for the first page that needs it, without holding up
            // the main loop; the calls made meanwhile wait for it.
            engine_ = std::make_shared<StartingWebViewEngine>();
            // The callback holds the view weakly, so a view dropped while the engine gets ready is
            // not kept alive and its engineReady never runs.
            std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
            WebKitWebViewEngine::prepare([weak](bool available) {
                if (auto self = weak.lock()) self->engineReady(available);
            });
        } else {
            useEngine(std::make_shared<StandInWebViewEngine>(std::static_pointer_cast<WebView>(shared_from_this())));
        }
    }
    return *engine_;
}

void WebView::engineReady(bool available) {
    auto starting = std::dynamic_pointer_cast<StartingWebViewEngine>(engine_);
    // Acts only while the placeholder is still in place, so a second or late readiness call
    // changes nothing.
    if (!starting) return;
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    // The host may have gone while the engine got ready.
    if (available && desktopHost()) {
        native_ = true;
        useEngine(std::make_shared<WebKitWebViewEngine>(self));
    } else {
        useEngine(std::make_shared<StandInWebViewEngine>(self));
    }
    // The placeholder replays its held calls into the engine that replaced it; the local shared
    // pointer keeps it alive until it is done.
    starting->handOver(*engine_);
}

void WebView::useEngine(std::shared_ptr<WebViewEngine> engine) {
    engine_ = std::move(engine);
    // An engine made while the view is already in a window was not there for didMoveToWindow, so
    // it is told here.
    if (window()) engine_->windowChanged(true);
}

void WebView::load(const net::URLRequest& request) {
    // Returns before engine(), so a request without a URL does not make an engine or start WebKit
    // loading.
    if (!request.url) return;
    engine().load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<net::URL>& baseURL) {
    engine().loadHTMLString(html, baseURL ? baseURL->absoluteString() : std::string("about:blank"));
}

void WebView::reload() { engine().reload(); }
void WebView::stopLoading() { engine().stopLoading(); }
void WebView::goBack() { engine().goBack(); }
void WebView::goForward() { engine().goForward(); }
// Unlike the actions, these queries never create an engine, so they answer false, "" or 0 before
// the first load.
bool WebView::canGoBack() const { return engine_ && engine_->canGoBack(); }
bool WebView::canGoForward() const { return engine_ && engine_->canGoForward(); }
std::string WebView::title() const { return engine_ ? engine_->title() : std::string(); }
bool WebView::isLoading() const { return engine_ && engine_->isLoading(); }
double WebView::estimatedProgress() const { return engine_ ? engine_->estimatedProgress() : 0.0; }
bool WebView::isNative() const { return native_; }

std::optional<net::URL> WebView::url() const {
    if (!engine_) return std::nullopt;
    std::string text = engine_->urlText();
    if (text.empty()) return std::nullopt;
    return net::URL::parse(text);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    engine().evaluateJavaScript(script, std::move(completion));
}

void WebView::didMoveToWindow() {
    View::didMoveToWindow();
    // Before the first load there is no engine yet; it learns about the window when it is made.
    if (engine_) engine_->windowChanged(window() != nullptr);
}

bool WebView::isUnderBackdrop() const {
    const auto win = window();
    if (!win) return false;
    const gfx::Rect mine = convertRect(bounds(), nullptr);
    bool passed = false;
    // Views in painting order; those after this one (not inside it) that blur what they cover.
    std::function<bool(const ui::View&)> walk = [&](const ui::View& v) {
        // A hidden or almost fully transparent view skips its whole subtree, this view included if
        // it lies inside.
        if (v.isHidden() || v.alpha() < 0.01) return false;
        // This view's own subviews are not walked. With window children [A, this, panel], A is
        // checked before `passed` is set, so only panel can count.
        if (&v == this) {
            passed = true;
            return false;
        }
        if (passed && v.layer()->backdropBlurRadius() > 0 && v.convertRect(v.bounds(), nullptr).intersects(mine))
            return true;
        for (const auto& sub : v.subviews())
            if (walk(*sub)) return true;
        return false;
    };
    return walk(*win);
}

void WebView::setPagePicture(gfx::ImagePtr picture) {
    // Setting the same picture again is skipped.
    if (picture == layer()->contents()) return;
    layer()->setContentsGravity(ca::ContentsGravity::resize);
    layer()->setContents(std::move(picture));
}

void WebView::decidePolicy(const NavigationAction& action, std::function<void(NavigationActionPolicy)> handler) {
    auto delegate = delegate_.lock();
    if (!delegate) return handler(NavigationActionPolicy::allow);
    // Shared, so every copy of the delegate's closure reaches the one decision.
    auto once = std::make_shared<OnceDecision>(std::move(handler));
    delegate->decidePolicyForNavigationAction(*this, action,
                                              [once](NavigationActionPolicy policy) { once->decide(policy); });
}

void WebView::reportStart() {
    if (auto delegate = delegate_.lock()) delegate->didStartNavigation(*this);
}

void WebView::reportFinish() {
    if (auto delegate = delegate_.lock()) delegate->didFinishNavigation(*this);
}

void WebView::reportFailure(const core::Error& error) {
    if (auto delegate = delegate_.lock()) delegate->didFailNavigation(*this, error);
}

} // namespace web
