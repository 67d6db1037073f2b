#include "platform/ui/Label.h"

#include "platform/text/AttributeNames.h"
#include "platform/text/BoxedValue.h"
#include "platform/text/Framesetter.h"
#include "platform/text/ParagraphStyle.h"

#include <cmath>

namespace ui {
namespace {

// Bytes of text times points of font size beyond which a paragraph might be wider than Pango can
// sum (an int of 1/1024 points, some 2,000,000 points): a byte is at most a character, and a
// character rarely wider than the font's size, so this leaves a margin of four.
constexpr double kWholeTextExtent = 5e5;

bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::truncateHead || mode == LineBreakMode::truncateTail ||
           mode == LineBreakMode::truncateMiddle;
}

bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// A long text as the text layer lays it out: in pieces, wrapped at the width, only as far as the
// lines asked for.
class PieceLayout {
public:
    PieceLayout(const std::string& utf8, const gfx::Font& font, const gfx::Color& color, TextAlignment alignment,
                LineBreakMode lineBreak, int maximumLines)
        : font_(font), alignment_(alignment), lineBreak_(lineBreak), maximumLines_(maximumLines) {
        text::ParagraphStyle style;
        style.alignment = static_cast<text::TextAlignment>(alignment);
        // The label wraps in every mode but character wrap; only the last line it shows is cut.
        style.lineBreakMode = lineBreak == LineBreakMode::charWrap ? LineBreakMode::charWrap : LineBreakMode::wordWrap;
        attributes_ = {{std::string(text::kFontAttributeName), text::box(font)},
                       {std::string(text::kForegroundColorAttributeName), text::box(color)},
                       {std::string(text::kParagraphStyleAttributeName), text::box(style)}};
        setter_ = std::make_unique<text::Framesetter>(text::AttributedString(std::string_view(utf8), attributes_));
    }

    // The size of the lines that fit `width` x `height` (no height: unlimited), as TextLayout
    // measures: a height holds at least one line, and at most numberOfLines show.
    gfx::Size size(double width, std::optional<double> height) const {
        const double limit = heightLimit(height);
        return setter_->suggestFrameSize({0, 0}, {width, limit < 0 ? INFINITY : limit});
    }

    // Draws the lines that fit `box`, their block centred vertically in it; the last one shown is
    // cut when text follows it and the mode truncates.
    void draw(gfx::Context& context, const gfx::Rect& box) const {
        const double limit = heightLimit(box.height());
        auto frame = setter_->createFrame({0, 0}, {0, 0, box.width(), limit});
        if (frame->lines().empty()) return;
        std::vector<std::shared_ptr<text::Line>> lines = frame->lines();
        std::vector<gfx::Point> origins = frame->lineOrigins();
        const text::AttributedString& string = setter_->attributedString();
        if (truncates(lineBreak_) && frame->visibleStringRange().end() < string.length()) {
            lines.back() = truncated(*lines.back(), box.width());
            const double flush = alignment_ == TextAlignment::center ? 0.5 : alignment_ == TextAlignment::right ? 1 : 0;
            origins.back().x = lines.back()->penOffsetForFlush(flush, box.width());
        }
        const gfx::Size used = size(box.width(), box.height());
        context.save();
        // The frame's space is y up from its bottom edge, `limit` below the block's top.
        context.translate(box.x(), box.y() + (box.height() - used.height) / 2 + limit);
        context.scale(1, -1);
        for (std::size_t i = 0; i < lines.size(); ++i) lines[i]->draw(context, origins[i]);
        context.restore();
    }

private:
    // The frame height that lets the lines the label may show fit (-1: no limit).
    double heightLimit(std::optional<double> height) const {
        const double line = std::fmax(font_.lineHeight(), 1e-6);
        int lines = maximumLines_;
        if (height) {
            const int fit = std::max(1, static_cast<int>(std::floor(*height / line + 1e-6)));
            if (lines == 0 || fit < lines) lines = fit;
        }
        // Half a line more, so that rounding never drops the last line that fits.
        return lines > 0 ? (lines + 0.5) * line : -1;
    }

    // The last line shown, with an ellipsis where the mode cuts: at its end; or, as a paragraph's
    // last line is cut, at its start before the end of its paragraph, or in its middle between
    // its head and that end. Only as much of the paragraph as can reach the line is looked at.
    std::shared_ptr<text::Line> truncated(const text::Line& line, double width) const {
        const text::AttributedString& string = setter_->attributedString();
        const std::u16string& chars = string.characters();
        const text::Range range = line.stringRange();
        std::size_t end = range.location;
        while (end < chars.size() && !isLineEnd(chars[end])) ++end;
        const std::size_t reach = range.length + 1;
        auto part = [&](std::size_t from, std::size_t to) { return string.substring({from, to - from}); };
        const text::AttributedString head = part(range.location, std::min(end, range.location + reach));
        const text::AttributedString tail = part(std::max(range.location, end > reach ? end - reach : 0), end);
        const text::AttributedString token(std::u16string(u"\u2026"), attributes_);
        auto type = text::Line::TruncationType::end;
        text::AttributedString cut;
        if (lineBreak_ == LineBreakMode::truncateHead) {
            type = text::Line::TruncationType::start;
            cut = token;
            cut.append(tail);
        } else if (lineBreak_ == LineBreakMode::truncateMiddle) {
            type = text::Line::TruncationType::middle;
            cut = head;
            cut.append(token);
            cut.append(tail);
        } else {
            cut = head;
            cut.append(token);
        }
        auto tokenLine = text::Line::create(token);
        auto result = text::Line::create(cut)->createTruncatedLine(width, type, tokenLine);
        return result ? result : tokenLine;
    }

    gfx::Font font_;
    TextAlignment alignment_;
    LineBreakMode lineBreak_;
    int maximumLines_;
    text::Attributes attributes_;
    std::unique_ptr<text::Framesetter> setter_;
};

PieceLayout piecesOf(const Label& label) {
    return PieceLayout(label.text(), label.font(), label.textColor(), label.textAlignment(), label.lineBreakMode(),
                       label.numberOfLines());
}

} // namespace

void Label::init() {
    View::init();
    setContentMode(ContentMode::redraw);
    setUserInteractionEnabled(false);
}

void Label::changed() { setNeedsDisplay(); }
void Label::setText(std::string text) { text_ = std::move(text); changed(); }
void Label::setFont(gfx::Font font) { font_ = std::move(font); changed(); }
void Label::setTextColor(gfx::Color color) { textColor_ = color; changed(); }
void Label::setTextAlignment(TextAlignment alignment) { alignment_ = alignment; changed(); }
void Label::setNumberOfLines(int lines) { numberOfLines_ = std::max(0, lines); changed(); }
void Label::setLineBreakMode(LineBreakMode mode) { lineBreak_ = mode; changed(); }
void Label::setShadowColor(std::optional<gfx::Color> color) { shadowColor_ = color; changed(); }
void Label::setShadowOffset(gfx::Size offset) { shadowOffset_ = offset; changed(); }

gfx::TextLayout Label::layoutFor(std::optional<double> width, std::optional<double> height) const {
    gfx::TextLayout layout;
    layout.setFont(font_);
    layout.setAlignment(alignment_ == TextAlignment::center  ? gfx::TextLayout::Alignment::center
                        : alignment_ == TextAlignment::right ? gfx::TextLayout::Alignment::right
                        : alignment_ == TextAlignment::justified ? gfx::TextLayout::Alignment::justified
                                                                 : gfx::TextLayout::Alignment::left);
    layout.setLineBreak(lineBreak_);
    layout.setMaximumLines(numberOfLines_);
    layout.setWidth(width);
    layout.setHeight(height);
    layout.setText(text_);
    return layout;
}

bool Label::laysOutInPieces() const {
    return numberOfLines_ != 1 && static_cast<double>(text_.size()) * std::fmax(font_.pointSize, 1) > kWholeTextExtent;
}

gfx::Size Label::sizeThatFits(gfx::Size size) const {
    auto width = size.width > 0 ? std::optional<double>(size.width) : std::nullopt;
    // Without a width every paragraph is one line, which TextLayout measures in pieces itself.
    gfx::Size s = width && laysOutInPieces() ? piecesOf(*this).size(*width, std::nullopt)
                                             : layoutFor(width, std::nullopt).size();
    return {std::ceil(s.width), std::ceil(s.height)};
}

gfx::Rect Label::textRectForBounds(const gfx::Rect& b) const {
    gfx::Size s =
        laysOutInPieces() ? piecesOf(*this).size(b.width(), b.height()) : layoutFor(b.width(), b.height()).size();
    return {b.x(), b.y() + (b.height() - s.height) / 2, b.width(), s.height};
}

void Label::drawRect(gfx::Context& context, const gfx::Rect&) {
    gfx::Rect b = bounds();
    if (shadowColor_) {
        context.setShadow(shadowOffset_, 0, shadowColor_);
        context.beginTransparencyLayer(1);
    }
    if (laysOutInPieces()) {
        piecesOf(*this).draw(context, b);
    } else {
        auto layout = layoutFor(b.width(), b.height());
        gfx::Size s = layout.size();
        layout.draw(context, {b.x(), b.y() + (b.height() - s.height) / 2}, textColor_);
    }
    if (shadowColor_) {
        context.endTransparencyLayer();
        context.setShadow({}, 0, std::nullopt);
    }
}

} // namespace ui
