/*
 * Root tab controller with a hidden tab bar, whose two tabs are the home page and the about page,
 * each in its own navigation controller. A left page is presented as a side menu, opened from
 * either page's back button. Its rows switch tabs or ask for a store rating, and its head image
 * pushes a personal-head page onto the selected tab. Every action captures the controller weakly
 * and does nothing once it is gone. init must create the three pages before viewDidLoad wires
 * them.
 */
#include "app/QUSwitchBaseController.h"

#include "Modules/Head/MWTPersonalHeadController.h"
#include "app/MWNavController.h"
#include "network/Api.h"
#include "network/NXServer.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "side_menu/SideMenuPresenting.h"
#include "ui/NXAlertController.h"
#include "ui/Utility.h"

namespace app {

namespace {
// Posted when a menu row that switches a page or the head image is chosen, and by demoWithObj.
constexpr const char* kSideTapNotification = "SMSideTapNotification";
}

std::weak_ptr<QUSwitchBaseController> QUSwitchBaseController::weakSelf() {
    // shared_from_this needs an existing shared owner; the shared pointer converts to the returned
    // weak one.
    return std::static_pointer_cast<QUSwitchBaseController>(shared_from_this());
}

void QUSwitchBaseController::init() {
    // The three pages exist before the base loads anything, so viewDidLoad finds them.
    mainController_ = core::make<kit::QUMainController>();
    aboutController_ = core::make<kit::QUAboutController>();
    leftController_ = core::make<kit::QULeftController>();
    ui::TabBarController::init();
}

void QUSwitchBaseController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    // Tabs change only through menuRowSelected. The bar is hidden here and again in
    // viewWillAppear.
    tabBar()->setHidden(true);
    setViewControllers({core::make<MWNavController>(mainController_), core::make<MWNavController>(aboutController_)});

    auto weak = weakSelf();
    // Captures the controller weakly, because the buttons belong to pages this controller owns; a
    // strong capture would form a cycle.
    auto openMenu = [weak](ui::Button&) {
        if (auto self = weak.lock()) self->presentSideMenu();
    };
    mainController_->backBtn()->setAction(openMenu);
    aboutController_->backBtn()->setAction(openMenu);
    leftController_->imageButton()->setAction([weak](ui::Button&) {
        if (auto self = weak.lock()) self->headTapClosure();
    });
    leftController_->controllerSeg()->didClickItem = [weak](std::int64_t index, kit::SegmentItemView&) {
        if (auto self = weak.lock()) self->menuRowSelected(static_cast<long>(index));
    };
}

void QUSwitchBaseController::viewWillAppear(bool animated) {
    ui::TabBarController::viewWillAppear(animated);
    tabBar()->setHidden(true);
}

void QUSwitchBaseController::demoWithObj(const std::shared_ptr<core::Object>&) {
    core::NotificationCenter::defaultCenter().post(kSideTapNotification);
}

void QUSwitchBaseController::presentSideMenu() {
    side_menu::sm_presentSideMenu(
        [](side_menu::SMSideConfig& config) {
            config.setAnimationType(side_menu::SMSideAnimationType::translationPush);
            config.setTimeInterval(0.2);
            config.setDirection(side_menu::SMSideDirection::left);
            config.setMaskAlpha(0.5);
            // The menu takes two thirds of the width and slides in from the left in 0.2 s over a
            // half-transparent mask.
            config.setSideRelative(2.0 / 3.0);
        },
        leftController_, std::static_pointer_cast<ui::ViewController>(shared_from_this()));
}

void QUSwitchBaseController::headTapClosure() {
    core::NotificationCenter::defaultCenter().post(kSideTapNotification);
    gfx::ImagePtr image = leftController_->headImageView()->image();
    // Falls back to the default head picture when the menu's head view shows none.
    if (!image) image = gfx::Image::named("common_img_head_default.png");
    auto page = core::make<kit::MWTPersonalHeadController>(kit::MWTPersonalHeadType::view, image);
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(selectedViewController());
    // Nothing is pushed if the selected tab is not a navigation controller.
    if (!navigation) return;
    navigation->pushViewController(page, true);
    auto weak = weakSelf();
    std::weak_ptr<kit::MWTPersonalHeadController> weakPage = page;
    // The pushed page's back button reopens the side menu and then pops the page, which it holds
    // weakly too.
    page->backBtn()->setAction([weak, weakPage](ui::Button&) {
        auto self = weak.lock();
        if (!self) return;
        self->presentSideMenu();
        if (auto shown = weakPage.lock()) {
            if (auto stack = shown->navigationController()) stack->popViewControllerAnimated(true);
        }
    });
}

void QUSwitchBaseController::menuRowSelected(long index) {
    auto& center = core::NotificationCenter::defaultCenter();
    switch (index) {
    case 0:
        setSelectedIndex(0);
        // selectedRow_ records the last row that switched a page; row 1 uses it to restore the
        // menu's highlight.
        selectedRow_ = 0;
        center.post(kSideTapNotification);
        break;
    case 1:
        kit::NXAlertController::show(
            {"取消", "确定"},
            [](long chosen) {
                // Only the second button, 确定, opens the store page.
                if (chosen != 1) return;
                ui::Application::shared().openURL(kit::Utility::getAppStoreURL(kAppStoreId));
            },
            "是否前往好评?", leftController_, "提示", 1);
        // The rating row switches no page, so the highlight goes back to the last page row.
        leftController_->controllerSeg()->setIndex(selectedRow_);
        break;
    case 2:
        setSelectedIndex(1);
        // Loads the about_url of the tag list the home page last received; with no list yet, only
        // the tab changes.
        if (const auto& list = network::Api::currentMainList()) aboutController_->load(list->about_url);
        selectedRow_ = 2;
        center.post(kSideTapNotification);
        break;
    // Any other index is ignored.
    default:
        break;
    }
}

} // namespace app
