/*
 * Builds the keyboard's bar button items. `KBInvocation` holds a weak target and an action, and
 * `KBBarButtonItem` stores one, resets a shared appearance proxy once per process and applies it
 * to each new item. It also keeps its normal-state title colour following the tint until a
 * different title colour is set. `KBTitleBarButtonItem` shows its title through a button inside a
 * `TitleView`. The button stays disabled and untappable until `setInvocation` gives it a live
 * target, and then wires touchUpInside to the action.
 */
#include "keyboard/KBBarButtonItem.h"

#include "platform/core/ProcessInfo.h"

#include <mutex>

namespace keyboard {
namespace {

// The title item's container: its button fills it.
class TitleView : public ui::View {
public:
    using ui::View::View;
    // Gives each subview the whole container, so the button's frame follows the item's.
    void layoutSubviews() override {
        for (auto& sub : subviews()) sub->setFrame(bounds());
    }
    gfx::Size sizeThatFits(gfx::Size size) const override {
        // Sizes to the first subview, which is the button, or to an empty size when there is none.
        return subviews().empty() ? gfx::Size{} : subviews().front()->sizeThatFits(size);
    }
};

} // namespace

bool systemVersionAtLeast(int major, int minor) { return core::ProcessInfo::isOperatingSystemAtLeast({major, minor}); }

void KBInvocation::invokeFrom(core::Object* sender) const {
    // The target is weak: once it is gone, or without an action, invoking does nothing.
    auto target = target_.lock();
    if (target && action_) action_(target.get(), sender);
}

ui::BarButtonItemAppearance& KBBarButtonItem::appearance() {
    // The proxy is allocated once and never freed, so it stays valid for the whole process.
    static auto* shared = new ui::BarButtonItemAppearance;
    return *shared;
}

void KBBarButtonItem::resetBarButtonAppearance() {
    auto& proxy = appearance();
    constexpr unsigned kApplication = 0xFF0000u, kReserved = 0xFF000000u;
    // Covers the four standard states and the two masks named `kApplication` and `kReserved`. The
    // loop clears each state's background for the default style, for `done` and `plain`, and for
    // the back button.
    for (unsigned state : {unsigned(ui::stateNormal), unsigned(ui::stateHighlighted), unsigned(ui::stateDisabled),
                           unsigned(ui::stateSelected), kApplication, kReserved}) {
        proxy.setBackgroundImage(nullptr, state, ui::BarMetrics::default_);
        proxy.setBackgroundImage(nullptr, state, ui::BarButtonItemStyle::done, ui::BarMetrics::default_);
        proxy.setBackgroundImage(nullptr, state, ui::BarButtonItemStyle::plain, ui::BarMetrics::default_);
        proxy.setBackButtonBackgroundImage(nullptr, state, ui::BarMetrics::default_);
    }
    proxy.setTitlePositionAdjustment({0, 0}, ui::BarMetrics::default_);
    proxy.setBackgroundVerticalPositionAdjustment(0, ui::BarMetrics::default_);
    proxy.setBackButtonBackgroundVerticalPositionAdjustment(0, ui::BarMetrics::default_);
}

void KBBarButtonItem::init() {
    isSystemItem_ = false;
    invocation_.reset();
    static std::once_flag reset;
    // `call_once` makes the proxy reset happen only once, before any item, so an appearance set on
    // the proxy later is not wiped by the next item.
    std::call_once(reset, resetBarButtonAppearance);
    ui::BarButtonItem::init();
    // This runs after the base `init`, so the proxy's values override the base defaults.
    appearance().applyTo(*this);
}

void KBBarButtonItem::setTarget(const std::shared_ptr<void>& target, ui::Selector action) {
    // Both a target and an action are needed, and if either is missing the invocation is cleared.
    if (target && action) setInvocation(std::make_shared<KBInvocation>(target, std::move(action)));
    else setInvocation(nullptr);
}

void KBBarButtonItem::setTintColor(std::optional<gfx::Color> color) {
    ui::BarButtonItem::setTintColor(color);
    const auto& current = titleTextAttributes(ui::stateNormal);
    // A normal-state colour that differs from the last tint set here came from elsewhere, so it is
    // kept. For example, with tint red and title red, `setTintColor(blue)` moves the title to
    // blue. With a title colour of green, the title stays green.
    bool screensColour = current.foregroundColor && current.foregroundColor != tintTitleColor_;
    if (screensColour) return;
    tintTitleColor_ = color;
    // The title already has this colour (a colour is only there when attributes were set): nothing changes.
    if (color && current.foregroundColor == color) return;
    auto attributes = current;
    attributes.foregroundColor = color;
    setTitleTextAttributes(std::move(attributes), ui::stateNormal);
}

// ---- Title item

KBTitleBarButtonItem::~KBTitleBarButtonItem() {
    if (titleButton_) titleButton_->removeTarget(nullptr, ui::touchUpInside);
}

void KBTitleBarButtonItem::initWithTitle(std::optional<std::string> title) {
    initWithImage(nullptr, ui::BarButtonItemStyle::plain, {}, {});
    titleView_ = core::make<TitleView>();
    titleView_->setBackgroundColor(gfx::Color::clear());
    titleButton_ = core::make<ui::Button>();
    // The button starts disabled until `setInvocation` supplies a target. The disabled colour
    // below is what an untappable title shows.
    titleButton_->setEnabled(false);
    titleButton_->titleLabel()->setNumberOfLines(3);
    titleButton_->setTitleColor(kLightGray, ui::stateDisabled);
    titleButton_->setTitleColor(kSelectableColor, ui::stateNormal);
    titleButton_->setBackgroundColor(gfx::Color::clear());
    titleButton_->titleLabel()->setTextAlignment(ui::TextAlignment::center);
    titleButton_->setTitle(title, ui::stateNormal);
    titleFont_ = gfx::Font::systemFont(kTitleFontSize);
    titleButton_->titleLabel()->setFont(*titleFont_);
    titleView_->addSubview(titleButton_);
    // From version 11, hugging drops to 249 and compression resistance to 749, just under 250 and
    // 750, so the bar can stretch or squeeze the title. Earlier versions use flexible autoresizing
    // instead.
    if (systemVersionAtLeast(11)) {
        for (ui::View* v : {titleView_.get(), static_cast<ui::View*>(titleButton_.get())}) {
            v->setContentHuggingPriority(249, ui::LayoutAxis::vertical);
            v->setContentHuggingPriority(249, ui::LayoutAxis::horizontal);
            v->setContentCompressionResistancePriority(749, ui::LayoutAxis::vertical);
            v->setContentCompressionResistancePriority(749, ui::LayoutAxis::horizontal);
        }
    } else {
        titleView_->setAutoresizingMask(ui::autoresizingFlexibleWidth | ui::autoresizingFlexibleHeight);
        titleButton_->setAutoresizingMask(ui::autoresizingFlexibleWidth | ui::autoresizingFlexibleHeight);
    }
    // The custom view is set last, once the button is styled and inside it.
    setCustomView(titleView_);
}

void KBTitleBarButtonItem::setTitleFont(std::optional<gfx::Font> font) {
    titleFont_ = std::move(font);
    // A null font restores the system font at `kTitleFontSize`.
    if (titleButton_) titleButton_->titleLabel()->setFont(titleFont_.value_or(gfx::Font::systemFont(kTitleFontSize)));
}

void KBTitleBarButtonItem::setTitle(std::optional<std::string> title) {
    KBBarButtonItem::setTitle(std::move(title));
    // The button is updated only when its normal-state title differs from the item's title.
    if (titleButton_ && titleButton_->titleForState(ui::stateNormal) != this->title()) titleButton_->setTitle(this->title(), ui::stateNormal);
}

void KBTitleBarButtonItem::setTitleColor(std::optional<gfx::Color> color) {
    titleColor_ = color;
    // This colour is used in the disabled state, which is how the title looks without a target.
    if (titleButton_) titleButton_->setTitleColor(color.value_or(kLightGray), ui::stateDisabled);
}

void KBTitleBarButtonItem::setSelectableTitleColor(std::optional<gfx::Color> color) {
    selectableTitleColor_ = color;
    // This colour is used in the normal state, which is how the title looks once it is tappable.
    if (titleButton_) titleButton_->setTitleColor(color.value_or(kSelectableColor), ui::stateNormal);
}

void KBTitleBarButtonItem::setInvocation(std::shared_ptr<KBInvocation> invocation) {
    KBBarButtonItem::setInvocation(invocation);
    auto target = invocation ? invocation->target() : nullptr;
    if (target) {
        setEnabled(true);
        if (titleButton_) {
            titleButton_->setEnabled(true);
            std::weak_ptr<void> weak = target;
            auto action = invocation->action();
            // One action per target: assigned again, the invocation replaces its target's entry
            // rather than running once more per tap.
            titleButton_->removeTarget(target.get(), ui::touchUpInside);
            // The handler captures the target weakly, so the button does not keep it alive, and it
            // does nothing once the target is gone.
            titleButton_->addTarget(weak, [weak, action](ui::Control& sender) {
                if (auto t = weak.lock(); t && action) action(t.get(), &sender);
            }, ui::touchUpInside);
        }
    } else {
        setEnabled(false);
        if (titleButton_) {
            titleButton_->setEnabled(false);
            // With no target, the item and the button are disabled, and the button's touchUpInside
            // entries are removed with a null target.
            titleButton_->removeTarget(nullptr, ui::touchUpInside);
        }
    }
}

} // namespace keyboard
