/*
 * Runs presentations and dismissals whose animation a transitioning delegate supplies. present and
 * dismiss link or look up the controllers and set up a container view over the window. The
 * container stays on the presented controller under kContainerKey until the dismissal ends. They
 * then begin the appearance transitions and call start, which records the transition with the
 * controllers and hands the context to an interaction controller or the animator.
 * completeTransition acts once and routes to finishPresentation or finishDismissal, which end the
 * appearance transitions on success or undo the setup on cancel.
 */
#include "platform/ui/TransitionContext.h"

#include "platform/ui/ViewController.h"
#include "platform/ui/ViewControllerAnimatedTransitioning.h"
#include "platform/ui/ViewControllerInteractiveTransitioning.h"
#include "platform/ui/ViewControllerTransitioningDelegate.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// The key of what a presented controller carries while it is custom-presented: the container
// view, from the presentation to the end of the dismissal.
const char kContainerKey = 0;

// Climbs parentViewController to the outermost ancestor, whose view is the one a covering
// presentation hides.
std::shared_ptr<ViewController> topOf(std::shared_ptr<ViewController> controller) {
    while (auto parent = controller->parentViewController()) controller = parent;
    return controller;
}

} // namespace

// All three controllers are held weakly, so the context keeps none of them alive.
TransitionContext::TransitionContext(std::shared_ptr<View> container, std::weak_ptr<ViewController> presenter,
                                     std::weak_ptr<ViewController> presented, std::weak_ptr<ViewController> covered,
                                     bool presenting, bool animated)
    : container_(std::move(container)), presenter_(std::move(presenter)), presented_(std::move(presented)),
      covered_(std::move(covered)), presenting_(presenting), animated_(animated) {}

// Default forced finish: stops animations on the container and on the from and to views that
// exist.
void ViewControllerAnimatedTransitioning::finishTransitionNow(const std::shared_ptr<TransitionContext>& context) {
    context->containerView()->stopAnimations();
    for (auto key : {TransitionControllerKey::from, TransitionControllerKey::to})
        if (auto view = context->viewForKey(key)) view->stopAnimations();
}

std::shared_ptr<ViewController> TransitionContext::viewControllerForKey(TransitionControllerKey key) const {
    // Presenting, to gives the presented controller and from the covered one; dismissing, from
    // gives the presented controller and to the covered one.
    bool presentedSide = (key == TransitionControllerKey::to) == presenting_;
    return presentedSide ? presented_.lock() : covered_.lock();
}

std::shared_ptr<View> TransitionContext::viewForKey(TransitionControllerKey key) const {
    auto controller = viewControllerForKey(key);
    // Null when that controller is gone.
    return controller ? controller->view() : nullptr;
}

bool TransitionContext::present(const std::shared_ptr<ViewController>& presenter,
                                const std::shared_ptr<ViewController>& presented,
                                const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate, bool animated,
                                std::function<void()> completion) {
    auto top = topOf(presenter);
    // The animator is given the topmost ancestor as the presenting controller and the original
    // presenter as the source.
    auto animator = delegate->animationControllerForPresented(presented, top, presenter);
    // Without an animator it returns false, with nothing linked or shown.
    if (!animator) return false;
    auto window = presenter->hostWindow();
    // Without a host window it returns true, with nothing linked or shown.
    if (!window) return true;
    presenter->presented_ = presented;
    presented->presenting_ = presenter;
    View::noteResponderLinksChanged();

    auto container = core::make<View>(window->bounds());
    container->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleHeight);
    window->addSubview(container);
    auto context = std::make_shared<TransitionContext>(container, presenter, presented, top, true, animated);
    context->animator_ = animator;
    context->completion_ = std::move(completion);
    // The container travels with the presented controller so dismiss can find it later.
    presented->setAssociatedObject(&kContainerKey, container);
    presented->view()->setFrame(container->bounds());

    // The covered controller gets a disappearance only for styles that cover it, and before the
    // presented controller begins to appear.
    if (coversPresenter(presented->modalPresentationStyle()))
        top->beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);
    context->start(presenter, presented, delegate);
    return true;
}

// Records the transition with both controllers (the record holds the context until it
// completes) and hands it to the interaction controller, if the delegate gives one, or else to
// the animator.
void TransitionContext::start(const std::shared_ptr<ViewController>& presenter,
                              const std::shared_ptr<ViewController>& presented,
                              const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate) {
    // The strong self captured for finishNow lets the running record keep this context alive until
    // it completes.
    auto self = shared_from_this();
    auto running = ViewController::beginPresentationTransition(*presenter, *presented);
    running->finishNow = [self] { self->finishNow(); };
    // The end callback holds everything weakly, so it still runs if the controllers are released.
    endRunning_ = [weakRunning = std::weak_ptr(running), weakPresenter = std::weak_ptr(presenter),
                   weakPresented = std::weak_ptr(presented)] {
        ViewController::endPresentationTransition(weakRunning, weakPresenter, weakPresented);
    };
    interaction_ = presenting_ ? delegate->interactionControllerForPresentation(animator_)
                               : delegate->interactionControllerForDismissal(animator_);
    if (interaction_) {
        interactive_ = true;
        interaction_->startInteractiveTransition(self);
    } else {
        animator_->animateTransition(self);
    }
}

void TransitionContext::finishNow() {
    // Each step may complete the transition, so completed_ is checked again before the next.
    // Interaction settles first, then the animator's forced finish; if neither completed, it
    // completes with the cancelled flag inverted.
    if (completed_) return;
    auto self = shared_from_this();
    if (interaction_) interaction_->settleTransitionNow(self);
    if (!completed_ && animator_) animator_->finishTransitionNow(self);
    if (!completed_) completeTransition(!cancelled_);
}

bool TransitionContext::dismiss(const std::shared_ptr<ViewController>& presenter,
                                const std::shared_ptr<ViewControllerTransitioningDelegate>& delegate, bool animated,
                                std::function<void()> completion) {
    // Dismissal needs a presented controller, a container from a custom presentation and an
    // animator; each missing piece returns false with no change.
    auto presented = presenter->presented_;
    if (!presented) return false;
    auto container = std::static_pointer_cast<View>(presented->associatedObject(&kContainerKey));
    if (!container) return false;
    auto animator = delegate->animationControllerForDismissed(presented);
    if (!animator) return false;
    auto top = topOf(presenter);
    // The presenting view comes back for the dismissal if the animator had left it out.
    const bool broughtBack = top->isViewLoaded() && !top->view()->window();
    if (broughtBack) container->insertSubview(top->view(), 0);

    auto context = std::make_shared<TransitionContext>(container, presenter, presented, top, false, animated);
    context->presenterBroughtBack_ = broughtBack;
    context->animator_ = animator;
    context->completion_ = std::move(completion);
    // Appearance calls mirror present: the presented controller begins to disappear, and the
    // covered one begins to reappear only for covering styles.
    presented->beginAppearanceTransition(false, animated);
    if (coversPresenter(presented->modalPresentationStyle()))
        top->beginAppearanceTransition(true, animated);
    context->start(presenter, presented, delegate);
    return true;
}

void TransitionContext::completeTransition(bool didComplete) {
    // Later calls are ignored.
    if (completed_) return;
    completed_ = true;
    auto self = shared_from_this();  // the controllers' record below may hold the last reference
    // The recorded transition ends only once, because exchange clears endRunning_ before calling
    // it.
    if (auto end = std::exchange(endRunning_, nullptr)) end();
    if (presenting_) finishPresentation(didComplete);
    else finishDismissal(didComplete);
}

void TransitionContext::restorePresenterView() {
    auto top = covered_.lock();
    auto window = container_->window();
    if (!top || !top->isViewLoaded() || !window) return;
    // Puts the covered view back at the bottom of the window's subviews unless it is already in
    // the window.
    if (top->view()->superview() != window) window->insertSubview(top->view(), 0);
}

void TransitionContext::finishPresentation(bool didComplete) {
    auto presented = presented_.lock();
    auto top = covered_.lock();
    if (!presented) return;
    bool covers = coversPresenter(presented->modalPresentationStyle());
    if (didComplete) {
        presented->endAppearanceTransition();
        if (covers && top) {
            // As with a plain full-screen presentation, the covered view leaves the window.
            if (top->isViewLoaded()) {
                // The covered view is kept on the presented controller while it is off the window.
                presented->coveredView_ = top->view();
                top->view()->removeFromSuperview();
            }
            top->endAppearanceTransition();
        }
        // completion_ runs only for a completed presentation.
        if (completion_) completion_();
        return;
    }
    // A cancelled presentation leaves everything as it was before it began.
    if (auto presenter = presenter_.lock()) presenter->presented_.reset();
    presented->presenting_.reset();
    View::noteResponderLinksChanged();
    restorePresenterView();
    presented->view()->removeFromSuperview();
    container_->removeFromSuperview();
    presented->setAssociatedObject(&kContainerKey, nullptr);
    presented->beginAppearanceTransition(false, animated_);
    presented->endAppearanceTransition();
    if (covers && top) {
        top->beginAppearanceTransition(true, animated_);
        top->endAppearanceTransition();
    }
}

void TransitionContext::finishDismissal(bool didComplete) {
    auto presented = presented_.lock();
    auto top = covered_.lock();
    if (!presented) return;
    bool covers = coversPresenter(presented->modalPresentationStyle());
    if (!didComplete) {
        // A cancelled dismissal: the presented controller stays on screen, and a covered view that
        // came back for the dismissal leaves again.
        if (presenterBroughtBack_ && top && top->isViewLoaded() && top->view()->superview() == container_)
            top->view()->removeFromSuperview();
        presented->beginAppearanceTransition(true, animated_);
        presented->endAppearanceTransition();
        if (covers && top) {
            top->beginAppearanceTransition(false, animated_);
            top->endAppearanceTransition();
        }
        return;
    }
    restorePresenterView();
    // Only what this transition put up comes down: a view or a link that a later presentation
    // owns stays.
    if (presented->view()->superview() == container_) presented->view()->removeFromSuperview();
    container_->removeFromSuperview();
    if (presented->associatedObject(&kContainerKey) == container_)
        presented->setAssociatedObject(&kContainerKey, nullptr);
    presented->coveredView_.reset();
    auto presenter = presenter_.lock();
    // The links are cleared only while they still point at each other, so a newer presentation's
    // links survive.
    if (presenter && presenter->presented_ == presented) presenter->presented_.reset();
    if (presented->presentingViewController() == presenter) presented->presenting_.reset();
    View::noteResponderLinksChanged();
    // Appearance ends after unlinking, and completion runs last.
    presented->endAppearanceTransition();
    if (covers && top) top->endAppearanceTransition();
    if (completion_) completion_();
}

} // namespace ui
