/*
 * Implements the one-line text field. Property setters only store and redraw, and focus moves
 * through the shared Keyboard. Every edit goes through replace(), which asks the delegate, splices
 * the UTF-8 text at UTF-16 offsets and reports through changed(). Drawing, taps and caret geometry
 * all read one cached single-line layout of what is shown: dots for secure text, with the input
 * method's text spliced in at the caret. textOffset() maps offsets in that line back to the text.
 * drawRect recomputes scrollX_ to keep the caret in view, and offsetAt, caretRectInWindow and
 * isOnSelectedText read it between draws.
 */
#include "platform/ui/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/gfx/Path.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

constexpr double kBlinkInterval = 0.5;
constexpr double kCaretWidth = 2;
constexpr gfx::Color kCaretColor = gfx::Color::rgb(0, 122, 255);
// The caret's blue at 20% opacity, so the selected text stays readable through its shade.
constexpr gfx::Color kSelectionColor = gfx::Color{0, 122 / 255.0, 1, 0.2};
constexpr std::string_view kSecureDot = "\u2022";
constexpr gfx::Color kPlaceholderColor = gfx::Color::white(0.7);
constexpr double kClearButtonSize = 19;
constexpr double kClearButtonMargin = 6;   // from the field's right edge
constexpr double kClearButtonGap = 4;      // between the text and the button
constexpr double kClearButtonSlop = 8;     // taps this far around the button still hit it
constexpr gfx::Color kClearButtonColor = gfx::Color::white(0.7);

} // namespace

void TextField::init() {
    Control::init();
    // The field redraws instead of stretching its old content on a bounds change, since the text
    // area, scrolling and clear button all depend on the width.
    setContentMode(ContentMode::redraw);
}

TextField::~TextField() {
    // The timer's closure holds only a weak pointer; cancelling stops it from firing at all once
    // the field is gone.
    if (blink_) blink_->cancel();
}

// ---- Properties

void TextField::setText(std::string text) {
    // Neither the delegate nor the change notifications are involved; this is a programmatic
    // replacement.
    text_ = std::move(text);
    positions_.reset();
    // The caret goes to the end, counted in UTF-16 units: "héllo" gives 5, though it is 6 UTF-8
    // bytes.
    selection_ = {core::utf16::length(text_), 0};
    marked_.clear();
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    // Resetting both makes drawRect fall back to the field's font and kPlaceholderColor.
    placeholderFont_.reset();
    placeholderColor_.reset();
    setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(std::string placeholder, gfx::Font font, gfx::Color color) {
    placeholder_ = std::move(placeholder);
    placeholderFont_ = std::move(font);
    placeholderColor_ = color;
    setNeedsDisplay();
}

void TextField::setFont(gfx::Font font) { font_ = std::move(font); setNeedsDisplay(); }
void TextField::setTextColor(gfx::Color color) { textColor_ = color; setNeedsDisplay(); }
void TextField::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; setNeedsDisplay(); }

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}

bool TextField::isClearButtonShown() const {
    // With neither text nor input-method text, the button stays hidden whatever its mode.
    if (text_.empty() && marked_.empty()) return false;
    switch (clearButtonMode_) {
    case TextFieldViewMode::never: return false;
    case TextFieldViewMode::whileEditing: return editing_;
    case TextFieldViewMode::unlessEditing: return !editing_;
    case TextFieldViewMode::always: return true;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

gfx::Rect TextField::clearButtonRect() const {
    const gfx::Rect b = bounds();
    // Right-aligned and vertically centred: bounds {0, 0, 200, 30} give x = 200 - 6 - 19 = 175 and
    // y = 15 - 9.5 = 5.5.
    return {b.maxX() - kClearButtonMargin - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize,
            kClearButtonSize};
}

double TextField::textAreaWidth() const {
    const double w = bounds().width();
    if (!isClearButtonShown()) return w;
    // While the button shows, a 200-point field lays text out in 200 - 6 - 19 - 4 = 171 points; a
    // very narrow field gets zero rather than a negative width.
    return std::max(0.0, w - kClearButtonMargin - kClearButtonSize - kClearButtonGap);
}

void TextField::setCaret(std::size_t offset) { setSelectedRange({offset, 0}); }

void TextField::setSelectedRange(TextRange range) {
    // Both ends are clamped into the text: with 5 units, {7, 3} becomes {5, 0} and {3, 9} becomes
    // {3, 2}. Clamping location first keeps n - location from underflowing.
    const std::size_t n = core::utf16::length(text_);
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    selection_ = range;
    // The caret is shown at once, so a move during the blink's off phase is still visible.
    caretShown_ = true;
    setNeedsDisplay();
    // The keyboard hears of caret moves only while this field is being edited.
    if (editing_) Keyboard::shared().caretDidMove();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

std::string TextField::shown(std::string_view piece) const {
    if (!secure_) return std::string(piece);
    std::string dots;
    // One dot per UTF-16 unit, so a character outside the BMP, stored as a surrogate pair, shows
    // as two dots. This keeps offsets in the dotted line equal to offsets in the text.
    for (std::size_t n = core::utf16::length(piece); n > 0; --n) dots += kSecureDot;
    return dots;
}

// ---- Focus

bool TextField::becomeFirstResponder() {
    // Already focused: this succeeds without asking the delegate again.
    if (editing_) return true;
    if (!window()) {
        // Taken as soon as the field is in a window.
        focusPending_ = true;
        // Fails for now; didMoveToWindow retries once the field is in a window.
        return false;
    }
    auto d = delegate();
    // The delegate may refuse the focus; nothing has changed yet when it does.
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    auto& keyboard = Keyboard::shared();
    // This object lives until the method returns, so it spans the state change, delegate call,
    // notification and actions below.
    Keyboard::FocusChange change;
    auto self = std::static_pointer_cast<View>(shared_from_this());
    // The focus moves straight from the other input to this one, so the keyboard stays up.
    if (!keyboard.takeFocusFrom(self)) return false;
    editing_ = true;
    focusPending_ = false;
    // Taking the focus puts the caret at the end of the text and drops any earlier selection.
    selection_ = {core::utf16::length(text_), 0};
    keyboard.setFirstResponder(self);
    startBlinking();
    setNeedsDisplay();
    // The order is fixed: delegate first, then the notification, then the control event.
    if (d) d->textFieldDidBeginEditing(*this);
    core::NotificationCenter::defaultCenter().post(kTextDidBeginEditingNotification, shared_from_this());
    sendActionsForControlEvents(editingDidBegin);
    return true;
}

bool TextField::resignFirstResponder(bool force) {
    // Cleared even when not editing, so resigning before the field reaches a window cancels the
    // deferred focus.
    focusPending_ = false;
    if (!editing_) return true;
    auto d = delegate();
    // force skips the delegate's veto; otherwise a refusal keeps the field editing.
    if (!force && d && !d->textFieldShouldEndEditing(*this)) return false;
    // Text still in the input method is kept as typed.
    if (!marked_.empty()) {
        // A copy is needed because insertText clears marked_ before reading its argument, which
        // would empty a reference to marked_. The commit still goes through replace, so the
        // delegate may refuse it.
        std::string pending = marked_;
        insertText(pending);
    }
    endEditing(TextFieldDidEndEditingReason::committed);
    return true;
}

void TextField::endEditing(TextFieldDidEndEditingReason reason) {
    // Cleared before the keyboard and the delegate hear of it, so they already see the field as
    // not first responder.
    editing_ = false;
    stopBlinking();
    Keyboard::FocusChange change;
    Keyboard::shared().resignFirstResponder(this);
    setNeedsDisplay();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this, reason);
    core::NotificationCenter::defaultCenter().post(kTextDidEndEditingNotification, shared_from_this());
    sendActionsForControlEvents(editingDidEnd);
}

void TextField::didMoveToWindow() {
    Control::didMoveToWindow();
    // Arriving in a window with a deferred focus request.
    if (window() && focusPending_) {
        // The field may still be mid-way into its tree; take the focus once it is settled.
        std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
        // Deferred to the main queue. The weak pointer keeps the pending call from keeping the
        // field alive, and both conditions are checked again because the field may have resigned
        // or left the window meanwhile.
        dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock(); self && self->focusPending_ && self->window()) self->becomeFirstResponder();
        });
    } else if (!window() && editing_) {
        // Gone from the screen: the editing is torn down, whatever the delegate would say.
        if (!marked_.empty()) {
            // Copied for the same reason as in resignFirstResponder: insertText clears marked_
            // first.
            std::string pending = marked_;
            insertText(pending);
        }
        endEditing(TextFieldDidEndEditingReason::cancelled);
    }
}

void TextField::startBlinking() {
    caretShown_ = true;
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
    // A repeating 0.5-second timer flips the caret. A weak capture avoids a cycle, since the field
    // owns the timer through blink_.
    blink_ = dispatch::Timer::start(dispatch::Queue::main(), kBlinkInterval, true, [weak] {
        if (auto self = weak.lock()) {
            self->caretShown_ = !self->caretShown_;
            self->setNeedsDisplay();
        }
    });
}

void TextField::stopBlinking() {
    // The timer is cancelled before it is released, so a pending tick cannot toggle the caret
    // after editing ends.
    if (blink_) blink_->cancel();
    blink_.reset();
}

// ---- Editing

bool TextField::replace(TextRange range, const std::string& replacement) {
    auto d = delegate();
    // A refusal leaves text, selection and caches untouched and returns false.
    if (d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return false;
    // Converts the UTF-16 range into UTF-8 byte offsets: in "héllo", range {1, 1} covers the two
    // bytes of "é", so start = 1 and end = 3.
    std::size_t start = core::utf16::utf8Offset(text_, range.location);
    std::size_t end = core::utf16::utf8Offset(text_, range.location + range.length);
    text_.replace(start, end - start, replacement);
    positions_.reset();
    // The selection collapses to just after the inserted text: replacing {1, 1} with "ab" leaves
    // the caret at 3.
    selection_ = {range.location + core::utf16::length(replacement), 0};
    changed();
    return true;
}

void TextField::changed() {
    caretShown_ = true;
    setNeedsDisplay();
    // Told on every change, unlike setSelectedRange, which tells the keyboard only while editing.
    Keyboard::shared().caretDidMove();
    sendActionsForControlEvents(editingChanged);
    core::NotificationCenter::defaultCenter().post(kTextDidChangeNotification, shared_from_this());
}

void TextField::clear() {
    auto d = delegate();
    // Only textFieldShouldClear is asked; shouldChangeCharactersInRange is not.
    if (d && !d->textFieldShouldClear(*this)) return;
    marked_.clear();
    markedCursor_ = 0;
    // Already empty: the input-method text is dropped and redrawn, but no change is reported.
    if (text_.empty()) {
        setNeedsDisplay();
        return;
    }
    text_.clear();
    positions_.reset();
    selection_ = {};
    changed();
}

void TextField::insertText(const std::string& text) {
    // The pending input-method text is dropped first; the caller passes in whatever should be
    // committed.
    marked_.clear();
    markedCursor_ = 0;
    // An empty commit just ends the composition, with no edit and no change report.
    if (text.empty()) {
        setNeedsDisplay();
        return;
    }
    // Replaces the selection (or inserts at the caret); a delegate refusal is ignored here.
    replace(selection_, text);
}

void TextField::deleteBackward() {
    // While composing, backspace belongs to the input method and the field ignores it.
    if (!marked_.empty()) return;  // the input method edits its own text
    if (selection_.length > 0) {
        replace(selection_, "");
        return;
    }
    // A whole cluster, or its last character where Pango says BackSpace takes one.
    const std::size_t at = selection_.location;
    const std::size_t from = cursorPositions().backspaceStart(at);
    // At the start of the text no earlier position exists, so nothing is deleted.
    if (from < at) replace({from, at - from}, "");
}

void TextField::setMarkedText(const std::string& text, std::size_t cursorUtf16) {
    marked_ = text;
    // The cursor within the input-method text is clamped to its UTF-16 length: 5 in a 3-unit
    // string becomes 3.
    markedCursor_ = std::min(cursorUtf16, core::utf16::length(text));
    caretShown_ = true;
    setNeedsDisplay();
    // The caret is drawn inside the input-method text, so the keyboard is told of the move.
    Keyboard::shared().caretDidMove();
}

void TextField::unmarkText() {
    marked_.clear();
    markedCursor_ = 0;
    setNeedsDisplay();
}

void TextField::handleKey(EditingKey key) {
    const std::size_t at = selection_.location, end = selection_.location + selection_.length;
    switch (key) {
    case EditingKey::returnKey: {
        auto d = delegate();
        // The delegate's answer is ignored; editingDidEndOnExit is sent regardless, and the focus
        // is not given up here.
        if (d) d->textFieldShouldReturn(*this);
        sendActionsForControlEvents(editingDidEndOnExit);
        break;
    }
    case EditingKey::deleteForward:
        if (selection_.length) replace(selection_, "");
        else if (const std::size_t next = cursorPositions().after(at); next > at) replace({at, next - at}, "");
        break;
    // The arrows step over one cluster; a selection collapses to its start or its end.
    case EditingKey::left: setCaret(selection_.length ? at : cursorPositions().before(at)); break;
    case EditingKey::right: setCaret(selection_.length ? end : cursorPositions().after(end)); break;
    case EditingKey::home: setCaret(0); break;
    // Places the caret after the last UTF-16 unit of the text.
    case EditingKey::end: setCaret(core::utf16::length(text_)); break;
    // Drops the input method's text without committing it.
    case EditingKey::escape: unmarkText(); break;
    case EditingKey::selectLeft:
    case EditingKey::selectRight:
    case EditingKey::selectHome:
    // extendSelection updates selectionAnchor_ through its reference, so repeated Shift keys keep
    // the same fixed end.
    case EditingKey::selectEnd: setSelectedRange(extendSelection(selection_, selectionAnchor_, key, cursorPositions())); break;
    }
}

// ---- Layout and drawing

gfx::TextLayout TextField::layoutFor(const std::string& text, const gfx::Font& font) const {
    gfx::TextLayout layout;
    layout.setFont(font);
    // Used only for the placeholder, which is laid out fresh at each draw.
    layout.setMaximumLines(1);
    layout.setText(text);
    return layout;
}

const gfx::SingleLineLayout& TextField::line() const {
    // The caret's byte offset in text_, where the input method's text is spliced in.
    const std::size_t at = core::utf16::utf8Offset(text_, selection_.location);
    // Only the text is dotted, never the input-method text: text "ab" with the caret at 1 and
    // marked "x" draws as "axb".
    const std::string drawn = shown(std::string_view(text_).substr(0, at)) + marked_ + shown(std::string_view(text_).substr(at));
    // Rebuilt only when the drawn string or the font differs, so repeated calls between edits
    // share one layout.
    if (!line_ || line_->text() != drawn || !(line_->font() == font_)) line_.emplace(drawn, font_);
    return *line_;
}

std::size_t TextField::textOffset(std::size_t offset) const {
    const std::size_t markedLength = core::utf16::length(marked_);
    // Drawn offsets after the caret skip the marked text. With the caret at 1 and 2 marked units,
    // drawn 2 and 3 map to 1, and drawn 4 maps to 2.
    if (offset > selection_.location) offset = offset < selection_.location + markedLength ? selection_.location : offset - markedLength;
    // A secure field's dots stand one for each UTF-16 unit: a dot boundary may split a pair.
    return core::utf16::utf16Offset(text_, core::utf16::utf8Offset(text_, offset));
}

const gfx::CursorPositions& TextField::cursorPositions() const {
    // With plain text and nothing marked, the drawn line is exactly the text, so its own positions
    // apply.
    if (!secure_ && marked_.empty()) return line().cursorPositions();
    // Otherwise, positions of text_ itself are built once and kept until replace, setText or clear
    // resets them.
    if (!positions_) positions_.emplace(text_);
    return *positions_;
}

bool TextField::canPerformAction(std::string_view action) const {
    // The field is always treated as editable here.
    return TextEditingState{core::utf16::length(text_), selection_, true, secure_}.canPerform(action);
}

void TextField::performAction(std::string_view action) {
    // Commands not currently available are ignored, such as copy in a secure field or cut with
    // nothing selected.
    if (!canPerformAction(action)) return;
    const std::size_t start = core::utf16::utf8Offset(text_, selection_.location);
    const std::size_t end = core::utf16::utf8Offset(text_, selection_.location + selection_.length);
    if (action == "copy:" || action == "cut:") Pasteboard::general().setString(text_.substr(start, end - start));
    // Cut deletes through replace, so the delegate is asked. Paste inserts at the selection
    // through insertText, and selectAll covers every UTF-16 unit.
    if (action == "cut:") replace(selection_, "");
    else if (action == "paste:") insertText(Pasteboard::general().string().value_or(""));
    else if (action == "selectAll:") setSelectedRange({0, core::utf16::length(text_)});
}

double TextField::textOriginX(double width) const {
    double w = textAreaWidth();
    // Centring in 171 points with a 100-point line gives 35.5. A line wider than the area starts
    // at 0 and scrolls instead. Natural alignment is laid out like left.
    if (alignment_ == TextAlignment::center) return std::max(0.0, (w - width) / 2);
    // Right alignment leaves the caret's width free, so a caret after the last character is not
    // clipped.
    if (alignment_ == TextAlignment::right) return std::max(0.0, w - width - kCaretWidth);
    return 0;
}

std::size_t TextField::offsetAt(double x) const {
    // The caret boundary nearest to x, read from the one layout of the line.
    const auto& shownLine = line();
    // The x in the bounds where the drawn line starts, after scrolling.
    const double origin = textOriginX(shownLine.width()) - scrollX_;
    return textOffset(shownLine.offsetAt(x - origin));
}

gfx::Rect TextField::caretRectInWindow() const {
    const auto& shownLine = line();
    // The caret is placed at its position inside the input-method text, which starts at the
    // selection's location in the drawn line.
    double x = textOriginX(shownLine.width()) + shownLine.caretX(selection_.location + markedCursor_) - scrollX_;
    double h = font_.lineHeight();
    // Vertically centred at the font's line height.
    gfx::Rect local{x, (bounds().height() - h) / 2, kCaretWidth, h};
    // A null view converts into the window's coordinates.
    return convertRect(local, nullptr);
}

void TextField::drawRect(gfx::Context& context, const gfx::Rect&) {
    // Drawn before the clip is set, since the button lies outside the text area.
    if (isClearButtonShown()) {
        const gfx::Rect r = clearButtonRect();
        context.setFillColor(kClearButtonColor);
        context.fillPath(gfx::Path::ellipse(r));
        // Each arm reaches 0.18 of the diameter from the centre, so a 19-point circle gets a cross
        // 6.84 points across.
        const double arm = r.width() * 0.18;
        gfx::Path cross;
        cross.moveTo({r.midX() - arm, r.midY() - arm});
        cross.lineTo({r.midX() + arm, r.midY() + arm});
        cross.moveTo({r.midX() + arm, r.midY() - arm});
        cross.lineTo({r.midX() - arm, r.midY() + arm});
        context.setStrokeColor(gfx::Color::whiteColor());
        context.setLineWidth(1.5);
        context.setLineCap(gfx::Context::LineCap::round);
        context.strokePath(cross);
    }
    const gfx::Rect whole = bounds();
    // Text, selection and caret are clipped to the area left of the clear button.
    const gfx::Rect b{whole.x(), whole.y(), textAreaWidth(), whole.height()};
    context.save();
    context.clipToRect(b);
    const auto& shownLine = line();
    // An empty drawn line (no text and no input-method text) shows the placeholder, never dotted,
    // and resets any scroll.
    if (shownLine.text().empty()) {
        if (!placeholder_.empty()) {
            auto layout = layoutFor(placeholder_, placeholderFont_.value_or(font_));
            gfx::Size s = layout.size();
            double x = alignment_ == TextAlignment::center  ? (b.width() - s.width) / 2
                       : alignment_ == TextAlignment::right ? b.width() - s.width
                                                            : 0;
            // Placeholder is centred vertically in the field.
            layout.draw(context, {b.x() + x, b.y() + (b.height() - s.height) / 2}, placeholderColor_.value_or(kPlaceholderColor));
        }
        scrollX_ = 0;
    }
    const double total = shownLine.width();
    const double origin = textOriginX(total);
    const double caretX = origin + shownLine.caretX(selection_.location + markedCursor_);
    // Long text scrolls so that the caret stays in view.
    if (caretX - scrollX_ > b.width() - kCaretWidth) scrollX_ = caretX - (b.width() - kCaretWidth);
    // A caret left of the visible part scrolls the view so the caret sits at the left edge.
    if (caretX - scrollX_ < 0) scrollX_ = caretX;
    // Text that fits needs no scrolling at all, whatever the caret did above.
    if (total <= b.width()) scrollX_ = 0;
    // The x in the field of a drawn offset, kept near the field: a selection or a marked text may
    // reach far beyond it, where Cairo's fixed-point coordinates cannot go.
    auto fieldX = [&](std::size_t drawn) {
        // Clamped to one caret width past either edge, so clipped ends still fall outside the
        // visible area.
        return std::clamp(origin + shownLine.caretX(drawn) - scrollX_, -kCaretWidth, b.width() + kCaretWidth);
    };
    double lineH = font_.lineHeight();
    double top = b.y() + (b.height() - lineH) / 2;
    // Without the focus, or while the input method is composing, the selection is not shaded.
    if (editing_ && selection_.length > 0 && marked_.empty()) {
        // The selection's shade, behind its text.
        const double x0 = fieldX(selection_.location), x1 = fieldX(selection_.location + selection_.length);
        context.setFillColor(kSelectionColor);
        context.fillRect({b.x() + std::min(x0, x1), top, std::fabs(x1 - x0), lineH});
    }
    if (!shownLine.text().empty()) {
        // Only the part of the line within the field is drawn.
        shownLine.draw(context, {b.x() + origin - scrollX_, top}, textColor_, scrollX_ - origin, scrollX_ - origin + b.width());
        if (!marked_.empty()) {
            // Text in progress in the input method is underlined.
            const double x0 = fieldX(selection_.location), x1 = fieldX(selection_.location + core::utf16::length(marked_));
            context.setFillColor(textColor_);
            // A 1-point underline, 1.5 points above the bottom of the line, in the text's colour.
            context.fillRect({b.x() + std::min(x0, x1), top + lineH - 1.5, std::fabs(x1 - x0), 1});
        }
    }
    // The caret shows only without a selection, and only during the blink's on phase.
    if (editing_ && caretShown_ && selection_.length == 0) {
        context.setFillColor(kCaretColor);
        context.fillRect({b.x() + caretX - scrollX_, top, kCaretWidth, lineH});
    }
    context.restore();
}

void TextField::touchesEnded(const TouchSet& touches) {
    // Read before the base class handles the touch end, since that is when tracking stops.
    bool wasTracking = isTracking();
    Control::touchesEnded(touches);
    // Only a touch the control was tracking, on an enabled field, goes further.
    if (!wasTracking || touches.empty() || !isEnabled()) return;
    gfx::Point p = touches.front()->locationInView(this);
    // A touch released outside the field does nothing.
    if (!bounds().contains(p)) return;
    // The hit area grows 8 points on each side: a 19-point button answers taps in a 35-point
    // square.
    const gfx::Rect clearArea = clearButtonRect().insetBy(-kClearButtonSlop, -kClearButtonSlop);
    // Worked out before the focus is taken, because taking it can change whether the button shows
    // in the whileEditing and unlessEditing modes.
    const bool onClear = isClearButtonShown() && clearArea.contains(p);
    // A tap that first gives the focus only places the caret; the menu needs a later tap.
    const bool wasEditing = editing_;
    // When the focus is refused, the tap is ignored.
    if (!editing_ && !becomeFirstResponder()) return;
    if (onClear) return clear();
    const std::size_t at = offsetAt(p.x);
    // A second tap on the caret or on the selected text brings up the edit menu; elsewhere (past
    // the text's end too) it moves the caret, ending the selection.
    const bool onSelection = selection_.length ? isOnSelectedText(p.x) : at == selection_.location;
    if (wasEditing && onSelection)
        MenuController::shared().toggleMenu(bounds(), std::static_pointer_cast<View>(shared_from_this()));
    else
        setCaret(at);
}

bool TextField::isOnSelectedText(double x) const {
    // The selected text follows the input method's text at the caret in the drawn line.
    const auto& shownLine = line();
    const double origin = textOriginX(shownLine.width()) - scrollX_;
    // The selection follows the input-method text spliced at the caret, so its drawn offsets are
    // shifted past it.
    const std::size_t start = selection_.location + core::utf16::length(marked_);
    const double x0 = origin + shownLine.caretX(start), x1 = origin + shownLine.caretX(start + selection_.length);
    return x >= std::min(x0, x1) && x <= std::max(x0, x1);
}

} // namespace ui
