/*
 * Checks the hint label of KBTextView: its alpha follows whether the text is empty, but only once
 * something refreshes it; its frame, font, colour and alignment follow the view; and a view that
 * never built the label does not build one while it is released.
 */
#include "keyboard/KBTextView.h"
#include "platform/ui/Keyboard.h"
#include "UiTest.h"

namespace keyboard {
namespace {

using KBTextViewTest = ui::UiTest;

TEST_F(KBTextViewTest, TheHintShowsOnlyWhileEmptyAndOnlyAfterARefresh) {
    auto view = core::make<KBTextView>(gfx::Rect{0, 0, 200, 100});
    window->addSubview(view);
    EXPECT_EQ(view->placeholderLabel()->alpha(), 0);  // no refresh yet
    view->setPlaceholder("Say something");
    // Setting the hint is itself a refresh, so with empty text the label shows at once.
    EXPECT_EQ(view->placeholderLabel()->alpha(), 1);
    ASSERT_TRUE(view->becomeFirstResponder());
    host->typeText("a");
    EXPECT_EQ(view->placeholderLabel()->alpha(), 0);
    // The typed "a" is removed through the shared keyboard, which empties the text and brings the
    // hint back.
    ui::Keyboard::shared().deleteBackward();
    EXPECT_EQ(view->placeholderLabel()->alpha(), 1);
    view->resignFirstResponder();
    // Text set from code refreshes too, even with the view no longer first responder.
    view->setText("from code");
    EXPECT_EQ(view->placeholderLabel()->alpha(), 0);
    view->setText("");
    EXPECT_EQ(view->placeholderLabel()->alpha(), 1);
    // A picture alone is text too.
    view->setAttributedText({std::string(ui::TextView::kAttachmentCharacter), {{nullptr, {0, 0, 20, 20}}}});
    EXPECT_EQ(view->placeholderLabel()->alpha(), 0);
}

TEST_F(KBTextViewTest, TheHintFollowsFontAlignmentAndInsets) {
    auto view = core::make<KBTextView>(gfx::Rect{0, 0, 200, 100});
    view->setTextContainerInset({8, 8, 8, 8});
    view->setPlaceholder("Hint");
    view->layoutIfNeeded();
    auto label = view->placeholderLabel();
    EXPECT_EQ(label->frame().x(), 13);
    EXPECT_EQ(label->frame().y(), 8);
    // The width is 200 minus 13 on each side, matching the 13 seen for x.
    EXPECT_EQ(label->frame().width(), 174);
    EXPECT_EQ(label->autoresizingMask(), 18u);
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->textColor(), gfx::Color::white(0.7));
    view->setFont(gfx::Font::systemFont(20));
    EXPECT_EQ(label->font(), gfx::Font::systemFont(20));
    // Clearing the font sends the label back to the 12-point system font, not to the 20 set
    // before.
    view->setFont(std::nullopt);
    EXPECT_EQ(label->font(), gfx::Font::systemFont(12));
    view->setTextAlignment(ui::TextAlignment::center);
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::center);
    // A long hint wraps and takes the height it needs; a view too small for its insets gives none.
    double oneLine = label->frame().height();
    view->setPlaceholder(std::string(200, 'w'));
    view->layoutIfNeeded();
    EXPECT_GT(label->frame().height(), oneLine * 2);
    view->setFrame({0, 0, 20, 10});
    view->layoutIfNeeded();
    // Insets of 8 on each side need more than the 20 wide frame gives (20 - 26 = -6), so the width
    // is clamped to 0.
    EXPECT_EQ(label->frame().width(), 0);
}

TEST_F(KBTextViewTest, ReadingTheDelegateRefreshesAndAGoingViewMakesNoLabel) {
    auto view = core::make<KBTextView>(gfx::Rect{0, 0, 200, 100});
    view->placeholderLabel();
    // Reading the delegate refreshes the hint; with no text set, the label becomes visible.
    view->delegate();
    EXPECT_EQ(view->placeholderLabel()->alpha(), 1);
    // A view whose label never existed goes without making one.
    std::weak_ptr<KBTextView> weak;
    {
        auto fresh = core::make<KBTextView>(gfx::Rect{0, 0, 10, 10});
        weak = fresh;
        // One subview means no label was created, and none is made during destruction either.
        EXPECT_EQ(fresh->subviews().size(), 1u);  // its text content only
    }
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace keyboard
