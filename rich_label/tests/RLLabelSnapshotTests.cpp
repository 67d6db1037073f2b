/*
 * Draws labels at scale 2 and compares them pixel for pixel with golden PNG files in
 * QUILLORA_GOLDEN_DIR. Because pinned pixels need pinned fonts, the fixture skips rather than
 * fails when those fonts are missing. The three cases cover a highlighted word with a rounded
 * background, an image inserted mid-line, and two-line tail truncation.
 */
#include "RLLabelTesting.h"

#include "platform/gfx/TextLayout.h"
#include "platform/gfx/testing/GoldenImage.h"
#include "rich_label/RLLabelKeys.h"

#include <gtest/gtest.h>

namespace rich_label {

using namespace rltest;
using text::AttributedString;

namespace {

std::string golden(const char* name) { return std::string(QUILLORA_GOLDEN_DIR) + "/" + name; }

// Builds an 18-point image at scale 2 (an orange disc with a white square) to insert into a label.
std::shared_ptr<const gfx::Image> swatch() {
    gfx::BitmapContext context({18, 18}, 2);
    context.setFillColor(gfx::Color::rgb(240, 120, 40));
    context.fillPath(gfx::Path::ellipse({0, 0, 18, 18}));
    context.setFillColor(gfx::Color::whiteColor());
    context.fillRect({6, 6, 6, 6});
    return context.makeImage();
}

class RLLabelSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here, unlike the layout fixture's failing assert, lets machines without the
        // fonts run the rest of the suite.
        if (!gfx::TextLayout::usesPinnedFonts()) GTEST_SKIP() << "fonts-noto-cjk is needed for pinned pixels";
    }
};

} // namespace

TEST_F(RLLabelSnapshot, AnswerWithHighlightedWords) {
    auto label = core::make<RLLabel>(gfx::Rect(0, 0, 240, 70));
    label->setNumberOfLines(0);
    label->setTextInsets({0, 10, 0, 0});
    text::Attributes highlight{
        {std::string(text::kForegroundColorAttributeName), text::box(gfx::Color::rgb(255, 255, 255))},
        {std::string(kRLBackgroundFillColor), text::box(gfx::Color::rgb(230, 80, 80))},
        {std::string(kRLBackgroundLineCornerRadius), 3}};
    auto configure = RLLabel::configureAttributes(highlight, false, std::nullopt, {}, {}, {});
    AttributedString answer(han(12) + "\xE8\xAF\xB4\xE8\xAF\x9D" + han(9), answerAttributes(15, 4));
    // Every occurrence of the search text gets white text on a red box with 3-point corners.
    answer = RLLabel::configureAttrString(answer, std::u16string_view(u"说话"), true, configure);
    label->setAttributedText(answer);
    EXPECT_TRUE(gfx::testing::matchesGolden(*render(*label, 2), golden("answer_highlighted.png")));
}

TEST_F(RLLabelSnapshot, InsertedImageSitsInTheLine) {
    auto label = core::make<RLLabel>(gfx::Rect(0, 0, 200, 40));
    label->setNumberOfLines(0);
    label->setVerticalAlignment(1);
    // The image goes at index 3 of six ideographs, sized 18 by 18; alignment 1 places the text
    // block at the top.
    auto text = RLLabel::insertImageAtAttrString(AttributedString(han(6), answerAttributes()),
                                                 text::box(gfx::ImagePtr(swatch())), {18, 18}, 3, 0, nullptr);
    label->setAttributedText(text);
    EXPECT_TRUE(gfx::testing::matchesGolden(*render(*label, 2), golden("inserted_image.png")));
}

TEST_F(RLLabelSnapshot, TruncatedLabel) {
    auto label = core::make<RLLabel>(gfx::Rect(0, 0, 150, 44));
    label->setNumberOfLines(2);
    label->setLineBreakMode(ui::LineBreakMode::truncateTail);
    // Forty 15-point ideographs need four lines in 150 points, so the second line ends truncated.
    label->setAttributedText(AttributedString(han(40), answerAttributes()));
    EXPECT_TRUE(gfx::testing::matchesGolden(*render(*label, 2), golden("truncated.png")));
}

} // namespace rich_label
