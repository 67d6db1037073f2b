/*
 * Implements the multi-line text view. text_ holds UTF-8 while selections and offsets are UTF-16,
 * so each edit converts through core::utf16 before it touches bytes. Edits go through replace. It
 * asks the delegate, keeps attachments_ in step with the U+FFFC marks, drops the cached cursor
 * positions, moves the caret and calls changed for relayout and notifications. Drawing and caret
 * placement lay out one string, the text with the marked text spliced in at the selection start,
 * through layoutFor. The content subview only draws, reading the owner's private state through a
 * weak pointer. Focus starts and stops the blink timer and gates editing-only work such as
 * scrolling to the caret.
 */
#include "platform/ui/TextView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

// The text view's content: draws the text, the marked text and the caret.
class TextViewContent : public View {
public:
    // Holds the owner weakly: the view owns this subview through content_, so a strong pointer
    // back would form a cycle.
    explicit TextViewContent(std::weak_ptr<TextView> owner) : owner_(std::move(owner)) {}
    bool drawsContent() const override { return true; }
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    std::weak_ptr<TextView> owner_;
};

namespace {

// Seconds per blink phase: the timer flips caretShown_ at this period, so a full on-off cycle
// takes one second.
constexpr double kBlinkInterval = 0.5;
// Width in points of the caret rectangle that drawRect fills and that is reported to the input
// method.
constexpr double kCaretWidth = 2;


// Maps the view's alignment to the layout's; any value without its own case, such as natural, lays
// out left-aligned.
gfx::TextLayout::Alignment layoutAlignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::center: return gfx::TextLayout::Alignment::center;
    case TextAlignment::right: return gfx::TextLayout::Alignment::right;
    case TextAlignment::justified: return gfx::TextLayout::Alignment::justified;
    default: return gfx::TextLayout::Alignment::left;
    }
}

// Calls `visit` with the byte offset of each picture's character in `text`.
template <typename Visit>
void forEachAttachmentCharacter(std::string_view text, Visit visit) {
    const auto mark = TextView::kAttachmentCharacter;
    // Each search resumes after the whole three-byte mark, so each U+FFFC is visited exactly once.
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + mark.size())) visit(at);
}

// Also turns a byte offset into an attachment index: the count of marks before a byte is the index
// of the next picture, because attachments_ holds one entry per mark, in order.
std::size_t countAttachments(std::string_view text) {
    std::size_t n = 0;
    forEachAttachmentCharacter(text, [&](std::size_t) { ++n; });
    return n;
}

} // namespace

// The content subview is built after the base init because shared_from_this needs the view already
// owned by a shared pointer; the content takes no touches itself.
void TextView::init() {
    ScrollView::init();
    setBackgroundColor(gfx::Color::whiteColor());
    content_ = core::make<TextViewContent>(std::static_pointer_cast<TextView>(shared_from_this()));
    content_->setContentMode(ContentMode::redraw);
    content_->setUserInteractionEnabled(false);
    addSubview(content_);
}

TextView::~TextView() {
    // Stops the repeating blink timer started by startBlinking.
    if (blink_) blink_->cancel();
}

// ---- Properties

void TextView::setText(std::string text) { setAttributedText({std::move(text), {}}); }

// Replaces the whole text without the delegate or changed, so no change notification is posted.
// attachments_ is resized to the number of marks: with 3 marks and 1 attachment, 2 empty pictures
// are appended; with 1 mark and 3 attachments, the last 2 are dropped. Marked text is discarded
// and the caret goes to the end.
void TextView::setAttributedText(AttributedText text) {
    text_ = std::move(text.text);
    // The cached cursor positions describe the old text; they are rebuilt on next use.
    positions_.reset();
    attachments_ = std::move(text.attachments);
    attachments_.resize(countAttachments(text_));
    marked_.clear();
    std::size_t end = core::utf16::length(text_);
    selection_ = {end, 0};
    relayout();
}

void TextView::setFont(std::optional<gfx::Font> font) { font_ = std::move(font); relayout(); }
void TextView::setTextColor(gfx::Color color) { textColor_ = color; content_->setNeedsDisplay(); }
void TextView::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; relayout(); }
void TextView::setTextContainerInset(gfx::EdgeInsets inset) { inset_ = inset; relayout(); }
void TextView::setLineFragmentPadding(double padding) { padding_ = padding; relayout(); }

// noteChildStateChanged fires only on a real change. Turning editing off while focused forces the
// focus away without asking the delegate, committing any marked text first.
void TextView::setEditable(bool editable) {
    if (editable_ != editable) noteChildStateChanged();
    editable_ = editable;
    if (!editable && editing_) resignFirstResponder(true);
    content_->setNeedsDisplay();  // links show only while it is not editable
}

// Clamps into the text before storing: with a 5-unit text, {7, 3} becomes {5, 0} and {2, 9}
// becomes {2, 3}. The delegate hears only of a real move, but the caret is redrawn solid and,
// while editing, scrolled into view and reported to the keyboard even when nothing moved.
void TextView::setSelectedRange(TextRange range) {
    std::size_t n = core::utf16::length(text_);
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    const bool moved = range.location != selection_.location || range.length != selection_.length;
    selection_ = range;
    caretShown_ = true;
    content_->setNeedsDisplay();
    if (editing_) {
        scrollToCaret();
        Keyboard::shared().caretDidMove();
    }
    if (auto d = delegate(); d && moved) d->textViewDidChangeSelection(*this);
}

// An unset font falls back to the system font at kDefaultFontSize.
gfx::Font TextView::drawingFont() const { return font_.value_or(gfx::Font::systemFont(kDefaultFontSize)); }

// Wrapping width: the bounds less both horizontal insets and the padding on each side, never
// negative. A 320-point width with zero side insets and padding 5 gives 310.
double TextView::textWidth() const { return std::max(0.0, bounds().width() - inset_.left - inset_.right - 2 * padding_); }

// Pictures are matched to marks by counting from firstAttachment; marks beyond the end of
// attachments_ get no picture in the layout.
gfx::TextLayout TextView::layoutFor(const std::string& text, std::size_t firstAttachment) const {
    gfx::TextLayout layout;
    layout.setFont(drawingFont());
    layout.setAlignment(layoutAlignment(alignment_));
    layout.setLineBreak(gfx::TextLayout::LineBreak::wordWrap);
    layout.setWidth(textWidth());
    layout.setText(text);
    std::size_t n = firstAttachment;
    forEachAttachmentCharacter(text, [&](std::size_t at) {
        if (n < attachments_.size()) layout.addAttachment(at, attachments_[n].image, attachments_[n].bounds);
        ++n;
    });
    return layout;
}

// Hit-tests the plain text, without marked text, after shifting the point by the left inset plus
// padding and by the top inset. It counts as a hit only if the three bytes there are the U+FFFC
// mark.
std::optional<std::size_t> TextView::attachmentByteAt(gfx::Point p) const {
    auto index = layoutFor(text_).byteIndexAt({p.x - inset_.left - padding_, p.y - inset_.top});
    if (!index || text_.compare(*index, kAttachmentCharacter.size(), kAttachmentCharacter) != 0) return std::nullopt;
    return index;
}

// ---- Links

void TextView::setDataDetectorTypes(unsigned types) {
    dataDetectorTypes_ = types;
    content_->setNeedsDisplay();
}

std::vector<TextView::LinkSpan> TextView::linkSpans() const {
    std::vector<LinkSpan> spans;
    // No links while editable or without the link bit, so editing never shows tappable addresses.
    if (editable_ || !(dataDetectorTypes_ & dataDetectorLink)) return spans;
    std::size_t from = 0;
    for (;;) {
        // npos is the largest size_t, so the min picks whichever scheme occurs first and is npos
        // only when neither remains.
        std::size_t at = std::min(text_.find("http://", from), text_.find("https://", from));
        if (at == std::string::npos) break;
        std::size_t end = at;
        while (end < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[end]);
            // An address ends at the first space or control character, or at any byte of a
            // multi-byte UTF-8 sequence.
            if (c >= 0x80 || c <= ' ') break;
            ++end;
        }
        while (end > at && std::string_view(".,;:!?)'\"").find(text_[end - 1]) != std::string_view::npos) --end;
        const std::string url = text_.substr(at, end - at);
        // A bare scheme with nothing after it is not a link.
        if (url != "http://" && url != "https://") spans.push_back({at, end, url});
        // Resume after this address; the max with at + 1 guarantees the loop always advances.
        from = std::max(end, at + 1);
    }
    return spans;
}

std::vector<TextView::DetectedLink> TextView::detectedLinks() const {
    std::vector<DetectedLink> links;
    for (const auto& span : linkSpans()) {
        // Converts the byte span to UTF-16, taking the length as the difference of the two
        // converted ends.
        const std::size_t start = core::utf16::utf16Offset(text_, span.start);
        links.push_back({{start, core::utf16::utf16Offset(text_, span.end) - start}, span.url});
    }
    return links;
}

// ---- Focus

bool TextView::becomeFirstResponder() {
    // Already focused counts as success. Otherwise it must be editable, be in a window, be allowed
    // by the delegate and be granted by the keyboard, in that order, before any state changes.
    if (editing_) return true;
    if (!editable_ || !window()) return false;
    auto d = delegate();
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    auto& keyboard = Keyboard::shared();
    Keyboard::FocusChange change;
    auto self = std::static_pointer_cast<View>(shared_from_this());
    if (!keyboard.takeFocusFrom(self)) return false;
    // editing_ is set before the keyboard records this view, so isFirstResponder already answers
    // true during setFirstResponder.
    editing_ = true;
    keyboard.setFirstResponder(self);
    startBlinking();
    content_->setNeedsDisplay();
    if (d) d->textViewDidBeginEditing(*this);
    core::NotificationCenter::defaultCenter().post(kTextDidBeginEditingNotification, shared_from_this());
    return true;
}

bool TextView::resignFirstResponder(bool force) {
    // Not focused counts as success; force skips only the delegate's veto.
    if (!editing_) return true;
    auto d = delegate();
    if (!force && d && !d->textViewShouldEndEditing(*this)) return false;
    if (!marked_.empty()) {
        // A copy is needed: insertText clears marked_ before reading its argument, so passing
        // marked_ by reference would commit an empty string. The commit happens while editing_ is
        // still true, so it goes through the delegate and notifications like typed text.
        std::string pending = marked_;
        insertText(pending);
    }
    editing_ = false;
    stopBlinking();
    Keyboard::FocusChange change;
    Keyboard::shared().resignFirstResponder(this);
    content_->setNeedsDisplay();
    if (d) d->textViewDidEndEditing(*this);
    core::NotificationCenter::defaultCenter().post(kTextDidEndEditingNotification, shared_from_this());
    return true;
}

void TextView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    // Leaving the window ends editing unconditionally, matching becomeFirstResponder's refusal to
    // focus without a window.
    if (!window() && editing_) resignFirstResponder(true);
}

void TextView::startBlinking() {
    caretShown_ = true;
    // The timer captures only a weak pointer, so it never keeps the view alive; a tick after the
    // view is gone does nothing.
    std::weak_ptr<TextView> weak = std::static_pointer_cast<TextView>(shared_from_this());
    // Repeats on the main queue every kBlinkInterval, toggling the caret and redrawing the
    // content.
    blink_ = dispatch::Timer::start(dispatch::Queue::main(), kBlinkInterval, true, [weak] {
        if (auto self = weak.lock()) {
            self->caretShown_ = !self->caretShown_;
            self->content_->setNeedsDisplay();
        }
    });
}

void TextView::stopBlinking() {
    // Works with or without a running timer; cancel is only called on one that exists.
    if (blink_) blink_->cancel();
    blink_.reset();
}

// ---- Editing

bool TextView::replace(TextRange range, const std::string& replacement) {
    // Returns false and changes nothing when the delegate vetoes. range is in UTF-16 units and is
    // converted to byte offsets in the current text.
    auto d = delegate();
    if (d && !d->shouldChangeTextInRange(*this, range, replacement)) return false;
    std::size_t start = core::utf16::utf8Offset(text_, range.location);
    std::size_t end = core::utf16::utf8Offset(text_, range.location + range.length);
    // Pictures go and come with their characters.
    const auto first = attachments_.begin() + static_cast<std::ptrdiff_t>(countAttachments(std::string_view(text_).substr(0, start)));
    const auto removed = static_cast<std::ptrdiff_t>(countAttachments(std::string_view(text_).substr(start, end - start)));
    attachments_.insert(attachments_.erase(first, first + removed), countAttachments(replacement), TextAttachment{});
    // The bytes change only after the attachment counts, which must read the old text.
    text_.replace(start, end - start, replacement);
    positions_.reset();
    const TextRange before = selection_;
    // The caret goes just after the inserted text: replacing {3, 2} with "xy" puts it at 5.
    selection_ = {range.location + core::utf16::length(replacement), 0};
    // The caret moved with the edit (typing, deleting) or the selection collapsed into it.
    if (d && (before.location != selection_.location || before.length != 0)) d->textViewDidChangeSelection(*this);
    changed();
    return true;
}

// Common tail of every text edit: shows the caret solid, relays out and tells the keyboard the
// caret moved. Then it informs the delegate and posts kTextDidChangeNotification.
void TextView::changed() {
    caretShown_ = true;
    relayout();
    Keyboard::shared().caretDidMove();
    if (auto d = delegate()) d->textViewDidChange(*this);
    core::NotificationCenter::defaultCenter().post(kTextDidChangeNotification, shared_from_this());
}

// Committing always clears the marked text first; an empty commit only redraws, so the marked text
// disappears without an edit.
void TextView::insertText(const std::string& text) {
    marked_.clear();
    markedCursor_ = 0;
    if (text.empty()) {
        content_->setNeedsDisplay();
        return;
    }
    replace(selection_, text);
}

void TextView::deleteBackward() {
    if (!marked_.empty()) return;  // the input method edits its own text
    if (selection_.length > 0) {
        replace(selection_, "");
        return;
    }
    // A whole cluster, or its last character where Pango says BackSpace takes one.
    const std::size_t at = selection_.location;
    // backspaceStart gives where the removed character or cluster begins; when that is not before
    // the caret, as at offset 0, nothing is deleted.
    const std::size_t from = cursorPositions().backspaceStart(at);
    if (from < at) replace({from, at - from}, "");
}

const gfx::CursorPositions& TextView::cursorPositions() const {
    // Built on first use from the current text and reset by every text change, so repeated key
    // presses share one computation.
    if (!positions_) positions_.emplace(text_);
    return *positions_;
}

bool TextView::canPerformAction(std::string_view action) const {
    // Passes the view as never secure, so copy is offered whenever something is selected.
    return TextEditingState{core::utf16::length(text_), selection_, editable_, false}.canPerform(action);
}

void TextView::performAction(std::string_view action) {
    // Each command is checked against the current state first, so paste into a non-editable view
    // does nothing.
    if (!canPerformAction(action)) return;
    if (action == "copy:" || action == "cut:") {
        const std::size_t start = core::utf16::utf8Offset(text_, selection_.location);
        const std::size_t end = core::utf16::utf8Offset(text_, selection_.location + selection_.length);
        // The pictures stay behind: their stand-in character means nothing outside this view.
        std::string copied;
        std::size_t from = start;
        // Appends the bytes between marks: selected bytes "a", U+FFFC, "b" put "ab" on the
        // pasteboard. at is relative to the selected slice, hence start + at.
        forEachAttachmentCharacter(std::string_view(text_).substr(start, end - start), [&](std::size_t at) {
            copied.append(text_, from, start + at - from);
            from = start + at + kAttachmentCharacter.size();
        });
        copied.append(text_, from, end - from);
        Pasteboard::general().setString(copied);
    }
    // After copying, cut removes the selection through replace, so the removal follows the same
    // delegate and notification path as typing.
    if (action == "cut:") replace(selection_, "");
    else if (action == "paste:") insertText(Pasteboard::general().string().value_or(""));
    else if (action == "selectAll:") setSelectedRange({0, core::utf16::length(text_)});
}

void TextView::setMarkedText(const std::string& text, std::size_t cursorUtf16) {
    marked_ = text;
    // The cursor inside the marked text is clamped to its UTF-16 length; the marked text is only
    // drawn, never stored in text_.
    markedCursor_ = std::min(cursorUtf16, core::utf16::length(text));
    caretShown_ = true;
    content_->setNeedsDisplay();
    Keyboard::shared().caretDidMove();
}

void TextView::unmarkText() {
    marked_.clear();
    markedCursor_ = 0;
    content_->setNeedsDisplay();
}

// at is the selection's start. deleteForward removes the selection, or else the cluster after the
// caret.
void TextView::handleKey(EditingKey key) {
    const std::size_t at = selection_.location;
    switch (key) {
    case EditingKey::returnKey: insertText("\n"); break;
    case EditingKey::deleteForward:
        if (selection_.length) replace(selection_, "");
        else if (const std::size_t next = cursorPositions().after(at); next > at) replace({at, next - at}, "");
        break;
    // The arrows step over one cluster, from the selection's start or end.
    case EditingKey::left: setSelectedRange({cursorPositions().before(at), 0}); break;
    case EditingKey::right: setSelectedRange({cursorPositions().after(at + selection_.length), 0}); break;
    case EditingKey::home: setSelectedRange({0, 0}); break;
    case EditingKey::end: setSelectedRange({core::utf16::length(text_), 0}); break;
    case EditingKey::escape: unmarkText(); break;
    case EditingKey::selectLeft:
    case EditingKey::selectRight:
    case EditingKey::selectHome:
    // The Shift variants go to extendSelection, which also updates selectionAnchor_ in place.
    case EditingKey::selectEnd: setSelectedRange(extendSelection(selection_, selectionAnchor_, key, cursorPositions())); break;
    }
}

// ---- Layout and drawing

void TextView::relayout() {
    // Layout waits for layoutSubviews; the redraw is requested at once.
    setNeedsLayout();
    content_->setNeedsDisplay();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // An empty view still gets one line of height so the caret has room; otherwise the text with
    // the marked text appended is measured.
    double textH = text_.empty() && marked_.empty() ? drawingFont().lineHeight() : layoutFor(text_ + marked_).size().height;
    // The content height is rounded up, and the width always tracks the bounds, so only vertical
    // scrolling arises.
    gfx::Size size{bounds().width(), std::ceil(inset_.top + textH + inset_.bottom)};
    if (contentSize() != size) setContentSize(size);
    // The content view is at least as tall as the visible area, so it spans the view even for
    // short text.
    content_->setFrame({0, 0, size.width, std::max(size.height, bounds().height())});
    if (editing_) scrollToCaret();
}

gfx::Rect TextView::caretRect() const {
    // The caret's place in one layout of the text as drawn (the input method's text at the caret).
    std::size_t at = core::utf16::utf8Offset(text_, selection_.location);
    double lineH = drawingFont().lineHeight();
    double x0 = inset_.left + padding_;
    // With empty text the caret sits at the top-left of the text area, and nothing is laid out.
    if (text_.empty() && marked_.empty()) return {x0, inset_.top, kCaretWidth, lineH};
    const std::string shown = text_.substr(0, at) + marked_ + text_.substr(at);
    // Caret index in shown: the caret byte plus the byte offset of the cursor inside the marked
    // text.
    const gfx::Rect caret = layoutFor(shown).caretRect(at + core::utf16::utf8Offset(marked_, markedCursor_));
    // x is clamped to the wrapping width so the caret stays in the text area; the height is always
    // one line.
    return {x0 + std::clamp(caret.x(), 0.0, textWidth()), inset_.top + caret.y(), kCaretWidth, lineH};
}

// Converts from content coordinates to window coordinates (nullptr target).
gfx::Rect TextView::caretRectInWindow() const { return content_->convertRect(caretRect(), nullptr); }

// Moves the offset as little as needed. It first makes the caret's bottom plus the bottom inset
// fit, then makes its top less the top inset visible, and the top wins when both can't hold. With
// height 100, offset 0, caret bottom 150 and bottom inset 8, the offset becomes 58.
void TextView::scrollToCaret() {
    gfx::Rect c = caretRect();
    gfx::Point offset = contentOffset();
    double h = bounds().height();
    if (c.maxY() + inset_.bottom > offset.y + h) offset.y = c.maxY() + inset_.bottom - h;
    if (c.y() - inset_.top < offset.y) offset.y = std::max(0.0, c.y() - inset_.top);
    if (offset != contentOffset()) setContentOffset(offset);
}

void TextView::touchesEnded(const TouchSet& touches) {
    ScrollView::touchesEnded(touches);
    if (touches.empty()) return;
    // Non-editable taps try pictures first, then links; editable taps focus the view or toggle the
    // menu.
    if (!editable_) {
        const gfx::Point p = touches.front()->locationInView(content_.get());
        if (auto at = attachmentByteAt(p)) {
            const TextRange range{core::utf16::utf16Offset(text_, *at), 1};
            // The picture's index is the number of marks before its byte.
            const TextAttachment& picture = attachments_[countAttachments(std::string_view(text_).substr(0, *at))];
            auto d = delegate();
            if (!d || d->shouldInteractWithTextAttachment(*this, picture, range, TextItemInteraction::invokeDefaultAction))
                setSelectedRange(range);
            return;
        }
        const auto spans = linkSpans();
        if (spans.empty()) return;
        auto index = layoutFor(text_).byteIndexAt({p.x - inset_.left - padding_, p.y - inset_.top});
        if (!index) return;
        for (const auto& span : spans) {
            // Span ends are exclusive byte offsets.
            if (*index < span.start || *index >= span.end) continue;
            const std::size_t start = core::utf16::utf16Offset(text_, span.start);
            const TextRange range{start, core::utf16::utf16Offset(text_, span.end) - start};
            auto d = delegate();
            if (!d || d->shouldInteractWithURL(*this, span.url, range, TextItemInteraction::invokeDefaultAction))
                Application::shared().openURL(span.url);
            return;
        }
        return;
    }
    // A tap on the focused view brings up the edit menu at its caret or selection.
    if (editing_) MenuController::shared().toggleMenu(caretRect(), content_);
    else becomeFirstResponder();
}

// Draws from the owner's private state and draws nothing once the owner is gone.
void TextViewContent::drawRect(gfx::Context& context, const gfx::Rect&) {
    auto tv = owner_.lock();
    if (!tv) return;
    std::size_t at = core::utf16::utf8Offset(tv->text_, tv->selection_.location);
    std::string shown = tv->text_.substr(0, at) + tv->marked_ + tv->text_.substr(at);
    gfx::Point origin{tv->inset_.left + tv->padding_, tv->inset_.top};
    if (!shown.empty()) {
        auto layout = tv->layoutFor(shown);
        // Shading is skipped while marked text shows, because the selection's byte offsets come
        // from text_ and would not line up with shown.
        if (tv->selection_.length > 0 && tv->marked_.empty()) {
            const std::size_t end = core::utf16::utf8Offset(tv->text_, tv->selection_.location + tv->selection_.length);
            context.setFillColor(tv->tintColor().withAlpha(0.2));
            for (const auto& r : layout.rangeRects(at, end)) context.fillRect(r.offsetBy(origin.x, origin.y));
        }
        for (const auto& span : tv->linkSpans()) layout.addLink(span.start, span.end, tv->tintColor());
        layout.draw(context, origin, tv->textColor_);
    }
    // The caret shows only while focused, in its visible blink phase, and with no selection.
    if (tv->editing_ && tv->caretShown_ && tv->selection_.length == 0) {
        context.setFillColor(tv->tintColor());
        context.fillRect(tv->caretRect());
    }
}

} // namespace ui
