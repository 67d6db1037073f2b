#pragma once
// A drag: it begins once the touch has moved 10 points from where it came down, changes with
// every move and ends when the touch lifts. The translation counts from the touch-down point;
// the velocity is the distance covered over the last 100 ms on the process clock (the touch
// moving in straight lines between the points it reported), taken at every move and again at
// the lift, so a touch that rests before it lifts ends with no speed.

#include "platform/ui/GestureRecognizer.h"

#include <vector>

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;  // seconds

    // In the bounds space of `view` (the window's when null).
    gfx::Point translationInView(const View* view) const;
    void setTranslation(gfx::Point translation, const View* view);
    // Points per second.
    gfx::Point velocityInView(const View* view) const;

    // Driven by a touchpad's scroll instead of a touch (see Window::scrollSwipe): the gesture
    // moves by `delta` window points, beginning and changing as a touch's moves would, and ends
    // with scrollSwipeEnded.
    virtual void scrollSwipeBy(gfx::Point delta);
    void scrollSwipeEnded();

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

protected:
    // Moves the gesture to `p` (window points): its velocity, then began or changed.
    void moveTo(gfx::Point p);
    // Notes where the gesture is at the moment and measures its velocity up to it.
    void sample(gfx::Point p);
    void startAt(gfx::Point p);

private:
    gfx::Point startInWindow_;
    gfx::Point lastInWindow_;
    gfx::Point velocityInWindow_;
    struct Sample {
        double time;
        gfx::Point at;
    };
    // The points of the last velocity window, and the one before it.
    std::vector<Sample> samples_;
    bool scrolling_ = false;  // driven by scrollSwipeBy since its last reset
};

} // namespace ui
