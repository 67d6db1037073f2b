/*
 * Builds the panel of an AlertController from its title, message and actions, and wires each
 * button to choose its action. viewWillAppear calls build, which drops any earlier panel and
 * clears buttons_, then buildAlert or buildSheet lays out labels, hairlines and buttons from top
 * to bottom with a running y and sizes and places the panel from the final y. makeActionButton
 * appends each button to buttons_ in the order it is placed. A press goes through choose, which
 * acts only on the first press: it dismisses the controller and runs the action's handler from the
 * dismissal's completion.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace ui {
namespace {

// Fixed width of the alert panel; its labels keep 16 points of padding on each side, hence the
// kAlertWidth - 32 used for them.
constexpr double kAlertWidth = 270;
// Height of each alert button row; sheet rows use the taller kSheetButtonHeight.
constexpr double kAlertButtonHeight = 44;
constexpr double kSheetButtonHeight = 57;
// Gap at the sheet's left and right, between the group and the separate cancel button, and the
// least gap kept above the bottom of the screen.
constexpr double kSheetMargin = 8;
constexpr gfx::Color kPanelColor = gfx::Color::white(0.97);
constexpr gfx::Color kLineColor = gfx::Color::white(0.8);
constexpr gfx::Color kButtonColor = gfx::Color::rgb(0, 122, 255);
// Title colour of destructive actions; all other actions use kButtonColor.
constexpr gfx::Color kDestructiveColor = gfx::Color::rgb(255, 59, 48);

// A centred label that wraps to any number of lines at the given width and is as tall as its text
// needs; an empty text gets height 0, which both builders take as "leave this label out".
std::shared_ptr<Label> makeLabel(const std::string& text, const gfx::Font& font, gfx::Color color, double width) {
    auto label = core::make<Label>();
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::center);
    label->setNumberOfLines(0);
    gfx::Size s = label->sizeThatFits({width, 0});
    label->setFrame({0, 0, width, text.empty() ? 0 : s.height});
    return label;
}

// Callers pass a thickness of one device pixel (1 / screen scale), as a horizontal or vertical
// separator.
std::shared_ptr<View> line(gfx::Rect frame) {
    auto v = core::make<View>(frame);
    v->setBackgroundColor(kLineColor);
    // A hairline: on whole pixels, one grey wherever the texts above put it.
    v->layer()->setAlignsToPixels(true);
    return v;
}

} // namespace

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

// Null actions are dropped; the order of adding decides the order of the buttons, apart from the
// cancel moves the builders make.
void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (action) actions_.push_back(std::move(action));
}

void AlertController::loadView() {
    ViewController::loadView();
    // The root view dims what lies behind it with 40% black; the panel is added on top of it.
    view()->setBackgroundColor(gfx::Color::black().withAlpha(0.4));
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Building on each appearance lays the panel out against the root view's current bounds and
    // takes in actions added since the last build.
    build();
}

void AlertController::build() {
    // The old panel is removed and buttons_ emptied first, so a rebuild leaves no stale panel and
    // no duplicate buttons.
    if (panel_) panel_->removeFromSuperview();
    buttons_.clear();
    const auto& root = view();
    panel_ = style_ == AlertControllerStyle::alert ? buildAlert(root->bounds()) : buildSheet(root->bounds());
    root->addSubview(panel_);
}

std::shared_ptr<Button> AlertController::makeActionButton(const std::shared_ptr<AlertAction>& action, gfx::Rect frame,
                                                          double size) {
    auto button = core::make<Button>(frame);
    button->setTitle(action->title());
    button->setTitleColor(action->style() == AlertActionStyle::destructive ? kDestructiveColor : kButtonColor);
    button->titleLabel()->setFont(action->style() == AlertActionStyle::cancel ? gfx::Font::boldSystemFont(size)
                                                                               : gfx::Font::systemFont(size));
    // The closure holds the controller weakly, so a press after the controller is gone does
    // nothing; shared_from_this requires the controller to be owned by a shared_ptr, as make()
    // gives.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    button->addTarget(std::weak_ptr<void>{}, [weak, action](Control&) {
        if (auto self = weak.lock()) self->choose(action);
    }, touchUpInside);
    buttons_.push_back(button);
    return button;
}

// A panel in the middle: the texts, then two buttons side by side (a cancel button on the left)
// or the buttons one under the other, the cancel button last.
std::shared_ptr<View> AlertController::buildAlert(gfx::Rect b) {
    // One device pixel in points, e.g. 0.5 at scale 2.
    const double hairline = 1 / Screen::main().scale();
    auto panel = core::make<View>();
    panel->setBackgroundColor(kPanelColor);
    panel->layer()->setCornerRadius(13);
    panel->setClipsToBounds(true);
    // y is the top of the next element, starting 20 points below the panel's top.
    double y = 20;
    for (auto label : {makeLabel(title(), gfx::Font::boldSystemFont(17), gfx::Color::black(), kAlertWidth - 32),
                       makeLabel(message_, gfx::Font::systemFont(13), gfx::Color::black(), kAlertWidth - 32)}) {
        if (label->frame().height() == 0) continue;
        label->setFrame({16, y, kAlertWidth - 32, label->frame().height()});
        panel->addSubview(label);
        // 4 points between the labels, then 16 more before the first separator: a 22-point title
        // with no message ends the texts at y 20 + 26 + 16 = 62.
        y += label->frame().height() + 4;
    }
    y += 16;
    // Exactly two actions sit side by side, each 135 wide; only the second place is checked, since
    // a cancel action already first stays on the left.
    if (actions_.size() == 2) {
        auto ordered = actions_;
        if (ordered[1]->style() == AlertActionStyle::cancel) std::swap(ordered[0], ordered[1]);
        panel->addSubview(line({0, y, kAlertWidth, hairline}));
        panel->addSubview(makeActionButton(ordered[0], {0, y, kAlertWidth / 2, kAlertButtonHeight}, 17));
        panel->addSubview(makeActionButton(ordered[1], {kAlertWidth / 2, y, kAlertWidth / 2, kAlertButtonHeight}, 17));
        // The vertical separator is added after both buttons so it lies above them.
        panel->addSubview(line({kAlertWidth / 2, y, hairline, kAlertButtonHeight}));
        y += kAlertButtonHeight;
    } else {
        auto ordered = actions_;
        // Any other count, zero and one included, stacks full-width buttons; stable_partition
        // moves cancel actions after the others and keeps the order within each group.
        std::stable_partition(ordered.begin(), ordered.end(), [](const auto& a) { return a->style() != AlertActionStyle::cancel; });
        for (const auto& action : ordered) {
            panel->addSubview(line({0, y, kAlertWidth, hairline}));
            panel->addSubview(makeActionButton(action, {0, y, kAlertWidth, kAlertButtonHeight}, 17));
            y += kAlertButtonHeight;
        }
    }
    // The panel is as tall as the final y and centred in the root bounds, e.g. y 150 in 375 by 667
    // gives origin (52.5, 258.5).
    panel->setFrame({(b.width() - kAlertWidth) / 2, (b.height() - y) / 2, kAlertWidth, y});
    return panel;
}

// An action sheet at the bottom: a group of the texts and buttons, and the cancel button apart
// below it.
std::shared_ptr<View> AlertController::buildSheet(gfx::Rect b) {
    const double hairline = 1 / Screen::main().scale();
    // The sheet spans the width less the margin on each side, e.g. 375 gives 359.
    double width = b.width() - 2 * kSheetMargin;
    auto panel = core::make<View>();
    // group is the rounded box with the texts and the other buttons; panel holds group and, below
    // it, the cancel button.
    auto group = core::make<View>();
    group->setBackgroundColor(kPanelColor);
    group->layer()->setCornerRadius(13);
    group->setClipsToBounds(true);
    double y = 0;
    // With neither title nor message, the first button starts at y 0, and the y > 0 test below
    // puts no separator above it.
    bool texts = !title().empty() || !message_.empty();
    if (texts) {
        y = 14;
        for (auto label : {makeLabel(title(), gfx::Font::boldSystemFont(13), gfx::Color::white(0.56), width - 32),
                           makeLabel(message_, gfx::Font::systemFont(13), gfx::Color::white(0.56), width - 32)}) {
            if (label->frame().height() == 0) continue;
            label->setFrame({16, y, width - 32, label->frame().height()});
            group->addSubview(label);
            // 2 points between the labels and 12 after the last one.
            y += label->frame().height() + 2;
        }
        y += 12;
    }
    std::shared_ptr<AlertAction> cancel;
    for (const auto& action : actions_) {
        // Only the first cancel action goes below the group; any further cancel actions stack
        // among the others.
        if (action->style() == AlertActionStyle::cancel && !cancel) {
            cancel = action;
            continue;
        }
        if (y > 0) group->addSubview(line({0, y, width, hairline}));
        group->addSubview(makeActionButton(action, {0, y, width, kSheetButtonHeight}, 20));
        y += kSheetButtonHeight;
    }
    group->setFrame({0, 0, width, y});
    panel->addSubview(group);
    double total = y;
    if (cancel) {
        auto button = makeActionButton(cancel, {0, y + kSheetMargin, width, kSheetButtonHeight}, 20);
        button->setBackgroundColor(gfx::Color::whiteColor());
        button->layer()->setCornerRadius(13);
        panel->addSubview(button);
        total = y + kSheetMargin + kSheetButtonHeight;
    }
    // The bottom gap is the screen's bottom safe-area inset, at least kSheetMargin. With an inset
    // of 34, no texts, one other action and a cancel: total = 57 + 8 + 57 = 122, so the panel's
    // top sits at height - 34 - 122.
    double bottom = std::max(kSheetMargin, Screen::main().profile().safeAreaInsets.bottom);
    panel->setFrame({kSheetMargin, b.height() - bottom - total, width, total});
    return panel;
}

void AlertController::choose(const std::shared_ptr<AlertAction>& action) {
    // chosen_ is never cleared, so a second press, on this or another button, before or after the
    // dismissal runs no second handler.
    if (chosen_) return;
    chosen_ = true;
    // keep holds the controller alive until the completion has run, even if the presenter drops it
    // on dismissal.
    auto keep = std::static_pointer_cast<AlertController>(shared_from_this());
    dismissViewControllerAnimated(false, [keep, action] {
        // The handler runs only after the dismissal, and only if the action has one.
        if (action->handler()) action->handler()(*action);
    });
}

} // namespace ui
