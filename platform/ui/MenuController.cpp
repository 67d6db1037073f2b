/*
 * Builds, places and dismisses the edit menu bar. setMenuVisible asks the first responder which
 * commands from kItems it can perform, in kItems order, and builds a MenuBarView with one Label
 * per command and a thin line between neighbours. It records each command's right edge, then
 * places the bar in the key window. The bar's touches map back to a command through those edges,
 * and a completed tap calls perform. The singleton's bar_, actions_ and visible_ always describe
 * the bar currently in the window.
 */
#include "platform/ui/MenuController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {
namespace {

constexpr double kPadding = 14;
constexpr double kMargin = 8;  // kept between the bar and the window's edges

} // namespace

// The bar: a rounded dark strip of titles with thin separators; it takes its own touches.
class MenuBarView : public View {
    QUILLORA_CLASS(MenuBarView)
    using View::View;

    // Edges only grow, so actionAt returns the first edge past the touch: widths 60 and 70 give
    // edges 60 and 131, and x = 100 picks the second command.
    std::vector<std::pair<double, std::string>> ends;  // right edge of each command, and its action
    std::string pressed;

    std::string actionAt(gfx::Point p) const {
        if (!bounds().contains(p)) return {};
        for (const auto& [end, action] : ends)
            if (p.x < end) return action;
        return {};
    }
    void touchesBegan(const TouchSet& t) override { pressed = actionAt(t.front()->locationInView(this)); }
    void touchesMoved(const TouchSet&) override {}
    void touchesCancelled(const TouchSet&) override { pressed.clear(); }
    void touchesEnded(const TouchSet& t) override {
        std::string action = actionAt(t.front()->locationInView(this));
        // The press and the release must land on the same command; sliding to another command and
        // letting go does nothing.
        if (!action.empty() && action == pressed) MenuController::shared().perform(action);
        pressed.clear();
    }
};

MenuController& MenuController::shared() {
    static MenuController menu;
    return menu;
}

void MenuController::setTargetRect(const gfx::Rect& rect, const std::shared_ptr<View>& view) {
    targetRect_ = rect;
    targetView_ = view;
}

void MenuController::setMenuVisible(bool visible, bool animated) {
    if (!visible) {
        visible_ = false;
        actions_.clear();
        if (bar_) bar_->removeFromSuperview();
        return;
    }
    auto window = Application::shared().keyWindow();
    auto responder = Keyboard::shared().firstResponder();
    std::vector<std::string> actions;
    if (responder)
        for (const Item& item : kItems)
            if (responder->canPerformAction(item.action)) actions.emplace_back(item.action);
    // With no window or no command to offer, this goes down the hide path, so any older bar is
    // removed and the state is cleared.
    if (!window || actions.empty()) return setMenuVisible(false, false);

    auto bar = core::make<MenuBarView>();
    bar->setBackgroundColor(gfx::Color{0.12, 0.12, 0.12, 0.94});
    bar->layer()->setCornerRadius(8);
    bar->setClipsToBounds(true);
    double x = 0;
    for (size_t i = 0; i < actions.size(); ++i) {
        const char* title = "";
        for (const Item& item : kItems)
            if (actions[i] == item.action) title = item.title;
        if (i > 0) {
            // A 1-point separator inset 8 points top and bottom, so it is 20 points tall on a
            // 36-point bar.
            auto line = core::make<View>(gfx::Rect{x, 8, 1, kBarHeight - 16});
            line->setBackgroundColor(gfx::Color{1, 1, 1, 0.3});
            bar->addSubview(line);
            x += 1;
        }
        auto label = core::make<Label>();
        label->setText(title);
        label->setFont(gfx::Font::systemFont(14));
        label->setTextColor(gfx::Color::whiteColor());
        label->setTextAlignment(TextAlignment::center);
        // A width of 0 means unlimited, giving the title's one-line width plus padding on both
        // sides: a 28-point title becomes 56.
        double w = label->sizeThatFits({0, 0}).width + 2 * kPadding;
        label->setFrame({x, 0, w, kBarHeight});
        bar->addSubview(label);
        x += w;
        bar->ends.emplace_back(x, actions[i]);
    }

    gfx::Rect target = targetRect_;
    // If the target view is gone, the rectangle is used as given, in window space.
    if (auto v = targetView_.lock()) target = v->convertRect(targetRect_, nullptr);
    gfx::Rect wb = window->bounds();
    // The max keeps the clamp's range valid when the bar is wider than the window, which pins it
    // at the left margin. In a 320-wide window, a 100-wide bar aimed at midX 300 lands at 212.
    double left = std::clamp(target.midX() - x / 2, wb.minX() + kMargin, std::max(wb.minX() + kMargin, wb.maxX() - kMargin - x));
    double top = target.minY() - kGap - kBarHeight;
    if (top < wb.minY() + kMargin) top = target.maxY() + kGap;  // no room above
    bar->setFrame({left, top, x, kBarHeight});

    if (bar_) bar_->removeFromSuperview();
    bar_ = bar;
    actions_ = std::move(actions);
    visible_ = true;
    window->addSubview(bar);
    if (animated) {
        bar->setAlpha(0);
        View::animate(0.1, [bar] { bar->setAlpha(1); });
    }
}

void MenuController::toggleMenu(const gfx::Rect& rect, const std::shared_ptr<View>& view) {
    // A second toggle hides the bar without animation.
    if (visible_) return setMenuVisible(false, false);
    setTargetRect(rect, view);
    setMenuVisible(true, true);
}

void MenuController::perform(const std::string& action) {
    auto responder = Keyboard::shared().firstResponder();
    // The responder is read before the bar is hidden, and it is asked again whether it can perform
    // the command before it acts.
    setMenuVisible(false, false);
    if (responder && responder->canPerformAction(action)) responder->performAction(action);
}

} // namespace ui
