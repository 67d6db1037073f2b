// The app in a real desktop window (an Xvfb server) against the sample service on loopback: the
// window shows the service's tag groups, the about page takes its title from the document that
// WebKit loaded, and blurred panels over that page blur what WebKit drew.
#include "app/AppDelegate.h"
#include "app/QUSwitchBaseController.h"
#include "app/SnapshotTour.h"
#include "network/MWNetwork.h"
#include "network/NXServer.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TextLayout.h"
#include "platform/gfx/testing/GoldenImage.h"
#include "platform/ui/GtkHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/testing/QuietWindow.h"
#include "platform/ui/testing/XvfbServer.h"
#include "ui/HUDProgressIndicator.h"
#include "ui/HUDProgressIndicatorView.h"
#include "ui/HUDToastIndicatorView.h"
#include "service/AboutPage.h"
#include "service/SampleService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace app {
namespace {


// The app in a window under its own Xvfb, against the sample service on loopback.
class AppWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb is not installed";
        dispatch::RunLoop::setMainThread();
        core::Bundle::setResourcePathForTesting(QUILLORA_RESOURCES_DIR);
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());

        service::ServiceOptions options;
        options.port = 0;
        options.database = ":memory:";
        auto created = service::SampleService::create(options);
        ASSERT_TRUE(created) << created.error().description;
        service = std::move(*created);
        service->start();
        network::NXServer::setSwitchBaseUrlForTesting("http://127.0.0.1:" + std::to_string(service->port()));

        delegate = core::make<AppDelegate>();
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions());
        auto made = ui::GtkHost::create(delegate->window, "Quillora");
        ASSERT_TRUE(made) << made.error().description;
        host = std::move(*made);
        host->show();
        root = std::dynamic_pointer_cast<QUSwitchBaseController>(delegate->window->rootViewController());
        ASSERT_TRUE(root);
    }
    void TearDown() override {
        if (delegate && delegate->reach) delegate->reach->stopNotifier();
        network::NXServer::setSwitchBaseUrlForTesting(std::nullopt);
        core::Bundle::setResourcePathForTesting(std::nullopt);
    }
    // The about page, its document loaded and its title taken.
    void openAboutPage() {
        ASSERT_TRUE(loop().runUntil([&] { return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3; }))
            << "the home screen shows the sample service's groups";
        root->menuRowSelected(2);
        ASSERT_TRUE(loop().runUntil(
            [&] { return root->aboutController()->lvTitleLabel()->text() == service::AboutPage::kTitle; }));
        ASSERT_TRUE(loop().runUntil([] { return network::MWNetwork::shared()->showTimes == 0; }));
    }
    // Lets the window draw for `seconds` of real time.
    void settle(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        loop().runUntil([&] { return std::chrono::steady_clock::now() >= end; }, seconds + 1);
    }
    // The window as it shows now, read back from the screen (the page drawn by WebKit included).
    std::shared_ptr<const gfx::Image> windowPicture() {
        const std::string path =
            (std::filesystem::path(::testing::TempDir()) / ("app-window-" + std::to_string(getpid()) + ".png")).string();
        if (!host->writeSnapshot(path)) return nullptr;
        auto read = gfx::Image::fromFile(path);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return read.ok() ? *read : nullptr;
    }
    // Once the about page's pixels have reached the blur, the window matches the golden.
    void expectBlurredAboutPageMatches(const std::string& golden, double settleSeconds) {
        auto page = root->aboutController()->webView();
        ASSERT_TRUE(loop().runUntil([&] { return page->layer()->contents() != nullptr; })) << "the page's pixels came";
        settle(settleSeconds);
        auto picture = windowPicture();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(gfx::testing::matchesGolden(*picture, std::string(QUILLORA_GOLDEN_DIR) + "/" + golden));
    }
    static dispatch::RunLoop& loop() { return dispatch::RunLoop::main(); }

    ui::testing::XvfbServer xvfb;
    core::testkit::TempHome home;
    std::unique_ptr<service::SampleService> service;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ui::GtkHost> host;
    std::shared_ptr<QUSwitchBaseController> root;
};

TEST_F(AppWindow, ShowsTheServicesGroupsAndTheAboutPageTitleFromTheDocument) {
    ASSERT_TRUE(loop().runUntil([&] { return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3; }))
        << "the home screen shows the sample service's groups";
    const int drawsWithGroups = host->drawCount();
    ASSERT_TRUE(loop().runUntil([&] { return host->drawCount() > drawsWithGroups; })) << "and the window draws them";
    openAboutPage();
}

// Left alone, the home page draws nothing; the HUD's spinner over it draws frame after frame.
TEST_F(AppWindow, TheHomePageRestsWhileNothingMovesAndTheHudsSpinnerDraws) {
    ASSERT_TRUE(loop().runUntil([&] {
        return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3 && network::MWNetwork::shared()->showTimes == 0;
    }, 30)) << "the home screen shows the sample service's groups";
    EXPECT_EQ(ui::testing::drawsOfAQuietSecond(*host), 0);
    kit::HUDProgressIndicator::showProgressWithmessage(std::string("加载中"));
    const int spinning = host->drawCount();
    EXPECT_TRUE(loop().runUntil([&] { return host->drawCount() >= spinning + 20; }, 30)) << "every frame of the spin";
    kit::HUDProgressIndicator::dismiss();
}

// The HUD's panel (an information message, centred) and a toast (near the bottom) over the about
// page: both blur the page's own text behind them, as WebKit drew it.
TEST_F(AppWindow, TheHudAndTheToastBlurTheAboutPagesText) {
    ASSERT_TRUE(gfx::TextLayout::usesPinnedFonts()) << "fonts-noto-cjk is needed for the golden";
    openAboutPage();
    settle(1);
    const std::string info = "网络不可用，请检查网络", copied = "已复制到剪贴板";
    const auto window = delegate->window;
    auto hud = core::make<kit::HUDProgressIndicatorView>();
    const gfx::Size hudSize = kit::HUDProgressIndicatorView::getFrameForProgressViewWithMessage(info);
    hud->setFrame({(375 - hudSize.width) / 2, 200, hudSize.width, hudSize.height});
    hud->showProgressWithType(kit::HUDMessageType::info, info, nullptr, 0, true);
    window->addSubview(hud);
    auto toast = core::make<kit::HUDToastIndicatorView>();
    const gfx::Size toastSize = kit::HUDToastIndicatorView::getFrameForToastViewWithMessage(copied);
    toast->setFrame({(375 - toastSize.width) / 2, 420, toastSize.width, toastSize.height});
    toast->showToastMessage(copied, 0);
    window->addSubview(toast);
    expectBlurredAboutPageMatches("hud_and_toast_over_about.png", 0.5);
}

// The side menu opened from the about page: the page's visible part lies under the menu's dark
// mask, blurred.
TEST_F(AppWindow, TheSideMenusMaskBlursTheAboutPage) {
    ASSERT_TRUE(gfx::TextLayout::usesPinnedFonts()) << "fonts-noto-cjk is needed for the golden";
    openAboutPage();
    settle(1);
    root->aboutController()->backBtn()->actionWithSender(*root->aboutController()->backBtn());
    expectBlurredAboutPageMatches("side_menu_over_about.png", 1);
}

} // namespace
} // namespace app
