/*
 * Checks the copy selection a rich label raises: how its two pins move, which pin a touch picks,
 * what the edit menu offers and copies, where the menu stands and what ends a selection. Each case
 * starts a selection with a double tap or long press through the shared touch fixture. It then
 * acts through the host's drags and taps, or by calling the selection view directly, and reads the
 * span back with selected(). The pin fixture lays out thirty characters as three lines in a
 * 150-point label and locates each pin's stem from the first and last selected run items.
 */
#include "RLTouchTesting.h"

#include "platform/ui/Application.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"

namespace rich_label {

using namespace rltest;

namespace {

using RLSelection = RLTouchTest;
using Span = std::pair<std::int64_t, std::int64_t>;

// Three lines of ten characters each in a 150-point label.
constexpr int kChars = 30;

class RLSelectionPins : public RLTouchTest {
protected:
    std::shared_ptr<RLLabel> label;
    void SetUp() override {
        RLTouchTest::SetUp();
        // The assert guards the three-line layout that the pin cases' indexes rely on: 5 lies on
        // the first line, 12 and 14 on the second, and 29 on the last.
        label = copyLabel(han(kChars), {20, 100, 150, 80});
        ASSERT_EQ(label->lineLayoutModels().size(), 3u);
    }
    // Selects [from, to] by a double tap and a drag of the right pin.
    void select(std::size_t from, std::size_t to) {
        // A double tap selects the single character at from; dragging the right pin then moves the
        // end to to, and the assert stops a case whose setup did not land on the wanted span.
        doubleTap(charPoint(*label, from));
        if (to != from) host->drag(rightPin(), charPoint(*label, to));
        ASSERT_EQ(selected(), (Span(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to))));
    }
    // Window points on the two pins' stems.
    gfx::Point leftPin() {
        // The left stem is taken at the left edge and vertical middle of the start item's own box,
        // then converted from selection-view points to window points.
        auto s = selection()->startCopyRunItem()->withOutMergeBounds;
        return selection()->convertPoint({s.minX(), s.midY()}, nullptr);
    }
    gfx::Point rightPin() {
        // The right stem is the end item's right edge at its vertical middle, also converted to
        // window points.
        auto e = selection()->endCopyRunItem()->withOutMergeBounds;
        return selection()->convertPoint({e.maxX(), e.midY()}, nullptr);
    }
};

TEST_F(RLSelectionPins, DraggingAPinKeepsTheStartBeforeTheEnd) {
    // The last character's box, used to aim 5 points below the last line.
    gfx::Rect last = label->allRunItems()[kChars - 1]->withOutMergeBounds;
    struct Case {
        const char* name;
        bool left;
        std::function<gfx::Point()> to;
        Span expected;
    } cases[] = {
        {"left pin past the end", true, [&] { return charPoint(*label, 14); }, {5, 12}},
        {"left pin onto the end", true, [&] { return charPoint(*label, 12); }, {12, 12}},
        {"left pin back", true, [&] { return charPoint(*label, 2); }, {2, 12}},
        {"right pin before the start", false, [&] { return charPoint(*label, 3); }, {5, 12}},
        {"right pin onto the start", false, [&] { return charPoint(*label, 5); }, {5, 5}},
        {"right pin below the last line", false, [&] { return label->convertPoint({10, last.maxY() + 5}, nullptr); },
         {5, kChars - 1}},
    };
    for (const auto& c : cases) {
        // Every case restarts from the span 5 to 12. A pin dragged past the other pin is refused
        // and the span stays as it was; landing on the other pin's character collapses the span
        // there; and the right pin below the last line reaches the final character.
        select(5, 12);
        host->drag(c.left ? leftPin() : rightPin(), c.to(), 1);
        EXPECT_EQ(selected(), c.expected) << c.name;
        // The loupe shown during the drag must be hidden once the drag ends.
        EXPECT_TRUE(selection()->magnifierView()->isHidden()) << c.name << ": the loupe outlives the drag";
        selection()->hideView();
    }
}

TEST_F(RLSelectionPins, PinDragLeavesTheScrollViewsStillAndGivesTheirSettingsBack) {
    // Nests the label in a scroll view inside another, with the outer delaysContentTouches off and
    // the inner canCancelContentTouches off, so the test can show which settings the selection
    // changes and how each is given back.
    auto outer = core::make<ui::ScrollView>(window->bounds());
    outer->setContentSize({window->bounds().width(), 3000});
    outer->setDelaysContentTouches(false);
    auto inner = core::make<ui::ScrollView>(gfx::Rect{0, 0, 375, 400});
    inner->setContentSize({375, 2000});
    inner->setCanCancelContentTouches(false);
    outer->addSubview(inner);
    window->addSubview(outer);
    label->removeFromSuperview();
    inner->addSubview(label);
    host->snapshot();

    // While the selection is up, neither scroll view may cancel content touches, so a pin drag
    // stays a pin drag.
    select(0, 3);
    EXPECT_FALSE(outer->delaysContentTouches());
    EXPECT_FALSE(outer->canCancelContentTouches());
    EXPECT_FALSE(inner->canCancelContentTouches());
    // A 60-point downward drag in ten steps moves the selection's end past index 3, while both
    // content offsets stay at zero.
    host->drag(rightPin(), rightPin() + gfx::Point{0, 60}, 10);
    EXPECT_EQ(outer->contentOffset(), (gfx::Point{0, 0}));
    EXPECT_EQ(inner->contentOffset(), (gfx::Point{0, 0}));
    EXPECT_GT(selected().second, 3);

    // Hiding gives each scroll view back the values it had: the outer view's cancel is on again,
    // the inner view's delay is on, and the two settings turned off in setup are still off.
    selection()->hideView();
    EXPECT_FALSE(outer->delaysContentTouches());
    EXPECT_TRUE(outer->canCancelContentTouches());
    EXPECT_TRUE(inner->delaysContentTouches());
    EXPECT_FALSE(inner->canCancelContentTouches());
}

TEST_F(RLSelection, PinChoiceNarrowsOrGrowsTheRectanglesUntilOneWins) {
    auto s = selection();
    // The rectangles overlap from x 5 to 10. Inside only one, that pin wins at once; inside both,
    // the choice narrows them until one alone holds the point, so x 7 goes left and x 8.5 right.
    // Outside both, they grow: x -4 is reached by the last attempt and -4.5 by none.
    gfx::Rect left{0, 0, 10, 50}, right{5, 0, 10, 50};
    struct Case {
        const char* name;
        gfx::Point point;
        RLSelectPin expected;
    } cases[] = {
        {"left only", {2, 20}, RLSelectPin::left},
        {"right only", {13, 20}, RLSelectPin::right},
        {"in both: narrowed until the left alone holds it", {7, 20}, RLSelectPin::left},
        {"in both, nearer the right", {8.5, 20}, RLSelectPin::right},
        {"4 points out: reached by the last attempt", {-4, 20}, RLSelectPin::left},
        {"4.5 points out: attempts run out", {-4.5, 20}, RLSelectPin::none},
        {"far from both", {100, 100}, RLSelectPin::none},
    };
    for (const auto& c : cases) EXPECT_EQ(s->choseSelectView(c.point, 1, left, right, 0), c.expected) << c.name;
}

TEST_F(RLSelection, SelectSelectAllAndCopyTakeExactlyTheCallersCharacters) {
    // Seven ideographs and two Latin letters make nine characters, so selecting all spans indexes
    // 0 to 8.
    std::string text = han(7) + "ab";
    auto label = copyLabel(text);  // copy mode turned on after the text: the label holds two sentinels
    auto& pasteboard = ui::Pasteboard::general();
    auto& menu = ui::MenuController::shared();

    // The double tap raises the edit menu with copy, select and select all, and makes the
    // selection view first responder so that it receives those actions.
    doubleTap(charPoint(*label, 2));
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.visibleActions(), (std::vector<std::string>{"copy:", "select:", "selectAll:"}));
    EXPECT_TRUE(selection()->isFirstResponder());

    // Select all keeps the menu up, and select collapses the span to the first character.
    selection()->performAction("selectAll:");
    EXPECT_EQ(selected(), (Span{0, 8})) << "a sentinel is selectable";
    EXPECT_TRUE(menu.isMenuVisible());
    selection()->performAction("select:");
    EXPECT_EQ(selected(), (Span{0, 0}));
    selection()->performAction("selectAll:");

    // The menu's own tap sends copy.
    gfx::Rect bar = menu.menuView()->frame();
    // A tap near the bar's left end hits copy, which puts exactly the caller's text on the
    // pasteboard, with no sentinel, and ends the selection.
    host->tap({bar.minX() + 5, bar.midY()});
    EXPECT_EQ(pasteboard.string(), text);
    EXPECT_FALSE(selecting()) << "copy ends the selection";
    EXPECT_FALSE(menu.isMenuVisible());

    // The run items made on demand (copy mode on before the text) end at the caller's text too.
    auto later = core::make<RLLabel>(gfx::Rect{20, 300, 300, 80});
    later->setNumberOfLines(0);
    later->setEnableCopy(true);
    later->setAttributedText(text::AttributedString(text, answerAttributes()));
    window->addSubview(later);
    host->snapshot();
    longPress(later->convertPoint({5, 40}, nullptr));  // the first character, before any run item exists
    ASSERT_TRUE(selecting());
    selection()->selectAll();
    selection()->copy();
    EXPECT_EQ(pasteboard.string(), text);
    // Setting the text after copy mode adds a single sentinel, so the stored length is the
    // caller's length plus one.
    EXPECT_EQ(later->attributedText()->length(), text::AttributedString(text).length() + 1) << "one sentinel only";
}

TEST_F(RLSelection, AShrunkLabelSelectsAndCopiesItsWholeText) {
    // Twenty ideographs and "ab": 315 points in 15-point type, drawn at 7 points in 150.
    const std::string text = han(20) + "ab";
    // The expected span ends at this length minus one: the whole text, with no sentinel counted.
    const auto length = static_cast<std::int64_t>(text::AttributedString(text).length());
    auto& pasteboard = ui::Pasteboard::general();
    struct Case {
        const char* name;
        double width;
        bool copyModeFirst;  // copy mode on before the text: run items are made by the long press
    } cases[] = {
        {"fits", 340, false},
        {"shrunk", 150, false},
        {"shrunk, run items on demand", 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh one-line label per case: at 340 points the text fits, and at 150 it is drawn
        // shrunk.
        auto label = core::make<RLLabel>(gfx::Rect{20, 100, c.width, 40});
        label->setNumberOfLines(1);
        label->setAdjustsFontSizeToFitWidth(true);
        // Copy mode goes on either before or after the text, which decides whether run items exist
        // before the first gesture.
        if (c.copyModeFirst) label->setEnableCopy(true);
        label->setAttributedText(text::AttributedString(text, answerAttributes()));
        if (!c.copyModeFirst) label->setEnableCopy(true);
        window->addSubview(label);
        host->snapshot();
        // Point 3, 20 lies on the first character; in the on-demand case, the long press has to
        // build the run items there.
        if (c.copyModeFirst) longPress(label->convertPoint({3, 20}, nullptr));
        else doubleTap(charPoint(*label, 2));
        ASSERT_TRUE(selecting());
        selection()->selectAll();
        EXPECT_EQ(selected(), (Span{0, length - 1}));
        // Emptied first, so the check proves this copy wrote the text rather than an earlier
        // case's copy lingering.
        pasteboard.setString("");
        selection()->copy();
        EXPECT_EQ(pasteboard.string(), text);
        label->removeFromSuperview();
    }
}

TEST_F(RLSelection, MenuStandsJustAboveOrBelowTheSelection) {
    auto& menu = ui::MenuController::shared();
    struct Case {
        const char* name;
        double labelY;
        bool above;
    } cases[] = {
        {"room above", 200, true},
        {"at the top of the window: right below the chosen line", 0, false},
    };
    for (const auto& c : cases) {
        // Thirty characters in the 150-point label give three lines, and index 15 falls on the
        // second.
        auto label = copyLabel(han(kChars), {20, c.labelY, 150, 80});
        doubleTap(charPoint(*label, 15));  // on the second line
        ASSERT_TRUE(menu.isMenuVisible()) << c.name;
        auto s = selection();
        gfx::Rect e = s->convertRect(s->endCopyRunItem()->withOutMergeBounds, nullptr);
        // top is 5 points above the start item's y, in window points. With room above, the bar's
        // bottom sits one kGap above it; at y 0 there is no room, so the bar's top sits 16 plus
        // kGap below the end item's bottom.
        double top = s->convertPoint({0, s->startCopyRunItemY() - 5}, nullptr).y;
        gfx::Rect bar = menu.menuView()->frame();
        if (c.above) EXPECT_EQ(bar.maxY(), top - ui::MenuController::kGap) << c.name;
        else EXPECT_EQ(bar.minY(), e.maxY() + 16 + ui::MenuController::kGap) << c.name;
        s->hideView();
        label->removeFromSuperview();
    }
}

TEST_F(RLSelection, SelectionEndsOnlyForItsOwnReasons) {
    struct Case {
        const char* name;
        std::function<void(RLLabel& label, RLLabel& other)> act;
        bool ends;
    } cases[] = {
        {"background", [](RLLabel&, RLLabel&) { ui::Application::shared().didEnterBackground(); }, true},
        {"touch outside", [this](RLLabel&, RLLabel&) { host->tap({200, 600}); }, true},
        {"single tap inside", [this](RLLabel& label, RLLabel&) {
             host->tap(charPoint(label, 4));
             host->advance(0.4);
         }, true},
        {"own layout", [](RLLabel& label, RLLabel&) { label.setNeedsFramesetter(); }, true},
        {"another label's layout", [](RLLabel&, RLLabel& other) { other.setNeedsFramesetter(); }, false},
        {"measuring rows", [](RLLabel&, RLLabel&) {
             // A static size measurement, unlike a label's own setNeedsFramesetter, must leave the
             // selection alone.
             RLLabel::sizeWithAttributedString(text::AttributedString(han(40), answerAttributes()), {300, 1000}, 0);
         }, false},
        {"a double tap elsewhere in the label", [this](RLLabel& label, RLLabel&) { doubleTap(charPoint(label, 4)); },
         false},
    };
    auto label = copyLabel(han(8));
    // A second copy label at y 300, so the test can show that another label's layout does not end
    // this label's selection.
    auto other = copyLabel(han(8), {20, 300, 300, 80});
    for (const auto& c : cases) {
        // Every case starts from a fresh one-character selection at index 1 and is hidden and
        // redrawn afterwards, so no case inherits the previous case's state.
        doubleTap(charPoint(*label, 1));
        ASSERT_TRUE(selecting()) << c.name;
        c.act(*label, *other);
        EXPECT_EQ(!selecting(), c.ends) << c.name;
        selection()->hideView();
        host->snapshot();
    }
}

TEST_F(RLSelection, StartingAtTheCurrentStartChangesNothing) {
    auto label = copyLabel(han(8));
    doubleTap(charPoint(*label, 2));
    selection()->selectAll();
    auto s = selection();
    auto item = s->startCopyRunItem();
    // Passing the current start item as the new start, together with the label's own width, lines
    // and run items, must leave the select-all span 0 to 7 unchanged.
    s->showSelectViewInRLLabel(label, {}, item, label->bounds().width(), label->lineLayoutModels(),
                               label->selectableRunItems(), {});
    EXPECT_EQ(selected(), (Span{0, 7}));
}

} // namespace

namespace {

TEST_F(RLSelection, GesturesOnTheSelectionMoveItToOneCharacter) {
    auto label = copyLabel(han(8));
    auto& menu = ui::MenuController::shared();
    doubleTap(charPoint(*label, 1));
    selection()->selectAll();
    // A double tap inside a whole-text selection collapses it to the tapped character and keeps
    // the menu up.
    doubleTap(charPoint(*label, 4));  // on the selection itself
    EXPECT_EQ(selected(), (Span{4, 4}));
    EXPECT_TRUE(menu.isMenuVisible());

    gfx::Point p = charPoint(*label, 6);
    host->touchDown(p);
    // A long press inside the selection hides the menu while the loupe shows; the lift collapses
    // the span to the pressed character and brings the menu back.
    host->advance(0.6);
    EXPECT_FALSE(selection()->magnifierView()->isHidden());
    EXPECT_FALSE(menu.isMenuVisible()) << "the menu shows with the loupe";
    host->touchUp(p);
    EXPECT_EQ(selected(), (Span{6, 6}));
    EXPECT_TRUE(selection()->magnifierView()->isHidden());
    EXPECT_TRUE(menu.isMenuVisible());
}

} // namespace

} // namespace rich_label
