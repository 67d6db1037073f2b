// Link lookup, link presses and taps, and the gestures that start a selection.
#include "platform/ui/Application.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "rich_label/RLLabel.h"
#include "rich_label/RLMagnifierView.h"
#include "rich_label/RLSelectBackView.h"

namespace rich_label {

using Item = std::shared_ptr<RLGlyphRunStrokeItem>;

namespace {

// On a 100×20 label, a touch at (-10, 5) may still hit a link, while one at (-20, 5) never does.
constexpr double kLinkTouchReach = 15;  // beyond the bounds no touch finds a link
// Radii are tried in order when extension is on; at 0 the boxes are used as they are, then each
// step grows every box by 2.5 points per side, so a touch 4 points outside a box first matches at
// 5.
constexpr double kExtendedRadii[] = {0, 2.5, 5, 7.5};

} // namespace

// Returns the last item in linkStrokeItemArray_ whose box, grown by radius on each side, contains
// the point, so the later item wins where boxes overlap; a radius of 0 or less uses the boxes
// unchanged.
Item RLLabel::clickLinkItemAtRadius(double radius, gfx::Point aroundPoint) const {
    Item found;
    for (const auto& item : linkStrokeItemArray_) {
        gfx::Rect box = radius > 0 ? item->locBounds.insetBy(-radius, -radius) : item->locBounds;
        if (box.contains(aroundPoint)) found = item;
    }
    return found;
}

// Exact boxes are tried before any grown ones, so a point inside one link's box picks that link
// even if another link's grown box also covers it.
Item RLLabel::linkAtPoint(gfx::Point point, bool extends) const {
    if (!bounds().insetBy(-kLinkTouchReach, -kLinkTouchReach).contains(point) || linkStrokeItemArray_.empty())
        return nullptr;
    if (auto item = clickLinkItemAtRadius(0, point)) return item;
    if (!extends) return nullptr;
    for (double radius : kExtendedRadii)
        if (auto item = clickLinkItemAtRadius(radius, point)) return item;
    return nullptr;
}

// Honors extendsLinkTouchArea_, unlike hitTest, which tests the exact boxes only.
bool RLLabel::containslinkAtPoint(gfx::Point point) const { return linkAtPoint(point, extendsLinkTouchArea_) != nullptr; }

// Claims the touch when an exact link box holds the point and the label is interactive, visible
// and at least 0.01 opaque; otherwise a copy-enabled label defers to ui::Label, and any other
// label returns nullptr and is not the hit view.
std::shared_ptr<ui::View> RLLabel::hitTest(gfx::Point p) {
    if (linkAtPoint(p, false) && isUserInteractionEnabled() && !isHidden() && alpha() >= 0.01)
        return std::static_pointer_cast<ui::View>(shared_from_this());
    if (enableCopy_) return ui::Label::hitTest(p);
    return nullptr;
}

// Packs a link item for its handlers: the linked substring, the item's inserted object, its box,
// parameter and range, and a strong pointer to this label.
std::shared_ptr<RLLabelLinkModel> RLLabel::linkModel(const RLGlyphRunStrokeItem& item) {
    text::AttributedString linked;
    // With no text, or a range ending past the text length, the substring stays
    // default-constructed.
    if (attributedText_ && item.range.end() <= attributedText_->length()) linked = attributedText_->substring(item.range);
    std::weak_ptr<RLLabel> weak = std::static_pointer_cast<RLLabel>(shared_from_this());
    return core::make<RLLabelLinkModel>(linked, item.insertView, item.locBounds, item.parameter, item.range,
                                        weak.lock());
}

// Draws the label now rather than at the next frame, so that a pressed link's look (and the link
// boxes it is found by) never lag behind the touch.
void RLLabel::redrawNow() {
    setNeedsDisplay();
    layer()->displayIfNeeded();
}

// Lets go of the pressed link and draws it unpressed.
void RLLabel::releasePressedLink() {
    // Needs a pressed item, and every caller checks for one first; setNeedsFramesetter comes
    // before the redraw so the rebuilt layout no longer shows the press.
    needRedrawn_ = currentClickRunStrokeItem_->needRedrawn;
    currentClickRunStrokeItem_ = nullptr;
    setNeedsFramesetter();
    redrawNow();
}

// Clears any earlier press; a link under the first touch is recorded as pressed and drawn pressed
// at once, and that touch never reaches ui::Label.
void RLLabel::touchesBegan(const ui::TouchSet& touches) {
    currentClickRunStrokeItem_ = nullptr;
    if (auto item = linkAtPoint(touches.front()->locationInView(this), extendsLinkTouchArea_)) {
        currentClickRunStrokeItem_ = item;
        needRedrawn_ = item->needRedrawn;
        setNeedsFramesetter();
        redrawNow();
        return;
    }
    ui::Label::touchesBegan(touches);
}

// Moving off a link leaves it pressed, so touchesEnded still fires it.
void RLLabel::touchesMoved(const ui::TouchSet& touches) { ui::Label::touchesMoved(touches); }

// Builds one model, then runs the link's block before the delegate.
void RLLabel::touchesEnded(const ui::TouchSet& touches) {
    // During a long press, or with no pressed link, the touch belongs to ui::Label.
    if (longPress_ || !currentClickRunStrokeItem_) return ui::Label::touchesEnded(touches);
    auto item = currentClickRunStrokeItem_;
    auto model = linkModel(*item);
    if (item->linkBlock) item->linkBlock(model);
    if (auto d = delegate_.lock()) d->RLLableDidClickLink(*this, model);
    // releasePressedLink reads the pressed item, so it is called only if one is still set after
    // the handlers ran.
    if (currentClickRunStrokeItem_) releasePressedLink();
}

void RLLabel::touchesCancelled(const ui::TouchSet& touches) {
    if (longPress_ || !currentClickRunStrokeItem_) return ui::Label::touchesCancelled(touches);
    // Taken by this label's own long press: its action reports the pressed link, then lets go.
    if (longPressGestureRecognizer_->state() == ui::GestureRecognizer::State::began) return;
    // As at the end of a tap, without running anything: the link must not stay painted pressed.
    releasePressedLink();
}

// Stores the touch each recognizer receives so that touchPoint can read it later; returning true
// means no touch is refused.
bool RLLabel::shouldReceiveTouch(ui::GestureRecognizer& recognizer, const std::shared_ptr<ui::Touch>& touch) {
    if (&recognizer == longPressGestureRecognizer_.get()) longPressTouch_ = touch;
    if (doubleTapGes_ && &recognizer == doubleTapGes_.get()) doubleTapTouch_ = touch;
    return true;
}

gfx::Point RLLabel::touchPoint(const ui::GestureRecognizer& recognizer) const {
    // Any recognizer other than the long press reads doubleTapTouch_; with no stored touch, the
    // recognizer's own location is used.
    const auto& touch = &recognizer == longPressGestureRecognizer_.get() ? longPressTouch_ : doubleTapTouch_;
    return touch ? touch->locationInView(this) : recognizer.locationInView(this);
}

// Runs block at once if run items exist; otherwise it stores block, sets caculateCopySize_ and
// re-sets the caller's text so layout runs again, and with no text nothing is re-set and block
// only waits.
void RLLabel::caculateCTRunCopySizeBlock(std::function<void()> block) {
    if (!allRunItemArray_.empty()) return block();
    caculateCopySize_ = true;
    caculateCTRunSizeBlock_ = std::move(block);
    // The caller's text again, without the sentinel this label added (a second one would become
    // a selectable character).
    if (auto own = callerAttributedText()) {
        // retaking_ is true only across this call, marking the re-set as the label's own.
        retaking_ = true;
        setAttributedText(*own);
        retaking_ = false;
    }
}

// With callerLength_ 10 and a text length of 11, the substring is {0, 10}, dropping the added last
// character.
std::optional<text::AttributedString> RLLabel::callerAttributedText() const {
    if (!attributedText_) return std::nullopt;
    return attributedText_->substring({0, std::min(callerLength_, attributedText_->length())});
}

// Items starting at or past callerLength_ are left out of selection.
std::vector<Item> RLLabel::selectableRunItems() const {
    std::vector<Item> items;
    for (const auto& item : allRunItemArray_)
        if (item->characterRange.location < callerLength_) items.push_back(item);
    return items;
}

// Opens the shared selection view on a copy of item and disables swipe-back for as long as the
// selection is open; the closing callback restores the earlier enabled state and clears
// caculateCopySize_.
void RLLabel::startSelection(gfx::Point point, const Item& item) {
    // Line records dropped by a layout change since the last frame come back before they are used.
    if (CTLineVerticalLayoutArray_.empty()) redrawNow();
    std::weak_ptr<ui::NavigationController> weakNav;
    // Stays false without a navigation controller, but weakNav is then empty and the callback
    // never reads it.
    bool popWasEnabled = false;
    if (auto top = topViewController())
        if (auto nav = top->navigationController()) {
            popWasEnabled = nav->interactivePopGestureRecognizer()->isEnabled();
            nav->interactivePopGestureRecognizer()->setEnabled(false);
            weakNav = nav;
        }
    // Weak captures keep the callback from holding the label or controller alive, or touching them
    // once they are gone.
    std::weak_ptr<RLLabel> weak = std::static_pointer_cast<RLLabel>(shared_from_this());
    RLSelectBackView::instance()->showSelectViewInRLLabel(
        weak.lock(), point, item->copy(), lineVerticalMaxWidth_, CTLineVerticalLayoutArray_, selectableRunItems(),
        [weak, weakNav, popWasEnabled] {
            if (auto self = weak.lock()) self->caculateCopySize_ = false;
            if (auto nav = weakNav.lock()) nav->interactivePopGestureRecognizer()->setEnabled(popWasEnabled);
        });
}

// A double tap on a link fires it like a tap, setting the press first so that releasePressedLink
// can clear it; elsewhere, with copying on, it selects the run under the point once run sizes are
// known.
void RLLabel::tapTwoAct(ui::GestureRecognizer& recognizer) {
    gfx::Point p = touchPoint(recognizer);
    if (auto item = linkAtPoint(p, extendsLinkTouchArea_)) {
        currentClickRunStrokeItem_ = item;
        auto model = linkModel(*item);
        if (item->linkBlock) item->linkBlock(model);
        if (auto d = delegate_.lock()) d->RLLableDidClickLink(*this, model);
        if (currentClickRunStrokeItem_) releasePressedLink();
        return;
    }
    if (!enableCopy_) return;
    std::weak_ptr<RLLabel> weak = std::static_pointer_cast<RLLabel>(shared_from_this());
    // The block may run after a later layout, by which time the label may be gone.
    caculateCTRunCopySizeBlock([weak, p] {
        auto self = weak.lock();
        if (!self) return;
        if (auto item = RLSelectBackView::currentItem(p, self->selectableRunItems(), 1)) self->startSelection(p, item);
    });
}

// Began reports a link or shows the magnifier, changed moves a magnifier already on screen, and
// ended hides it and may start a selection.
void RLLabel::longPressGestureDidFire(ui::GestureRecognizer& recognizer) {
    using State = ui::GestureRecognizer::State;
    gfx::Point p = touchPoint(recognizer);
    bool onLink = containslinkAtPoint(p);
    auto selection = RLSelectBackView::instance();
    std::weak_ptr<RLLabel> weak = std::static_pointer_cast<RLLabel>(shared_from_this());
    switch (recognizer.state()) {
    case State::began:
        if (onLink) {
            longPress_ = true;
            // Reports the link pressed in touchesBegan, not a fresh lookup at p; with none
            // pressed, nothing is reported.
            if (auto item = currentClickRunStrokeItem_) {
                auto model = linkModel(*item);
                if (item->longPressBlock) item->longPressBlock(model);
                if (auto d = delegate_.lock()) d->RLLableDidLongPressLink(*this, model);
            }
            // longPress_ is true only while the handlers run, so touch callbacks arriving then go
            // to ui::Label instead of firing the link as a tap.
            longPress_ = false;
            if (currentClickRunStrokeItem_) releasePressedLink();
        } else if (enableCopy_) {
            // Reset on each began so that the deferred block shows nothing if the press has
            // already ended.
            afterLongPressEnd_ = false;
            caculateCTRunCopySizeBlock([weak, p] {
                auto self = weak.lock();
                if (!self || self->afterLongPressEnd_) return;
                auto item = RLSelectBackView::currentItem(p, self->selectableRunItems(), 0.5);
                // Shows the magnifier over a character, or over an empty spot inside the bounds,
                // never outside the label.
                if (item || self->bounds().contains(p)) RLSelectBackView::instance()->showMagnifyInRLLabel(self, p, item);
            });
        }
        break;
    case State::changed:
        // Only a magnifier that is showing and attached moves, so a press that began on a link
        // never brings one up here.
        if (enableCopy_ && !selection->magnifierView()->isHidden() && selection->magnifierView()->superview()) {
            auto item = RLSelectBackView::currentItem(p, selectableRunItems(), 1);
            if (item || bounds().contains(p)) selection->showMagnifyInRLLabel(weak.lock(), p, item);
        }
        break;
    case State::ended:
        afterLongPressEnd_ = true;
        selection->hideView();
        // onLink is tested at the release point.
        if (onLink) {
            longPress_ = false;
            if (currentClickRunStrokeItem_) releasePressedLink();
        }
        if (enableCopy_) {
            if (auto item = RLSelectBackView::currentItem(p, selectableRunItems(), 1)) startSelection(p, item);
            else selection->hideView();
        }
        break;
    default: break;
    }
}

// Recurses through navigation stacks to their top and tab controllers to their selected child, so
// tab, then navigation, then list yields the list.
std::shared_ptr<ui::ViewController> RLLabel::_topViewController(const std::shared_ptr<ui::ViewController>& controller) {
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(controller))
        return _topViewController(nav->topViewController());
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller))
        return _topViewController(tabs->selectedViewController());
    return controller;
}

// Starts at the key window's root and follows presented controllers, unwrapping each one, so a
// modal over a tab controller wins over the tab's child; returns nullptr without a key window.
std::shared_ptr<ui::ViewController> RLLabel::topViewController() {
    auto window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto top = _topViewController(window->rootViewController());
    while (top && top->presentedViewController()) top = _topViewController(top->presentedViewController());
    return top;
}

} // namespace rich_label
