/*
 * Runs the state machine shared by gesture recognizers and the touch handling of the tap,
 * long-press, pan and screen-edge pan recognizers. Subclasses collect touches in touches_ and move
 * through setState, which calls enterState and runs the actions when the new state is one to
 * report. A recognizer tied by requireGestureRecognizerToFail to another parks a recognition in
 * waitingState_ while that other is possible and tracking; the other's finish, sent through its
 * dependents_, releases the parked state or fails this one. Pans also take scroll swipes through
 * scrollSwipeBy and scrollSwipeEnded and compute velocity from timed samples over a short window.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ca/MediaTime.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling mid-gesture cancels it so the actions hear the end; a recognizer in any other
    // state is left as it is.
    if (!enabled && (state_ == State::began || state_ == State::changed)) setState(State::cancelled);
}

bool GestureRecognizer::shouldReceiveTouch(const std::shared_ptr<Touch>& touch) {
    auto d = delegate_.lock();
    // Without a delegate every touch is received.
    return !d || d->shouldReceiveTouch(*this, touch);
}

bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other) {
    // Either recognizer's delegate can allow the pair to recognize together.
    if (auto d = delegate_.lock(); d && d->shouldRecognizeSimultaneously(*this, other)) return true;
    auto d = other.delegate_.lock();
    return d && d->shouldRecognizeSimultaneously(other, *this);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    requiredToFail_ = other;
    // This keeps only a weak link to other, and other lists this weakly among its dependents so it
    // can report its finish.
    if (other) other->dependents_.push_back(weak_from_this());
}

gfx::Point GestureRecognizer::locationInView(const View* view) const {
    // With no touches, falls back to lastLocationInWindow_; otherwise the centroid of the touches,
    // e.g. (0, 0) and (10, 20) give (5, 10).
    if (touches_.empty()) return view ? view->convertPointFromWindow(lastLocationInWindow_) : lastLocationInWindow_;
    gfx::Point sum;
    for (const auto& t : touches_) sum = sum + t->locationInView(view);
    return sum * (1.0 / touches_.size());
}

void GestureRecognizer::touchesCancelled(const TouchSet&) {
    // Active gestures become cancelled and possible ones failed; ended, failed and cancelled stay.
    if (state_ == State::began || state_ == State::changed) setState(State::cancelled);
    else if (state_ == State::possible) setState(State::failed);
}

// waitingState_ is left alone here.
void GestureRecognizer::reset() {
    state_ = State::possible;
    touches_.clear();
}

void GestureRecognizer::setState(State state) {
    if (enterState(state)) runActions();
}

bool GestureRecognizer::enterState(State state) {
    // recognizes is the move out of possible into began or ended.
    bool recognizes = state_ == State::possible && (state == State::began || state == State::ended);
    if (recognizes) {
        auto other = requiredToFail_.lock();
        // While the required recognizer could still recognize, state_ stays possible and the state
        // is parked; returning false runs no actions.
        if (other && other->state_ == State::possible && other->isTracking()) {
            waitingState_ = state;
            return false;
        }
    }
    // Any real state change drops a parked state.
    if (state != State::possible) waitingState_.reset();
    state_ = state;
    if (recognizes || state == State::failed || state == State::cancelled) {
        // The list is copied so a callback that adds dependents does not disturb the loop; a
        // recognition passes false, which fails every waiting dependent.
        auto dependents = dependents_;
        for (auto& weak : dependents)
            if (auto d = weak.lock()) d->requiredRecognizerDidFinish(state == State::failed || state == State::cancelled);
    }
    // possible and failed are not reported to the actions.
    return state == State::began || state == State::changed || state == State::ended || state == State::cancelled;
}

void GestureRecognizer::runActions() {
    auto keep = shared_from_this();  // an action may drop the last other reference
    // Copied so the loop runs over the actions as they were when the state changed.
    auto actions = actions_;
    for (auto& action : actions) action(*this);
}

void GestureRecognizer::requiredRecognizerDidFinish(bool failed) {
    if (!waitingState_) return;
    State held = *waitingState_;
    waitingState_.reset();
    // A recognizer moved out of possible meanwhile, e.g. cancelled, drops its parked state.
    if (state_ != State::possible) return;
    auto keep = shared_from_this();
    // E.g. a single tap that requires a double tap to fail parks ended; if the double tap fails
    // the single tap ends now, if it recognizes the single tap fails.
    setState(failed ? held : State::failed);
    // The held gesture is over; a touch that came down meanwhile is a gesture of its own.
    if (state_ == State::ended || state_ == State::failed) {
        // With a touch still down, touches_ is kept and only the state returns to possible.
        if (touches_.empty()) reset();
        else state_ = State::possible;
    }
}

// ---- Tap

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
    if (state() != State::possible) return;
    touches_.insert(touches_.end(), touches.begin(), touches.end());
    // A second touch fails the tap.
    if (touches_.size() > 1) return fail();
    gfx::Point p = touches_.front()->locationInWindow();
    // A later tap of a multi-tap stops the wait timer and must land within kAllowableMovement of
    // the first tap.
    if (tapCount_ > 0) {
        waitTimer_.reset();
        if (p.distanceTo(firstTap_) > kAllowableMovement) return fail();
    } else {
        firstTap_ = p;
    }
    // Movement is measured from where this tap came down.
    start_ = p;
}

void TapGestureRecognizer::touchesMoved(const TouchSet&) {
    if (state() != State::possible || touches_.empty()) return;
    if (touches_.front()->locationInWindow().distanceTo(start_) > kAllowableMovement) fail();
}

void TapGestureRecognizer::touchesEnded(const TouchSet&) {
    if (state() != State::possible || touches_.empty()) return;
    if (touches_.front()->locationInWindow().distanceTo(start_) > kAllowableMovement) return fail();
    // Once enough taps have ended the recognizer enters recognized.
    if (++tapCount_ >= numberOfTapsRequired_) return setState(recognized);
    // Wait for the next tap; without one in time the gesture fails.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // Fires once on the main queue; it acts only if the tap is still possible with no finger down,
    // and the reset makes the next touch start a new sequence.
    waitTimer_ = dispatch::Timer::start(dispatch::Queue::main(), kMaximumTapInterval, false, [weak] {
        auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
        if (!self || self->state() != State::possible || !self->touches_.empty()) return;
        self->fail();
        self->reset();
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches) {
    // Cancelling drops the count and the timer before the shared handling.
    waitTimer_.reset();
    tapCount_ = 0;
    GestureRecognizer::touchesCancelled(touches);
}

void TapGestureRecognizer::reset() {
    // A reset between the taps of a multi-tap keeps tapCount_ and the timer, so after the first of
    // two taps the next touch continues at count 1.
    bool waiting = state() == State::possible && tapCount_ > 0 && tapCount_ < numberOfTapsRequired_;
    GestureRecognizer::reset();
    if (waiting) return;
    tapCount_ = 0;
    waitTimer_.reset();
}

void TapGestureRecognizer::fail() {
    waitTimer_.reset();
    tapCount_ = 0;
    setState(State::failed);
}

// ---- Long press

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches) {
    // Only the first touch is tracked; touches that come down later are ignored.
    if (state() != State::possible || !touches_.empty()) return;
    touches_.insert(touches_.end(), touches.begin(), touches.end());
    start_ = touches_.front()->locationInWindow();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // enterState rather than setState lets the window claim the touch between the state change and
    // the actions.
    timer_ = dispatch::Timer::start(dispatch::Queue::main(), minimumPressDuration_, false, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self || self->state() != State::possible || self->touches_.empty()) return;
        auto touch = self->touches_.front();
        // A began parked behind a required recognizer returns false, and no actions run now.
        if (!self->enterState(State::began)) return;
        // The window takes the touch first (the view hears touchesCancelled while the press
        // already reports began), then the actions run.
        if (auto window = touch->window()) window->recognizerDidBegin(*self, touch);
        // The window's handling may have moved the state on; actions run only if it is still
        // began.
        if (self->state() == State::began) self->runActions();
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&) {
    if (touches_.empty()) return;
    if (state() == State::possible) {
        // Moving past allowableMovement_ before the timer fires fails the press; after it began,
        // every move is reported as changed.
        if (touches_.front()->locationInWindow().distanceTo(start_) > allowableMovement_) {
            timer_.reset();
            setState(State::failed);
        }
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&) {
    timer_.reset();
    if (state() == State::began || state() == State::changed) setState(State::ended);
    else if (state() == State::possible) setState(State::failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches) {
    timer_.reset();
    GestureRecognizer::touchesCancelled(touches);
}

void LongPressGestureRecognizer::reset() {
    timer_.reset();
    GestureRecognizer::reset();
}

// ---- Pan

gfx::Point PanGestureRecognizer::translationInView(const View* view) const {
    gfx::Point d = lastInWindow_ - startInWindow_;
    if (!view) return d;
    gfx::Point o = view->convertPointFromWindow({0, 0});
    // Converted as a vector: subtracting the converted origin cancels the view's position.
    return view->convertPointFromWindow(d) - o;
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view) {
    gfx::Point inWindow = translation;
    if (view) inWindow = view->convertPointToWindow(translation) - view->convertPointToWindow({0, 0});
    // Moves the start so translationInView returns the given value from now on; zero makes the
    // current point the new start.
    startInWindow_ = lastInWindow_ - inWindow;
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (!view) return velocityInWindow_;
    gfx::Point o = view->convertPointFromWindow({0, 0});
    return view->convertPointFromWindow(velocityInWindow_) - o;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
    if (state() != State::possible || !touches_.empty()) return;
    touches_.insert(touches_.end(), touches.begin(), touches.end());
    startAt(touches_.front()->locationInWindow());
}

void PanGestureRecognizer::startAt(gfx::Point p) {
    startInWindow_ = lastInWindow_ = p;
    velocityInWindow_ = {};
    samples_.clear();
    samples_.push_back({ca::currentMediaTime(), p});
}

void PanGestureRecognizer::sample(gfx::Point p) {
    const double now = ca::currentMediaTime();
    // now <= back().time also catches a clock that did not advance.
    if (!samples_.empty() && now <= samples_.back().time) {
        samples_.back().at = p;  // a second report at the same moment replaces the first
    } else {
        samples_.push_back({now, p});
    }
    const double from = now - kVelocityWindow;
    // Keep one sample at or before the window's start, to place the touch there.
    auto firstInside = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.time > from; });
    // Drops old samples but keeps one before the window: with from 0.9 and samples at 0.7, 0.8,
    // 0.95 and 1.0, only the one at 0.7 is erased.
    if (firstInside - samples_.begin() > 1) samples_.erase(samples_.begin(), firstInside - 1);
    const Sample& first = samples_.front();
    // Velocity needs two samples over some time; otherwise it keeps its last value.
    if (samples_.size() < 2 || first.time >= now) return;
    // Where the touch was when the window began (or when it came down, if later).
    gfx::Point start = first.at;
    double startTime = first.time;
    if (first.time < from) {
        const Sample& next = samples_[1];
        // Linear interpolation to the window's start: a sample at 0.8 with x 0 and the next at
        // 0.95 with x 30 give x 20 at 0.9.
        start = first.at + (next.at - first.at) * ((from - first.time) / (next.time - first.time));
        startTime = from;
    }
    // Displacement over elapsed time: x 50 at 1.0 gives (50 - 20) / 0.1 = 300 per unit of
    // ca::currentMediaTime.
    velocityInWindow_ = (p - start) * (1 / (now - startTime));
}

void PanGestureRecognizer::touchesMoved(const TouchSet&) {
    if (touches_.empty() || state() == State::failed || state() == State::cancelled) return;
    moveTo(touches_.front()->locationInWindow());
}

void PanGestureRecognizer::scrollSwipeBy(gfx::Point delta) {
    if (state() == State::failed || state() == State::cancelled || state() == State::ended) return;
    // A swipe starts at the window's origin, so its translation is the sum of its deltas.
    if (!scrolling_) {
        scrolling_ = true;
        startAt({});
    }
    moveTo(lastInWindow_ + delta);
}

void PanGestureRecognizer::scrollSwipeEnded() {
    if (!scrolling_) return;
    // Sampling again at the same point lets the velocity fall if the swipe rested before it ended.
    sample(lastInWindow_);
    if (state() == State::began || state() == State::changed) setState(State::ended);
    else if (state() == State::possible) setState(State::failed);
}

void PanGestureRecognizer::moveTo(gfx::Point p) {
    sample(p);
    lastInWindow_ = p;
    if (state() == State::possible) {
        // The pan begins only once the touch is kHysteresis away from its start.
        if (p.distanceTo(startInWindow_) >= kHysteresis) setState(State::began);
    } else {
        setState(State::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&) {
    // The speed at the lift: a touch that rested has slowed down over the rest.
    if (!touches_.empty()) sample(lastInWindow_);
    if (state() == State::began || state() == State::changed) setState(State::ended);
    else if (state() == State::possible) setState(State::failed);
}

// ---- Screen edge pan

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& touches) {
    // Begins only for a first touch within kEdgeWidth of the view's left edge; any other touch
    // fails it at once.
    if (state() != State::possible || !touches_.empty() || touches.empty()) return;
    auto v = view();
    const gfx::Point at = touches.front()->locationInView(v.get());
    if (!v || at.x < v->bounds().minX() || at.x > v->bounds().minX() + kEdgeWidth) {
        setState(State::failed);
        return;
    }
    PanGestureRecognizer::touchesBegan(touches);
}

void ScreenEdgePanGestureRecognizer::touchesMoved(const TouchSet& touches) {
    if (state() == State::possible && !touches_.empty()) {
        // This move's delta is added because lastInWindow_ is updated only by the base
        // touchesMoved below.
        const gfx::Point d = touches_.front()->locationInWindow() - touches_.front()->previousLocationInWindow();
        const gfx::Point sinceDown = translationInView(nullptr) + d;
        // On the move that reaches kHysteresis, a movement that is not rightward or is more
        // vertical than horizontal fails: (5, 8) fails, (8, 5) goes on to begin.
        if (sinceDown.distanceTo({0, 0}) >= kHysteresis && (sinceDown.x <= 0 || std::fabs(sinceDown.y) > sinceDown.x)) {
            setState(State::failed);
            return;
        }
    }
    PanGestureRecognizer::touchesMoved(touches);
}

void ScreenEdgePanGestureRecognizer::scrollSwipeBy(gfx::Point delta) {
    // Until it begins, a step to the left is not a swipe back.
    if (state() == State::possible && delta.x < 0) {
        setState(State::failed);
        return;
    }
    PanGestureRecognizer::scrollSwipeBy(delta);
}

void PanGestureRecognizer::reset() {
    // Velocity, samples and scrolling_ are cleared so the next gesture, touch or swipe, starts
    // fresh.
    GestureRecognizer::reset();
    velocityInWindow_ = {};
    samples_.clear();
    scrolling_ = false;
}

} // namespace ui
