/*
 * Makes a field-by-field duplicate of a glyph run item, which the label can keep for hit testing
 * after the draw that made the original. Colors, boxes, ranges and metrics are copied as values,
 * while the object values, the two link blocks and the weak run reference are shared with the
 * original.
 */
#include "rich_label/RLGlyphRunStrokeItem.h"

namespace rich_label {

std::shared_ptr<RLGlyphRunStrokeItem> RLGlyphRunStrokeItem::copy() const {
    auto item = core::make<RLGlyphRunStrokeItem>();
    item->fillColor = fillColor;
    item->strokeColor = strokeColor;
    item->activeFillColor = activeFillColor;
    item->activeStrokeColor = activeStrokeColor;
    item->strokeLineWidth = strokeLineWidth;
    item->cornerRadius = cornerRadius;
    item->runBounds = runBounds;
    item->locBounds = locBounds;
    item->withOutMergeBounds = withOutMergeBounds;
    item->runDescent = runDescent;
    // A weak reference is copied, so the copy does not keep the run alive either and must lock it
    // before use.
    item->runRef = runRef;
    item->insertView = insertView;
    item->isInsertView = isInsertView;
    item->range = range;
    item->parameter = parameter;
    item->lineVerticalLayout = lineVerticalLayout;
    item->isLink = isLink;
    item->needRedrawn = needRedrawn;
    // The blocks are copied as callables; whatever they capture is shared, not duplicated.
    item->linkBlock = linkBlock;
    item->longPressBlock = longPressBlock;
    item->characterIndex = characterIndex;
    item->characterRange = characterRange;
    item->strikethroughStyle = strikethroughStyle;
    item->strikethroughColor = strikethroughColor;
    return item;
}

} // namespace rich_label
