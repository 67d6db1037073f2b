// The web view without a display: the stand-in engine keeps history and loading state, asks the
// delegate about every navigation and answers scripts through the test handler.

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace web {
namespace {

// Records each delegate callback as a string in `events`, in call order, so tests can compare the
// exact sequence. `decide` chooses the policy, and `dropHandler` keeps the completion without ever
// calling it.
class RecordingDelegate : public WebViewNavigationDelegate {
public:
    std::function<NavigationActionPolicy(const NavigationAction&)> decide = [](const NavigationAction&) {
        return NavigationActionPolicy::allow;
    };
    bool dropHandler = false;
    std::vector<std::string> events;

    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> handler) override {
        events.push_back("decide " + action.urlText);
        // When dropHandler is set, the navigation never gets an answer. The delegate test expects
        // that to leave the view on its earlier page and not loading.
        if (!dropHandler) handler(decide(action));
    }
    // Dereferences url() without a check, so these callbacks rely on the view having a URL
    // whenever start or finish is reported.
    void didStartNavigation(WebView& view) override { events.push_back("start " + view.url()->absoluteString()); }
    void didFinishNavigation(WebView& view) override { events.push_back("finish " + view.url()->absoluteString()); }
};

// Puts a 375 by 600 view into a headless window and attaches the delegate. The backdrop test
// measures panel overlap and snapshot pixels against that frame.
struct WebViewStandIn : ::testing::Test {
    std::shared_ptr<ui::Window> window = core::make<ui::Window>();
    // Declared after window, so window is already made when the host is built from it.
    ui::HeadlessHost host{window};
    std::shared_ptr<WebView> view = core::make<WebView>(gfx::Rect{0, 0, 375, 600});
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    WebViewStandIn() {
        window->addSubview(view);
        view->setNavigationDelegate(delegate);
    }
    void load(const std::string& url) { view->load(net::URLRequest(net::URL::parse(url))); }
    // advance(0) runs what was queued for the next turn without moving time on. Finishes and
    // script completions arrive here.
    void settle() { host.advance(0); }
};

// Start is reported synchronously after the decision. Finish and a progress of 1.0 come only after
// one settle.
TEST_F(WebViewStandIn, LoadsReportStartAtOnceAndFinishOnTheNextTurn) {
    load("http://127.0.0.1:1/a");
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"decide http://127.0.0.1:1/a", "start http://127.0.0.1:1/a"}));
    settle();
    EXPECT_FALSE(view->isLoading());
    EXPECT_DOUBLE_EQ(view->estimatedProgress(), 1.0);
    EXPECT_EQ(delegate->events.back(), "finish http://127.0.0.1:1/a");
    EXPECT_FALSE(view->isNative());
}

TEST_F(WebViewStandIn, HistoryMovesBackAndForwardAndANewLoadDropsTheForwardPart) {
    for (auto url : {"http://h/1", "http://h/2", "http://h/3"}) {
        load(url);
        settle();
    }
    view->goBack();
    settle();
    view->goBack();
    settle();
    EXPECT_EQ(view->url()->absoluteString(), "http://h/1");
    EXPECT_FALSE(view->canGoBack());
    EXPECT_TRUE(view->canGoForward());
    view->goForward();
    settle();
    EXPECT_EQ(view->url()->absoluteString(), "http://h/2");
    // Loading h/4 from h/2, with h/3 ahead, drops h/3. Back from h/4 then lands on h/2 and nothing
    // is forward.
    load("http://h/4");
    settle();
    EXPECT_FALSE(view->canGoForward());
    view->goBack();
    settle();
    EXPECT_EQ(view->url()->absoluteString(), "http://h/2");
}

// Each row: how the delegate answers, and whether the navigation happened.
TEST_F(WebViewStandIn, TheDelegateDecidesEveryNavigation) {
    struct Case {
        const char* name;
        bool drop;
        NavigationActionPolicy policy;
        bool followed;
    } cases[] = {
        {"allowed", false, NavigationActionPolicy::allow, true},
        {"cancelled", false, NavigationActionPolicy::cancel, false},
        {"handler dropped without an answer", true, NavigationActionPolicy::allow, false},
    };
    load("http://h/start");
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->dropHandler = c.drop;
        // The lambda captures the row by reference, which holds because load and settle both run
        // within the same iteration.
        delegate->decide = [&](const NavigationAction&) { return c.policy; };
        // A custom scheme is put to the delegate the same way as http.
        load("app_action://next");
        settle();
        EXPECT_EQ(view->url()->absoluteString(), c.followed ? "app_action://next" : "http://h/start");
        EXPECT_FALSE(view->isLoading());
        // Going back after an allowed row returns to h/start, so every row starts from the same
        // page.
        if (c.followed) {
            view->goBack();
            settle();
        }
    }
}

// With the fixture's delegate released, the load still moves to h/1. A stop before the next turn
// ends loading with no finish.
TEST_F(WebViewStandIn, AGoneDelegateAllowsAndAStopDropsTheFinish) {
    delegate.reset();
    load("http://h/1");
    view->stopLoading();
    settle();
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->url()->absoluteString(), "http://h/1");
}

// A default request has no URL: the view stays without one and the delegate is never asked.
TEST_F(WebViewStandIn, ARequestWithoutAURLChangesNothing) {
    view->load(net::URLRequest());
    settle();
    EXPECT_FALSE(view->url());
    EXPECT_TRUE(delegate->events.empty());
}

// The first script is sent before any handler exists and must fail. The second gets the handler's
// answer, and both arrive only at settle, in the order they were sent.
TEST_F(WebViewStandIn, ScriptsAreAnsweredByTheTestHandlerOrFail) {
    std::vector<core::Expected<core::Value>> results;
    view->evaluateJavaScript("document.title;", [&](core::Expected<core::Value> r) { results.push_back(std::move(r)); });
    view->setScriptHandlerForTesting([](const std::string& script) -> core::Expected<core::Value> {
        return core::Value(script == "document.title;" ? "关于我们" : "");
    });
    view->evaluateJavaScript("document.title;", [&](core::Expected<core::Value> r) { results.push_back(std::move(r)); });
    EXPECT_TRUE(results.empty()) << "completions arrive later, as from a real page";
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].ok());
    ASSERT_TRUE(results[1].ok());
    EXPECT_EQ(results[1]->asString(), "关于我们");
}

TEST_F(WebViewStandIn, CompletionsOfAGoneViewAreDropped) {
    bool called = false;
    view->setScriptHandlerForTesting([](const std::string&) -> core::Expected<core::Value> { return core::Value(1); });
    view->evaluateJavaScript("1", [&](core::Expected<core::Value>) { called = true; });
    // After the clear, only the late load's decide and start remain to count.
    delegate->events.clear();
    load("http://h/late");
    view->removeFromSuperview();
    view.reset();
    settle();
    EXPECT_FALSE(called);
    EXPECT_EQ(delegate->events.size(), 2u) << "no finish after the view went";
}

// Headless, a page picture (as the desktop engine hands one over) is what a blurred panel over
// the view blurs, and only while such a panel overlaps the view does the view say it is under one.
TEST_F(WebViewStandIn, APagePictureIsWhatABlurredPanelOverTheViewReads) {
    // The window's colour is what the panel shows when the view has no page picture.
    window->setBackgroundColor(gfx::Color::rgb(0x13, 0xB5, 0xB1));
    auto panel = core::make<ui::VisualEffectView>(ui::BlurEffectStyle::light, gfx::Rect{87, 300, 200, 120});
    EXPECT_FALSE(view->isUnderBackdrop());
    window->addSubview(panel);
    // The panel spans x 87 to 287 and y 300 to 420, inside the view's 0 to 375 by 0 to 600.
    EXPECT_TRUE(view->isUnderBackdrop());
    panel->setHidden(true);
    EXPECT_FALSE(view->isUnderBackdrop()) << "a hidden panel";
    panel->setHidden(false);
    // Moved to y 620 to 660, the panel lies wholly below the view's bottom edge at 600.
    panel->setFrame({87, 620, 200, 40});
    EXPECT_FALSE(view->isUnderBackdrop()) << "beside the view";
    panel->setFrame({87, 300, 200, 120});
    const double scale = host.snapshot()->scale();
    // The picture is the view's size in points times the snapshot scale, so its pixels cover the
    // view exactly.
    const int pw = int(375 * scale), ph = int(600 * scale);
    // The light tint (white 0.97 at 0.55) over a colour: each channel 0.55 * 247 + 0.45 * c.
    auto tinted = [](int c) { return int(std::lround(0.55 * 247 + 0.45 * c)); };
    struct Row {
        const char* what;
        uint32_t page;  // the picture's colour, 0 for none
        int r, g, b;    // what the panel's middle shows
    };
    const std::vector<Row> rows = {
        {"no picture: the window beneath", 0, 0x13, 0xB5, 0xB1},
        {"a magenta page", 0xFFFF00FFu, 255, 0, 255},
        {"the page drew green", 0xFF00FF00u, 0, 255, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        view->setPagePicture(row.page ? std::make_shared<const gfx::Image>(pw, ph, scale, std::vector<uint32_t>(size_t(pw) * size_t(ph), row.page))
                                      : nullptr);
        // The panel's middle in points is (87 + 100, 300 + 60) = (187, 360), converted to pixels.
        const uint32_t middle = host.snapshot()->pixel(int(187 * scale), int(360 * scale));
        // Red is bits 16 to 23 of the pixel. The tolerance of 3 allows for blur and rounding.
        EXPECT_NEAR(int(middle >> 16 & 0xFF), tinted(row.r), 3);
        EXPECT_NEAR(int(middle >> 8 & 0xFF), tinted(row.g), 3);
        EXPECT_NEAR(int(middle & 0xFF), tinted(row.b), 3);
    }
}

} // namespace
} // namespace web
