#include "side_menu/SMSideAnimatedTransitioning.h"

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "side_menu/SMSideMaskView.h"

#include <vector>

namespace side_menu {
namespace {

using gfx::AffineTransform;
using ui::TransitionControllerKey;

// The numbers both animations work with. A value the configuration does not hold counts as its
// default, so a half-filled configuration still gives a sensible menu instead of no menu.
struct Geometry {
    double W, H, w, x0, s, duration;
    SMSideAnimationType type;
};

Geometry geometryFor(const SMSideConfig& config, const ui::View& container) {
    Geometry g{};
    auto window = ui::Application::shared().keyWindow();
    g.W = window ? window->bounds().width() : container.bounds().width();
    g.H = container.frame().height();
    g.w = g.W * config.sideRelative().value_or(0.7);
    bool left = config.direction() == SMSideDirection::left;
    g.x0 = left ? 0 : g.W - g.w;
    g.s = left ? -1 : 1;
    g.duration = config.timeInterval().value_or(0.3);
    g.type = config.animationType().value_or(SMSideAnimationType::translationPush);
    return g;
}

// The views of one transition and the numbers for them. Without them the transition ends at once
// (nothing can move), so no menu is left half on screen.
struct Scene {
    std::shared_ptr<ui::View> presentingView, sideView, container;
    Geometry g;
};

std::optional<Scene> sceneFor(const std::shared_ptr<ui::TransitionContext>& context, const SMSideConfig* config,
                              TransitionControllerKey sideKey) {
    Scene scene;
    scene.sideView = context->viewForKey(sideKey);
    scene.presentingView = context->viewForKey(sideKey == TransitionControllerKey::to ? TransitionControllerKey::from
                                                                                     : TransitionControllerKey::to);
    scene.container = context->containerView();
    if (!config || !scene.presentingView || !scene.sideView) {
        context->completeTransition(!context->transitionWasCancelled());
        return std::nullopt;
    }
    scene.g = geometryFor(*config, *scene.container);
    return scene;
}

std::shared_ptr<SMSideMaskView> findMask(const ui::View& view) {
    for (const auto& subview : view.subviews())
        if (auto mask = std::dynamic_pointer_cast<SMSideMaskView>(subview)) return mask;
    return nullptr;
}

// Lies over the whole container while the menu slides in or out and takes every touch that comes
// down meanwhile. Hit testing follows the model values, and an animation block sets those to the
// end of the slide at once: without the shield a tap would reach whatever lies at its final place
// there (a row of the menu, a tag of the page), up to a side width away from the finger. During
// a show a touch on the mask as it is shown at that moment goes to the mask, which closes the
// menu; any other touch ends here and does nothing.
class SMSideTouchShield : public ui::View {
    QUILLORA_CLASS(SMSideTouchShield)
    using View::View;

    std::weak_ptr<SMSideMaskView> mask;

    std::shared_ptr<ui::View> hitTest(gfx::Point p) override {
        if (!pointInside(p)) return nullptr;
        if (auto shownMask = mask.lock())
            if (auto hit = hitAsShown(*shownMask, p)) return hit;
        return std::static_pointer_cast<ui::View>(shared_from_this());
    }

private:
    // The view under `p` (a point of the container, which the shield fills) inside `target`, with
    // the point taken down to it through the values its ancestors show now rather than their
    // model values.
    std::shared_ptr<ui::View> hitAsShown(ui::View& target, gfx::Point p) const {
        const ui::View* container = superviewPointer();
        std::vector<const ui::View*> chain;  // the target first, up to a subview of the container
        for (const ui::View* v = &target; v && v != container; v = v->superviewPointer()) chain.push_back(v);
        if (!container || chain.empty() || chain.back()->superviewPointer() != container) return nullptr;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto& layer = *(*it)->layer();
            p = layer.presentationAt(layer.localTime()).toSuperlayer().inverted().project(p);
        }
        return target.hitTest(p);
    }
};

// Places a view whose transform is already set so that its transformed frame is `frame`, keeping
// the bounds size from `frame`: the centre moves by the transform's translation. This is the
// meaning a frame has under a transform on the platform the menu was designed for; the show
// relies on it to start the side view one side width beyond its resting place.
void setFrameUnderTransform(ui::View& view, const gfx::Rect& frame) {
    AffineTransform t = view.transform();
    view.setFrame(frame);
    view.setCenter({frame.midX() - t.tx, frame.midY() - t.ty});
}

// Puts a shield over the container for the slide; `mask` is given during a show only.
std::shared_ptr<SMSideTouchShield> raiseShield(ui::View& container, const std::shared_ptr<SMSideMaskView>& mask) {
    auto shield = core::make<SMSideTouchShield>(container.bounds());
    shield->mask = mask;
    container.addSubview(shield);
    return shield;
}

void lowerShield(const std::weak_ptr<SMSideTouchShield>& shield) {
    if (auto s = shield.lock()) s->removeFromSuperview();
}

} // namespace

double SMSideAnimatedTransitioning::transitionDuration(const std::shared_ptr<ui::TransitionContext>& context) {
    (void)context;
    return config_ ? config_->timeInterval().value_or(0.3) : 0.3;
}

void SMSideAnimatedTransitioning::animateTransition(const std::shared_ptr<ui::TransitionContext>& context) {
    if (type_ == SMSideShowType::hidden) animateHideTransition(context);
    else if (type_ == SMSideShowType::show) animateShowTransition(context);
    else context->completeTransition(!context->transitionWasCancelled());
}

void SMSideAnimatedTransitioning::animateShowTransition(const std::shared_ptr<ui::TransitionContext>& context) {
    auto scene = sceneFor(context, config_.get(), TransitionControllerKey::to);
    if (!scene) return;
    // Named copies rather than a structured binding: clang does not let lambdas capture those.
    auto presentingView = scene->presentingView, sideView = scene->sideView, container = scene->container;
    const Geometry g = scene->g;

    sideView->setFrame({g.x0, 0, g.w, g.H});
    sideView->setClipsToBounds(true);
    container->addSubview(sideView);
    container->addSubview(presentingView);

    auto mask = findMask(*presentingView);
    if (!mask) {
        mask = core::make<SMSideMaskView>();
        presentingView->addSubview(mask);
    }
    mask->setFrame(presentingView->bounds());
    mask->setAlpha(0);
    // The mask takes taps from the start: the shield below hands it those that land on it while
    // it fades in, so a quick tap closes the menu instead of reaching what lies beneath.
    mask->setUserInteractionEnabled(true);

    AffineTransform sideStart = AffineTransform::translation(g.s * g.w, 0);
    AffineTransform presentingEnd;
    switch (g.type) {
    case SMSideAnimationType::translationPush:
        presentingEnd = AffineTransform::translation(-g.s * g.w, 0);
        break;
    case SMSideAnimationType::translationMask:
        container->bringSubviewToFront(sideView);
        break;
    case SMSideAnimationType::zoom: {
        double zoom = config_->zoomRelative().value_or(0.7);
        double offset = config_->zoomOffsetRelative().value_or(0.5);
        // Translation first, so the scale shrinks the shift as well.
        presentingEnd = AffineTransform::translation(-g.s * g.w * offset, 0).concat(AffineTransform::scale(zoom, zoom));
        break;
    }
    }

    if (g.type == SMSideAnimationType::zoom) {
        sideView->setTransform(AffineTransform::identity());
        sideView->setFrame({0, 0, g.w, g.H});
    } else {
        sideView->setTransform(sideStart);
        setFrameUnderTransform(*sideView, {g.x0 + g.s * g.w, 0, g.w, g.H});
    }

    std::weak_ptr<SMSideTouchShield> shield = raiseShield(*container, mask);
    double maskAlpha = config_->maskAlpha().value_or(0.5);
    ui::View::animate(
        g.duration,
        [&] {
            mask->setAlpha(maskAlpha);
            sideView->setTransform(AffineTransform::identity());
            presentingView->setTransform(presentingEnd);
        },
        [weakContext = std::weak_ptr(context), weakMask = std::weak_ptr(mask), weakSide = std::weak_ptr(sideView),
         weakPresenting = std::weak_ptr(presentingView), weakContainer = std::weak_ptr(container), sideStart, shield,
         type = g.type](bool) {
            lowerShield(shield);
            // The animation's own finished flag says nothing about the transition; the context does.
            auto ctx = weakContext.lock();
            auto box = weakContainer.lock();
            if (!ctx || !box) return;
            auto maskView = weakMask.lock();
            auto side = weakSide.lock();
            auto presenting = weakPresenting.lock();
            if (ctx->transitionWasCancelled()) {
                if (maskView) maskView->removeFromSuperview();
                if (side) side->setTransform(sideStart);
                if (presenting) presenting->setFrame(box->frame());
                ctx->completeTransition(false);
                return;
            }
            ctx->completeTransition(true);
            // Completing a full-screen presentation takes the presenting view out of the window;
            // the menu shows beside it, so it comes back in front, unless the container has
            // already gone with a dismissal.
            if (!box->window()) return;
            if (presenting) box->addSubview(presenting);
            if (type == SMSideAnimationType::translationMask && side) box->bringSubviewToFront(side);
        });
}

void SMSideAnimatedTransitioning::animateHideTransition(const std::shared_ptr<ui::TransitionContext>& context) {
    auto scene = sceneFor(context, config_.get(), TransitionControllerKey::from);
    if (!scene) return;
    // Named copies rather than a structured binding: clang does not let lambdas capture those.
    auto presentingView = scene->presentingView, sideView = scene->sideView, container = scene->container;
    const Geometry g = scene->g;

    sideView->setFrame({g.x0, 0, g.w, g.H});
    auto mask = findMask(*presentingView);
    AffineTransform sideEnd;
    if (g.type == SMSideAnimationType::zoom) container->bringSubviewToFront(presentingView);
    else sideEnd = AffineTransform::translation(g.s * g.w, 0);

    std::weak_ptr<SMSideTouchShield> shield = raiseShield(*container, nullptr);
    ui::View::animate(
        g.duration,
        [&] {
            // Not quite 0: the mask stays a live view until the completed hide removes it.
            if (mask) mask->setAlpha(0.001);
            sideView->setTransform(sideEnd);
            presentingView->setTransform(AffineTransform::identity());
        },
        [weakContext = std::weak_ptr(context), weakMask = std::weak_ptr(mask), weakSide = std::weak_ptr(sideView),
         weakContainer = std::weak_ptr(container), shield, type = g.type](bool) {
            lowerShield(shield);
            auto ctx = weakContext.lock();
            if (!ctx) return;
            bool cancelled = ctx->transitionWasCancelled();
            ctx->completeTransition(!cancelled);
            if (cancelled) {
                auto box = weakContainer.lock();
                auto side = weakSide.lock();
                if (type != SMSideAnimationType::zoom && box && side && side->superview() == box)
                    box->bringSubviewToFront(side);
            } else if (auto maskView = weakMask.lock()) {
                maskView->removeFromSuperview();
            }
        });
}

// Besides the container and the two controllers' views, the show and the hide animate the mask.
void SMSideAnimatedTransitioning::finishTransitionNow(const std::shared_ptr<ui::TransitionContext>& context) {
    auto presentingKey = type_ == SMSideShowType::hidden ? TransitionControllerKey::to : TransitionControllerKey::from;
    auto presentingView = context->viewForKey(presentingKey);
    auto mask = presentingView ? findMask(*presentingView) : nullptr;
    if (mask) mask->stopAnimations();
    ui::ViewControllerAnimatedTransitioning::finishTransitionNow(context);
}

} // namespace side_menu
