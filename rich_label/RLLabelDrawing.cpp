// Layout and drawing of RLLabel: the text rectangle, the frame drawn line by line with the
// label's line records, the truncated last line, and the run analysis (boxes, decorations,
// merging, painting).
//
// Two spaces are in play. Text space has y up from the bottom of the text rectangle T (the
// context is flipped and translated so); view space is the label's own, y down. A text-space
// point (px, py) lands at view point (px + insetRect.x, T.y + T.height - py).

#include "rich_label/RLLabel.h"

#include "platform/core/TextConversions.h"
#include "platform/gfx/Image.h"
#include "platform/text/AttributeNames.h"
#include "platform/text/BoxedValue.h"
#include "rich_label/RLCTRunUrl.h"
#include "rich_label/RLLabelKeys.h"

#include <algorithm>
#include <cmath>

namespace rich_label {

using text::AttributedString;
using text::Range;

namespace {

// Used as both the width and the height of the size proposed to sizeThatFits when a multi-line
// label measures its text for shrinking.
constexpr double kLargeExtent = 100000.0;
// Multiplies the measured width only for word-wrapped labels of two or more lines, so shrinkScale
// treats such text as wider than its one-line measure and shrinks it further.
constexpr double kWordWrapWidthFactor = 1.1557273497909217;  // pi / e

using Color = std::optional<gfx::Color>;

// Both an absent colour and the clear colour count as nothing to paint, so the fallbacks below
// move on past a clear colour as well as past a missing one.
bool visible(const Color& c) { return c && !(*c == gfx::Color::clear()); }

// A null dictionary, a missing key or a value that does not unbox as gfx::Color all give nullopt.
Color colorAt(const core::Dictionary* a, std::string_view key) {
    if (!a) return std::nullopt;
    const gfx::Color* c = text::unbox<gfx::Color>(a->find(key));
    return c ? Color(*c) : std::nullopt;
}

// A number read as a float; absent or not a number reads 0.
double numberAt(const core::Dictionary* a, std::string_view key) {
    if (!a) return 0;
    const core::Value* v = a->find(key);
    // A string or any other non-number reads 0, so an explicit 0 cannot be told from absence here;
    // holdsKey makes that distinction where it matters.
    return v && v->isNumber() ? core::doubleValue(*v) : 0;
}

// True when the key is present with a non-null value of any type; the corner-radius default uses
// it to tell a radius given as 0 from one not given.
bool holdsKey(const core::Dictionary* a, std::string_view key) {
    if (!a) return false;
    const core::Value* v = a->find(key);
    return v && !v->isNull();
}

// Null when the key is absent; otherwise whatever the value's dictionary() view gives, so callers
// must handle a null result.
const core::Dictionary* usableDictionary(const text::Attributes& a, std::string_view key) {
    const core::Value* v = a.find(key);
    return v ? v->dictionary() : nullptr;
}

// A run's resolved paint settings, filled by resolveDecoration and copied into a stroke item by
// applyDecoration.
struct Decoration {
    Color strokeColor, fillColor, activeStrokeColor, activeFillColor;
    double strokeLineWidth = 0, cornerRadius = 0, strikethroughStyle = 0;
    Color strikethroughColor;
};

// Each value comes from the run's own attributes, else from the link attributes (L), else from
// the pressed-link attributes (AL).
Decoration resolveDecoration(const text::Attributes& a) {
    // Either dictionary may be null; colorWithFallback and numberAt accept null and then simply
    // skip that source.
    const core::Dictionary* L = usableDictionary(a, kRLLinkAttributesName);
    const core::Dictionary* AL = usableDictionary(a, kRLActiveLinkAttributesName);
    // The run's own colour wins only when visible. For example, a run whose fill is clear under a
    // link whose fill is red resolves to red.
    auto colorWithFallback = [&](std::string_view key, const core::Dictionary* fallback) {
        Color c = colorAt(&a, key);
        if (!visible(c) && fallback) c = colorAt(fallback, key);
        return c;
    };
    Decoration d;
    d.strokeColor = colorWithFallback(kRLBackgroundStrokeColor, L);
    d.fillColor = colorWithFallback(kRLBackgroundFillColor, L);
    // The pressed stroke comes from the run, then AL, and only when neither gives any colour at
    // all does it take the normal stroke; a clear colour that was found stays clear.
    d.activeStrokeColor = colorWithFallback(kRLActiveBackgroundStrokeColor, AL);
    if (!d.activeStrokeColor) d.activeStrokeColor = d.strokeColor;
    d.activeFillColor = colorWithFallback(kRLActiveBackgroundFillColor, AL);
    if (!d.activeFillColor) d.activeFillColor = d.fillColor;
    // Width is looked up in the run, then AL (L is not consulted), then defaults to 1.0; a width
    // of 0 anywhere counts as unset.
    d.strokeLineWidth = numberAt(&a, kRLBackgroundLineWidth);
    if (d.strokeLineWidth == 0 && AL) d.strokeLineWidth = numberAt(AL, kRLBackgroundLineWidth);
    if (d.strokeLineWidth == 0) d.strokeLineWidth = 1.0;
    // Radius from the run, else AL; the default below applies only when neither holds the key.
    d.cornerRadius = numberAt(&a, kRLBackgroundLineCornerRadius);
    if (d.cornerRadius == 0 && AL) d.cornerRadius = numberAt(AL, kRLBackgroundLineCornerRadius);
    // A radius given as 0 means square corners; only a radius given nowhere takes the default.
    if (!holdsKey(&a, kRLBackgroundLineCornerRadius) && !holdsKey(AL, kRLBackgroundLineCornerRadius))
        d.cornerRadius = 5.0;
    // Style from the run, then L, then AL; numberAt reads 0 for a null L or AL.
    d.strikethroughStyle = numberAt(&a, kRLStrikethroughStyleAttributeName);
    if (d.strikethroughStyle == 0) d.strikethroughStyle = numberAt(L, kRLStrikethroughStyleAttributeName);
    if (d.strikethroughStyle == 0) d.strikethroughStyle = numberAt(AL, kRLStrikethroughStyleAttributeName);
    // The colour is resolved only when a strikethrough will be drawn, through the same three
    // sources, ending in black.
    if (d.strikethroughStyle != 0) {
        d.strikethroughColor = colorAt(&a, kRLStrikethroughColorAttributeName);
        if (!visible(d.strikethroughColor) && L) d.strikethroughColor = colorAt(L, kRLStrikethroughColorAttributeName);
        if (!visible(d.strikethroughColor) && AL)
            d.strikethroughColor = colorAt(AL, kRLStrikethroughColorAttributeName);
        if (!visible(d.strikethroughColor)) d.strikethroughColor = gfx::Color::black();
    }
    return d;
}

// Copies every decoration field; the link, range and insertion fields of the item are set
// elsewhere.
void applyDecoration(RLGlyphRunStrokeItem& item, const Decoration& d) {
    item.strokeColor = d.strokeColor;
    item.fillColor = d.fillColor;
    item.activeStrokeColor = d.activeStrokeColor;
    item.activeFillColor = d.activeFillColor;
    item.strokeLineWidth = d.strokeLineWidth;
    item.cornerRadius = d.cornerRadius;
    item.strikethroughStyle = d.strikethroughStyle;
    item.strikethroughColor = d.strikethroughColor;
}

// The label's font's descender, negative below the baseline.
double descenderOf(const gfx::Font& font) { return font.ascender() - font.lineHeight(); }

// The four line and paragraph breaks; handleLastCTLine uses this to drop a break that ends the
// line being truncated.
bool isNewline(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\u2028'; }

// The context is flipped with y up, so the image gets a local flip: moving to the box's upper edge
// and scaling y by -1 puts the image upright inside the box. save and restore keep the flip local.
void drawUprightImage(gfx::Context& context, const gfx::Image& image, const gfx::Rect& box) {
    context.save();
    context.translate(box.x(), box.y() + box.height());
    context.scale(1, -1);
    context.drawImage(image, {0, 0, box.width(), box.height()});
    context.restore();
}

} // namespace

gfx::Rect RLLabel::textRectForBounds(const gfx::Rect& bounds, std::int64_t numberOfLines) {
    // Without text there is nothing to measure: the inset bounds come back as they are and
    // yOffset_ keeps its last value.
    if (!attributedText_) return bounds.inset(textInsets_);
    return textRectForBounds(bounds, numberOfLines, *framesetter());
}

gfx::Rect RLLabel::textRectForBounds(const gfx::Rect& bounds, std::int64_t numberOfLines,
                                     const text::Framesetter& setter) {
    gfx::Rect r = bounds.inset(textInsets_);
    // The rect is at least two of the font's lines tall even for one or unlimited lines, and never
    // shorter than the inset rect. Example: line height 20, one line, inset height 30 gives
    // max(40, 30) = 40.
    double height = font().lineHeight() * static_cast<double>(std::max<std::int64_t>(numberOfLines, 2));
    if (height < r.height()) height = r.height();
    // Measures the whole text within the inset width and that height.
    gfx::Size suggested = setter.suggestFrameSize({0, attributedText_->length()}, {r.width(), height});
    double h = std::ceil(suggested.height);
    // Recomputed on every call. It is shifted only when the text is shorter than the inset rect: 0
    // centres (floored), 2 bottom-aligns, any other value keeps the top. Example: inset height
    // 100, text 41 gives floor(29.5) = 29.
    yOffset_ = 0;
    if (h < r.height()) {
        if (verticalAlignment_ == 0) yOffset_ = std::floor((r.height() - h) * 0.5);
        else if (verticalAlignment_ == 2) yOffset_ = r.height() - h;
    }
    // The returned height is the rect height chosen above, not the measured text height.
    return {r.x(), r.y() + yOffset_, r.width(), height};
}

std::optional<double> RLLabel::shrinkScale() const {
    // Gives no scale when shrinking is off or lines are unlimited (0); then the text is drawn with
    // the normal framesetter.
    if (!adjustsFontSizeToFitWidth_ || numberOfLines() < 1) return std::nullopt;
    // Measured from the stored text, which keeps its own size: a label that has room again
    // draws at that size.
    double width = (numberOfLines() > 1 ? sizeThatFits({kLargeExtent, kLargeExtent}) : sizeThatFits({})).width;
    // Example: frame width 100 and 2 word-wrapped lines give 200 available; a measured 300 becomes
    // about 346.7, and the scale is 200 / 346.7 ≈ 0.577, but never below minimumScaleFactor_.
    double available = frame().width() * static_cast<double>(numberOfLines());
    if (numberOfLines() >= 2 && lineBreakMode() == ui::LineBreakMode::wordWrap) width *= kWordWrapWidthFactor;
    // No scale when the text fits or its measured width is 0, which also keeps the division
    // defined.
    if (!(width > available && width > 0)) return std::nullopt;
    return std::max(available / width, minimumScaleFactor_);
}

std::shared_ptr<text::Framesetter> RLLabel::shrunkFramesetter(double scale) const {
    // The cache matches only on exactly the same scale; any other scale rebuilds the copy and its
    // framesetter.
    if (shrunkFramesetter_ && shrunkScale_ == scale) return shrunkFramesetter_;
    // A copy for drawing only: the stored text, and with it the caller's length, the per-character
    // links of copy mode and a press under way, stays as it is.
    const AttributedString& source = *attributedText_;
    AttributedString shrunk = source;
    // Each run that carries a font gets that font scaled and floored over the run's range, e.g. 17
    // pt at 0.577 becomes floor(9.8) = 9 pt. Runs without a font are left as they are.
    for (std::size_t run = 0; run < source.runCount(); ++run) {
        const gfx::Font* f = text::unbox<gfx::Font>(source.runAttributes(run).find(text::kFontAttributeName));
        if (!f) continue;
        gfx::Font smaller = *f;
        smaller.pointSize = std::floor(f->pointSize * scale);
        shrunk.addAttribute(text::kFontAttributeName, text::box(smaller), source.runRange(run));
    }
    shrunkFramesetter_ = std::make_shared<text::Framesetter>(rendered(shrunk));
    shrunkScale_ = scale;
    return shrunkFramesetter_;
}

// The dirty rect is ignored: the whole bounds are redrawn each time.
void RLLabel::drawRect(gfx::Context& context, const gfx::Rect&) { drawTextInRect(context, bounds()); }

void RLLabel::drawTextInRect(gfx::Context& context, const gfx::Rect& rect) {
    // Link boxes are those of this draw only; stale boxes must not take taps.
    linkStrokeItemArray_.clear();
    // With no text nothing is drawn, but link boxes are already cleared, so taps find no link.
    if (!attributedText_) return;
    gfx::Rect inset = rect.inset(textInsets_);

    const std::optional<double> scale = shrinkScale();
    auto setter = scale ? shrunkFramesetter(*scale) : framesetter();
    // Going from no scale to a scale, or the reverse, also counts as a change.
    const bool rescaled = scale != drawnScale_;
    if (rescaled) {
        drawnScale_ = scale;
        setHighlightFramesetter(nullptr);  // it was recoloured from the text at the other size
    }
    // Line records built for another size of the label or of the type would drop or misplace
    // lines; copy mode's run items are taken again, where this draw puts the characters.
    if (!(bounds().size == lineRecordsSize_) || rescaled) {
        // -1 makes drawFramesetter count lines again, and needRedrawn_ makes it rebuild the line
        // records; caculateCopySize_ makes drawCTLine gather copy items again during this draw.
        textNumberOfLines_ = -1;
        needRedrawn_ = true;
        CTLineVerticalLayoutArray_.clear();
        if (enableCopy_ && !allRunItemArray_.empty()) {
            allRunItemArray_.clear();
            caculateCopySize_ = true;
        }
    }

    context.save();
    // The translate and flip give y up across the inset height. Then translateCTMty_ moves the
    // bottom of the text rect to y = 0. Example: inset height 100, text rect y 10 and height 60
    // give 30.
    context.translate(0, inset.height());
    context.scale(1, -1);
    gfx::Rect textRect = textRectForBounds(rect, numberOfLines(), *setter);
    insetRect_ = inset;
    // Stored before any line is drawn, because convertRectFromLoc and
    // RLCTLineVerticalLayoutFromLine read it when they turn text-space boxes into view space.
    translateCTMty_ = inset.height() - textRect.y() - textRect.height();
    context.translate(inset.x(), translateCTMty_);
    // One shadow under everything the text draws (glyphs, images, backgrounds, lines).
    bool shadowed = shadowColor() && !highlighted_;
    if (shadowed) {
        context.setShadow(shadowOffset(), shadowRadius_, shadowColor());
        context.beginTransparencyLayer(1);
    }

    Range range{0, attributedText_->length()};
    // The recolouring starts from the framesetter's own string, which may be the shrunk copy. The
    // highlight framesetter is cached until a rescale drops it.
    if (highlightedTextColor_ && highlighted_) {
        AttributedString recoloured = setter->attributedString();
        recoloured.addAttribute(text::kForegroundColorAttributeName, text::box(*highlightedTextColor_),
                                {0, recoloured.length()});
        if (!highlightFramesetter_) setHighlightFramesetter(std::make_shared<text::Framesetter>(recoloured));
        drawFramesetter(*highlightFramesetter_, recoloured, range, textRect, context);
    } else {
        drawFramesetter(*setter, setter->attributedString(), range, textRect, context);
    }
    if (shadowed) context.endTransparencyLayer();
    context.restore();
    // Cleared after the draw, so later draws neither rebuild the records nor append copy items
    // again.
    needRedrawn_ = false;
    caculateCopySize_ = false;
    if (caculateCTRunSizeBlock_) {
        // The block is moved out and cleared before it runs, so it fires once per assignment and
        // may set a new block without losing it.
        auto block = std::move(caculateCTRunSizeBlock_);
        caculateCTRunSizeBlock_ = nullptr;
        block();
    }
}

void RLLabel::drawFramesetter(const text::Framesetter& setter, const AttributedString& string, Range textRange,
                              const gfx::Rect& rect, gfx::Context& context) {
    // Removes the first subview carrying the inserted-view tag; drawCTLine adds the inserted views
    // of this draw again.
    const long backTag = RLTagForName(kRLInsertBackViewTag);
    for (const auto& sub : subviews())
        if (sub->tag() == backTag) {
            sub->removeFromSuperview();
            break;
        }
    auto frame = setter.createFrame(textRange, rect);
    const auto& lines = frame->lines();
    const auto count = static_cast<std::int64_t>(lines.size());
    // Worked out only after a reset: the smaller of numberOfLines and the laid-out count, or every
    // line when unlimited. Example: 3 allowed and 5 laid out gives 3.
    if (textNumberOfLines_ == -1) textNumberOfLines_ = numberOfLines() >= 1 ? std::min<std::int64_t>(numberOfLines(), count) : count;
    auto mode = lineBreakMode();
    // Only the three truncation modes cut the last line; the other modes draw the lines as laid
    // out.
    bool truncate = mode == ui::LineBreakMode::truncateHead || mode == ui::LineBreakMode::truncateMiddle ||
                    mode == ui::LineBreakMode::truncateTail;
    const auto& origins = frame->lineOrigins();
    if (needRedrawn_)
        CTLineVerticalLayoutArray_ = allCTLineVerticalLayoutArray(lines, origins, rect, textRange, string, truncate);
    // The flush factor goes to penOffsetForFlush: 0.5 centres, 1 right-aligns, and 0 serves left
    // and every other alignment.
    double flush = textAlignment() == ui::TextAlignment::center ? 0.5
                   : textAlignment() == ui::TextAlignment::right ? 1.0
                                                                 : 0.0;
    std::int64_t drawn = std::min(textNumberOfLines_, count);
    for (std::int64_t i = 0; i < drawn; ++i) {
        auto line = lines[static_cast<std::size_t>(i)];
        // Only the last allowed line is truncated, and handleLastCTLine leaves it unchanged when
        // no text follows it.
        if (i == textNumberOfLines_ - 1 && truncate) line = handleLastCTLine(line, textRange, string, rect);
        double ascent = 0, descent = 0, leading = 0;
        line->typographicBounds(&ascent, &descent, &leading);
        double pen = line->penOffsetForFlush(flush, rect.width());
        // With fewer records than lines the model is null, and drawCTLine falls back to a default
        // layout.
        RLCTLineLayoutModel* model = static_cast<std::size_t>(i) < CTLineVerticalLayoutArray_.size()
                                         ? CTLineVerticalLayoutArray_[static_cast<std::size_t>(i)].get()
                                         : nullptr;
        drawCTLine(*line, i, origins[static_cast<std::size_t>(i)], context, ascent, descent, rect, pen, model);
    }
}

std::shared_ptr<text::Line> RLLabel::handleLastCTLine(const std::shared_ptr<text::Line>& line, Range textRange,
                                                      const AttributedString& string, const gfx::Rect& rect) {
    Range lineRange = line->stringRange();
    // An empty line at the start, or a line that already reaches the end of the range, hides
    // nothing, so it is returned unchanged.
    if ((lineRange.location == 0 && lineRange.length == 0) || lineRange.end() >= textRange.end()) return line;
    auto mode = lineBreakMode();
    text::Line::TruncationType type = text::Line::TruncationType::end;
    // The token borrows the attributes at the cut point. For line range {10, 20} that is index 29
    // for tail, 10 for head and 20 for middle truncation.
    std::size_t attributesIndex = lineRange.end() - 1;
    if (mode == ui::LineBreakMode::truncateHead) {
        type = text::Line::TruncationType::start;
        attributesIndex = lineRange.location;
    } else if (mode == ui::LineBreakMode::truncateMiddle) {
        type = text::Line::TruncationType::middle;
        attributesIndex = lineRange.location + lineRange.length / 2;
    }
    const text::Attributes& cutAttributes = string.attributesAt(attributesIndex);
    AttributedString token;
    if (attributedTruncationToken_) {
        token = *attributedTruncationToken_;
        // A custom token keeps its own styling; only when its first character has no attributes
        // does the whole token take the cut point's.
        if (!token.empty() && token.attributesAt(0).empty()) token.addAttributes(cutAttributes, {0, token.length()});
    } else {
        token = AttributedString(u"\u2026", cutAttributes);
    }
    auto tokenLine = text::Line::create(token);

    // Tail truncation keeps the line's own characters, clamped to the string. Head and middle keep
    // everything from the line start to the end of the string. Example: string 100, line {40, 30}
    // gives 30 characters or 60.
    std::size_t tailLength = type == text::Line::TruncationType::end
                                 ? std::min(lineRange.length, string.length() - lineRange.location)
                                 : string.length() - lineRange.location;
    AttributedString tail = string.substring({lineRange.location, tailLength});
    // A line break that ends the line is deleted before the token is placed; for line {40, 30}, a
    // break at string index 69 is removed at tail index 29.
    if (lineRange.length >= 1 && !tail.empty()) {
        std::size_t at = std::min(lineRange.length - 1, tail.length() - 1);
        if (isNewline(tail.characters()[at]) && lineRange.length - 1 < tail.length())
            tail.deleteCharacters({lineRange.length - 1, 1});
    }
    // The token is placed where this truncation type cuts. If createTruncatedLine cannot fit the
    // width, the token line alone is drawn.
    if (type == text::Line::TruncationType::middle) tail.insert(token, tail.length() / 2);
    else if (type == text::Line::TruncationType::start) tail.insert(token, 0);
    else tail.append(token);
    auto truncated = text::Line::create(tail)->createTruncatedLine(rect.width(), type, tokenLine);
    return truncated ? truncated : tokenLine;
}

void RLLabel::drawCTLine(const text::Line& line, std::int64_t lineIndex, gfx::Point origin, gfx::Context& context,
                         double lineAscent, double lineDescent, const gfx::Rect& rect, double penOffsetX,
                         RLCTLineLayoutModel* model) {
    RLCTLineVerticalLayout layout = model ? model->lineVerticalLayout : RLCTLineVerticalLayout{};
    double leading = 0;
    // The line's typographic width caps each run's box width in RLGlyphRunStrokeItemFromCTRunRef.
    double width = line.typographicBounds(nullptr, nullptr, &leading);
    auto items = lineRunItemsFromCTLineRef(line, lineIndex, origin, rect, leading, width, layout);
    // Copy mode gathers unmerged per-run items only during a draw flagged for it.
    if (enableCopy_ && caculateCopySize_) allRunItemArray_.insert(allRunItemArray_.end(), items.begin(), items.end());
    // The line's full height is the threshold below which adjustItemHeight grows a box.
    auto merged = mergeLineSameStrokePathItems(items, lineAscent + std::fabs(lineDescent));
    for (const auto& item : merged)
        if (item->isLink) linkStrokeItemArray_.push_back(item);
    // Fills go under the glyphs; strokes and strikethroughs are painted after them below.
    if (!caculateSizeOnly_) drawBackgroundColor(context, merged, false);

    // top and excess record how far items reach above the line rect and below its bottom in view
    // space, for the copy selection background.
    double top = layout.lineRect.y();
    double excess = 0;
    // Glyphs wholly outside the clip (a label partly on screen) are not drawn.
    const gfx::Rect visibleArea = context.clipBoundingBox();
    for (const auto& item : items) {
        gfx::Rect box = item->runBounds;
        double y = box.y();
        // A text run's box starts at its descent, so adding it gives the baseline; an inserted
        // item's box already starts at the image's lower edge.
        if (!item->isInsertView) y += item->runDescent;
        auto run = item->runRef.lock();
        if (item->isInsertView) {
            // x comes from the line origin, the run's start offset and the pen offset, pulled left
            // by half the stroke width.
            double x = origin.x + (run ? line.offsetForStringIndex(run->stringRange().location) : 0) + penOffsetX -
                       item->strokeLineWidth * 0.5;
            const core::Value& inserted = item->insertView;
            std::shared_ptr<const gfx::Image> image;
            // An image is taken from a boxed ImagePtr or looked up by name. Otherwise a view is
            // added at its view-space box with the tag, so the next draw removes it.
            if (const gfx::ImagePtr* boxed = text::unbox<gfx::ImagePtr>(inserted)) image = *boxed;
            else if (inserted.string()) image = gfx::Image::named(*inserted.string());
            if (image) {
                drawUprightImage(context, *image, {x, y, box.width(), box.height()});
            } else if (auto view = inserted.object<ui::View>()) {
                view->setBackgroundColor(backgroundColor());
                view->setFrame(item->locBounds);
                view->setTag(RLTagForName(kRLInsertBackViewTag));
                addSubview(view);
                bringSubviewToFront(view);
            }
        } else if (run) {
            // With the line's alignment 2 (the default a record gets), glyphs sit on the line
            // origin's baseline; otherwise they use the run's adjusted y.
            gfx::Point position = layout.verticalAlignment == 2 ? gfx::Point{penOffsetX, origin.y}
                                                                : gfx::Point{penOffsetX, y};
            // The run's box moved to where it is drawn, with a margin for glyphs reaching past it.
            gfx::Rect drawn{box.x() + position.x - 2 * box.height(), position.y - 2 * box.height(),
                            box.width() + 4 * box.height(), 4 * box.height() + std::fabs(position.y - y)};
            if (drawn.intersects(visibleArea)) run->draw(context, position);
        }
        top = std::min(top, item->locBounds.y());
        excess = std::max(excess, item->locBounds.y() + item->locBounds.height() -
                                      (layout.lineRect.y() + layout.lineRect.height()));
    }
    if (!caculateSizeOnly_) {
        drawBackgroundColor(context, merged, true);
        drawStrikethroughContext(context, merged);
    }
    if (model) {
        model->selectCopyBackY = top;
        // The selection background runs from the highest item top to the line bottom plus
        // overshoot. Example: line rect y 10 and height 20, top 6, excess 3 gives height 29, from
        // 6 to 35.
        model->selectCopyBackHeight = layout.lineRect.height() + excess + layout.lineRect.y() - top;
    }
}

std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> RLLabel::lineRunItemsFromCTLineRef(
    const text::Line& line, std::int64_t, gfx::Point origin, const gfx::Rect& rect, double lineLeading,
    double lineWidth, const RLCTLineVerticalLayout& layout) {
    // One item per glyph run, in the line's run order; merging relies on that order for adjacency.
    std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> items;
    for (const auto& run : line.glyphRuns())
        items.push_back(RLGlyphRunStrokeItemFromCTRunRef(run, origin, line, lineLeading, lineWidth, layout, rect));
    return items;
}

// Builds records for exactly the lines drawFramesetter will draw, with the same truncated last
// line, so record i matches drawn line i.
std::vector<std::shared_ptr<RLCTLineLayoutModel>> RLLabel::allCTLineVerticalLayoutArray(
    const std::vector<std::shared_ptr<text::Line>>& lines, const std::vector<gfx::Point>& origins,
    const gfx::Rect& rect, Range textRange, const AttributedString& string, bool truncateLastLine) {
    std::vector<std::shared_ptr<RLCTLineLayoutModel>> models;
    std::int64_t count = std::min(textNumberOfLines_, static_cast<std::int64_t>(lines.size()));
    for (std::int64_t i = 0; i < count; ++i) {
        auto line = lines[static_cast<std::size_t>(i)];
        if (i == textNumberOfLines_ - 1 && truncateLastLine) line = handleLastCTLine(line, textRange, string, rect);
        double ascent = 0, descent = 0, leading = 0;
        line->typographicBounds(&ascent, &descent, &leading);
        auto model = core::make<RLCTLineLayoutModel>();
        model->lineIndex = i;
        model->lineVerticalLayout =
            RLCTLineVerticalLayoutFromLine(*line, i, origins[static_cast<std::size_t>(i)], ascent, descent, leading);
        models.push_back(model);
    }
    lineVerticalMaxWidth_ = bounds().width();
    // Stored so drawTextInRect can rebuild the records when the label changes size.
    lineRecordsSize_ = bounds().size;
    return models;
}

RLCTLineVerticalLayout RLLabel::RLCTLineVerticalLayoutFromLine(const text::Line& line, std::int64_t lineIndex,
                                                               gfx::Point origin, double lineAscent,
                                                               double lineDescent, double) const {
    RLCTLineVerticalLayout v;
    v.line = lineIndex;
    v.lineAscentAndDescent = lineAscent + std::fabs(lineDescent);
    v.verticalAlignment = 2;
    // The tallest text run and the tallest image run are tracked apart. A later run replaces them
    // only when strictly taller, so the first of equal heights is kept.
    for (const auto& run : line.glyphRuns()) {
        double ascent = 0, descent = 0;
        run->typographicBounds(&ascent, &descent, nullptr);
        double height = ascent + std::fabs(descent);
        const core::Value* image = run->attributes().find(kRLImageAttributeName);
        if (image && !image->isNull()) {
            if (height > v.maxImageHeight) {
                const core::Value* alignment = image->find(kRLImageLineVerticalAlignment);
                // The line takes the alignment of its tallest image, read from the image
                // dictionary, with 2 when it holds no number.
                v.verticalAlignment = alignment && alignment->isNumber() ? core::longLongValue(*alignment) : 2;
                v.maxImageAscent = ascent;
                v.maxImageHeight = height;
            }
        } else if (height > v.maxRunHeight) {
            v.maxRunAscent = ascent;
            v.maxRunHeight = height;
        }
    }
    gfx::Rect g = line.imageBounds();
    // The glyph bounds are moved into view space, with the horizontal insets added to the width.
    // Example: inset height 100, origin y 60, bounds y -4 and height 20, translateCTMty_ 10 give y
    // 14.
    v.lineRect = {origin.x + g.x(), insetRect_.height() - (origin.y + g.y()) - g.height() - translateCTMty_,
                  g.width() + textInsets_.left + textInsets_.right, g.height()};
    return v;
}

double RLLabel::yOffset(double y, const RLCTLineVerticalLayout& v, bool isImage, double runHeight,
                        std::int64_t imageVerticalAlignment, double lineLeading, double runAscent) const {
    // Images use their own alignment and text uses the line's; 2 means no shift beyond the image
    // adjustment at the end.
    std::int64_t alignment = isImage ? imageVerticalAlignment : v.verticalAlignment;
    if (alignment != 2) {
        double delta;
        // The shift is the ascent gap to the tallest element, text or image: full for 1, half for
        // 0, none for any other value, and only for a run shorter than that element.
        if (v.maxRunHeight > v.maxImageHeight) {
            delta = v.maxRunAscent - runAscent;
            // Example: max run ascent 16 (text 20 tall against images 12), an image ascent of 10,
            // descender -4 and leading 0 give 6 - 2 = 4, so alignment 0 adds 2.
            if (isImage) delta += descenderOf(font()) * 0.5 - lineLeading;
        } else {
            delta = v.maxImageAscent - runAscent;
        }
        if (std::max(v.maxRunHeight, v.maxImageHeight) > runHeight) {
            if (alignment == 1) return y + delta;
            if (alignment == 0) return y + delta * 0.5;
            return y;
        }
    }
    return isImage ? y + descenderOf(font()) * 0.5 - lineLeading : y;
}

gfx::Rect RLLabel::convertRectFromLoc(const gfx::Rect& r) const {
    // Maps a text-space rect to the view-space y of its upper edge: the inset height less
    // translateCTMty_ is the text rect's bottom. Example: a text rect from 10 to 70, with y 5 and
    // height 15, gives 50.
    return {r.x(), bounds().height() - textInsets_.top - textInsets_.bottom - translateCTMty_ - r.y() - r.height(),
            r.width(), r.height()};
}

std::shared_ptr<RLGlyphRunStrokeItem> RLLabel::RLGlyphRunStrokeItemFromCTRunRef(
    const std::shared_ptr<text::Run>& run, gfx::Point origin, const text::Line& line, double lineLeading,
    double lineWidth, const RLCTLineVerticalLayout& layout, const gfx::Rect& rect) {
    const text::Attributes& a = run->attributes();
    Decoration decoration = resolveDecoration(a);
    const core::Value* isLinkValue = a.find(kRLIsLinkAttributesName);
    // Only a real boolean true marks a link; other value types do not.
    bool isLink = isLinkValue && isLinkValue->isBool() && isLinkValue->asBool();
    const core::Value* rangeText = a.find(kRLLinkRangeAttributesName);
    // Without a range string the item gets an empty range; merging and press highlighting compare
    // these ranges.
    Range linkRange = rangeText && rangeText->string() ? text::rangeFromString(*rangeText->string()) : Range{};
    const core::Value* needRedrawn = a.find(kRLLinkNeedRedrawnAttributesName);
    const core::Dictionary* image = usableDictionary(a, kRLImageAttributeName);
    std::int64_t imageAlignment = 2;
    if (image) {
        const core::Value* alignment = image->find(kRLImageLineVerticalAlignment);
        if (alignment && alignment->isNumber()) imageAlignment = core::longLongValue(*alignment);
    }

    auto item = core::make<RLGlyphRunStrokeItem>();
    // Copy indices are read only during a draw that collects copy items.
    if (caculateCopySize_) {
        const core::Value* link = a.find(text::kLinkAttributeName);
        if (auto url = link ? link->object<RLCTRunUrl>() : nullptr) {
            item->characterIndex = url->index;
            item->characterRange = url->rangeValue;
        }
    }
    double ascent = 0, descent = 0;
    double width = run->typographicBounds(&ascent, &descent, nullptr);
    double height = ascent + std::fabs(descent);

    // The run's box in text space.
    Range runRange = run->stringRange();
    // A right-to-left run is measured from its end index, where its leftmost glyph sits.
    std::size_t start = runRange.location + (run->isRightToLeft() ? runRange.length : 0);
    double x = origin.x + rect.x() + line.offsetForStringIndex(start);
    double y = yOffset(origin.y, layout, image != nullptr, height, imageAlignment, lineLeading, ascent);
    // Text runs move down by their descent, so their box starts below the baseline; image runs are
    // already placed by yOffset.
    if (!image) y -= height - ascent;
    // The box is never wider than the whole line.
    item->runBounds = {x, y, width > lineWidth ? lineWidth : width, height};
    item->locBounds = convertRectFromLoc(item->runBounds);
    double tallestAscent = std::max(layout.maxRunAscent, layout.maxImageAscent);
    double tallest = std::max(layout.maxRunHeight, layout.maxImageHeight);
    // Spans the tallest element of the line, from the line rect's bottom up by the tallest ascent.
    item->withOutMergeBounds = {item->locBounds.x(), layout.lineRect.y() + layout.lineRect.height() - tallestAscent,
                                item->locBounds.width(), tallest};
    item->lineVerticalLayout = layout;
    item->runDescent = std::fabs(descent);
    item->runRef = run;

    const core::Value* inserted = image ? image->find(kRLImage) : nullptr;
    // Links always take the decoration, their range, parameter and blocks; other runs take the
    // decoration only when something would be painted.
    if (isLink) {
        applyDecoration(*item, decoration);
        item->range = linkRange;
        item->isLink = true;
        item->needRedrawn = needRedrawn && needRedrawn->isBool() && needRedrawn->asBool();
        const core::Value* parameter = a.find(kRLLinkParameterAttributesName);
        if (parameter && !parameter->isNull()) item->parameter = *parameter;
        if (auto* block = text::unbox<RLLinkBlock>(a.find(kRLClickLinkBlockAttributesName))) item->linkBlock = *block;
        if (auto* block = text::unbox<RLLinkBlock>(a.find(kRLLongPressBlockAttributesName)))
            item->longPressBlock = *block;
    } else if (visible(decoration.strokeColor) || visible(decoration.fillColor) ||
               visible(decoration.activeStrokeColor) || visible(decoration.activeFillColor) ||
               decoration.strikethroughStyle != 0) {
        applyDecoration(*item, decoration);
    }
    // The insertion flag is set apart from link state, so an inserted image can also be a link.
    if (inserted && !inserted->isNull()) {
        item->insertView = *inserted;
        item->isInsertView = true;
    }
    return item;
}

std::shared_ptr<RLGlyphRunStrokeItem> RLLabel::adjustItemHeight(const std::shared_ptr<RLGlyphRunStrokeItem>& item,
                                                                double height) {
    // A box shorter than the line grows by 1 on each side, in place, e.g. a height of 12 against
    // 20 becomes 14.
    if (item->runBounds.height() < height) item->runBounds = item->runBounds.insetBy(-1, -1);
    return item;
}

std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> RLLabel::mergeLineSameStrokePathItems(
    const std::vector<std::shared_ptr<RLGlyphRunStrokeItem>>& items, double ascentAndDescent) {
    std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> result;
    if (items.size() < 2) {
        // A lone item is returned after the height adjustment and is not copied.
        if (!items.empty()) result.push_back(adjustItemHeight(items.front(), ascentAndDescent));
        return result;
    }
    lastGlyphRunStrokeItem_ = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        auto& head = lastGlyphRunStrokeItem_;
        const auto& next = items[i];
        bool same = false;
        // Two links merge only when their link ranges match, and a link never merges with a
        // non-link. Non-links must touch within 1e-6 and share the radius, width and four colours,
        // all present.
        if (head->isLink && next->isLink) {
            same = head->range == next->range;
        } else if (!head->isLink && !next->isLink) {
            same = std::fabs(head->runBounds.x() + head->runBounds.width() - next->runBounds.x()) <= 1e-6 &&
                   head->cornerRadius == next->cornerRadius && head->strokeLineWidth == next->strokeLineWidth &&
                   next->strokeColor && next->fillColor && next->activeStrokeColor && next->activeFillColor &&
                   next->strokeColor == head->strokeColor && next->fillColor == head->fillColor &&
                   next->activeStrokeColor == head->activeStrokeColor && next->activeFillColor == head->activeFillColor;
        }
        if (same) {
            // The head, an item of the caller's vector, grows in place. Example: {10, 5, 30, 12}
            // and {40, 4, 20, 14} become {10, 5, 50, 14}.
            const gfx::Rect p = head->runBounds, x = next->runBounds;
            head->runBounds = {std::min(p.x(), x.x()), std::max(p.y(), x.y()), p.width() + x.width(),
                               std::max(p.height(), x.height())};
            const gfx::Rect pl = head->locBounds, xl = next->locBounds;
            // In view space the merged box starts at the upper of the two tops.
            head->locBounds = {std::min(pl.x(), xl.x()), std::min(pl.y(), xl.y()), pl.width() + xl.width(),
                               std::max(pl.height(), xl.height())};
            // The thicker strikethrough wins; the colour follows next when it has one, else black.
            head->strikethroughStyle = std::max(head->strikethroughStyle, next->strikethroughStyle);
            if (head->strikethroughStyle != 0) {
                if (next->strikethroughColor) head->strikethroughColor = next->strikethroughColor;
                else if (!head->strikethroughColor) head->strikethroughColor = gfx::Color::black();
            }
        } else {
            // A finished head is stored as a copy and the next item becomes the head.
            result.push_back(adjustItemHeight(head, ascentAndDescent)->copy());
            head = next;
        }
    }
    result.push_back(adjustItemHeight(lastGlyphRunStrokeItem_, ascentAndDescent)->copy());
    return result;
}

std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> RLLabel::getLinkStrokeItems(
    const std::vector<std::shared_ptr<RLGlyphRunStrokeItem>>& items) {
    std::vector<std::shared_ptr<RLGlyphRunStrokeItem>> links;
    for (const auto& item : items)
        if (item->isLink) links.push_back(item);
    return links;
}

void RLLabel::drawBackgroundColor(gfx::Context& context, const std::vector<std::shared_ptr<RLGlyphRunStrokeItem>>& items,
                                  bool isStrokeColor) const {
    for (const auto& item : items) {
        // Every merged piece whose range equals the pressed item's lights up, including pieces on
        // other lines.
        bool active = currentClickRunStrokeItem_ && currentClickRunStrokeItem_->range == item->range;
        drawBackgroundColor(context, *item, isStrokeColor, active, false);
    }
}

void RLLabel::drawStrikethroughContext(gfx::Context& context,
                                       const std::vector<std::shared_ptr<RLGlyphRunStrokeItem>>& items) const {
    // The strikethrough pass never uses the pressed colours.
    for (const auto& item : items) drawBackgroundColor(context, *item, false, false, true);
}

void RLLabel::drawBackgroundColor(gfx::Context& context, const RLGlyphRunStrokeItem& item, bool isStrokeColor,
                                  bool active, bool isStrikethrough) const {
    // Most runs (every character in copy mode) have nothing to paint: no state to save then.
    if (isStrikethrough && item.strikethroughStyle == 0) return;
    if (!isStrikethrough) {
        const Color& paint = isStrokeColor ? (active ? item.activeStrokeColor : item.strokeColor)
                                           : (active ? item.activeFillColor : item.fillColor);
        // Inserted views get no fill, but they may get a stroke.
        if (!visible(paint) || (!isStrokeColor && item.isInsertView)) return;
    }
    context.save();
    context.setLineJoin(gfx::Context::LineJoin::round);
    gfx::Rect r = item.runBounds;
    // runBounds x includes the text rect's x, which is the left inset the context has already
    // moved by, so it is taken off here.
    double x = r.x() - textInsets_.left, y = r.y(), w = r.width(), h = r.height();
    if (isStrokeColor) {
        // The stroke box grows by half the line width so the stroke clears the glyphs; width 2
        // moves x and y by -1 and adds 2 to the height and 2 to the width (3 for inserted views).
        double half = item.strokeLineWidth * 0.5;
        x -= half;
        y -= half;
        h += 2 * half;
        w += (item.isInsertView ? 3 : 2) * half;
    }
    if (isStrikethrough) {
        if (item.strikethroughStyle != 0) {
            double style = item.strikethroughStyle;
            gfx::Path line;
            // The line runs through the box's vertical middle, inset by half its width at each
            // end. The square caps then reach the box edges: a box 40 wide with style 2 runs from
            // 1 to 39.
            line.moveTo({x + style * 0.5, y + r.height() * 0.5});
            line.lineTo({x + r.width() - style * 0.5, y + r.height() * 0.5});
            context.setLineCap(gfx::Context::LineCap::square);
            context.setLineWidth(style);
            context.setStrokeColor(item.strikethroughColor.value_or(gfx::Color::black()));
            context.strokePath(line);
        }
        context.restore();
        return;
    }
    Color fill = active ? item.activeFillColor : item.fillColor;
    Color stroke = active ? item.activeStrokeColor : item.strokeColor;
    double radius = item.cornerRadius;
    // When a thick stroke and a fill are both painted, the fill gets square corners.
    if (!isStrokeColor && item.strokeLineWidth > 1 && visible(fill) && visible(stroke)) radius = 0;
    // Radii larger than half the box would make the corners overlap.
    radius = std::clamp(radius, 0.0, std::min(std::fabs(w), std::fabs(h)) * 0.5);
    gfx::Path path = gfx::Path::roundedRect({x, y, w, h}, radius);
    if (isStrokeColor) {
        // The stroke pass paints only the outline and the fill pass only the interior, so the two
        // passes never paint twice.
        if (visible(stroke)) {
            context.setStrokeColor(*stroke);
            context.setLineWidth(item.strokeLineWidth);
            context.strokePath(path);
        }
    } else if (!item.isInsertView && visible(fill)) {
        context.setFillColor(*fill);
        context.fillPath(path);
    }
    context.restore();
}

} // namespace rich_label
