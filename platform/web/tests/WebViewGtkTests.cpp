// The web view in a real WebKitGTK under Xvfb, with pages served from loopback. Waits are bounded
// in real seconds, since a loaded machine starts WebKit's processes slowly.

#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/ui/GtkHost.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/testing/QuietWindow.h"
#include "platform/ui/testing/XvfbServer.h"
#include "platform/web/WebKitWebViewEngine.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace web {
namespace {

class Delegate : public WebViewNavigationDelegate {
public:
    std::vector<std::string> asked;
    int finished = 0;
    int failed = 0;
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         std::function<void(NavigationActionPolicy)> handler) override {
        asked.push_back(action.urlText);
        bool blocked = action.urlText.rfind("recharge://", 0) == 0;
        handler(blocked ? NavigationActionPolicy::cancel : NavigationActionPolicy::allow);
    }
    void didFinishNavigation(WebView&) override { ++finished; }
    void didFailNavigation(WebView&, const core::Error&) override { ++failed; }
};

// Whether this process has mapped WebKit's library.
bool webKitLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libwebkit2gtk") != std::string::npos) return true;
    }
    return false;
}

std::string page(const std::string& title, const std::string& body = "") {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

struct WebViewGtk : ::testing::Test {
    // One X server for the whole suite: WebKit's processes keep the display they first opened.
    static inline std::unique_ptr<ui::testing::XvfbServer> xvfb;
    static void SetUpTestSuite() { xvfb = std::make_unique<ui::testing::XvfbServer>(); }
    static void TearDownTestSuite() { xvfb.reset(); }
    net::testkit::LoopbackServer server{[](const net::testkit::RecordedRequest& r) {
        if (r.target == "/one") return net::testkit::Reply::text(200, page("一"), "text/html; charset=utf-8");
        if (r.target == "/two") return net::testkit::Reply::text(200, page("二"), "text/html; charset=utf-8");
        return net::testkit::Reply::text(404, "none");
    }};
    std::shared_ptr<ui::Window> window = core::make<ui::Window>();
    std::unique_ptr<ui::GtkHost> host;
    std::shared_ptr<WebView> view;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();

    void SetUp() override {
        if (!xvfb->running()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); WebKit was not tried";
        auto made = ui::GtkHost::create(window, "Quillora");
        ASSERT_TRUE(made.ok()) << made.error().description;
        host = std::move(*made);
        view = core::make<WebView>(gfx::Rect{0, 64, 375, 603});
        view->setNavigationDelegate(delegate);
        window->addSubview(view);
        host->show();
    }
    void TearDown() override {
        if (view) view->removeFromSuperview();
        view.reset();
        host.reset();
    }
    // Handles events until `done` holds or the bound in real seconds passes.
    template <class Predicate>
    bool waitFor(Predicate done, double seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) host->iterate();
        return done();
    }
    core::Expected<core::Value> evaluate(const std::string& script) {
        std::optional<core::Expected<core::Value>> result;
        view->evaluateJavaScript(script, [&](core::Expected<core::Value> r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); })) << script;
        return result ? *result : core::Expected<core::Value>(core::Error{"test", 1, "no answer", {}});
    }
    // What the display shows, read from a new frame (null when no picture could be read).
    std::shared_ptr<const gfx::Image> shownPicture() {
        auto picture = host->snapshot();
        return picture.ok() ? *picture : nullptr;
    }
    // Whether `shown` is the light panel's tint (white 0.97 at 0.55) over the colour r, g, b: each
    // channel 0.55 * 247 + 0.45 * c, give or take the blur's rounding.
    static bool tintedOver(std::uint32_t shown, int r, int g, int b) {
        auto near = [](std::uint32_t channel, int c) { return std::abs(int(channel) - int(std::lround(0.55 * 247 + 0.45 * c))) <= 6; };
        return near(shown >> 16 & 0xFF, r) && near(shown >> 8 & 0xFF, g) && near(shown & 0xFF, b);
    }
    void loadAndWait(const std::string& path) {
        int before = delegate->finished;
        view->load(net::URLRequest(net::URL::parse(server.url(path))));
        ASSERT_TRUE(waitFor([&] { return delegate->finished > before; })) << path;
    }
};

TEST_F(WebViewGtk, LoadsPagesTakesTheirTitlesAndMovesThroughHistory) {
    loadAndWait("/one");
    EXPECT_TRUE(view->isNative());
    // WebKit may announce the title just after the load finished.
    EXPECT_TRUE(waitFor([&] { return view->title() == "一"; })) << view->title();
    EXPECT_EQ(view->url()->absoluteString(), server.url("/one"));
    EXPECT_FALSE(view->isLoading());
    loadAndWait("/two");
    ASSERT_TRUE(view->canGoBack());
    int before = delegate->finished;
    view->goBack();
    ASSERT_TRUE(waitFor([&] { return delegate->finished > before && view->title() == "一"; }));
    EXPECT_TRUE(view->canGoForward());
}

// WebKit is loaded by the first page a view loads, not by the program's start, the host or a
// view in a window, and without holding up the main loop: the load returns before the engine is
// ready, the view tells what waits, and what was asked meanwhile (the load, a script) is carried
// out once the engine took over; a view that went while it got ready is left out. Run in a fresh
// process, since an earlier test of this one may have loaded WebKit.
TEST_F(WebViewGtk, TheEngineIsLoadedByTheFirstPageOnly) {
    EXPECT_EQ(core::testkit::runTestInChildProcess("WebViewGtk.DISABLED_FirstPageLoadsTheEngine"), 0);
}

TEST_F(WebViewGtk, DISABLED_FirstPageLoadsTheEngine) {
    host->iterate();
    EXPECT_FALSE(webKitLoaded());
    EXPECT_FALSE(view->isNative());
    const int finished = delegate->finished;
    view->load(net::URLRequest(net::URL::parse(server.url("/one"))));
    EXPECT_FALSE(view->isNative()) << "the engine gets ready in a later turn of the main loop";
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(view->url());
    EXPECT_EQ(view->url()->absoluteString(), server.url("/one"));
    EXPECT_EQ(view->title(), "");
    std::optional<core::Expected<core::Value>> answer;
    view->evaluateJavaScript("6 * 7;", [&](core::Expected<core::Value> r) { answer = std::move(r); });
    auto gone = core::make<WebView>(gfx::Rect{0, 0, 100, 100});
    window->addSubview(gone);
    gone->load(net::URLRequest(net::URL::parse(server.url("/two"))));
    gone->removeFromSuperview();
    gone.reset();

    ASSERT_TRUE(waitFor([&] { return delegate->finished > finished; }));
    EXPECT_TRUE(webKitLoaded());
    EXPECT_TRUE(view->isNative());
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << answer->error().description;
    EXPECT_EQ(**answer, core::Value(42));
    EXPECT_TRUE(waitFor([&] { return view->title() == "一"; })) << view->title();
}

// Each row: a script and what its completion gets.
TEST_F(WebViewGtk, ScriptResultsArriveAsValuesOrErrors) {
    loadAndWait("/one");
    auto title = evaluate("document.title;");
    ASSERT_TRUE(title.ok()) << title.error().description;
    EXPECT_EQ(title->asString(), "一");
    auto missing = evaluate("document.getElementById('share_title') ? 'x' : undefined;");
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->isNull());
    auto object = evaluate("({n: 2, list: ['a', true]});");
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(*object, core::Value(core::Dictionary{{"n", 2}, {"list", core::Array{"a", true}}}));
    EXPECT_FALSE(evaluate("throw new Error('no');").ok());
}

TEST_F(WebViewGtk, TheDelegateStopsALinkAndTheCurrentPageStays) {
    loadAndWait("/one");
    auto clicked = evaluate("location.href = 'recharge://pay?x=1'; 'sent';");
    ASSERT_TRUE(clicked.ok());
    ASSERT_TRUE(waitFor([&] { return delegate->asked.back() == "recharge://pay?x=1"; }));
    // A later allowed navigation proves the cancelled one left nothing behind.
    loadAndWait("/two");
    EXPECT_TRUE(waitFor([&] { return view->title() == "二"; }));
    view->goBack();
    ASSERT_TRUE(waitFor([&] { return view->title() == "一" && !view->isLoading(); }));
    EXPECT_EQ(delegate->failed, 0);
}

TEST_F(WebViewGtk, AFailedLoadKeepsThePreviousPageAndIsReported) {
    loadAndWait("/one");
    view->load(net::URLRequest(net::URL::parse("http://127.0.0.1:" + std::to_string(net::testkit::LoopbackServer::refusedPort()) + "/")));
    ASSERT_TRUE(waitFor([&] { return delegate->failed > 0 && !view->isLoading(); }));
    EXPECT_EQ(view->title(), "一");
}

// What the display shows, not only what WebKit reports: a page whose body is one solid colour
// appears inside the view's frame, with our own drawing around it. Between the load and the last
// picture the screen holding the page moves to another superview in the same window, as a
// dismissed side menu puts the screen it covered back; the page has to come back with it.
TEST_F(WebViewGtk, ThePageShowsInsideTheViewsFrameAlsoAfterItsScreenMovesWithinTheWindow) {
    constexpr uint32_t kPage = 0xFF00FF, kOurs = 0x13B5B1;
    window->setBackgroundColor(gfx::Color::rgb(0x13, 0xB5, 0xB1));
    auto holder = core::make<ui::View>(window->bounds());
    auto screen = core::make<ui::View>(window->bounds());
    window->addSubview(holder);
    holder->addSubview(screen);
    screen->addSubview(view);
    view->setFrame({40, 120, 240, 300});
    int finished = delegate->finished;
    view->loadHTMLString("<html><body style='margin:0;background:#ff00ff'></body></html>", std::nullopt);
    auto& loop = dispatch::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return delegate->finished > finished; }));

    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("web-view-on-screen-" + std::to_string(getpid()) + ".png")).string();
    std::shared_ptr<const gfx::Image> picture;
    auto at = [&](int x, int y) { return picture ? picture->pixel(x, y) & 0xFFFFFFu : 0u; };
    // WebKit paints in its own process after the load, so pictures of the window are taken until
    // the page's colour is in the middle of the frame; each picture is of a fresh frame.
    auto pageShows = [&] {
        if (!host->writeSnapshot(path)) return false;
        auto read = gfx::Image::fromFile(path);
        picture = read.ok() ? *read : nullptr;
        return at(160, 270) == kPage;
    };
    auto expectPageInFrameOnly = [&](const char* when) {
        ASSERT_TRUE(loop.runUntil(pageShows)) << when << ": the frame shows " << std::hex << at(160, 270)
                                                  << " (" << path << ")";
        // Just inside each corner of the frame is the page, just outside it our own drawing.
        EXPECT_EQ(at(41, 121), kPage) << when;
        EXPECT_EQ(at(278, 418), kPage) << when;
        EXPECT_EQ(at(38, 270), kOurs) << when;
        EXPECT_EQ(at(160, 118), kOurs) << when;
        EXPECT_EQ(at(282, 270), kOurs) << when;
        EXPECT_EQ(at(160, 422), kOurs) << when;
    };
    expectPageInFrameOnly("after the load");
    window->insertSubview(screen, 0);
    expectPageInFrameOnly("after the move");
    // A failed case leaves its picture behind to be looked at.
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove(path, ignored);
}

// A blurred panel over the page reads the page's pixels: its middle is the page's colour under
// the light tint, not our own drawing's; when the page draws another colour the panel follows.
TEST_F(WebViewGtk, ABlurredPanelOverThePageBlursThePagesPixels) {
    window->setBackgroundColor(gfx::Color::rgb(0x13, 0xB5, 0xB1));
    int finished = delegate->finished;
    view->loadHTMLString("<html><body style='margin:0;background:#ff00ff'></body></html>", std::nullopt);
    auto& loop = dispatch::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return delegate->finished > finished; }));
    auto panel = core::make<ui::VisualEffectView>(ui::BlurEffectStyle::light, gfx::Rect{87, 300, 200, 120});
    window->addSubview(panel);

    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / ("web-view-under-blur-" + std::to_string(getpid()) + ".png")).string();
    uint32_t middle = 0;
    auto panelShows = [&](int r, int g, int b) {
        return [&, r, g, b] {
            if (!host->writeSnapshot(path)) return false;
            auto read = gfx::Image::fromFile(path);
            if (!read.ok()) return false;
            middle = (*read)->pixel(187, 360) & 0xFFFFFFu;
            return tintedOver(middle, r, g, b);
        };
    };
    EXPECT_TRUE(loop.runUntil(panelShows(255, 0, 255))) << "the page's magenta, blurred: " << std::hex << middle;
    EXPECT_TRUE(view->layer()->contents()) << "the page's picture is kept for the blur";
    EXPECT_TRUE(evaluate("document.body.style.background = '#00ff00'; 1;").ok());
    EXPECT_TRUE(loop.runUntil(panelShows(0, 255, 0))) << "the page's new green, blurred: " << std::hex << middle;
    // Without a panel over it the page's picture goes.
    panel->removeFromSuperview();
    EXPECT_TRUE(evaluate("document.body.style.background = '#0000ff'; 1;").ok());
    EXPECT_TRUE(loop.runUntil([&] {
        return host->writeSnapshot(path).ok() && !view->layer()->contents();
    }));
    std::error_code ignored;
    if (!HasFailure()) std::filesystem::remove(path, ignored);
}

// The page's picture under a panel is taken again only when the page changed. A spinner turning
// over the panel redraws the window, the page's widget included, frame after frame; the page
// itself stays the same, so no new picture is asked for until a script changes the page.
TEST_F(WebViewGtk, ASpinnerOverAPanelOverAStillPageTakesNoNewPicturesOfThePage) {
    int finished = delegate->finished;
    view->loadHTMLString("<html><body style='margin:0;background:#ff00ff'></body></html>", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->finished > finished; }));
    auto panel = core::make<ui::VisualEffectView>(ui::BlurEffectStyle::light, gfx::Rect{87, 300, 200, 120});
    window->addSubview(panel);
    // WebKit puts the page on screen a few frames after the load finished, its own background
    // first (a third of a second later on a quiet machine, more on a busy one), while the page's
    // picture may already have come: the page is still once the window shows it, beside the panel
    // and blurred in it.
    std::uint32_t beside = 0, in = 0;
    ASSERT_TRUE(waitFor([&] {
        auto picture = shownPicture();
        if (!picture) return false;
        beside = picture->pixel(40, 200) & 0xFFFFFFu;
        in = picture->pixel(187, 360) & 0xFFFFFFu;
        return beside == 0xFF00FF && tintedOver(in, 255, 0, 255);
    })) << "the window shows the page: " << std::hex << beside << " beside the panel, " << in << " in it";
    EXPECT_EQ(ui::testing::drawsOfAQuietSecond(*host), 0) << "a panel over a still page";

    const auto taken = WebKitWebViewEngine::snapshotsTaken();
    auto spinner = core::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::gray);
    spinner->setCenter({187, 360});
    window->addSubview(spinner);
    spinner->startAnimating();
    const int draws = host->drawCount();
    ASSERT_TRUE(waitFor([&] { return host->drawCount() >= draws + 20; })) << "the spinner draws";
    EXPECT_EQ(WebKitWebViewEngine::snapshotsTaken(), taken) << "the page did not change";
    EXPECT_TRUE(evaluate("document.body.style.background = '#00ff00'; 1;").ok());
    EXPECT_TRUE(waitFor([&] { return WebKitWebViewEngine::snapshotsTaken() > taken; })) << "the page changed";
    spinner->stopAnimating();
}

} // namespace
} // namespace web
