/*
 * Manages view controllers around their views: the root view is loaded on first use, controllers
 * link to parents and children, appearance callbacks run, and controllers are presented and
 * dismissed; a window's root controller and a table controller's view are handled here too. view()
 * loads the view and ties it back to its controller, and every change of such a link bumps the
 * responder-links generation. Presentation and dismissal each store a RunningPresentation record
 * in both the presenter and the presented, and its finishNow ends the transition at once. Both
 * first finish any transition still running for either side, so the new one starts from where the
 * last would have left things. Appearance begins before the motion and ends in the transition's
 * completion; covering styles take the whole parent tree above the presenter through it as well.
 */
#include "platform/ui/ViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TransitionContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {
namespace {

// Runs `done` once the animations of the block have stopped, or on a later turn when there are
// none (an unanimated transition still completes asynchronously). Returns what ends it at once:
// the animations of `moving` stop, so it shows its final frame, and `done` runs now (only once
// either way). Only the animation and the queued call hold `done`; what is returned does not keep
// it alive.
std::function<void()> transition(bool animated, const std::shared_ptr<View>& moving,
                                 const std::function<void()>& changes, std::function<void()> done) {
    // Shared so the animation's completion, the queued call and the returned finisher all reach
    // one slot; run empties it before calling, so whichever comes first runs done and the others
    // find nothing.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto run = [](const std::shared_ptr<std::function<void()>>& pending) {
        if (auto call = std::exchange(*pending, nullptr)) call();
    };
    if (animated) {
        View::animate(ViewController::kTransitionDuration, 0, animationCurveEaseInOut, changes,
                      [once, run](bool) { run(once); });
    } else {
        // Unanimated, the changes apply now but done still waits for the main queue, so callers
        // get an asynchronous completion either way.
        changes();
        dispatch::Queue::main()->async([once, run] { run(once); });
    }
    // Holds only weak references, so once the animation and the queued call have let go of the
    // slot this finisher does nothing; stopping the view's animations may itself complete the
    // block, and the second step covers the case where it did not.
    return [weakMoving = std::weak_ptr<View>(moving), weakOnce = std::weak_ptr(once), run] {
        if (auto view = weakMoving.lock()) view->stopAnimations();
        if (auto pending = weakOnce.lock()) run(pending);
    };
}

} // namespace

// Its view's and a presented controller's links to it go with it.
ViewController::~ViewController() { View::noteResponderLinksChanged(); }

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // A loadView override that sets no view still leaves a plain screen-sized one.
        if (!view_) view_ = core::make<View>(Screen::main().bounds());
        // Linked before viewDidLoad, so there the view already answers owningViewController() and
        // hands the responder chain on to this controller.
        view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
        view_->controllerPointer_ = this;
        View::noteResponderLinksChanged();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
    if (view_) {
        view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
        view_->controllerPointer_ = this;
    }
    View::noteResponderLinksChanged();
}

std::shared_ptr<core::Object> ViewController::nextResponder() const {
    // A controller whose view sits in a hierarchy hands on to that view's superview; with no view
    // loaded or a detached view, to its presenter, null when none.
    if (view_)
        if (auto superview = view_->superview()) return superview;
    return presentingViewController();
}

std::shared_ptr<core::Object> nextResponder(const core::Object& responder) {
    // Dispatches on the dynamic type; any other object ends the chain with null.
    if (auto* view = dynamic_cast<const View*>(&responder)) return view->nextResponder();
    if (auto* controller = dynamic_cast<const ViewController*>(&responder)) return controller->nextResponder();
    return nullptr;
}

void ViewController::loadView() {
    view_ = core::make<View>(Screen::main().bounds());
    // Flexible width and height keep the view filling its superview when that resizes.
    view_->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleHeight);
}


void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Null and self are ignored; the child leaves any previous parent first, so adding it again to
    // the same parent moves it to the end of children_ instead of listing it twice.
    if (!child || child.get() == this) return;
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
    child->parentPointer_ = this;
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
    parent_.reset();
    parentPointer_ = nullptr;
}

// The controllers above are climbed without taking a reference to each; only the one found is taken.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at this controller, so a navigation controller finds itself.
    for (const ViewController* c = this; c; c = c->parentViewControllerPointer())
        if (core::isKindOf<NavigationController>(*c))
            return std::static_pointer_cast<NavigationController>(std::const_pointer_cast<core::Object>(c->shared_from_this()));
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (const ViewController* c = this; c; c = c->parentViewControllerPointer())
        if (core::isKindOf<TabBarController>(*c))
            return std::static_pointer_cast<TabBarController>(std::const_pointer_cast<core::Object>(c->shared_from_this()));
    return nullptr;
}

// ---- Appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    Appearance target = appearing ? Appearance::appearing : Appearance::disappearing;
    // A repeated begin, or one towards the state already reached, does nothing, so no
    // will-callback runs twice; a begin the other way mid-transition reverses it, e.g. appearing
    // then begin(false) becomes disappearing and calls viewWillDisappear.
    if (appearance_ == target) return;
    if (appearing && appearance_ == Appearance::appeared) return;
    if (!appearing && appearance_ == Appearance::disappeared) return;
    appearance_ = target;
    // Kept for the did-callback, since endAppearanceTransition takes no argument.
    lastAnimated_ = animated;
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    // On-screen children follow the same phase, after their parent's callback.
    for (auto& child : childrenOnScreen()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(lastAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(lastAnimated_);
    } else {
        // Outside a transition there is nothing to end, and children are left alone.
        return;
    }
    for (auto& child : childrenOnScreen()) child->endAppearanceTransition();
}

// ---- Presentation

std::shared_ptr<Window> ViewController::hostWindow() {
    // Checked in order: own view's window, the presenter's host, the presented view's window, the
    // parent's; isViewLoaded keeps this from loading a view.
    if (isViewLoaded())
        if (auto w = view_->window()) return w;
    if (auto presenter = presentingViewController()) return presenter->hostWindow();
    // A presenter covered by what it presents is out of the window; the presented view is in it.
    if (presented_ && presented_->isViewLoaded())
        if (auto w = presented_->view_->window()) return w;
    if (auto parent = parentViewController()) return parent->hostWindow();
    return nullptr;
}

std::shared_ptr<ViewController::RunningPresentation>
ViewController::beginPresentationTransition(ViewController& presenter, ViewController& presented) {
    auto running = std::make_shared<RunningPresentation>();
    // A new record replaces what either controller held, so an older transition's completion finds
    // its record no longer in the slots and leaves the new one.
    presenter.runningAsPresenter_ = running;
    presented.runningAsPresented_ = running;
    return running;
}

void ViewController::endPresentationTransition(const std::weak_ptr<RunningPresentation>& weakRunning,
                                               const std::weak_ptr<ViewController>& presenter,
                                               const std::weak_ptr<ViewController>& presented) {
    auto running = weakRunning.lock();
    if (!running) return;
    // With the finisher dropped, finishPresentationTransitionNow finds nothing to call on this
    // record.
    running->finishNow = nullptr;
    // A later transition of the same controllers has its own record, which stays.
    if (auto p = presenter.lock(); p && p->runningAsPresenter_ == running) p->runningAsPresenter_.reset();
    if (auto p = presented.lock(); p && p->runningAsPresented_ == running) p->runningAsPresented_.reset();
}

void ViewController::finishPresentationTransitionNow() {
    // A completion may ask for another transition of the same controllers; that one is finished
    // too, so the caller finds nothing running. The bound only guards against completions that
    // keep asking for more.
    for (int round = 0; round < 16; ++round) {
        bool finished = false;
        // The finisher is taken out before the call, so a re-entrant call cannot run it twice.
        for (auto* slot : {&runningAsPresented_, &runningAsPresenter_}) {
            if (auto running = *slot)
                if (auto finish = std::exchange(running->finishNow, nullptr)) {
                    finish();
                    finished = true;
                }
        }
        // A round with nothing to finish means no completion started another transition.
        if (!finished) return;
    }
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller) return;
    // Pending transitions of both sides end first, so the checks below see settled links.
    finishPresentationTransitionNow();
    controller->finishPresentationTransitionNow();
    // When either side is already in a presentation, or no window hosts this controller, nothing
    // happens and completion is not called.
    if (presented_ || controller->presentingViewController()) return;
    auto window = hostWindow();
    if (!window) return;
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    if (auto delegate = controller->transitioningDelegate())
        if (TransitionContext::present(self, controller, delegate, animated, completion)) return;
    presented_ = controller;
    controller->presenting_ = self;
    View::noteResponderLinksChanged();
    bool covers = coversPresenter(controller->modalPresentationStyle_);
    // What the presented controller covers: the views of this controller's whole tree.
    auto top = self;
    while (auto parent = top->parentViewController()) top = parent;
    // The root of the parent chain; its view is taken only if already loaded.
    auto covered = top->isViewLoaded() ? top->view() : nullptr;

    const auto& view = controller->view();
    gfx::Rect bounds = window->bounds();
    view->setFrame(bounds);
    view->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleHeight);
    // A covering style takes the whole tree above this controller through disappearance, begun
    // before the presented controller starts appearing.
    if (covers) top->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // Animated, the view starts one window height lower, e.g. bounds 0,0,320,480 puts it at y 480,
    // and slides up to bounds.
    if (animated) view->setFrame(bounds.offsetBy(0, bounds.height()));
    // Added last, so it lies above every other subview of the window.
    window->addSubview(view);
    auto running = beginPresentationTransition(*this, *controller);
    std::weak_ptr<RunningPresentation> weakRunning = running;
    std::weak_ptr<ViewController> weakSelf = self, weakTop = top, weakPresented = controller;
    std::weak_ptr<View> weakCovered = covered;
    // Apart from completion, only weak links are captured, so a controller released meanwhile is
    // skipped, not kept alive.
    auto done = [weakRunning, weakSelf, weakTop, weakPresented, weakCovered, covers, completion] {
        endPresentationTransition(weakRunning, weakSelf, weakPresented);
        auto presented = weakPresented.lock();
        if (presented) presented->endAppearanceTransition();
        if (covers) {
            if (auto t = weakTop.lock()) {
                // A full-screen presentation takes the covered views out of the window, unless it
                // no longer covers them.
                auto v = weakCovered.lock();
                // Only while this controller still presents it; a dismissal in between would have
                // cleared presenting_.
                if (v && presented && presented->presentingViewController() == weakSelf.lock()) {
                    // Kept so dismissal can put the covered view back into the window.
                    presented->coveredView_ = v;
                    v->removeFromSuperview();
                }
                t->endAppearanceTransition();
            }
        }
        if (completion) completion();
    };
    running->finishNow = transition(animated, view, [&] { view->setFrame(bounds); }, std::move(done));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    finishPresentationTransitionNow();
    // Sent to the presented controller, it dismisses itself through its presenter.
    if (!presented_) {
        // Sent to the presented controller, the request goes to its presenter; with neither link
        // nothing happens and completion is not called.
        if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    auto controller = presented_;
    if (auto delegate = controller->transitioningDelegate())
        if (TransitionContext::dismiss(std::static_pointer_cast<ViewController>(shared_from_this()), delegate,
                                       animated, completion))
            return;
    auto window = hostWindow();
    bool covered = coversPresenter(controller->modalPresentationStyle_);
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    auto top = self;
    while (auto parent = top->parentViewController()) top = parent;
    const auto& view = controller->view();
    if (covered) {
        // Put back at index 0, under everything else in the window, so it is already there as the
        // presented view leaves.
        if (auto v = controller->coveredView_.lock(); v && window) window->insertSubview(v, 0);
    }
    controller->beginAppearanceTransition(false, animated);
    if (covered) top->beginAppearanceTransition(true, animated);
    gfx::Rect frame = view->frame();
    auto running = beginPresentationTransition(*this, *controller);
    std::weak_ptr<RunningPresentation> weakRunning = running;
    std::weak_ptr<ViewController> weakSelf = self, weakTop = top;
    // Holds the presented controller strongly, so it lives until the transition ends although the
    // links go below.
    auto done = [weakRunning, controller, weakSelf, weakTop, covered, completion] {
        endPresentationTransition(weakRunning, weakSelf, controller);
        // Presented again meanwhile, its view stays where that presentation put it.
        if (!controller->presentingViewController()) controller->view()->removeFromSuperview();
        controller->endAppearanceTransition();
        if (covered)
            if (auto t = weakTop.lock()) t->endAppearanceTransition();
        if (completion) completion();
    };
    running->finishNow = transition(
        animated, view, [&] { if (animated) view->setFrame(frame.offsetBy(0, frame.height())); }, std::move(done));
    // The links break at once, not when the transition ends, so a following presentViewController,
    // after finishing this transition, finds the presenter free.
    presented_.reset();
    controller->presenting_.reset();
    View::noteResponderLinksChanged();
}

// ---- Window

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller again does nothing, so no disappear and appear round runs.
    if (controller == rootViewController_) return;
    if (auto old = rootViewController_) {
        // The old root goes through a full unanimated disappearance; its view is removed only if
        // loaded, so it is never loaded just to be removed.
        old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    const auto& view = rootViewController_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleHeight);
    rootViewController_->beginAppearanceTransition(true, false);
    // Index 0 keeps the root view beneath views already in the window, such as presented ones.
    insertSubview(view, 0);
    rootViewController_->endAppearanceTransition();
}

void TableViewController::loadView() {
    auto table = core::make<TableView>(Screen::main().bounds());
    table->setAutoresizingMask(autoresizingFlexibleWidth | autoresizingFlexibleHeight);
    // setView ties the table to this controller as view() would for a plain view.
    setView(table);
}

// Null when the view is not a TableView, e.g. after setView with another kind of view.
std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

} // namespace ui
