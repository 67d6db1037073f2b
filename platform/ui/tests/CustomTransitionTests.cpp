/*
 * Tests custom modal transitions. A transitioning delegate hands out a one-second linear slide
 * animator for presenting and for dismissing, plus an optional percent-driven controller for
 * dismissal only. The tests move the host clock with host->advance and check drawn positions,
 * completion counts and the view tree at set moments. The window is 375 wide, so a slide halfway
 * through sits at 187.5. ModalOverlapTest fires two overlapping presentation requests over a table
 * of cases and start shares, and checks that in the end only the top controller's view is on
 * screen, filling the window, with appearance calls in pairs.
 */
#include "platform/ui/PercentDrivenInteractiveTransition.h"
#include "platform/ui/TransitionContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewControllerAnimatedTransitioning.h"
#include "platform/ui/ViewControllerTransitioningDelegate.h"
#include "platform/ui/testing/AppearanceRecorder.h"
#include "UiTest.h"

#include <functional>
#include <map>

namespace ui {
namespace {

// Slides the presented view in from the right edge and out again over one second, linearly, and
// records what the context said when the animation ended.
class SlideAnimator : public ViewControllerAnimatedTransitioning {
public:
    // presenting_ decides both which view moves (the to-view or the from-view) and which way it
    // slides.
    explicit SlideAnimator(bool presenting) : presenting_(presenting) {}
    // One second, matching the View::animate call below, so a percent-driven controller scrubbing
    // to p puts the view at p × width.
    double transitionDuration(const std::shared_ptr<TransitionContext>&) override { return 1; }
    // When presenting, adds the to-view one container width to the right and slides it to x 0.
    // When dismissing, slides the from-view from where it stands to x = width. Either move is
    // linear and lasts one second.
    void animateTransition(const std::shared_ptr<TransitionContext>& context) override {
        auto container = context->containerView();
        double width = container->bounds().width();
        auto moving = context->viewForKey(presenting_ ? TransitionControllerKey::to : TransitionControllerKey::from);
        if (presenting_) {
            container->addSubview(moving);
            // Starts the presented view fully off the right edge, so the slide always begins at x
            // = width.
            moving->setFrame(container->bounds().offsetBy(width, 0));
        }
        // The completion holds the context only weakly, so it never keeps the context alive; if
        // the context is already gone, nothing is recorded or completed.
        std::weak_ptr<TransitionContext> weak = context;
        View::animate(1, 0, animationCurveLinear,
                      [&] { moving->setFrame(container->bounds().offsetBy(presenting_ ? 0 : width, 0)); },
                      [weak, this](bool) {
                          auto ctx = weak.lock();
                          if (!ctx) return;
                          // The animation's finished flag is ignored. Cancellation comes from the
                          // context, so an interactive cancel reports the transition as not
                          // completed.
                          cancelledAtEnd = ctx->transitionWasCancelled();
                          ctx->completeTransition(!cancelledAtEnd);
                      });
    }
    // Public so tests can read which way the last run ended; it stays false until a completion
    // runs with a live context.
    bool cancelledAtEnd = false;

private:
    bool presenting_;
};

// Returns the same two animators for every presentation and dismissal, and the interaction
// controller only for dismissal. While interactive is null, dismissals run on their own.
class SlideDelegate : public ViewControllerTransitioningDelegate {
public:
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ViewController>&, const std::shared_ptr<ViewController>&,
        const std::shared_ptr<ViewController>&) override {
        return show;
    }
    std::shared_ptr<ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ViewController>&) override {
        return hide;
    }
    std::shared_ptr<ViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        const std::shared_ptr<ViewControllerAnimatedTransitioning>&) override {
        return interactive;
    }
    std::shared_ptr<SlideAnimator> show = std::make_shared<SlideAnimator>(true);
    std::shared_ptr<SlideAnimator> hide = std::make_shared<SlideAnimator>(false);
    // Null until a test sets it; resetting it makes the next dismissal non-interactive.
    std::shared_ptr<PercentDrivenInteractiveTransition> interactive;
};

class CustomTransitionTest : public UiTest {
protected:
    // The fixture owns the delegate. The presented controller holds it weakly, as the test that
    // resets it shows.
    void SetUp() override {
        UiTest::SetUp();
        root = core::make<ViewController>();
        window->setRootViewController(root);
        presented = core::make<ViewController>();
        presented->setTransitioningDelegate(delegate);
    }
    // Reads the presentation layer's frame, which is where the view is drawn mid-animation, rather
    // than the model frame that frame() returns.
    double shownX(const std::shared_ptr<View>& view) { return view->layer()->presentationLayer()->frame().x(); }
    // Waits 1.1 s, past the one-second slide, so the presentation has ended and completions is 1
    // before the test goes on.
    void present() {
        root->presentViewController(presented, true, [this] { ++completions; });
        host->advance(1.1);
    }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<ViewController> presented;
    std::shared_ptr<SlideDelegate> delegate = std::make_shared<SlideDelegate>();
    int completions = 0;
};

TEST_F(CustomTransitionTest, ThePresentationRunsTheDelegatesAnimatorInAContainerAndTheDismissalUndoesIt) {
    root->presentViewController(presented, true, [this] { ++completions; });
    // Before any time passes, the presented view already sits in a container that the window
    // holds.
    auto container = presented->view()->superview();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->superview(), window);
    host->advance(0.5);
    // 0.5 s into a slide from x 375: 375 − 0.5 × 375 = 187.5.
    EXPECT_NEAR(shownX(presented->view()), 187.5, 1);
    host->advance(0.6);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(presented->presentingViewController(), root);
    // A completed full-screen presentation takes the presenter's view out of the window.
    EXPECT_FALSE(root->view()->window());

    // The hide animator runs; afterwards the container leaves the window and the root's view is
    // put back into it.
    presented->dismissViewControllerAnimated(true, [this] { ++completions; });
    host->advance(1.1);
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(presented->view()->superview());
    EXPECT_FALSE(container->superview());
    EXPECT_EQ(root->view()->superview(), window);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CustomTransitionTest, TheDelegateIsHeldWeaklySoAGoneOneMeansThePlainSlide) {
    // With the fixture's only strong reference gone, no delegate answers. The plain transition
    // then puts the view straight into the window, with no container.
    delegate.reset();
    root->presentViewController(presented, true);
    EXPECT_EQ(presented->view()->superview(), window);
}

TEST_F(CustomTransitionTest, AnInteractiveDismissalScrubsAndFinishes) {
    present();
    // Set after present(), so the presentation itself ran without it.
    delegate->interactive = core::make<PercentDrivenInteractiveTransition>();
    presented->dismissViewControllerAnimated(true, [this] { ++completions; });
    // An interactive dismissal does not move with time, only with updates.
    host->advance(0.5);
    EXPECT_NEAR(shownX(presented->view()), 0, 0.01) << "frozen until the finger moves";
    // 0.4 × 375 = 150.
    delegate->interactive->updateInteractiveTransition(0.4);
    host->advance(0.1);
    EXPECT_NEAR(shownX(presented->view()), 150, 0.5);
    // The slide runs on at its normal rate from 0.4: 0.3 s later it is at 0.7 × 375 = 262.5, and
    // the remaining 0.3 ends within the next 0.5 s.
    delegate->interactive->finishInteractiveTransition();
    host->advance(0.3);
    EXPECT_NEAR(shownX(presented->view()), 262.5, 2) << "runs on from where it was";
    host->advance(0.5);
    EXPECT_FALSE(delegate->hide->cancelledAtEnd);
    // One completion from present(), one from the dismissal.
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(presented->view()->superview());
}

TEST_F(CustomTransitionTest, ACancelledDismissalRunsBackAndRestoresTheStartValues) {
    present();
    delegate->interactive = core::make<PercentDrivenInteractiveTransition>();
    presented->dismissViewControllerAnimated(true, [this] { ++completions; });
    // 0.6 × 375 = 225. After the cancel, the slide runs back toward 0, so 0.3 s later it lies
    // strictly between the two.
    delegate->interactive->updateInteractiveTransition(0.6);
    host->advance(0.1);
    delegate->interactive->cancelInteractiveTransition();
    host->advance(0.3);
    double midway = shownX(presented->view());
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 225);
    host->advance(0.5);
    EXPECT_TRUE(delegate->hide->cancelledAtEnd);
    EXPECT_EQ(completions, 1) << "a cancelled dismissal does not run its completion";
    EXPECT_EQ(presented->view()->frame().x(), 0) << "the model value is the one before the dismissal";
    EXPECT_EQ(presented->presentingViewController(), root);
    // Still presented, so it can be dismissed for real afterwards.
    delegate->interactive.reset();
    presented->dismissViewControllerAnimated(true);
    host->advance(1.1);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CustomTransitionTest, FinishingOrCancellingWithoutATransitionDoesNothing) {
    auto idle = core::make<PercentDrivenInteractiveTransition>();
    // With no transition attached, these calls must leave nothing behind that disturbs the
    // presentation that follows.
    idle->updateInteractiveTransition(0.5);
    idle->finishInteractiveTransition();
    idle->cancelInteractiveTransition();
    present();
    EXPECT_EQ(completions, 1);
}

// Two presentation requests that overlap, for a plain presentation and for a custom one: the
// second comes at a share of the first one's run. Whatever the pair, once everything has ended the
// window shows exactly the top controller's view, filling it, the requests that took effect ran
// their completions, and every controller heard its appearance changes in pairs.
enum class Request { presentA, presentB, dismiss };

class ModalOverlapTest : public UiTest {
protected:
    using Recorder = testing::AppearanceRecorder<>;
    // Must run after SetUp, which makes the window. Custom gives a and b the slide delegate; plain
    // leaves them with the default transition.
    void makeControllers(bool custom) {
        root = core::make<Recorder>();
        window->setRootViewController(root);
        a = core::make<Recorder>();
        b = core::make<Recorder>();
        if (custom) {
            a->setTransitioningDelegate(delegate);
            b->setTransitioningDelegate(delegate);
        }
        completions = 0;
    }
    // Every request shares one completion counter, so completions counts the requests whose
    // completion ran, whichever controller they were for.
    void request(Request what) {
        auto done = [this] { ++completions; };
        switch (what) {
        case Request::presentA: root->presentViewController(a, true, done); break;
        case Request::presentB: root->presentViewController(b, true, done); break;
        case Request::dismiss: root->dismissViewControllerAnimated(true, done); break;
        }
    }
    // The window's subviews, with the views that belong to no controller (a custom transition's
    // container) replaced by what they hold.
    std::vector<std::shared_ptr<View>> onScreen() {
        std::vector<std::shared_ptr<View>> shown;
        // A view with an owning controller is recorded without descending into it. Any other view,
        // such as a transition container, is walked through, so a container holding a's view
        // counts as a's view.
        std::function<void(const View&)> collect = [&](const View& parent) {
            for (const auto& view : parent.subviews()) {
                if (view->owningViewController()) shown.push_back(view);
                else collect(*view);
            }
        };
        collect(*window);
        return shown;
    }

    std::shared_ptr<Recorder> root, a, b;
    std::shared_ptr<SlideDelegate> delegate = std::make_shared<SlideDelegate>();
    int completions = 0;
};

TEST_F(ModalOverlapTest, ASecondRequestFinishesTheRunningTransitionFirst) {
    struct Case {
        const char* name;
        bool aPresented;  // before the first request
        Request first, second;
        const char* top;
        int completions;
    };
    const Case cases[] = {
        {"dismiss during present", false, Request::presentA, Request::dismiss, "root", 2},
        {"present another during present", false, Request::presentA, Request::presentB, "A", 1},
        {"present the same during present", false, Request::presentA, Request::presentA, "A", 1},
        {"present another during dismiss", true, Request::dismiss, Request::presentB, "B", 2},
        {"present the same again during dismiss", true, Request::dismiss, Request::presentA, "A", 2},
        {"dismiss during dismiss", true, Request::dismiss, Request::dismiss, "root", 1},
    };
    for (bool custom : {false, true}) {
        // Waits and shares scale with the transition under test: the slide's 1 s, or the
        // controller's own kTransitionDuration.
        const double duration = custom ? 1.0 : ViewController::kTransitionDuration;
        for (const auto& c : cases) {
            // Share 0 sends the second request with no time in between; 0.3 and 0.8 catch the
            // first run early and late.
            for (double share : {0.0, 0.3, 0.8}) {
                const std::string name = std::string(custom ? "custom, " : "plain, ") + c.name + " at " +
                                         std::to_string(share);
                // Rebuilds the fixture for each combination; the test framework runs the last
                // TearDown.
                TearDown();
                SetUp();
                makeControllers(custom);
                if (c.aPresented) {
                    root->presentViewController(a, true);
                    // Lets a's presentation end fully before the pair of requests starts.
                    host->advance(duration + 0.1);
                }
                // Only appearance calls caused by the two requests are checked.
                for (auto* controller : {root.get(), a.get(), b.get()}) controller->heard.clear();
                request(c.first);
                if (share > 0) host->advance(share * duration);
                request(c.second);
                // Two full durations plus a margin give the first transition and then the second
                // time to end.
                host->advance(2 * duration + 0.1);

                std::map<std::string, std::shared_ptr<Recorder>> named{{"root", root}, {"A", a}, {"B", b}};
                auto top = named[c.top];
                // When the top is root, nothing may be presented.
                EXPECT_EQ(root->presentedViewController(), top == root ? nullptr : top) << name;
                auto shown = onScreen();
                EXPECT_EQ(shown.size(), 1u) << name;
                EXPECT_TRUE(!shown.empty() && shown.front() == top->view()) << name << ": the top's view is on screen";
                // Both the model frame and the drawn frame must have settled on the window's
                // bounds.
                EXPECT_EQ(top->view()->frame(), window->bounds()) << name;
                EXPECT_EQ(top->view()->layer()->presentationLayer()->frame(), window->bounds()) << name;
                // For example, in present another during present, B's request finds A presented
                // and does not take effect, so only A's completion runs: 1.
                EXPECT_EQ(completions, c.completions) << name;
                // Each controller's log is checked, passing whether it is the top one.
                for (const auto& [who, controller] : named)
                    EXPECT_EQ(testing::unpairedAppearance(controller->heard, controller == top), "") << name << ", " << who;
            }
        }
    }
}

// A percent-driven dismissal that a request overtakes, held under the finger or let go (running
// on or back): it settles at once the way it was going, then the request runs as usual.
TEST_F(ModalOverlapTest, AnOvertakenInteractiveDismissalSettlesTheWayItWasGoing) {
    // Held means the test never finishes or cancels; letGo means it finishes past half and cancels
    // short of it.
    enum class Finger { held, letGo };
    struct Case {
        const char* name;
        double percent;
        Finger finger;
        Request request;
        const char* top;
    };
    // At 0.6 held, the dismissal settles as finished, so B's request takes effect and B is on top.
    // At 0.3 held, it settles back, A stays presented, and B's request does not take effect.
    const Case cases[] = {
        {"held past half, then a present", 0.6, Finger::held, Request::presentB, "B"},
        {"held short of half, then a present", 0.3, Finger::held, Request::presentB, "A"},
        {"held short of half, then a dismiss", 0.3, Finger::held, Request::dismiss, "root"},
        {"let go past half, then a present", 0.6, Finger::letGo, Request::presentB, "B"},
        {"let go short of half, then a present", 0.3, Finger::letGo, Request::presentB, "A"},
        {"let go short of half, then a dismiss", 0.3, Finger::letGo, Request::dismiss, "root"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        makeControllers(true);
        root->presentViewController(a, true);
        host->advance(1.1);
        for (auto* controller : {root.get(), a.get(), b.get()}) controller->heard.clear();
        auto interactive = core::make<PercentDrivenInteractiveTransition>();
        // The local interactive keeps the controller alive after the delegate's reference is
        // dropped, so the test can still drive it.
        delegate->interactive = interactive;
        a->dismissViewControllerAnimated(true);
        delegate->interactive.reset();  // the request below runs by itself
        // The dismissal rests at this share until it is finished, cancelled or overtaken.
        interactive->updateInteractiveTransition(c.percent);
        host->advance(0.1);
        if (c.finger == Finger::letGo) {
            // The 0.1 s wait below leaves the run on or back only partway done when the request
            // arrives.
            if (c.percent >= 0.5) interactive->finishInteractiveTransition();
            else interactive->cancelInteractiveTransition();
            host->advance(0.1);
        }
        request(c.request);
        // Long enough for the settling and then the request's own one-second slide to end.
        host->advance(2.1);

        std::map<std::string, std::shared_ptr<Recorder>> named{{"root", root}, {"A", a}, {"B", b}};
        auto top = named[c.top];
        EXPECT_EQ(root->presentedViewController(), top == root ? nullptr : top) << c.name;
        auto shown = onScreen();
        EXPECT_EQ(shown.size(), 1u) << c.name;
        EXPECT_TRUE(!shown.empty() && shown.front() == top->view()) << c.name << ": the top's view is on screen";
        // Only the drawn frame is compared here, to confirm nothing is left mid-slide.
        EXPECT_EQ(top->view()->layer()->presentationLayer()->frame(), window->bounds()) << c.name;
        for (const auto& [who, controller] : named)
            EXPECT_EQ(testing::unpairedAppearance(controller->heard, controller == top, true), "") << c.name << ", " << who;
    }
}

} // namespace
} // namespace ui
