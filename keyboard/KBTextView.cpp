/*
 * Keeps a hint label inside the text view that shows only while the text is empty. Every member
 * reaches the label through placeholderLabel, which builds it on first call, so whichever getter
 * or setter runs first adds it as a subview. Text changes, the text setters and delegate reads all
 * call refreshPlaceholder, which flips the label's alpha, while layoutSubviews places it inside
 * the container inset and padding. init calls shared_from_this, so it must run once a shared_ptr
 * owns the view.
 */
#include "keyboard/KBTextView.h"

#include <algorithm>

namespace keyboard {

void KBTextView::init() {
    ui::TextView::init();
    // Registered once: the view refreshes its hint after each change of its text.
    std::weak_ptr<KBTextView> weak = std::static_pointer_cast<KBTextView>(shared_from_this());
    // The block holds only a weak pointer, so the registration never keeps the view alive; once
    // the view is gone a notification does nothing.
    changeToken_ = core::NotificationCenter::defaultCenter().addObserver(kTextDidChangeNotification, shared_from_this(),
                                                                         [weak](const core::Notification&) {
                                                                             if (auto self = weak.lock()) self->refreshPlaceholder();
                                                                         });
}

KBTextView::~KBTextView() {
    // Only a label that exists goes; none is made while the view is going away.
    if (label_) label_->removeFromSuperview();
}

const std::shared_ptr<ui::Label>& KBTextView::placeholderLabel() const {
    // The getter is const yet builds the label: label_ is mutable and addSubview needs the
    // const_cast, so even placeholder() can add a subview.
    if (!label_) {
        label_ = core::make<ui::Label>();
        label_->setAutoresizingMask(ui::autoresizingFlexibleWidth | ui::autoresizingFlexibleHeight);
        label_->setLineBreakMode(ui::LineBreakMode::wordWrap);
        label_->setNumberOfLines(0);
        label_->setFont(font().value_or(gfx::Font::systemFont(kDefaultFontSize)));
        label_->setTextAlignment(textAlignment());
        label_->setBackgroundColor(gfx::Color::clear());
        label_->setTextColor(kPlaceholderColor);
        label_->setAlpha(0);
        const_cast<KBTextView*>(this)->addSubview(label_);
    }
    return label_;
}

std::optional<gfx::Color> KBTextView::placeholderTextColor() { return placeholderLabel()->textColor(); }
// Passing nullopt puts the default grey back rather than leaving the label without a colour.
void KBTextView::setPlaceholderTextColor(std::optional<gfx::Color> color) { placeholderLabel()->setTextColor(color.value_or(kPlaceholderColor)); }

std::optional<std::string> KBTextView::placeholder() const {
    const auto& text = placeholderLabel()->text();
    // An empty hint reads as none, so setPlaceholder("") and setPlaceholder(nullopt) end the same
    // way.
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

void KBTextView::setPlaceholder(std::optional<std::string> placeholder) {
    placeholderLabel()->setText(placeholder.value_or(""));
    refreshPlaceholder();
    // The label's height comes from its text in layoutSubviews, so a new hint needs a new layout.
    setNeedsLayout();
}

void KBTextView::setAttributedText(ui::AttributedText text) {
    ui::TextView::setAttributedText(std::move(text));
    refreshPlaceholder();
}

void KBTextView::setFont(std::optional<gfx::Font> font) {
    ui::TextView::setFont(std::move(font));
    placeholderLabel()->setFont(this->font().value_or(gfx::Font::systemFont(kDefaultFontSize)));
    setNeedsLayout();
}

void KBTextView::setTextAlignment(ui::TextAlignment alignment) {
    ui::TextView::setTextAlignment(alignment);
    placeholderLabel()->setTextAlignment(textAlignment());
}

std::shared_ptr<ui::TextViewDelegate> KBTextView::delegate() const {
    refreshPlaceholder();
    return ui::TextView::delegate();
}

void KBTextView::refreshPlaceholder() const { placeholderLabel()->setAlpha(text().empty() ? 1.0 : 0.0); }

void KBTextView::layoutSubviews() {
    ui::TextView::layoutSubviews();
    gfx::EdgeInsets inset = textContainerInset();
    double padding = lineFragmentPadding();
    // With insets of 8 on each side, padding 5 and a 200-point-wide frame, left is 13 and width is
    // 174.
    double left = inset.left + padding, right = inset.right + padding;
    // A view narrower or shorter than its insets gives the hint no room rather than less than none.
    double width = std::max(0.0, frame().width() - left - right);
    double available = std::max(0.0, frame().height() - inset.top - inset.bottom);
    auto& label = placeholderLabel();
    gfx::Size fits = label->sizeThatFits({width, available});
    label->setFrame({left, inset.top, width, fits.height});
}

} // namespace keyboard
