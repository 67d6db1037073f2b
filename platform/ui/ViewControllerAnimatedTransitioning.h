#pragma once
// An animator of a custom presentation or dismissal: it moves the views of the transition inside
// the context's container view and calls the context's completeTransition() when it is done.
// Main thread only.

#include <memory>

namespace ui {

class TransitionContext;

class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    // Seconds the animation lasts; an interaction controller scrubs through this span.
    virtual double transitionDuration(const std::shared_ptr<TransitionContext>& context) = 0;
    virtual void animateTransition(const std::shared_ptr<TransitionContext>& context) = 0;
    // A later request overtook the transition: bring the animation to its end at once, so that
    // the views show their final values and the completion (completeTransition) runs now. The
    // default stops the view animations of the container and of the two controllers' views; an
    // animator that animates other views as well stops theirs too.
    virtual void finishTransitionNow(const std::shared_ptr<TransitionContext>& context);
};

} // namespace ui
