/*
 * Draws a loupe from plain layers and fills it with an enlarged picture of the key window. The
 * view stacks two white rounded bodies with different shadows, a turned square as the pointer, and
 * on top a content layer clipped to the rounded body. Each new point is passed to the content
 * layer and marks it for display. Its displayLayer then draws the window into a bitmap at the
 * screen scale, so the picture is rebuilt on every move.
 */
#include "rich_label/RLMagnifierView.h"

#include "platform/ca/MediaTime.h"
#include "platform/ca/Renderer.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <numbers>

namespace rich_label {

void RLContentLayer::init() {
    ca::Layer::init();
    // Being its own delegate is what routes a display request to displayLayer.
    setDelegate(std::static_pointer_cast<RLContentLayer>(shared_from_this()));
}

void RLContentLayer::drawInContext(gfx::Context& context) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return;
    gfx::Rect b = bounds();
    // The origin moves to the centre, is scaled, then shifted by the point, so the point lands in
    // the middle: with bounds 120 by 30 and point (200, 50), it maps to (60, 15).
    context.translate(b.width() / 2, b.height() / 2);
    context.scale(kScale, kScale);
    context.translate(-pointToMagnify_.x, -pointToMagnify_.y);
    if (auto excluded = excluded_.lock())
        ca::Renderer::render(*window->layer(), context, ca::currentMediaTime(), *excluded, ca::Renderer::Pass::below);
    else
        ca::Renderer::render(*window->layer(), context, ca::currentMediaTime());
}

void RLContentLayer::displayLayer(ca::Layer&) {
    gfx::Rect b = bounds();
    if (b.isEmpty()) return setContents(nullptr);
    gfx::BitmapContext context(b.size, contentsScale_);
    drawInContext(context);
    setContents(context.makeImage());
}

void RLMagnifierView::init() {
    ui::View::init();
    setBackgroundColor(gfx::Color::clear());
    setUserInteractionEnabled(false);
    double scale = ui::Screen::main().scale();
    auto body = [](gfx::Size offset, double opacity, double radius) {
        auto l = ca::Layer::make();
        l->setFrame({0, 0, 120, 30});
        l->setBackgroundColor(gfx::Color::whiteColor());
        l->setCornerRadius(5);
        l->setBorderWidth(1);
        l->setBorderColor(kLightGray);
        l->setShadowColor(kLightGray);
        l->setShadowOffset(offset);
        l->setShadowOpacity(opacity);
        l->setShadowRadius(radius);
        return l;
    };
    layer()->addSublayer(body({1, 0}, 0.75, 0.75));
    layer()->addSublayer(body({0, 1}, 1, 1));
    // A square turned 45 degrees about its centre (60, 30) reaches to about y 44; the part below
    // the 30-point body forms the pointer.
    auto turned = gfx::AffineTransform::rotation(std::numbers::pi / 4);
    auto pointerShadow = ca::Layer::make();
    pointerShadow->setFrame({51, 21.5, 18, 18});
    pointerShadow->setAffineTransform(turned);
    pointerShadow->setBackgroundColor(gfx::Color::whiteColor());
    pointerShadow->setShadowColor(kLightGray);
    pointerShadow->setShadowOffset({0.6, 0.6});
    pointerShadow->setShadowOpacity(0.85);
    pointerShadow->setShadowRadius(0.85);
    layer()->addSublayer(pointerShadow);
    auto pointer = ca::Layer::make();
    pointer->setFrame({50, 20, 20, 20});
    pointer->setAffineTransform(turned);
    pointer->setBackgroundColor(gfx::Color::whiteColor());
    layer()->addSublayer(pointer);
    // Added last so the picture covers the body; excluding the view's own layer keeps the loupe
    // out of its picture.
    contentLayer_ = core::make<RLContentLayer>();
    contentLayer_->setFrame({0, 0, 120, 30});
    contentLayer_->setCornerRadius(5);
    contentLayer_->setMasksToBounds(true);
    contentLayer_->setContentsScale(scale);
    contentLayer_->setExcludedLayer(layer());
    layer()->addSublayer(contentLayer_);
}

void RLMagnifierView::setPointToMagnify(gfx::Point p) {
    pointToMagnify_ = p;
    contentLayer_->setPointToMagnify(p);
    contentLayer_->setNeedsDisplay();
}

void RLMagnifierView::updateMagnifyPoint(gfx::Point magnifyPoint, gfx::Point showMagnifyViewIn) {
    gfx::Point c = center();
    c.x = showMagnifyViewIn.x;
    double half = bounds().height() / 2;
    // The bottom edge goes to the target only when the loupe fits above it: with height 44, target
    // y 100 gives centre y 78; for target y 15 the old centre y stays.
    if (showMagnifyViewIn.y > half) c.y = showMagnifyViewIn.y - half;
    setCenter(c);
    setPointToMagnify(magnifyPoint);
}

} // namespace rich_label
