#include "platform/ui/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {
namespace {

// `count` ideographs in one paragraph: each is one em wide, so a line of 300 points at 17 points
// holds 17 of them.
std::string ideographs(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i % 7 == 3 ? "字" : "中";
    return text;
}

std::shared_ptr<Label> labelOf(const std::string& text, gfx::Rect frame, int lines, LineBreakMode mode) {
    auto label = core::make<Label>(frame);
    label->setFont(gfx::Font::systemFont(17));
    label->setNumberOfLines(lines);
    label->setLineBreakMode(mode);
    label->setText(text);
    return label;
}

std::shared_ptr<const gfx::Image> drawn(Label& label) {
    label.layer()->displayIfNeeded();
    return label.layer()->contents();
}

// A paragraph far longer than Pango can sum on one line wraps at the label's width like a short
// one: it measures a line per 17 ideographs, and its first lines draw as those of a short text.
TEST(ui_Label, ALongParagraphOfSeveralLinesWrapsAndDrawsAsAShortOne) {
    const double line = gfx::Font::systemFont(17).lineHeight();
    const std::string shortText = ideographs(17 * 42);  // ends as the long texts do (a multiple of 7)
    struct Case {
        std::size_t characters;
        int lines;
        LineBreakMode mode;
        const char* name;
    };
    for (const Case& c : {Case{200004, 0, LineBreakMode::wordWrap, "all lines, word wrap"},
                          Case{200004, 0, LineBreakMode::truncateTail, "all lines, truncated"},
                          Case{1000006, 3, LineBreakMode::truncateTail, "three lines, truncated"},
                          Case{200004, 4, LineBreakMode::truncateHead, "four lines, head truncated"},
                          Case{200004, 2, LineBreakMode::truncateMiddle, "two lines, middle truncated"},
                          Case{200004, 0, LineBreakMode::charWrap, "all lines, character wrap"}}) {
        SCOPED_TRACE(c.name);
        const std::string text = ideographs(c.characters);
        const gfx::Rect frame{0, 0, 300, 200};
        auto label = labelOf(text, frame, c.lines, c.mode);
        auto reference = labelOf(shortText, frame, c.lines, c.mode);

        // Measured: the width of 17 ideographs, a line per 17 of them (or the line limit).
        const gfx::Size size = label->sizeThatFits({300, 0});
        EXPECT_EQ(size.width, 17 * 17);
        const double lines = c.lines ? c.lines : std::ceil(static_cast<double>(c.characters) / 17);
        EXPECT_NEAR(size.height, std::ceil(lines * line), 1) << "height grows with the text";
        const gfx::Rect rect = label->textRectForBounds(frame), expectedRect = reference->textRectForBounds(frame);
        EXPECT_NEAR(rect.y(), expectedRect.y(), 1e-3);
        EXPECT_NEAR(rect.height(), expectedRect.height(), 1e-3);

        // Drawn: the lines that fit the label, each where the short text has it; glyphs laid
        // over each other (one line of no width) would not match.
        auto picture = drawn(*label), expected = drawn(*reference);
        ASSERT_TRUE(picture && expected);
        if (c.mode != LineBreakMode::truncateHead && c.mode != LineBreakMode::truncateMiddle) {
            EXPECT_EQ(picture->pixels(), expected->pixels());
            continue;
        }
        // A line cut at its start or middle shows the ellipsis and the paragraph's end as Pango's
        // does, but Pango widens its ellipsis to the label's width: the lines above match, and the
        // last one shows.
        const int scale = picture->pixelWidth() / 300;
        const int lastTop = static_cast<int>((rect.y() + (c.lines - 1) * line) * scale);
        const int lastBottom = static_cast<int>((rect.y() + c.lines * line) * scale);
        auto rows = [&](const gfx::Image& image, int from, int to) {
            const auto& pixels = image.pixels();
            const auto width = static_cast<std::ptrdiff_t>(image.pixelWidth());
            return std::vector<std::uint32_t>(pixels.begin() + width * from, pixels.begin() + width * to);
        };
        EXPECT_EQ(rows(*picture, 0, lastTop), rows(*expected, 0, lastTop));
        auto last = rows(*picture, lastTop, lastBottom);
        EXPECT_GT(std::count_if(last.begin(), last.end(), [](std::uint32_t p) { return (p >> 24) != 0; }), 1000);
    }
}

} // namespace
} // namespace ui
