/*
 * Draws a text-selection highlight as a transparent, non-interactive view. updateFrame stores the
 * frame, the head, middle and tail rectangles and whether the selection spans lines, then asks for
 * a redraw. drawRect reads those fields. It fills either the middle rectangle alone or the union
 * of all three, then draws a start pin and an end pin through updatePinLayer. Rectangles set to
 * nullRect (an infinite origin) mean no rectangle, which isNull detects.
 */
#include "rich_label/RLSelectTextRangeView.h"

#include <cmath>

namespace rich_label {

void RLSelectTextRangeView::init() {
    ui::View::init();
    setBackgroundColor(gfx::Color::clear());
    setUserInteractionEnabled(false);
    // Until updateFrame runs, every rectangle is null, so the same-line branch of drawRect returns
    // at once and nothing is drawn.
    headRect_ = middleRect_ = tailRect_ = nullRect();
}

void RLSelectTextRangeView::updateFrame(const gfx::Rect& frame, const gfx::Rect& headRect, const gfx::Rect& middleRect,
                                        const gfx::Rect& tailRect, bool differentLine) {
    differentLine_ = differentLine;
    setFrame(frame);
    headRect_ = headRect;
    middleRect_ = middleRect;
    tailRect_ = tailRect;
    // drawRect reads only the stored fields, so the redraw request must come after all of them are
    // set.
    setNeedsDisplay();
}

void RLSelectTextRangeView::updatePinLayer(gfx::Context& context, gfx::Point point, double height, bool isLeft) {
    context.setFillColor(kPinColor);
    // The 10-point knob sits above `point` for the start pin and below the stem's end for the end
    // pin. For example, with y 20 and height 15, the knobs span y 10–20 and y 35–45.
    double top = isLeft ? point.y - 10 : point.y + height;
    context.fillPath(gfx::Path::ellipse({point.x - 5, top, 10, 10}));
    gfx::Path stem;
    stem.moveTo(point);
    stem.lineTo({point.x, point.y + height});
    context.setStrokeColor(kPinColor);
    context.setLineWidth(2);
    context.strokePath(stem);
}

void RLSelectTextRangeView::drawRect(gfx::Context& context, const gfx::Rect&) {
    context.setFillColor(kSelectionColor);
    if (!differentLine_) {
        // On one line only the middle rectangle counts; if it is null, no area and no pins are
        // drawn.
        if (isNull(middleRect_)) return;
        context.fillRect(middleRect_);
        updatePinLayer(context, middleRect_.origin, middleRect_.height(), true);
        updatePinLayer(context, {middleRect_.maxX(), middleRect_.minY()}, middleRect_.height(), false);
        return;
    }
    gfx::Path area = gfx::Path::rect(headRect_);
    // The middle is null for a selection over two adjacent lines; the head and tail are always
    // appended.
    if (!isNull(middleRect_)) area.append(gfx::Path::rect(middleRect_));
    area.append(gfx::Path::rect(tailRect_));
    context.fillPath(area);
    updatePinLayer(context, headRect_.origin, headRect_.height(), true);
    updatePinLayer(context, {tailRect_.maxX(), tailRect_.minY()}, tailRect_.height(), false);
}

} // namespace rich_label
