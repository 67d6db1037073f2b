// Zooming of ScrollView: the scale, its limits, the pinch and the hosts' zoom target.
#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace ui {
namespace {
constexpr double kAnimatedZoomDuration = 0.3;
}

// The action captures the scroll view weakly: the view holds `pinch_` and the recognizer holds the
// action, so a strong capture would keep both alive. `shared_from_this` needs the view to be owned
// by a shared_ptr already.
void ScrollView::setUpZooming() {
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    pinch->addAction([weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->handlePinch(static_cast<PinchGestureRecognizer&>(r));
    });
    pinch_ = pinch;
    addGestureRecognizer(pinch_);
}

bool ScrollView::canZoom() const {
    // Equal limits (both 1 at first) mean no zooming, whatever the delegate offers.
    if (minimumZoomScale_ >= maximumZoomScale_) return false;
    auto d = delegate();
    return d && d->viewForZoomingInScrollView(const_cast<ScrollView&>(*this)) != nullptr;
}

void ScrollView::setZoomScale(double scale, bool animated) {
    gfx::Rect b = bounds();
    gfx::Point centre{b.midX(), b.midY()};
    if (animated) {
        // Running zoomAbout inside the animation block makes the size and offset changes it makes
        // animate.
        View::animate(kAnimatedZoomDuration, [&] { zoomAbout(scale, centre); });
    } else {
        zoomAbout(scale, centre);
    }
}

void ScrollView::zoomAbout(double scale, gfx::Point anchor) {
    auto d = delegate();
    if (!d) return;
    auto zoomed = d->viewForZoomingInScrollView(*this);
    if (!zoomed) return;
    // The upper bound is raised to the minimum so std::clamp always gets lo ≤ hi; with minimum 2
    // and maximum 1 the scale becomes 2.
    const double to = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    const double k = to / zoomScale_;
    // The anchor's place within the visible area, taken before the scale changes.
    const gfx::Point onScreen = anchor - contentOffset();
    zoomScale_ = to;
    // Bounds are not affected by the transform, so this is the unscaled size.
    const gfx::Size base = zoomed->bounds().size;
    zoomed->setTransform(gfx::AffineTransform::scale(to, to));
    // Centring at half the scaled size keeps the frame's origin at (0, 0).
    zoomed->setCenter({base.width * to / 2, base.height * to / 2});
    // The offset is set below from the anchor; the size alone must not move it first.
    zoomingStep_ = true;
    setContentSize({base.width * to, base.height * to});
    zoomingStep_ = false;
    // The content point under the anchor stays under it, within the resting range.
    gfx::Point offset{anchor.x * k - onScreen.x, anchor.y * k - onScreen.y};
    gfx::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    offset.x = std::clamp(offset.x, lo.x, hi.x);
    offset.y = std::clamp(offset.y, lo.y, hi.y);
    setContentOffset(offset);
    d->scrollViewDidZoom(*this);
}

void ScrollView::handlePinch(PinchGestureRecognizer& pinch) {
    using State = GestureRecognizer::State;
    switch (pinch.state()) {
    case State::began:
        // A pinch that begins on a view that cannot zoom leaves `zooming_` false, so its changed
        // events are ignored.
        if (!canZoom()) return;
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        [[fallthrough]];
    case State::changed:
        // The scale is relative to the start: start 1.5 and pinch 2 ask for 3, which zoomAbout
        // clamps.
        if (zooming_) zoomAbout(pinchStartScale_ * pinch.scale(), pinch.locationInView(this));
        break;
    // Ended, cancelled and any other state stop the zoom.
    default: zooming_ = false; break;
    }
}

std::shared_ptr<ScrollView> ScrollView::zoomTargetAt(View& root, gfx::Point windowPoint) {
    // Layout first so the hit test sees current frames.
    root.layoutIfNeeded();
    // Walking up from the hit view makes the innermost zoomable scroll view win.
    for (auto v = root.hitTest(root.convertPointFromWindow(windowPoint)); v; v = v->superview()) {
        auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
        if (scroll && scroll->isUserInteractionEnabled() && scroll->canZoom()) return scroll;
    }
    return nullptr;
}

} // namespace ui
