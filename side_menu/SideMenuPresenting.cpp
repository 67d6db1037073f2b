/*
 * Presents a controller as a side menu, and gives the menu's own controllers helpers to leave it.
 * sm_presentSideMenu attaches a transitioning delegate and a new dismissal transition to the side
 * controller, marks the side controller as queued through an association, and presents it on a
 * later turn of the main queue. sm_registerSideShowGesture stores a pan-driven delegate under the
 * same kDelegateKey, so a later present from that receiver reuses it. sm_pushFromSide and
 * sm_presentFromSide both work from the key window's root controller and dismiss the menu before
 * acting.
 */
#include "side_menu/SideMenuPresenting.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "side_menu/SMSidePercentInteractiveTransition.h"
#include "side_menu/SMSideTransitioningDelegate.h"

namespace side_menu {
namespace {

// Only the addresses identify the associations.
const char kDelegateKey[] = "showControlelrTransitioningDelegateKey";
// The char's value is never read. The entry stored under its address is a shared bool, and it
// exists only while a present waits on the main queue.
const char kPresentQueuedKey = 0;

// The delegate stored under kDelegateKey on this controller, or null. The static cast assumes that
// nothing but an SMSideTransitioningDelegate is stored under that key.
std::shared_ptr<SMSideTransitioningDelegate> associatedDelegate(const ui::ViewController& controller) {
    return std::static_pointer_cast<SMSideTransitioningDelegate>(controller.associatedObject(kDelegateKey));
}

// Null when there is no key window, or when that window has no root controller.
std::shared_ptr<ui::ViewController> keyRootController() {
    auto window = ui::Application::shared().keyWindow();
    return window ? window->rootViewController() : nullptr;
}

} // namespace

void sm_presentSideMenu(const std::function<void(SMSideConfig&)>& configure, const std::shared_ptr<ui::ViewController>& side,
                        const std::shared_ptr<ui::ViewController>& presenter) {
    if (!side || !presenter) return;
    // A menu that still slides in or out ends its slide first, as with any request that overtakes a
    // transition: closing, it is then closed and opens again; opening, it is then open.
    side->finishPresentationTransitionNow();
    // A second present of the same menu would replace the delegate of the one on screen (or about
    // to be) and queue a presentation the platform refuses; ignoring it keeps one menu.
    if (side->presentingViewController() || side->associatedObject(&kPresentQueuedKey)) return;

    auto config = core::make<SMSideConfig>();
    if (configure) configure(*config);
    // A presenter set up by sm_registerSideShowGesture already carries a delegate; that one serves
    // the side with the new configuration and stays alive through the presenter. Otherwise a new
    // delegate is kept alive by the side controller's association. That replaces any earlier one
    // there, which releases it.
    auto delegate = associatedDelegate(*presenter);
    if (!delegate) {
        delegate = core::make<SMSideTransitioningDelegate>(config);
        side->setAssociatedObject(kDelegateKey, delegate);
    } else {
        delegate->config = config;
    }
    // Made afresh on each present and bound to this side controller and this configuration, so the
    // close uses the current settings.
    delegate->dismissalInteractiveTransition =
        core::make<SMSidePercentInteractiveTransition>(SMSideShowType::hidden, side, config);
    side->setTransitioningDelegate(delegate);

    // Set before the block is queued and cleared first inside it, so any call made in between sees
    // it and returns early.
    side->setAssociatedObject(&kPresentQueuedKey, std::make_shared<bool>(true));
    std::weak_ptr<ui::ViewController> weakPresenter = presenter, weakSide = side;
    // Both captures are weak. If the side controller is gone by then, nothing happens. If only the
    // presenter is gone, the flag is still cleared and nothing is presented.
    dispatch::Queue::main()->async([weakPresenter, weakSide] {
        auto menu = weakSide.lock();
        if (!menu) return;
        menu->setAssociatedObject(&kPresentQueuedKey, nullptr);
        if (auto from = weakPresenter.lock()) from->presentViewController(menu, true);
    });
}

void sm_registerSideShowGesture(const std::shared_ptr<ui::ViewController>& receiver,
                                std::function<void(SMSideDirection)> completeShowGesture) {
    if (!receiver) return;
    auto delegate = core::make<SMSideTransitioningDelegate>();
    // No side controller or configuration yet: the gesture's closure is expected to present one,
    // and that present sets the configuration on this delegate.
    auto transition = core::make<SMSidePercentInteractiveTransition>(SMSideShowType::show,
                                                                     std::weak_ptr<ui::ViewController>(), nullptr);
    transition->addShowPanGesture(receiver);
    transition->completeShowGesture = std::move(completeShowGesture);
    delegate->presentationInteractiveTransition = transition;
    receiver->setTransitioningDelegate(delegate);
    // Stored on the receiver so that the delegate outlives this call, and so that a later
    // sm_presentSideMenu with this receiver as presenter finds it.
    receiver->setAssociatedObject(kDelegateKey, delegate);
}

core::Status sm_pushFromSide(const std::shared_ptr<ui::ViewController>& receiver,
                             const std::shared_ptr<ui::ViewController>& controller) {
    auto root = keyRootController();
    // Missing arguments or no root count as success, and nothing is done.
    if (!receiver || !controller || !root) return core::success();
    std::shared_ptr<ui::NavigationController> navigation;
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(root)) {
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController());
        if (!navigation) {
            receiver->dismissViewControllerAnimated(true);
            return core::success();
        }
    } else {
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(root);
        if (!navigation) return core::Error{"side_menu", 1, "没有UINavigationController", {}};
    }
    // The push does not wait for the dismissal to finish, and it is not animated.
    receiver->dismissViewControllerAnimated(true);
    navigation->pushViewController(controller, false);
    return core::success();
}

void sm_presentFromSide(const std::shared_ptr<ui::ViewController>& receiver,
                        const std::shared_ptr<ui::ViewController>& controller) {
    (void)receiver;
    auto root = keyRootController();
    // When the root presents nothing there is nothing to dismiss, so the call does nothing at all.
    if (!root || !controller || !root->presentedViewController()) return;
    std::weak_ptr<ui::ViewController> weakRoot = root;
    // The controller is kept until it is presented: nothing else may hold it meanwhile.
    root->dismissViewControllerAnimated(true, [weakRoot, controller] {
        // The present waits one more turn of the main queue after the dismissal's completion runs.
        dispatch::Queue::main()->async([weakRoot, controller] {
            if (auto strongRoot = weakRoot.lock()) strongRoot->presentViewController(controller, true);
        });
    });
}

double sm_screenWidth() {
    // A function-local static, so the width of the first call is returned for good, even if the
    // screen's profile changes later.
    static const double width = ui::Screen::main().bounds().width();
    return width;
}

} // namespace side_menu
