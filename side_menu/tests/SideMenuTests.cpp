/*
 * Drives the side menu through a headless host on a virtual clock, on a phone screen whose bounds
 * these checks take as 375 by 667 points. Each test presents a menu controller from a page
 * controller, advances the clock past the 0.2 s slide, and reads frames and alphas from the
 * view-tree dump or from presentation layers. The fixture's helpers open the menu, find a class in
 * the dump and check the closed state. The overlap fixture adds tap-counting views and appearance
 * recorders, to check that requests and taps during a slide leave the menu whole. Loops over cases
 * call TearDown and SetUp themselves to get a fresh window for each case.
 */
#include "platform/core/NotificationCenter.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/testing/AppearanceRecorder.h"
#include "side_menu/SMSideMaskView.h"
#include "side_menu/SMSidePanRecognizerObject.h"
#include "side_menu/SMSideTransitioningDelegate.h"
#include "side_menu/SideMenuPresenting.h"

#include <gtest/gtest.h>

namespace side_menu {
namespace {

// Views of their own classes, so the tree dump tells the page and the menu apart.
class PageView : public ui::View {
    QUILLORA_CLASS(PageView)
    using View::View;
};
class MenuView : public ui::View {
    QUILLORA_CLASS(MenuView)
    using View::View;
};
template <class ViewClass>
class Controller : public ui::ViewController {
public:
    // Its view fills the main screen's bounds, which is 375 by 667 on the phone profile these
    // tests set.
    void loadView() override { setView(core::make<ViewClass>(ui::Screen::main().bounds())); }
};

// What the root controller asks for.
void appConfiguration(SMSideConfig& c) {
    c.setAnimationType(SMSideAnimationType::translationPush);
    c.setTimeInterval(0.2);
    c.setDirection(SMSideDirection::left);
    c.setMaskAlpha(0.5);
    // Two thirds of the 375-point screen gives the 250-point side width the tests expect. The 0.2
    // s slide is why most waits are 0.25 or 0.3 s.
    c.setSideRelative(2.0 / 3);
}

struct Shown {
    // NAN until found, so any equality check on the numbers of a missing entry fails; found tells
    // an absent entry apart.
    double x = NAN, y = NAN, width = NAN, height = NAN, alpha = NAN;
    bool found = false;
};

// The first entry of a class in the view-tree dump (frames in window points, model values).
Shown findInDump(const core::Value& node, std::string_view className) {
    // Depth-first: the node is checked before its subviews, in order, and the first match wins.
    // Every node must hold class, frame and alpha, which are read without a check; subviews may be
    // absent.
    const auto& d = node.asDictionary();
    if (d.find("class")->asString() == className) {
        const auto& f = d.find("frame")->asArray();
        return {f[0].asDouble(), f[1].asDouble(), f[2].asDouble(), f[3].asDouble(), d.find("alpha")->asDouble(), true};
    }
    if (const auto* subviews = d.find("subviews"))
        for (const auto& child : subviews->asArray())
            if (auto s = findInDump(child, className); s.found) return s;
    return {};
}

class SideMenuTest : public ::testing::Test {
protected:
    // The profile is set before the window is made. The page becomes the root, and the menu is a
    // separate controller not yet shown.
    void SetUp() override {
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
        window = core::make<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        window->makeKeyAndVisible();
        page = core::make<Controller<PageView>>();
        window->setRootViewController(page);
        menu = core::make<Controller<MenuView>>();
    }
    // Dropping the host ends this window. The case loops call TearDown and then SetUp to start
    // each case afresh.
    void TearDown() override { host.reset(); }

    // The first advance runs the queued present; the second outlasts the 0.2 s slide that
    // appConfiguration asks for.
    void open(const std::function<void(SMSideConfig&)>& configure = appConfiguration) {
        sm_presentSideMenu(configure, menu, page);
        host->advance(0);
        host->advance(0.25);
    }
    Shown shown(std::string_view className) { return findInDump(host->dumpTree(), className); }
    // The dismissal transition of the menu's current delegate, or null when the menu has no
    // side-menu delegate.
    std::shared_ptr<SMSidePercentInteractiveTransition> dismissal() {
        auto delegate = std::dynamic_pointer_cast<SMSideTransitioningDelegate>(menu->transitioningDelegate());
        return delegate ? delegate->dismissalInteractiveTransition : nullptr;
    }
    bool isOpen() { return menu->presentingViewController() != nullptr; }
    // Closed means all of these: not presented, neither the menu nor a mask in the dump, the page
    // back at x 0, and the page's view once more a direct subview of the window.
    void expectClosed() {
        EXPECT_FALSE(isOpen());
        EXPECT_FALSE(shown("MenuView").found);
        EXPECT_FALSE(shown("SMSideMaskView").found);
        auto pageShown = shown("PageView");
        EXPECT_EQ(pageShown.x, 0);
        EXPECT_EQ(page->view()->superview(), window);
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ui::ViewController> page;
    std::shared_ptr<ui::ViewController> menu;
};

// Right after the call, the delegate, its configuration and its dismissal are already on the menu
// while nothing is presented. Only the next main-queue turn presents it.
TEST_F(SideMenuTest, ThePresentIsQueuedWithTheDelegateAlreadyInPlace) {
    sm_presentSideMenu(appConfiguration, menu, page);
    EXPECT_FALSE(isOpen());
    auto delegate = std::dynamic_pointer_cast<SMSideTransitioningDelegate>(menu->transitioningDelegate());
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(delegate->config);
    EXPECT_EQ(delegate->config->timeInterval(), 0.2);
    EXPECT_TRUE(delegate->dismissalInteractiveTransition);
    host->advance(0);
    EXPECT_TRUE(isOpen());
}

// Trace: 375 × 2/3 = 250, so a left menu rests at x 0 with width 250, and it starts at 0 − 250 =
// −250. The page is pushed to 250. The mask, a full-size subview of the page, shows at 250 with
// the page's width of 375.
TEST_F(SideMenuTest, TheAppsMenuSlidesInAtTwoThirdsOfTheWidthOverTheHalfMask) {
    sm_presentSideMenu(appConfiguration, menu, page);
    host->advance(0);
    // At the start the menu lies one side width to the left, outside the window.
    EXPECT_NEAR(menu->view()->layer()->presentationLayer()->frame().x(), -250, 0.01);
    EXPECT_EQ(shown("SMSideMaskView").alpha, 0.5) << "the model already holds the end value";
    host->advance(0.25);
    auto side = shown("MenuView");
    EXPECT_EQ(side.x, 0);
    EXPECT_EQ(side.width, 250);
    EXPECT_EQ(side.height, 667);
    auto pushed = shown("PageView");
    EXPECT_EQ(pushed.x, 250);
    auto mask = shown("SMSideMaskView");
    EXPECT_EQ(mask.x, 250);
    EXPECT_EQ(mask.width, 375);
    EXPECT_EQ(mask.alpha, 0.5);
    EXPECT_TRUE(menu->view()->clipsToBounds());
}

// Right menu trace: it rests at 375 − 250 = 125, starts one side width further out at 375, and the
// page moves by −250. The mask type leaves the page untransformed and brings the menu in front of
// it.
TEST_F(SideMenuTest, EachAnimationTypeAndSideComesToRest) {
    struct Case {
        const char* name;
        SMSideAnimationType type;
        SMSideDirection direction;
        double sideStartX, sideX, sideWidth;
        gfx::AffineTransform pageTransform;
        bool sideInFront;
    };
    const Case cases[] = {
        {"push left", SMSideAnimationType::translationPush, SMSideDirection::left, -250, 0, 250,
         gfx::AffineTransform::translation(250, 0), false},
        {"push right", SMSideAnimationType::translationPush, SMSideDirection::right, 375, 125, 250,
         gfx::AffineTransform::translation(-250, 0), false},
        {"mask left", SMSideAnimationType::translationMask, SMSideDirection::left, -250, 0, 250, {}, true},
        {"zoom left", SMSideAnimationType::zoom, SMSideDirection::left, 0, 0, 375, {0.7, 0, 0, 0.7, 131.25, 0}, false},
    };
    for (const auto& c : cases) {
        // A fresh window and menu for every case.
        TearDown();
        SetUp();
        sm_presentSideMenu([&](SMSideConfig& config) {
            appConfiguration(config);
            config.setAnimationType(c.type);
            config.setDirection(c.direction);
        }, menu, page);
        host->advance(0);
        EXPECT_NEAR(menu->view()->layer()->presentationLayer()->frame().x(), c.sideStartX, 0.01) << c.name;
        host->advance(0.25);
        auto side = shown("MenuView");
        EXPECT_EQ(side.x, c.sideX) << c.name;
        EXPECT_EQ(side.width, c.sideWidth) << c.name;
        // Only a and tx are compared, which is enough here to tell a scale from a translation.
        auto t = page->view()->transform();
        EXPECT_NEAR(t.a, c.pageTransform.a, 1e-9) << c.name;
        EXPECT_NEAR(t.tx, c.pageTransform.tx, 1e-9) << c.name;
        auto container = menu->view()->superview();
        ASSERT_TRUE(container) << c.name;
        // The container's last subview is the frontmost one.
        EXPECT_EQ(container->subviews().back() == menu->view(), c.sideInFront) << c.name;
    }
}

// The tap at x 320 lands on the mask, which covers the pushed page from 250 to 625.
TEST_F(SideMenuTest, ATapOnTheMaskClosesTheMenu) {
    open();
    host->tap({320, 300});
    EXPECT_NEAR(page->view()->layer()->presentationLayer()->frame().x(), 250, 0.5) << "the hide has just begun";
    EXPECT_NEAR(shown("SMSideMaskView").alpha, 0.001, 1e-12) << "fades to nearly, not quite, nothing";
    host->advance(0.25);
    expectClosed();
}

// A second post, with no menu open, must leave the closed state unchanged.
TEST_F(SideMenuTest, TheNotificationClosesTheMenuAndIsHarmlessOnceClosed) {
    open();
    core::NotificationCenter::defaultCenter().post(kSMSideTapNotification);
    host->advance(0.25);
    expectClosed();
    core::NotificationCenter::defaultCenter().post(kSMSideTapNotification);
    host->advance(0.25);
    expectClosed();
}

// Below one half, a released hide is cancelled and runs back; at one half or more it finishes. The
// second drag, 200 / 375 ≈ 0.533, therefore closes the menu.
TEST_F(SideMenuTest, APanPastHalfWayClosesAndAShorterOneSnapsBack) {
    open();
    host->drag({360, 300}, {210, 300});  // 150 of 375: 0.4
    EXPECT_FLOAT_EQ(dismissal()->percent(), 0.4f);
    // The finger is already up, so the transition is no longer interactive, though it is still
    // running back.
    EXPECT_FALSE(dismissal()->isInteractive());
    host->advance(0.3);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(shown("PageView").x, 250);
    auto mask = shown("SMSideMaskView");
    EXPECT_TRUE(mask.found) << "a cancelled hide keeps the mask";
    EXPECT_EQ(mask.alpha, 0.5);
    EXPECT_EQ(shown("MenuView").x, 0);
    EXPECT_EQ(menu->view()->superview()->subviews().back(), menu->view()) << "the menu comes to the front";

    host->drag({360, 300}, {160, 300});  // 200 of 375: 0.533
    host->advance(0.3);
    expectClosed();
}

// Traces for a left menu: 360 → 210 moves 150 towards closing, which is 0.4. A move to the right,
// away from closing, counts 0. A move of 500 points, more than the width, is held at 1. For a
// right menu closing means moving right, so 20 → 170 is again 0.4. Zoom divides by 375 × 0.5 =
// 187.5, and 300 → 206.25 is 93.75, exactly 0.5.
TEST_F(SideMenuTest, ThePanPercentCountsOnlyMovementTowardsClosing) {
    struct Case {
        const char* name;
        SMSideAnimationType type;
        SMSideDirection direction;
        double fromX, toX;
        float percent;
        bool closes;
    };
    const Case cases[] = {
        {"left, towards closing", SMSideAnimationType::translationPush, SMSideDirection::left, 360, 210, 0.4f, false},
        {"left, away", SMSideAnimationType::translationPush, SMSideDirection::left, 260, 340, 0, false},
        {"left, beyond the width", SMSideAnimationType::translationPush, SMSideDirection::left, 360, -140, 1, true},
        {"right, towards closing", SMSideAnimationType::translationPush, SMSideDirection::right, 20, 170, 0.4f, false},
        {"right, away", SMSideAnimationType::translationPush, SMSideDirection::right, 110, 30, 0, false},
        // Zoom measures against the screen width times (1 - 0.5): exactly half way finishes.
        {"zoom, exactly half", SMSideAnimationType::zoom, SMSideDirection::left, 300, 206.25, 0.5f, true},
    };
    // Each case opens its own menu, with only the type and the side changed from appConfiguration.
    for (const auto& c : cases) {
        // A fresh window and menu for every case.
        TearDown();
        SetUp();
        open([&](SMSideConfig& config) {
            appConfiguration(config);
            config.setAnimationType(c.type);
            config.setDirection(c.direction);
        });
        host->drag({c.fromX, 300}, {c.toX, 300});
        EXPECT_FLOAT_EQ(static_cast<float>(dismissal()->percent()), c.percent) << c.name;
        host->advance(0.3);
        EXPECT_EQ(isOpen(), !c.closes) << c.name;
    }
}

// Three steps give at least began, one change and ended. The 60-point drag, 0.16 of the width,
// does not close the menu, so the later tap at 320 still finds the mask, which posts exactly one
// tap notification with no object.
TEST_F(SideMenuTest, TheMaskPostsATapWithoutObjectAndEachPanCallbackWithItsRecognizer) {
    open();
    int taps = 0;
    std::vector<ui::GestureRecognizer::State> panStates;
    auto& center = core::NotificationCenter::defaultCenter();
    auto tapToken = center.addObserver(kSMSideTapNotification, [&](const core::Notification& n) {
        EXPECT_FALSE(n.object);
        ++taps;
    });
    auto panToken = center.addObserver(kSMSidePanNotification, [&](const core::Notification& n) {
        auto box = std::dynamic_pointer_cast<SMSidePanRecognizerObject>(n.object);
        ASSERT_TRUE(box && box->recognizer());
        panStates.push_back(box->recognizer()->state());
    });
    host->drag({360, 300}, {300, 300}, 3);
    ASSERT_GE(panStates.size(), 3u);
    EXPECT_EQ(panStates.front(), ui::GestureRecognizer::State::began);
    EXPECT_EQ(panStates.back(), ui::GestureRecognizer::State::ended);
    host->advance(0.3);
    host->tap({320, 300});
    EXPECT_EQ(taps, 1);
}

// Trace: the second call finds the queued flag. The third, made mid-slide, first finishes the
// slide and then finds the menu presented. The fourth finds it open. Each returns before touching
// the delegate, so the first delegate stays and only one container reaches the window.
TEST_F(SideMenuTest, TwoQuickPresentsGiveOneMenu) {
    sm_presentSideMenu(appConfiguration, menu, page);
    auto first = menu->transitioningDelegate();
    sm_presentSideMenu(appConfiguration, menu, page);
    EXPECT_EQ(menu->transitioningDelegate(), first) << "the queued present keeps its delegate";
    host->advance(0);
    host->advance(0.1);
    sm_presentSideMenu(appConfiguration, menu, page);  // while sliding in
    host->advance(0.2);
    sm_presentSideMenu(appConfiguration, menu, page);  // while open
    host->advance(0.3);
    EXPECT_EQ(menu->transitioningDelegate(), first);
    EXPECT_EQ(window->subviews().size(), 1u) << "one container";
    core::NotificationCenter::defaultCenter().post(kSMSideTapNotification);
    host->advance(0.3);
    expectClosed();
}

// The page carries no delegate of its own, so each open makes a new one for the menu. The weak
// pointers check that the first delegate and its dismissal are freed once the second open replaces
// the menu's association.
TEST_F(SideMenuTest, PresentingAgainReleasesTheEarlierDelegateAndItsDismissal) {
    open();
    std::weak_ptr<ui::ViewControllerTransitioningDelegate> firstDelegate = menu->transitioningDelegate();
    std::weak_ptr<SMSidePercentInteractiveTransition> firstDismissal = dismissal();
    core::NotificationCenter::defaultCenter().post(kSMSideTapNotification);
    host->advance(0.3);
    open();
    EXPECT_TRUE(firstDelegate.expired());
    EXPECT_TRUE(firstDismissal.expired());
    EXPECT_TRUE(isOpen());
}

// findMask picks up the mask already in the page, so the show sets that mask's alpha instead of
// adding a second one.
TEST_F(SideMenuTest, AMaskAlreadyInThePageIsReused) {
    auto existing = core::make<SMSideMaskView>();
    page->view()->addSubview(existing);
    open();
    int masks = 0;
    for (const auto& v : page->view()->subviews()) masks += std::dynamic_pointer_cast<SMSideMaskView>(v) != nullptr;
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(existing->alpha(), 0.5);
}

// The direction comes from the pan's first move. The closure captures the page weakly, as the
// registration asks, and presents the menu itself. In the second drag 240 / 375 = 0.64 passes
// half, so the left menu opens.
TEST_F(SideMenuTest, AShowPanChoosesItsSideFromTheFirstMoveAndOpensTheMenuPastHalfWay) {
    std::vector<SMSideDirection> reported;
    std::weak_ptr<ui::ViewController> weakPage = page;
    sm_registerSideShowGesture(page, [&, weakPage](SMSideDirection direction) {
        reported.push_back(direction);
        if (auto p = weakPage.lock()) sm_presentSideMenu(appConfiguration, menu, p);
    });
    host->drag({300, 300}, {280, 300}, 2);  // begins to the left: the menu comes from the right
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], SMSideDirection::right);
    host->advance(0.5);
    EXPECT_FALSE(isOpen()) << "a pan towards the wrong side gives 0 and is cancelled";

    host->drag({20, 300}, {260, 300});  // 240 of 375 to the right
    host->advance(0.5);
    EXPECT_EQ(reported.back(), SMSideDirection::left);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(shown("MenuView").x, 0);
}

// A plain page root is neither a tab-bar nor a navigation controller, so the call returns an error
// and dismisses nothing. Under a navigation root, the menu is presented from the navigation
// controller, then dismissed, and the controller is pushed without animation.
TEST_F(SideMenuTest, PushingFromTheMenuNeedsANavigationController) {
    auto pushed = core::make<ui::ViewController>();
    // A plain root: an error, and the menu stays.
    open();
    auto status = sm_pushFromSide(menu, pushed);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description, "没有UINavigationController");
    host->advance(0.3);
    EXPECT_TRUE(isOpen());

    // A navigation root: the menu goes and the page is pushed.
    TearDown();
    SetUp();
    auto navigation = core::make<ui::NavigationController>(page);
    window->setRootViewController(navigation);
    sm_presentSideMenu(appConfiguration, menu, navigation);
    host->advance(0);
    host->advance(0.3);
    ASSERT_TRUE(isOpen());
    EXPECT_TRUE(sm_pushFromSide(menu, pushed).ok());
    host->advance(0.5);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(navigation->topViewController(), pushed);
}

// First the root presents nothing, so the call does nothing. Then the menu, presented from the
// page, is dismissed, and one main-queue turn later the other controller is presented from the
// page.
TEST_F(SideMenuTest, PresentingFromTheMenuNeedsSomethingPresentedOnTheRoot) {
    auto other = core::make<ui::ViewController>();
    sm_presentFromSide(menu, other);
    host->advance(0.5);
    EXPECT_FALSE(other->presentingViewController());

    open();
    sm_presentFromSide(menu, other);
    host->advance(0.3);
    EXPECT_FALSE(isOpen());
    host->advance(0.5);
    EXPECT_EQ(other->presentingViewController(), page);
}

// Quick hands: requests that come while the menu still slides in or out, and taps during the slide.
// A page with a tag and a menu with a row, both counting their taps, and both recording what they
// hear of their appearance. The tag lies where the mask will be once the menu is open; the row lies
// where the page was before it slid aside.
class SideMenuOverlapTest : public SideMenuTest {
protected:
    using PageRecorder = ui::testing::AppearanceRecorder<Controller<PageView>>;
    using MenuRecorder = ui::testing::AppearanceRecorder<Controller<MenuView>>;
    // show and hide are the two requests. tapAt taps at x on the line y = 300. panHeld drags on
    // the mask towards closing and keeps the finger down.
    enum class Act { show, hide, tapAt, panHeld };
    struct Step {
        Act act;
        double x = 0;  // where a tap lands; how far a held pan went, as a share of the width
    };

    // The recorders replace the base fixture's page and menu. The recording page is also made the
    // root, so its appearance calls are heard.
    void SetUp() override {
        SideMenuTest::SetUp();
        recordedPage = core::make<PageRecorder>();
        window->setRootViewController(recordedPage);
        page = recordedPage;
        recordedMenu = core::make<MenuRecorder>();
        menu = recordedMenu;
        // The tag sits under the page's left part; with the menu open it shows from 250 to 400,
        // under the mask. The row lies in the menu from 0 to 250, where the page lay before it
        // slid aside.
        page->view()->addSubview(counting({0, 250, 150, 100}, tagTaps));
        menu->view()->addSubview(counting({0, 250, 250, 100}, rowTaps));
        // The counters survive the loop's repeated SetUp, and the recognizers hold references to
        // them, so they are zeroed for each case after the views are made.
        tagTaps = rowTaps = 0;
    }
    // taps is captured by reference and must outlive the view; in this fixture it is a member.
    std::shared_ptr<ui::View> counting(gfx::Rect frame, int& taps) {
        auto view = core::make<ui::View>(frame);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addAction([&taps](ui::GestureRecognizer&) { ++taps; });
        view->addGestureRecognizer(tap);
        return view;
    }
    void perform(const Step& step) {
        switch (step.act) {
        case Act::show:
            sm_presentSideMenu(appConfiguration, menu, page);
            host->advance(0);  // the present is queued for the next turn
            break;
        case Act::hide: core::NotificationCenter::defaultCenter().post(kSMSideTapNotification); break;
        case Act::tapAt: host->tap({step.x, 300}); break;
        case Act::panHeld:
            // On the mask, towards closing, and the finger stays down.
            host->touchDown({360, 300});
            // Four moves, 1/60 s apart, end at 360 − 375 × x: 135 for 0.6 (past half) and 247.5
            // for 0.3 (short of half).
            for (int i = 1; i <= 4; ++i) {
                host->advance(1.0 / 60);
                host->touchMove({360 - 375 * step.x * i / 4, 300});
            }
            break;
        }
    }

    std::shared_ptr<PageRecorder> recordedPage;
    std::shared_ptr<MenuRecorder> recordedMenu;
    int tagTaps = 0, rowTaps = 0;
};

TEST_F(SideMenuOverlapTest, WhateverComesDuringASlideTheMenuEndsOpenOrClosedAndWhole) {
    struct Case {
        const char* name;
        bool openFirst;
        Step first;
        double at;  // seconds after the first step
        Step second;
        bool open;
    };
    // Tap trace at 0.05 s into the 0.2 s show: the page and mask are already modelled from 250 on,
    // but the shield hands the tap to the mask as it is shown, which covers both x 300 and x 100,
    // so the menu closes. At 0.15 s, x 20 falls on the sliding menu rather than the shown mask, so
    // the shield keeps the tap and the menu stays open. During a hide the shield has no mask, so
    // every tap ends there.
    const Case cases[] = {
        {"show during hide, early", true, {Act::hide}, 0.03, {Act::show}, true},
        {"show during hide, late", true, {Act::hide}, 0.15, {Act::show}, true},
        {"hide during show, at once", false, {Act::show}, 0, {Act::hide}, false},
        {"hide during show, late", false, {Act::show}, 0.15, {Act::hide}, false},
        {"show during show", false, {Act::show}, 0.1, {Act::show}, true},
        {"hide during hide", true, {Act::hide}, 0.1, {Act::hide}, false},
        // During the show the page (and the mask over it) is already at its final place in the
        // model, 250 points right of where it is shown.
        {"tap during show where the mask will be", false, {Act::show}, 0.05, {Act::tapAt, 300}, false},
        {"tap during show on the mask where the menu will be", false, {Act::show}, 0.05, {Act::tapAt, 100}, false},
        {"tap during show on the sliding menu", false, {Act::show}, 0.15, {Act::tapAt, 20}, true},
        {"tap during hide where the page will be", true, {Act::hide}, 0.05, {Act::tapAt, 100}, false},
        {"tap during hide on the page", true, {Act::hide}, 0.05, {Act::tapAt, 300}, false},
        {"show while a pan past half is held", true, {Act::panHeld, 0.6}, 0, {Act::show}, true},
        {"hide while a pan short of half is held", true, {Act::panHeld, 0.3}, 0, {Act::hide}, false},
    };
    // A fresh fixture for each case. The recorders' logs are cleared after the optional open, so
    // only what follows is checked.
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (c.openFirst) open();
        recordedPage->heard.clear();
        recordedMenu->heard.clear();
        perform(c.first);
        if (c.at > 0) host->advance(c.at);
        perform(c.second);
        // One second is well past any 0.2 s slide and past the run back of a released pan.
        host->advance(1);
        host->touchUp({200, 300});  // a held finger lifts at last; nothing for one that is up
        host->advance(1);

        EXPECT_EQ(tagTaps, 0) << c.name << ": the page's tag never hears a tap meant for something else";
        EXPECT_EQ(rowTaps, 0) << c.name << ": nor does the menu's row";
        EXPECT_EQ(isOpen(), c.open) << c.name;
        if (c.open) {
            using Views = std::vector<std::shared_ptr<ui::View>>;
            auto container = menu->view()->superview();
            EXPECT_TRUE(container) << c.name;
            if (container) {
                // When open, the window holds only the container, with the menu behind the page.
                EXPECT_EQ(window->subviews(), Views{container}) << c.name;
                EXPECT_EQ(container->subviews(), (Views{menu->view(), page->view()})) << c.name;
            }
            EXPECT_EQ(menu->view()->frame(), gfx::Rect(0, 0, 250, 667)) << c.name;
            EXPECT_EQ(shown("PageView").x, 250) << c.name;
            EXPECT_EQ(shown("SMSideMaskView").alpha, 0.5) << c.name;
        } else {
            expectClosed();
            // When closed, the page's view is the window's sole subview and fills it again.
            EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<ui::View>>{page->view()}) << c.name;
            EXPECT_EQ(page->view()->frame(), window->bounds()) << c.name;
        }
        // Only a settled pan may have been cancelled, giving a reverse pair.
        const bool cancellable = c.first.act == Act::panHeld;
        // Every appearance call in each log must be paired. The second argument is the end state
        // the log is checked against: the page shown when the menu is closed, the menu shown when
        // it is open. Only a held pan that the second request overtakes may add a cancelled pair.
        EXPECT_EQ(ui::testing::unpairedAppearance(recordedPage->heard, !c.open, cancellable), "") << c.name << ", page";
        EXPECT_EQ(ui::testing::unpairedAppearance(recordedMenu->heard, c.open, cancellable), "") << c.name << ", menu";
    }
}

} // namespace
} // namespace side_menu
