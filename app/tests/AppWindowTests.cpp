// The app in a real desktop window (an Xvfb server) against the sample service on loopback: the
// window shows the service's tag groups, the about page takes its title from the document that
// WebKit loaded, and blurred panels over that page blur what WebKit drew.
#include "app/tests/AppWindowFixture.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/testing/QuietWindow.h"
#include "ui/HUDProgressIndicator.h"
#include "ui/HUDProgressIndicatorView.h"
#include "ui/HUDToastIndicatorView.h"

namespace app {
namespace {

TEST_F(AppWindow, ShowsTheServicesGroupsAndTheAboutPageTitleFromTheDocument) {
    ASSERT_TRUE(loop().runUntil([&] { return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3; }))
        << "the home screen shows the sample service's groups";
    const int drawsWithGroups = host->drawCount();
    ASSERT_TRUE(loop().runUntil([&] { return host->drawCount() > drawsWithGroups; })) << "and the window draws them";
    openAboutPage();
}

// Left alone, the home page draws nothing; the HUD's spinner over it draws frame after frame.
TEST_F(AppWindow, TheHomePageRestsWhileNothingMovesAndTheHudsSpinnerDraws) {
    ASSERT_TRUE(loop().runUntil([&] { return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3 && atRest(); }, 30))
        << "the home screen shows the sample service's groups";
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
    ASSERT_TRUE(loop().runUntil([&] { return atRest(); }));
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
    expectBlurredAboutPageMatches("hud_and_toast_over_about.png");
}

// The side menu opened from the about page: the page's visible part lies under the menu's dark
// mask, blurred.
TEST_F(AppWindow, TheSideMenusMaskBlursTheAboutPage) {
    ASSERT_TRUE(gfx::TextLayout::usesPinnedFonts()) << "fonts-noto-cjk is needed for the golden";
    openAboutPage();
    ASSERT_TRUE(loop().runUntil([&] { return atRest(); }));
    root->aboutController()->backBtn()->actionWithSender(*root->aboutController()->backBtn());
    expectBlurredAboutPageMatches("side_menu_over_about.png");
}

} // namespace
} // namespace app
