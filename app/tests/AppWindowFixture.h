#pragma once
// Test support for the app in a real desktop window: an Xvfb server of the test's own, the sample
// service on loopback, the launched app shown by the GTK host, and looks at what the window shows.
#include "app/AppDelegate.h"
#include "app/QUSwitchBaseController.h"
#include "app/SnapshotTour.h"
#include "network/MWNetwork.h"
#include "network/NXServer.h"
#include "platform/ca/AnimationTicker.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/testing/GoldenImage.h"
#include "platform/ui/GtkHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/testing/XvfbServer.h"
#include "service/AboutPage.h"
#include "service/SampleService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace app {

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
    // Nothing moves and nothing loads: every transition has ended and the loading overlay is gone.
    bool atRest() {
        delegate->window->layoutIfNeeded();
        return !ca::AnimationTicker::shared().isRunning() && network::MWNetwork::shared()->showTimes == 0;
    }
    // The window as it shows now, read back from the screen (the page drawn by WebKit included).
    std::shared_ptr<const gfx::Image> windowPicture() {
        auto picture = host->snapshot();
        return picture.ok() ? *picture : nullptr;
    }
    // Once the about page's pixels have reached the blur, the window matches the golden. WebKit
    // draws a loaded page in more than one go (its own background first) and the blur takes each
    // new picture of it, so the window is compared at rest until it matches, not after a pause
    // that a busy machine can outlast.
    void expectBlurredAboutPageMatches(const std::string& golden) {
        auto page = root->aboutController()->webView();
        ASSERT_TRUE(loop().runUntil([&] { return page->layer()->contents() != nullptr; })) << "the page's pixels came";
        const std::string goldenPath = std::string(QUILLORA_GOLDEN_DIR) + "/" + golden;
        ::testing::AssertionResult last = ::testing::AssertionFailure() << "the window never came to rest";
        auto nextLook = std::chrono::steady_clock::now();
        loop().runUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (now < nextLook || !atRest()) return false;
            nextLook = now + std::chrono::milliseconds(100);
            auto picture = windowPicture();
            if (!picture) return false;
            last = gfx::testing::matchesGolden(*picture, goldenPath);
            return static_cast<bool>(last);
        }, 30);
        EXPECT_TRUE(last);
    }
    static dispatch::RunLoop& loop() { return dispatch::RunLoop::main(); }

    ui::testing::XvfbServer xvfb;
    core::testkit::TempHome home;
    std::unique_ptr<service::SampleService> service;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ui::GtkHost> host;
    std::shared_ptr<QUSwitchBaseController> root;
};

} // namespace app
