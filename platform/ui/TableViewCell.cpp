/*
 * Builds a table row, 320 by 44 by default, from three stacked subviews: a grey selection
 * background, a content view that holds a text label created on first request, and a hairline
 * separator on top. Selecting and highlighting both pass through one visibility check, and
 * prepareForReuse clears both. layoutSubviews sizes all three to the bounds and places the
 * separator one device pixel tall along the bottom, starting at its left inset.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Screen.h"

namespace ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(gfx::Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

// Must run before textLabel, setSelected or layout, since those use contentView_ and
// selectedBackground_ without checking them.
void TableViewCell::init() {
    View::init();
    setBackgroundColor(gfx::Color::whiteColor());
    // Added before the content view, so the grey lies beneath whatever the content view holds.
    selectedBackground_ = core::make<View>(bounds());
    selectedBackground_->setBackgroundColor(gfx::Color::rgb(217, 217, 217));
    selectedBackground_->setHidden(true);
    addSubview(selectedBackground_);
    contentView_ = core::make<View>(bounds());
    addSubview(contentView_);
    separator_ = core::make<View>();
    separator_->setHidden(true);
    separator_->setUserInteractionEnabled(false);
    // Rows sit at fractional heights and scroll to fractional offsets: the hairline keeps to
    // whole pixels so that every separator shows the same grey.
    separator_->layer()->setAlignsToPixels(true);
    // Added last, so the separator draws above both the background and the content.
    addSubview(separator_);
}

// Made on the first call only; a layout pass is requested so the new label gets its frame.
std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = core::make<Label>();
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    updateBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateBackground();
}

void TableViewCell::updateBackground() {
    // Shown only when the selection style is not none and the cell is selected or highlighted.
    selectedBackground_->setHidden(selectionStyle_ == TableViewCellSelectionStyle::none || !(selected_ || highlighted_));
}

void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void TableViewCell::setSeparator(bool shown, gfx::Color color, double leftInset) {
    separator_->setHidden(!shown);
    separator_->setBackgroundColor(color);
    // Only a changed inset needs a new layout; colour and visibility take effect directly.
    if (separatorInset_ != leftInset) {
        separatorInset_ = leftInset;
        setNeedsLayout();
    }
}

void TableViewCell::layoutSubviews() {
    gfx::Rect b = bounds();
    contentView_->setFrame(b);
    selectedBackground_->setFrame(b);
    // One device pixel: at scale 2 the hairline is 0.5 points, so a 44-point row puts it at y =
    // 43.5.
    double hairline = 1 / Screen::main().scale();
    separator_->setFrame({separatorInset_, b.height() - hairline, std::max(0.0, b.width() - separatorInset_), hairline});
    // The label is inset 15 points on each side; bounds narrower than 30 give it zero width.
    if (textLabel_) textLabel_->setFrame({15, 0, std::max(0.0, b.width() - 30), b.height()});
}

} // namespace ui
