/*
 * Runs one shared text selection laid over a rich label. A show call stores the label's line bands
 * and character items and starts with one character. It then draws the highlight and places a view
 * over the label in the window to catch outside touches. It also freezes the scroll views above
 * the label and shows the edit menu. A drag picks a pin in touchesBegan, moves the start or end in
 * touchesMoved, redraws the highlight and loupe, and shows the menu again on release. hideView
 * clears all of this, restores the scroll views, detaches the views and runs the caller's
 * callback.
 */
#include "rich_label/RLSelectBackView.h"

#include "platform/ui/Application.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "rich_label/RLLabel.h"
#include "rich_label/RLMagnifierView.h"
#include "rich_label/RLSelectTextRangeView.h"

#include <algorithm>

namespace rich_label {

using Item = std::shared_ptr<RLGlyphRunStrokeItem>;

namespace {

// Selector names of the edit menu, matched in canPerformAction and performAction.
constexpr std::string_view kSelect = "select:";
constexpr std::string_view kSelectAll = "selectAll:";
constexpr std::string_view kCopy = "copy:";

} // namespace

// Returns null for every point so touches pass on; a point outside its bounds, which cover the
// label in window coordinates, calls the block, which ends the selection.
std::shared_ptr<ui::View> RLWindowView::hitTest(gfx::Point p) {
    if (!bounds().contains(p) && hitTestBlock) hitTestBlock(true);
    return nullptr;
}

std::shared_ptr<RLSelectBackView> RLSelectBackView::instance() {
    // Never destroyed: it outlives every label and window of the process.
    static auto* shared = new std::shared_ptr<RLSelectBackView>(core::make<RLSelectBackView>(gfx::Rect{}));
    return *shared;
}

void RLSelectBackView::init() {
    ui::View::init();
    setBackgroundColor(gfx::Color::clear());
    // Every callback below captures this weak reference: the view owns the recognizers and
    // observer token holding the closures, so a strong capture would form a cycle.
    std::weak_ptr<RLSelectBackView> weak = std::static_pointer_cast<RLSelectBackView>(shared_from_this());

    backWindView_ = core::make<RLWindowView>(gfx::Rect{0, 0, 1, 1});
    backWindView_->hitTestBlock = [weak](bool) {
        if (auto self = weak.lock()) self->hideView();
    };
    textRangeView_ = core::make<RLSelectTextRangeView>();
    textRangeView_->setHidden(true);
    addSubview(textRangeView_);
    magnifierView_ = core::make<RLMagnifierView>(gfx::Rect{0, 0, 120, 44});
    magnifierView_->setHidden(true);

    singleTapGes_ = std::make_shared<ui::TapGestureRecognizer>();
    singleTapGes_->addAction([weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->tapOneAct(r);
    });
    doubleTapGes_ = std::make_shared<ui::TapGestureRecognizer>();
    doubleTapGes_->setNumberOfTapsRequired(2);
    doubleTapGes_->setDelegate(weak);
    doubleTapGes_->addAction([weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->tapTwoAct(r);
    });
    longPressGestureRecognizer_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longPressGestureRecognizer_->setDelegate(weak);
    longPressGestureRecognizer_->addAction([weak](ui::GestureRecognizer& r) {
        if (auto self = weak.lock()) self->longPressGestureDidFire(r);
    });
    addGestureRecognizer(singleTapGes_);
    addGestureRecognizer(doubleTapGes_);
    addGestureRecognizer(longPressGestureRecognizer_);
    // A single tap waits until the double tap fails, so the first tap of a double tap does not end
    // the selection.
    singleTapGes_->requireGestureRecognizerToFail(doubleTapGes_);

    backgroundObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::Application::kDidEnterBackgroundNotification, [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->applicationEnterBackground();
        });
    scrlooViewArray_.reserve(3);
}

std::shared_ptr<ui::Window> RLSelectBackView::keyWindow() const { return ui::Application::shared().keyWindow(); }

// Scans in order, so on overlapping boxes the earlier item wins; the box grows by the inset on
// each side, e.g. 0.5 turns 10 by 20 into 11 by 21.
Item RLSelectBackView::currentItem(gfx::Point point, const Items& allRunItemArray, double inset) {
    for (const auto& item : allRunItemArray)
        if (item->withOutMergeBounds.insetBy(-inset, -inset).contains(point)) return item->copy();
    return nullptr;
}

void RLSelectBackView::showSelectViewInRLLabel(const std::shared_ptr<RLLabel>& label, gfx::Point atPoint,
                                               const Item& runItem, double maxLineWidth, const Lines& lines,
                                               const Items& items, std::function<void()> hideViewBlock) {
    if (!label || !runItem || items.empty()) return;
    // A new press on the character that already starts the selection leaves it unchanged.
    if (startCopyRunItem_ && startCopyRunItem_->withOutMergeBounds == runItem->withOutMergeBounds) return;
    // Ends any earlier selection, running its callback, before the new state is stored; the new
    // callback is set only at the end, so this call cannot run it.
    hideView();
    label_ = label;
    attributedText_ = label->callerAttributedText();
    font_ = label->font();
    setFrame(label->bounds());

    lineVerticalMaxWidth_ = maxLineWidth;
    CTLineVerticalLayoutArray_ = lines;
    allRunItemArray_ = items;
    firstRunItem_ = items.front()->copy();
    lastRunItem_ = items.back()->copy();
    startCopyRunItem_ = runItem->copy();
    endCopyRunItem_ = runItem->copy();
    showRLSelectViewWithPoint(atPoint, 0, runItem, startCopyRunItem_, endCopyRunItem_, CTLineVerticalLayoutArray_,
                              false);

    if (auto window = keyWindow()) {
        backWindView_->setFrame(label->convertRect(label->bounds(), window.get()));
        backWindView_->setHidden(false);
        window->addSubview(backWindView_);
    }
    // Must join the label before scrollViewUnable, which walks up from this view's superview to
    // find the scroll views to freeze.
    label->addSubview(selfView());
    label->bringSubviewToFront(selfView());
    // The loupe joins the window hidden, so showMenuView below is not held back by it.
    if (auto window = keyWindow()) window->addSubview(magnifierView_);

    showMenuView();
    scrollViewUnable(false);
    hideViewBlock_ = std::move(hideViewBlock);
}

void RLSelectBackView::showMagnifyInRLLabel(const std::shared_ptr<RLLabel>& label, gfx::Point magnifyPoint,
                                            const Item& runItem) {
    // Shows only the loupe; no selection state, outside-touch view or scroll freeze is set up
    // here.
    if (!label) return;
    label_ = label;
    attributedText_ = label->callerAttributedText();
    font_ = label->font();
    setFrame(label->bounds());
    label->addSubview(selfView());
    label->bringSubviewToFront(selfView());
    if (auto window = keyWindow()) {
        window->addSubview(magnifierView_);
        magnifierView_->setHidden(false);
    }
    updateMagnifyPoint(magnifyPoint, runItem);
}

void RLSelectBackView::hideView() {
    attributedText_.reset();
    font_.reset();
    lineVerticalMaxWidth_ = 0;
    CTLineVerticalLayoutArray_.clear();
    allRunItemArray_.clear();
    firstRunItem_ = lastRunItem_ = nullptr;
    startCopyRunItem_ = endCopyRunItem_ = nullptr;
    scrollViewUnable(true);
    hideAllCopySelectView();
    if (hideViewBlock_) {
        // Moved out and cleared before it runs, so a nested hideView cannot run it twice, and a
        // block that starts a new selection keeps that selection's callback.
        auto block = std::move(hideViewBlock_);
        hideViewBlock_ = nullptr;
        block();
    }
}

void RLSelectBackView::hideAllCopySelectView() {
    startCopyRunItem_ = endCopyRunItem_ = nullptr;
    textRangeView_->setHidden(true);
    magnifierView_->setHidden(true);
    magnifierView_->removeFromSuperview();
    backWindView_->setHidden(true);
    backWindView_->removeFromSuperview();
    resignFirstResponder();
    removeFromSuperview();
    ui::MenuController::shared().setMenuVisible(false, false);
}

void RLSelectBackView::showRLSelectViewWithPoint(gfx::Point point, std::int64_t, const Item& item,
                                                 const Item& startCopyRunItem, const Item& endCopyRunItem,
                                                 const Lines& lines, bool needShowMagnifyView) {
    ui::MenuController::shared().setMenuVisible(false, false);
    updateSelectTextRangeViewStartCopyRunItem(startCopyRunItem, endCopyRunItem, lines);
    if (needShowMagnifyView) updateMagnifyPoint(point, item);
}

void RLSelectBackView::updateSelectTextRangeViewStartCopyRunItem(const Item& S, const Item& E, const Lines& lines) {
    if (!S || !E || lines.empty()) return;
    auto lineOf = [&](const Item& item) {
        auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(item->lineVerticalLayout.line, 0,
                                                                   static_cast<std::int64_t>(lines.size()) - 1));
        return lines[i];
    };
    auto Ls = lineOf(S), Le = lineOf(E);
    std::int64_t sLine = S->lineVerticalLayout.line, eLine = E->lineVerticalLayout.line;
    double W = lineVerticalMaxWidth_;
    gfx::Rect s = S->withOutMergeBounds, e = E->withOutMergeBounds;
    startCopyRunItemY_ = Ls->selectCopyBackY;
    double tailTop = Le->selectCopyBackY, tailHeight = Le->selectCopyBackHeight;
    // With a line above, the tail starts at that line's band bottom and so covers the gap:
    // previous band y 20, height 18 and end band y 40, height 18 give a tail from 38, 20 tall.
    if (eLine >= 1 && static_cast<std::size_t>(eLine) <= lines.size() - 1) {
        const auto& previous = lines[static_cast<std::size_t>(eLine - 1)];
        tailTop = previous->selectCopyBackY + previous->selectCopyBackHeight;
        tailHeight = Le->selectCopyBackY + Le->selectCopyBackHeight - tailTop;
    }
    gfx::Rect head = RLSelectTextRangeView::nullRect(), middle = RLSelectTextRangeView::nullRect(),
              tail = RLSelectTextRangeView::nullRect();
    bool differentLine = sLine != eLine;
    double startBottom = Ls->selectCopyBackY + Ls->selectCopyBackHeight;
    if (!differentLine) {
        middle = {s.x(), Ls->selectCopyBackY, e.maxX() - s.x(), Ls->selectCopyBackHeight};
    } else {
        // Across lines the head runs from the start to the width W, the tail from 0 to the end
        // character, and a full-width middle fills the lines between only when they are not
        // adjacent.
        head = {s.x(), Ls->selectCopyBackY, W - s.x(), Ls->selectCopyBackHeight};
        tail = {0, tailTop, e.maxX(), tailHeight};
        if (eLine != sLine + 1) middle = {0, startBottom, W, tailTop - startBottom};
    }
    textRangeView_->updateFrame(bounds(), head, middle, tail, differentLine);
    textRangeView_->setHidden(false);
    bringSubviewToFront(textRangeView_);
}

void RLSelectBackView::updateMagnifyPoint(gfx::Point point, const Item& item) {
    // Without an item the loupe magnifies and sits at the touch's y; with one, it magnifies the
    // character's middle and sits at its top.
    double magnifyY = point.y, placeY = point.y;
    if (item) {
        gfx::Rect box = item->locBounds;
        magnifyY = box.midY();
        placeY = box.minY();
        const RLCTLineVerticalLayout& layout = item->lineVerticalLayout;
        Lines lines = CTLineVerticalLayoutArray_;
        // With no stored lines, as when only the loupe shows, the label's own line models are
        // read.
        if (lines.empty())
            if (auto label = label_.lock()) lines = label->lineLayoutModels();
        // In lines with images the character is placed in its band by alignment: band top 100,
        // height 40, character height 10 give 120 for 0, 105 for 1 and 135 for 2.
        if (layout.maxImageHeight != 0 && layout.line >= 0 && static_cast<std::size_t>(layout.line) < lines.size()) {
            const auto& band = lines[static_cast<std::size_t>(layout.line)];
            double top = band->selectCopyBackY, height = band->selectCopyBackHeight, h = box.height();
            double y = box.midY();
            switch (layout.verticalAlignment) {
            case 0: y = top + (height - h) / 2 + h / 2; break;
            case 1: y = top + h / 2; break;
            case 2: y = top + height - h + h / 2; break;
            default: break;
            }
            magnifyY = placeY = y;
        }
    }
    // Lifts the loupe's bottom 20 points above the character; both points then go to window
    // coordinates.
    placeY -= 20;
    gfx::Point magnify = convertPoint({point.x, magnifyY}, nullptr);
    gfx::Point place = convertPoint({point.x, placeY}, nullptr);
    magnifierView_->setHidden(false);
    magnifierView_->updateMagnifyPoint(magnify, place);
}

void RLSelectBackView::showMenuView() {
    // The menu waits while the loupe is visible and attached, and needs a shown range with both
    // ends.
    bool loupeHidden = magnifierView_->isHidden() || !magnifierView_->superview();
    if (!loupeHidden || textRangeView_->isHidden() || !startCopyRunItem_ || !endCopyRunItem_) return;
    becomeFirstResponder();
    double W = lineVerticalMaxWidth_;
    gfx::Rect S = startCopyRunItem_->withOutMergeBounds, E = endCopyRunItem_->withOutMergeBounds;
    // The rectangle runs from just above the start line to below the end character.
    double top = startCopyRunItemY_ - 5;
    // W wide, centred on the start character's x, from 5 above the start band to 16 below the end
    // character: start band y 30 gives top 25; end y 60, height 20 give height 71.
    gfx::Rect target{bounds().x() + S.x() - W / 2, top, W, E.y() + E.height() + 16 - top};
    auto& menu = ui::MenuController::shared();
    menu.setTargetRect(target, selfView());
    menu.setMenuVisible(true, true);
}

void RLSelectBackView::scrollViewUnable(bool unable) {
    if (unable) {
        // Restores saved settings on the scroll views still alive, then forgets them; false passes
        // false below, turning both settings off.
        for (const auto& frozen : scrlooViewArray_)
            if (auto scroll = frozen.scrollView.lock()) {
                scroll->setDelaysContentTouches(frozen.delaysContentTouches);
                scroll->setCanCancelContentTouches(frozen.canCancelContentTouches);
            }
        scrlooViewArray_.clear();
        return;
    }
    scrlooViewArray_.clear();
    setScrollView(superview(), false);
}

void RLSelectBackView::setScrollView(const std::shared_ptr<ui::View>& view, bool scrollUnable) {
    if (!view) return;
    // Starts above the given view and walks to the root, so every enclosing scroll view, nested
    // ones too, is saved before being overwritten.
    for (auto v = view->superview(); v; v = v->superview()) {
        auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(v);
        if (!scroll) continue;
        scrlooViewArray_.push_back({scroll, scroll->delaysContentTouches(), scroll->canCancelContentTouches()});
        scroll->setDelaysContentTouches(scrollUnable);
        scroll->setCanCancelContentTouches(scrollUnable);
    }
}

RLSelectPin RLSelectBackView::choseSelectView(gfx::Point point) {
    if (textRangeView_->isHidden() || !startCopyRunItem_ || !endCopyRunItem_ || CTLineVerticalLayoutArray_.empty())
        return RLSelectPin::none;
    auto lineOf = [&](const Item& item) {
        return CTLineVerticalLayoutArray_[static_cast<std::size_t>(std::clamp<std::int64_t>(
            item->lineVerticalLayout.line, 0, static_cast<std::int64_t>(CTLineVerticalLayoutArray_.size()) - 1))];
    };
    auto Ls = lineOf(startCopyRunItem_), Le = lineOf(endCopyRunItem_);
    startCopyRunItemY_ = Ls->selectCopyBackY;
    gfx::Rect S = startCopyRunItem_->withOutMergeBounds, E = endCopyRunItem_->withOutMergeBounds;
    // Each pin's zone is 10 points wide around its edge: the left from 10 above the start band to
    // 20 below it, the right from the end band's top to 20 below it.
    gfx::Rect left{S.x() - 5, Ls->selectCopyBackY - 10, 10, Ls->selectCopyBackHeight + 30};
    gfx::Rect right{E.maxX() - 5, Le->selectCopyBackY, 10, Le->selectCopyBackHeight + 20};
    return choseSelectView(point, 1, left, right, 0);
}

RLSelectPin RLSelectBackView::choseSelectView(gfx::Point point, double inset, gfx::Rect leftRect, gfx::Rect rightRect,
                                              int time) {
    if (time > 15) return RLSelectPin::none;
    bool inLeft = leftRect.insetBy(inset, inset).contains(point);
    bool inRight = rightRect.insetBy(inset, inset).contains(point);
    if (inLeft && !inRight) return RLSelectPin::left;
    if (inRight && !inLeft) return RLSelectPin::right;
    // Starting from inset 1, a point in both zones shrinks them by 0.25 per try and a point in
    // neither grows them by 0.35; after 15 misses the inset is 1 - 15 × 0.35 = -4.25.
    return choseSelectView(point, inLeft ? inset + 0.25 : inset - 0.35, leftRect, rightRect, time + 1);
}

void RLSelectBackView::select() {
    if (!startCopyRunItem_) return;
    // Collapses the selection to its first character.
    endCopyRunItem_ = startCopyRunItem_->copy();
    showRLSelectViewWithPoint({}, 0, nullptr, startCopyRunItem_, endCopyRunItem_, CTLineVerticalLayoutArray_, false);
    magnifierView_->setHidden(true);
    showMenuView();
}

void RLSelectBackView::selectAll() {
    if (!firstRunItem_ || !lastRunItem_) return;
    startCopyRunItem_ = firstRunItem_->copy();
    endCopyRunItem_ = lastRunItem_->copy();
    showRLSelectViewWithPoint({}, 0, nullptr, startCopyRunItem_, endCopyRunItem_, CTLineVerticalLayoutArray_, false);
    magnifierView_->setHidden(true);
    showMenuView();
}

void RLSelectBackView::copy() {
    if (startCopyRunItem_ && endCopyRunItem_ && attributedText_) {
        std::size_t length = attributedText_->length();
        // Takes the text from the start's location to the end's location plus length, clamped to
        // the text: length 10, start 3, end 5 with length 1 give characters 3 to 5; an end before
        // the start copies an empty string.
        std::size_t location = std::min(startCopyRunItem_->characterRange.location, length);
        std::size_t end = endCopyRunItem_->characterRange.location + endCopyRunItem_->characterRange.length;
        std::size_t count = end > location ? end - location : 0;
        count = std::min(count, length - location);
        ui::Pasteboard::general().setString(attributedText_->substring({location, count}).string());
    }
    // The selection ends after copy, even when nothing was copied.
    hideView();
}

bool RLSelectBackView::canPerformAction(std::string_view action) const {
    // No command is offered once hideView has cleared the text.
    return attributedText_ && (action == kSelect || action == kSelectAll || action == kCopy);
}

void RLSelectBackView::performAction(std::string_view action) {
    if (action == kSelect) select();
    else if (action == kSelectAll) selectAll();
    else if (action == kCopy) copy();
}

std::shared_ptr<ui::View> RLSelectBackView::hitTest(gfx::Point p) {
    // A touch outside the label ends the selection and passes on; inside, this view takes it ahead
    // of the label's subviews.
    if (!bounds().contains(p)) {
        hideView();
        return nullptr;
    }
    return selfView();
}

void RLSelectBackView::touchesBegan(const ui::TouchSet& touches) {
    haveMove_ = false;
    // The pin is chosen where the touch starts and kept for the whole drag.
    selectViewAction_ = choseSelectView(touches.front()->locationInView(this));
}

void RLSelectBackView::touchesMoved(const ui::TouchSet& touches) {
    becomeFirstResponder();
    // Marks a drag so a following single-tap action does not end the selection.
    haveMove_ = true;
    gfx::Point p = touches.front()->locationInView(this);
    if (!lastRunItem_) return;
    gfx::Rect last = lastRunItem_->withOutMergeBounds;
    // A finger past the end of the last line, or more than a point below it, snaps to the last
    // character so the selection can reach the end.
    Item item = (p.y >= last.minY() && p.x >= last.maxX()) || p.y > last.maxY() + 1
                    ? lastRunItem_->copy()
                    : currentItem(p, allRunItemArray_, 0.5);
    if (!item || selectViewAction_ == RLSelectPin::none || !startCopyRunItem_ || !endCopyRunItem_) return;
    double y = item->lineVerticalLayout.lineRect.midY();
    if (selectViewAction_ == RLSelectPin::left) {
        // The start may not pass the end; meeting it collapses both ends to that character.
        if (item->characterIndex > endCopyRunItem_->characterIndex) return;
        if (item->characterIndex == endCopyRunItem_->characterIndex) {
            startCopyRunItem_ = item->copy();
            endCopyRunItem_ = item->copy();
        } else {
            startCopyRunItem_ = item;
        }
    } else if (selectViewAction_ == RLSelectPin::right) {
        if (item->characterIndex < startCopyRunItem_->characterIndex) return;
        if (item->characterIndex == startCopyRunItem_->characterIndex) {
            startCopyRunItem_ = item->copy();
            endCopyRunItem_ = item->copy();
        } else {
            endCopyRunItem_ = item;
        }
    }
    // The loupe follows the finger's x at the middle of the character's line.
    showRLSelectViewWithPoint({p.x, y}, 0, item, startCopyRunItem_, endCopyRunItem_, CTLineVerticalLayoutArray_, true);
}

void RLSelectBackView::touchesEnded(const ui::TouchSet&) {
    // Hidden first so showMenuView can show the menu.
    magnifierView_->setHidden(true);
    if (!textRangeView_->isHidden()) showMenuView();
    haveMove_ = false;
}

void RLSelectBackView::touchesCancelled(const ui::TouchSet& touches) { touchesEnded(touches); }

bool RLSelectBackView::shouldReceiveTouch(ui::GestureRecognizer& recognizer, const std::shared_ptr<ui::Touch>& touch) {
    // Keeps the touch each recognizer receives so touchPoint can read its location; without one it
    // falls back to the recognizer's own.
    if (&recognizer == doubleTapGes_.get()) doubleTapTouch_ = touch;
    if (&recognizer == longPressGestureRecognizer_.get()) longPressTouch_ = touch;
    return true;
}

gfx::Point RLSelectBackView::touchPoint(const ui::GestureRecognizer& recognizer) const {
    const auto& touch = &recognizer == doubleTapGes_.get() ? doubleTapTouch_ : longPressTouch_;
    return touch ? touch->locationInView(this) : recognizer.locationInView(this);
}

void RLSelectBackView::selectOne(const Item& item) {
    startCopyRunItem_ = item->copy();
    endCopyRunItem_ = item->copy();
    showRLSelectViewWithPoint({}, 0, item, startCopyRunItem_, endCopyRunItem_, CTLineVerticalLayoutArray_, false);
    showMenuView();
}

void RLSelectBackView::tapOneAct(ui::GestureRecognizer&) {
    // A tap that ends a drag keeps the selection.
    if (!haveMove_) hideView();
}

void RLSelectBackView::tapTwoAct(ui::GestureRecognizer& recognizer) {
    if (auto item = currentItem(touchPoint(recognizer), allRunItemArray_, 1)) selectOne(item);
}

void RLSelectBackView::longPressGestureDidFire(ui::GestureRecognizer& recognizer) {
    using State = ui::GestureRecognizer::State;
    gfx::Point p = touchPoint(recognizer);
    switch (recognizer.state()) {
    case State::began:
    case State::changed:
        // While pressing, the menu hides and the loupe follows the character under the finger;
        // with none under it the loupe stays where it was.
        if (auto item = currentItem(p, allRunItemArray_, 0.5)) {
            ui::MenuController::shared().setMenuVisible(false, false);
            updateMagnifyPoint(p, item);
        }
        break;
    case State::ended:
        // Hidden before selectOne so its menu can show; the wider 1.5 inset catches a release just
        // beside a character.
        magnifierView_->setHidden(true);
        if (auto item = currentItem(p, allRunItemArray_, 1.5)) selectOne(item);
        break;
    default: break;
    }
}

void RLSelectBackView::applicationEnterBackground() { hideView(); }

} // namespace rich_label
