/*
 * Tests the attributed-string builders of RLLabelConfigure and RLLabel. They cover attribute
 * edits, the link keys stamped on a range, image and view placeholders, searching for plain and
 * attributed occurrences, and the style a built string keeps. Each test builds its input through
 * the public static builders and then reads attributes at chosen character indices.
 */
#include "RLLabelTesting.h"

#include "platform/core/Log.h"
#include "platform/text/Line.h"
#include "rich_label/RLLabelConfigure.h"
#include "rich_label/RLLabelKeys.h"

#include <gtest/gtest.h>

namespace rich_label {

using namespace rltest;
using text::AttributedString;
using text::Range;

// A null value or an empty key is ignored, so the attributes container stays unset. Removing the
// only key leaves an empty container that still exists.
TEST(RLLabelConfigure, AttributeEditsNeedAValueAndAKey) {
    auto c = core::make<RLLabelConfigure>();
    c->addAttributes(core::Value(), "k");
    c->addAttributes(1, "");
    EXPECT_FALSE(c->attributes);
    c->addAttributes(1, "k");
    ASSERT_TRUE(c->attributes);
    EXPECT_EQ(c->attributes->size(), 1u);
    c->removeAttributesForKey("k");
    EXPECT_TRUE(c->attributes->empty());
}

// needRedrawn is true only when the link and active attributes differ (15 against 17 points). A
// missing active set counts as no difference.
TEST(RLLabelConfigure, RangeConfigurationStampsTheLinkKeys) {
    auto font = [](double size) {
        return text::Attributes{{std::string(text::kFontAttributeName), text::box(gfx::Font::systemFont(size))}};
    };
    struct Case {
        const char* name;
        std::optional<text::Attributes> link, active;
        bool needRedrawn;
    } cases[] = {
        {"same font", font(15), font(15), false},
        {"other size", font(15), font(17), true},
        {"no active", font(15), std::nullopt, false},
    };
    AttributedString s("abcdef");
    for (const auto& c : cases) {
        // Range {1, 3} is stamped with length 3 and an identifier, starting at index 1; index 0,
        // outside the range, gets no is-link key.
        auto out = RLLabelConfigure::configureLinkAttributedString(s, Range{1, 3}, c.link, c.active, {}, {}, {}, true);
        const core::Value* flag = out.attributeAt(kRLLinkNeedRedrawnAttributesName, 2);
        ASSERT_TRUE(flag) << c.name;
        EXPECT_EQ(flag->asBool(), c.needRedrawn) << c.name;
        EXPECT_EQ(*out.attributeAt(kRLLinkLengthAttributesName, 1), core::Value(3));
        EXPECT_TRUE(out.attributeAt(kRLLinkIdentifierAttributesName, 1));
        EXPECT_FALSE(out.attributeAt(kRLIsLinkAttributesName, 0));
    }
    // With the flag false and a null parameter, the range is marked as not a link, with length 0
    // and no identifier.
    auto plain = RLLabelConfigure::configureLinkAttributedString(s, Range{0, 2}, std::nullopt, std::nullopt,
                                                                 core::Value(), {}, {}, false);
    EXPECT_FALSE(plain.attributeAt(kRLIsLinkAttributesName, 0)->asBool());
    EXPECT_EQ(*plain.attributeAt(kRLLinkLengthAttributesName, 0), core::Value(0));
    EXPECT_FALSE(plain.attributeAt(kRLLinkIdentifierAttributesName, 0));
    EXPECT_FALSE(plain.attributeAt(kRLLinkParameterAttributesName, 0));  // a null parameter is nothing
}

TEST(RLLabelConfigure, ImagePlaceholderIsOneSizedEmptyCharacter) {
    auto placeholder = RLLabel::initWithImage(core::Value("icon"), {30, 20}, 0, nullptr);
    ASSERT_EQ(placeholder.characters(), std::u16string(1, text::kObjectReplacementCharacter));
    const auto* style =
        text::unbox<text::ParagraphStyle>(placeholder.attributeAt(text::kParagraphStyleAttributeName, 0));
    ASSERT_TRUE(style);
    EXPECT_EQ(style->lineBreakMode, text::LineBreakMode::charWrap);
    auto line = text::Line::create(placeholder);
    ASSERT_EQ(line->glyphRuns().size(), 1u);
    // Starting descent at -1 shows that the call wrote it, since the expected value is 0.
    double ascent = 0, descent = -1;
    EXPECT_NEAR(line->glyphRuns()[0]->typographicBounds(&ascent, &descent, nullptr), 30, 1e-3);
    EXPECT_NEAR(ascent, 20, 1e-3);
    EXPECT_NEAR(descent, 0, 1e-3);

    // Inserted into a text, it takes the text's first paragraph style over the whole result.
    auto into = RLLabel::insertImageAtAttrString(AttributedString("ab", answerAttributes()), core::Value("icon"),
                                                 {30, 20}, 1, 0, nullptr);
    EXPECT_EQ(into.length(), 3u);
    EXPECT_EQ(text::unbox<text::ParagraphStyle>(into.attributeAt(text::kParagraphStyleAttributeName, 1))->lineBreakMode,
              text::LineBreakMode::wordWrap);

    // Index 3 is past the end of a two-character string, so the input comes back unchanged and
    // exactly one log line is written.
    core::LogCapture log;
    auto refused = RLLabel::insertImageAtAttrString(AttributedString("ab"), core::Value("icon"), {30, 20}, 3, 0, nullptr);
    EXPECT_EQ(refused, AttributedString("ab"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(RLLabelConfigure, InsertedViewsAreWrappedInAContainer) {
    auto view = core::make<ui::View>(gfx::Rect(5, 5, 1, 1));
    // The container takes the given size {40, 30} at the origin, whatever the view's own frame was
    // ({5, 5, 1, 1}).
    auto s = RLLabel::initWithView(core::Value(view), {40, 30}, 1, nullptr);
    const core::Value* info = s.attributeAt(kRLImageAttributeName, 0);
    ASSERT_TRUE(info);
    auto container = info->find(kRLImage)->object<ui::View>();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->frame(), gfx::Rect(0, 0, 40, 30));
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], view);
    EXPECT_EQ(view->tag(), RLTagForName(kRLInsertViewTag));
}

TEST(RLLabelConfigure, SearchesAreLeftToRightWithoutOverlaps) {
    AttributedString s("aaaa");
    // Matching resumes after each hit: "aa" in "aaaa" gives {0, 2} and {2, 2}, never {1, 2}. An
    // empty pattern finds nothing.
    EXPECT_EQ(RLLabel::sameLinkStringRangeArray(u"aa", s), (std::vector<Range>{{0, 2}, {2, 2}}));
    EXPECT_TRUE(RLLabel::sameLinkStringRangeArray(u"b", s).empty());
    EXPECT_TRUE(RLLabel::sameLinkStringRangeArray(u"", s).empty());

    // Every occurrence gets its own identifier, so neighbours stay separate links.
    auto link = RLLabel::configureAttributes(std::nullopt, true, std::nullopt, {}, {}, {});
    auto both = RLLabel::configureAttrString(s, std::u16string_view(u"aa"), true, link);
    // Separate identifiers mean the two adjacent hits are not treated as one link.
    EXPECT_FALSE(*both.attributeAt(kRLLinkIdentifierAttributesName, 0) ==
                 *both.attributeAt(kRLLinkIdentifierAttributesName, 2));
}

TEST(RLLabelConfigure, AttributedSearchLooksOnlyAtTheFirstOccurrence) {
    AttributedString target = RLLabelConfigure::linkAttStr("ab", std::nullopt, "x");
    target.append(RLLabelConfigure::linkAttStr("ab", std::nullopt, "y"));
    auto pattern = RLLabelConfigure::linkAttStr("ab", std::nullopt, "y");
    // The pattern's characters first occur at 0, where the third argument differs ("x"), so the
    // search reports kNotFound even though the second copy matches. The array search still finds
    // {2, 2}.
    EXPECT_EQ(RLLabelConfigure::getFirstRangeWithAttString(pattern, target).location, text::kNotFound);
    EXPECT_EQ(RLLabelConfigure::getLinkAttStringRangeArray(pattern, target), (std::vector<Range>{{2, 2}}));
    auto first = RLLabelConfigure::linkAttStr("ab", std::nullopt, "x");
    EXPECT_EQ(RLLabelConfigure::getFirstRangeWithAttString(first, target), (Range{0, 2}));
}

TEST(RLLabelConfigure, AttributedBuilderKeepsTheFirstCharactersStyle) {
    AttributedString s("ab", answerAttributes());
    s.addAttribute(text::kFontAttributeName, text::box(gfx::Font::boldSystemFont(15)), {1, 1});
    auto out = RLLabel::initWithAttributedString(s, "id", nullptr);
    // The bold font at index 1 is replaced by the first character's 15-point system font.
    EXPECT_EQ(*text::unbox<gfx::Font>(out.attributeAt(text::kFontAttributeName, 1)), gfx::Font::systemFont(15));
    EXPECT_EQ(*out.attributeAt(kRLLinkStringIdentifierAttributesName, 1)->string(), "id");
}

} // namespace rich_label
