#pragma once
// An interaction controller: it starts the animator of a transition itself and then drives it
// from outside (a finger) until it finishes or cancels the transition. Main thread only.

#include <memory>

namespace ui {

class TransitionContext;

class ViewControllerInteractiveTransitioning {
public:
    virtual ~ViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(const std::shared_ptr<TransitionContext>& context) = 0;
    // A later request overtook the transition this drives, still under the finger or settling
    // after the finger left: settle it at once the way it was going. Afterwards the context
    // reports whether it was cancelled, and the platform brings the animator to its end. The
    // default leaves the transition going forwards.
    virtual void settleTransitionNow(const std::shared_ptr<TransitionContext>& context) { (void)context; }
};

} // namespace ui
