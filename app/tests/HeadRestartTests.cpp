// A saved profile picture survives a restart: a first process saves a crop through the crop page,
// a second with the same HOME launches the app and finds the side menu's circle showing the same
// pixels.

#include "Modules/Common/QULeftController.h"
#include "Modules/Head/MWTPersonalHeadController.h"
#include "app/AppDelegate.h"
#include "app/QUSwitchBaseController.h"
#include "network/MWNetwork.h"
#include "network/NXServer.h"
#include "network/NXUserDefault.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "ui/c.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

// Fill colour of the 64×48 test photo; the second process checks the menu's circle against these
// same pixels.
constexpr uint32_t kColour = 0xFF2A7FD4;

// Each test gets a phone screen profile, the app's resources, a reset of kit::c and a virtual
// clock, so time moves only when the host is advanced.
class HeadRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
        core::Bundle::setResourcePathForTesting(QUILLORA_RESOURCES_DIR);
        kit::c::resetForTesting();
        dispatch::Clock::setCurrent(std::make_shared<dispatch::VirtualClock>());
    }
    void TearDown() override {
        // The host, which holds the window, is dropped while the virtual clock is still current;
        // only then is the clock cleared.
        host.reset();
        dispatch::Clock::setCurrent(nullptr);
        core::Bundle::setResourcePathForTesting(std::nullopt);
    }
    // Steps the host in 0.02 s ticks: settle(0.5) runs about 25 ticks, one more if the float sum
    // falls just short of 0.5.
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) host->advance(0.02);
    }
    std::unique_ptr<ui::HeadlessHost> host;
};

// The first process: the crop page's "确定" with a photo of one colour.
TEST_F(HeadRestart, DISABLED_SaveThroughTheCropPage) {
    // Disabled so a normal run skips it; the restart test below runs it by name in a child process
    // under the same HOME.
    auto window = core::make<ui::Window>();
    host = std::make_unique<ui::HeadlessHost>(window);
    window->makeKeyAndVisible();
    kit::c::resetForTesting();
    // The crop page is pushed over a view page, so saving pops back to a stack of one, as checked
    // below.
    auto nav = core::make<ui::NavigationController>(core::make<kit::MWTPersonalHeadController>(kit::MWTPersonalHeadType::view, nullptr));
    window->setRootViewController(nav);
    auto crop = core::make<kit::MWTPersonalHeadController>(kit::MWTPersonalHeadType::crop, nullptr);
    crop->edit()->setEditImage(std::make_shared<const gfx::Image>(64, 48, 1.0, std::vector<uint32_t>(64 * 48, kColour)));
    nav->pushViewController(crop, false);
    settle(0.5);
    // The bar button's rect is converted to window points (nullptr) so the tap lands on its
    // centre.
    const auto r = crop->rightBarButton()->convertRect(crop->rightBarButton()->bounds(), nullptr);
    host->tap({r.midX(), r.midY()});
    settle(1);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(kit::QULeftController::headImagePath()));
}

TEST_F(HeadRestart, TheSavedPictureShowsInTheMenuAfterARestart) {
    // A fresh HOME for this process and its child, so the launch below reads the file the child
    // saved.
    core::testkit::TempHome home;
    // Exit status 0 means the child's save test passed.
    ASSERT_EQ(core::testkit::runTestInChildProcess("HeadRestart.DISABLED_SaveThroughTheCropPage"), 0);

    // The switch request gets this server's own URL as the base; every other request gets an empty
    // list.
    LoopbackServer server{[&server](const RecordedRequest& r) {
        if (r.target == "/index.php/Index/Index/index")
            return Reply::json(R"({"status":1,"data":{"status":1,"url":")" + server.url("/") + R"(","message":""}})");
        return Reply::json(R"({"status":1,"data":{"count":0,"now_page":0,"list":[]}})");
    }};
    network::NXServer::resetForTesting();
    network::NXServer::setSwitchBaseUrlForTesting(server.url(""));
    network::NXUserDefault::shared().resetForTesting();
    // A no-op instead of ending the test process when the app asks to exit.
    network::MWNetwork::exitProcess() = [](int) {};
    net::NetworkReachability::setFlagSourceForTesting(
        [](net::NetworkReachability::TargetKind, const std::string&) { return net::kReachabilityReachable; });

    auto delegate = core::make<AppDelegate>();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions());
    host = std::make_unique<ui::HeadlessHost>(delegate->window);
    auto root = std::dynamic_pointer_cast<QUSwitchBaseController>(delegate->window->rootViewController());
    ASSERT_TRUE(root);
    settle(1);
    root->presentSideMenu();
    settle(1);
    ASSERT_TRUE(root->leftController()->presentingViewController()) << "the menu is open";
    auto circle = root->leftController()->headImageView()->image();
    ASSERT_TRUE(circle);
    // The 64×48 photo comes back 600 pixels wide, so the stored picture is scaled, yet centre and
    // corner keep the one colour.
    EXPECT_EQ(circle->pixelWidth(), 600);
    EXPECT_EQ(circle->pixel(300, 300), kColour);
    EXPECT_EQ(circle->pixel(5, 5), kColour) << "the corners outside the circle are stored too";

    // Notifications stop, then the host ticks until no network overlay is showing; the base URL
    // and server state are then reset for later tests.
    delegate->reach->stopNotifier();
    dispatch::RunLoop::main().runUntil([&] {
        host->advance(0.01);
        return network::MWNetwork::shared()->showTimes == 0;
    });
    network::NXServer::setSwitchBaseUrlForTesting(std::nullopt);
    network::NXServer::resetForTesting();
}

} // namespace
} // namespace app
