/*
 * Exercises how a rich label finds links under a point and reacts to touches on them, using the
 * shared touch fixture, whose host feeds presses, releases, taps and clock advances to the window.
 * The link lookup and hit-test cases call linkAtPoint and hitTest directly. The tap, cancel and
 * long-press cases go through the host and read back the fixture's events and models. The
 * copy-mode cases use the fixture's selection helpers, which expose the selection view a label
 * raises, its selected span and whether a selection is showing.
 */
#include "RLTouchTesting.h"

#include "platform/ui/NavigationController.h"

namespace rich_label {

using namespace rltest;

namespace {

using RLLabelTouch = RLTouchTest;

// Appends one fixed string per delegate callback to the shared events vector, so a test can check
// that the delegate ran and that it ran after the link's own block.
struct LoggingDelegate : RLLabelLinkDelegate {
    // Not owned: it points at the fixture's events, which must outlive the delegate.
    std::vector<std::string>* events;
    explicit LoggingDelegate(std::vector<std::string>* e) : events(e) {}
    void RLLableDidClickLink(RLLabel&, const std::shared_ptr<RLLabelLinkModel>&) override {
        events->push_back("delegate click");
    }
    void RLLableDidLongPressLink(RLLabel&, const std::shared_ptr<RLLabelLinkModel>&) override {
        events->push_back("delegate long");
    }
};

// True when the rendered text carries a font attribute at index 3, which lies inside the first
// link's range checked in the tap test; the tests expect this only while that link is pressed.
bool pressedFontShows(const RLLabel& label) { return label.renderedAttributedText().attributeAt(text::kFontAttributeName, 3); }

TEST_F(RLLabelTouch, LinkLookupGrowsOnlyWhenExtendedAndStopsFifteenPointsOut) {
    auto label = linkLabel();
    const auto& links = label->linkStrokeItems();
    ASSERT_EQ(links.size(), 2u);
    // This is the first link's laid-out box, and the first cases measure from its right edge: 4.9
    // points past it is found only by an extended lookup, and 8 points past it is missed either
    // way.
    gfx::Rect a = links[0]->locBounds;
    // A case may first move the link boxes, and the move persists, so a later case without an
    // arrange step sees the boxes an earlier case left behind.
    struct Case {
        const char* name;
        std::function<void()> arrange;  // moves boxes where a case needs them
        gfx::Point point;
        bool extends;
        int expected;  // index of the link found, -1 for none
    } cases[] = {
        {"inside", {}, {a.midX(), a.midY()}, false, 0},
        {"5 beyond the edge, extended", {}, {a.maxX() + 4.9, a.midY()}, true, 0},
        {"5 beyond the edge, not extended", {}, {a.maxX() + 4.9, a.midY()}, false, -1},
        {"8 beyond the edge, extended", {}, {a.maxX() + 8, a.midY()}, true, -1},
        {"16 outside the bounds, over a box", [&] { links[0]->locBounds = {-40, -40, 80, 80}; }, {-16, 10}, true, -1},
        {"14 outside the bounds, over a box", {}, {-14, 10}, false, 0},
        {"overlapping boxes: the later wins",
         [&] {
             // The two boxes overlap from x 40 to 50, so x 45 lies in both, and the lookup returns
             // the later link, index 1.
             links[0]->locBounds = {0, 0, 50, 20};
             links[1]->locBounds = {40, 0, 50, 20};
         },
         {45, 10}, false, 1},
    };
    // The fifth case moves the first box to start 40 points outside the label, so x -16 is over it
    // yet not found, while x -14 is found even unextended: the lookup stops between 14 and 16
    // points outside the bounds.
    for (const auto& c : cases) {
        if (c.arrange) c.arrange();
        auto found = label->linkAtPoint(c.point, c.extends);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : links[static_cast<std::size_t>(c.expected)]) << c.name;
    }
}

TEST_F(RLLabelTouch, HitTestTakesLinksAndCopyModeTouchesOnly) {
    auto label = linkLabel();
    gfx::Rect a = label->linkStrokeItems()[0]->locBounds;
    gfx::Point onLink{a.midX(), a.midY()}, offLink{290, 30};
    struct Case {
        const char* name;
        bool copy;
        gfx::Point point;
        double alpha;
        bool hidden;
        bool interaction;
        bool takes;
    } cases[] = {
        {"link", false, onLink, 1, false, true, true},
        {"plain text passes through", false, offLink, 1, false, true, false},
        {"plain text in copy mode", true, offLink, 1, false, true, true},
        {"nearly transparent link", false, onLink, 0.005, false, true, false},
        {"hidden link", false, onLink, 1, true, true, false},
        {"link without interaction", false, onLink, 1, false, false, false},
    };
    // Copy mode is switched on by the third case and never switched off, so the later cases run in
    // copy mode; they aim at the link, and alpha, hidden and interaction still have to refuse the
    // hit.
    for (const auto& c : cases) {
        if (c.copy) label->setEnableCopy(true);
        label->setAlpha(c.alpha);
        label->setHidden(c.hidden);
        label->setUserInteractionEnabled(c.interaction);
        auto hit = label->hitTest(c.point);
        // hitTest answers with the label itself when the label takes the touch, and null when the
        // touch passes through.
        EXPECT_EQ(hit.get(), c.takes ? label.get() : nullptr) << c.name;
        // Resets what each case changes, so that a case sees only its own settings.
        label->setAlpha(1);
        label->setHidden(false);
        label->setUserInteractionEnabled(true);
    }
}

TEST_F(RLLabelTouch, TapRunsTheBlockThenTheDelegateAndRelaysOutOnPressAndRelease) {
    auto label = linkLabel();
    auto delegate = std::make_shared<LoggingDelegate>(&events);
    label->setDelegate(delegate);
    // Kept to show that the framesetter is rebuilt on press, and again on release, each time the
    // pressed state changes the laid-out text.
    auto before = label->framesetter();
    gfx::Point p = linkPoint(*label, 0);

    host->touchDown(p);
    EXPECT_TRUE(pressedFontShows(*label)) << "the pressed font is not laid out on press";
    auto pressed = label->framesetter();
    EXPECT_NE(pressed, before);
    host->touchUp(p);
    // On release, the link's own block runs first and the delegate second; nothing runs on press.
    EXPECT_EQ(events, (std::vector<std::string>{"click first", "delegate click"}));
    EXPECT_FALSE(pressedFontShows(*label));
    EXPECT_NE(label->framesetter(), pressed);
    // One model per click, carrying the label, the link's range, its three-character substring and
    // the parameter the link was built with.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->label(), label);
    EXPECT_EQ(models[0]->linkRange(), (text::Range{2, 3}));
    EXPECT_EQ(models[0]->attributedString().length(), 3u);
    EXPECT_EQ(models[0]->parameter(), core::Value("first"));
}

TEST_F(RLLabelTouch, CancelledPressRunsNothingAndDrawsTheLinkUnpressed) {
    auto label = linkLabel();
    gfx::Point p = linkPoint(*label, 0);
    host->touchDown(p);
    // Drawing while pressed means the cancel has to undo a press that has already been painted.
    host->snapshot();  // drawn pressed
    host->touchCancel();
    EXPECT_TRUE(events.empty());
    // Cancel clears the pressed run item and lays the text out again without the pressed font, and
    // it runs no block and no delegate.
    EXPECT_EQ(label->currentClickRunStrokeItem(), nullptr);
    EXPECT_FALSE(pressedFontShows(*label));
    EXPECT_EQ(label->linkStrokeItems().size(), 2u) << "the link stays painted pressed";
}

// A label that shrinks its font to fit keeps, after each draw, the link boxes and line records of
// the text it drew: a tap on a link still finds it.
TEST_F(RLLabelTouch, ShrunkToFitLabelKeepsItsLinksAfterEveryDraw) {
    // One line in a 120-point width makes the draw shrink the font, as the check on the second
    // link's right edge confirms.
    auto label = linkLabel({20, 100, 120, 40});
    label->setNumberOfLines(1);
    label->setAdjustsFontSizeToFitWidth(true);
    // Kept for after the draws: the label draws from a shrunk copy but must end up storing the
    // caller's text.
    const auto stored = label->attributedText();
    for (int draw = 1; draw <= 2; ++draw) {
        host->snapshot();
        ASSERT_EQ(label->linkStrokeItems().size(), 2u) << "draw " << draw;
        EXPECT_FALSE(label->lineLayoutModels().empty()) << "draw " << draw;
        EXPECT_LT(label->linkStrokeItems()[1]->locBounds.maxX(), 120) << "drawn in the smaller font";
        const gfx::Rect box = label->linkStrokeItems()[0]->locBounds;
        EXPECT_TRUE(label->containslinkAtPoint({box.midX(), box.midY()})) << "draw " << draw;
        // Forces the second pass to draw again, so the link boxes and line records must survive a
        // redraw and not only the first layout.
        label->setNeedsDisplay();
    }
    ASSERT_TRUE(label->attributedText());
    EXPECT_EQ(label->attributedText()->string(), stored->string()) << "the stored text is the caller's again";
    const gfx::Font* font = text::unbox<gfx::Font>(label->attributedText()->attributeAt(text::kFontAttributeName, 0));
    ASSERT_NE(font, nullptr);
    // The stored font is still 15 points, not the shrunk size the label drew with.
    EXPECT_EQ(font->pointSize, 15);
    host->tap(linkPoint(*label, 0));
    EXPECT_EQ(events, std::vector<std::string>{"click first"});
}

TEST_F(RLLabelTouch, LongPressOnALinkRunsOnlyTheLongPressPath) {
    auto label = linkLabel();
    auto delegate = std::make_shared<LoggingDelegate>(&events);
    label->setDelegate(delegate);
    // Holding over the second link fires its long-press block and the delegate's long-press
    // callback, with no click, no leftover pressed item and no copy selection.
    longPress(linkPoint(*label, 1));
    EXPECT_EQ(events, (std::vector<std::string>{"long second", "delegate long"}));
    EXPECT_EQ(label->currentClickRunStrokeItem(), nullptr);
    EXPECT_FALSE(selecting());
}

TEST_F(RLLabelTouch, DoubleTapInCopyModeSelectsTheCharacterUnderIt) {
    // Six characters in copy mode; the double tap gives a one-character span that starts and ends
    // at the tapped index.
    auto label = copyLabel(han(6));
    doubleTap(charPoint(*label, 3));
    EXPECT_TRUE(selecting());
    EXPECT_EQ(selected(), (std::pair<std::int64_t, std::int64_t>{3, 3}));
    // Ending the selection here makes selecting() below reflect only the second double tap.
    selection()->hideView();

    // Beyond the text there is no character: nothing starts.
    doubleTap(label->convertPoint({280, 60}, nullptr));
    EXPECT_FALSE(selecting());
}

TEST_F(RLLabelTouch, LongPressShowsTheLoupeAndLiftingStartsTheSelection) {
    auto label = copyLabel(han(6));
    gfx::Point p = charPoint(*label, 2);
    host->touchDown(p);
    // Holding for 0.6 s counts as a long press: the loupe appears, parented to the window rather
    // than the label, while the selection waits for the lift.
    host->advance(0.6);
    auto loupe = selection()->magnifierView();
    EXPECT_FALSE(loupe->isHidden());
    EXPECT_EQ(loupe->superview(), window);
    EXPECT_FALSE(selecting());
    host->touchUp(p);
    EXPECT_TRUE(selecting());
    EXPECT_EQ(selected(), (std::pair<std::int64_t, std::int64_t>{2, 2}));
    EXPECT_TRUE(loupe->isHidden());
}

TEST_F(RLLabelTouch, SwipeBackIsOffWhileSelectingAndComesBackOnlyIfItWasOn) {
    // Runs once with swipe-back on and once with it off, to show that the selection restores the
    // earlier value rather than forcing it on.
    for (bool wasEnabled : {true, false}) {
        auto root = core::make<ui::ViewController>();
        auto nav = core::make<ui::NavigationController>(root);
        window->setRootViewController(nav);
        host->advance(0.1);
        auto page = core::make<ui::ViewController>();
        nav->pushViewController(page, false);
        host->advance(0.1);
        nav->interactivePopGestureRecognizer()->setEnabled(wasEnabled);
        auto label = copyLabel(han(6), {20, 100, 300, 80}, page->view());
        doubleTap(charPoint(*label, 1));
        ASSERT_TRUE(selecting());
        // Selecting turns the pop gesture off whatever its setting was, and hiding the selection
        // puts back the saved value.
        EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
        selection()->hideView();
        EXPECT_EQ(nav->interactivePopGestureRecognizer()->isEnabled(), wasEnabled);
        EXPECT_FALSE(label->caculateCopySize());
        // Given back, the swipe takes the page back again (only if it was on before).
        host->drag({5, 400}, {300, 400}, 6, 0.1);
        // An edge drag from x 5 to 300 in six steps, followed by 0.6 s more, leaves the root on
        // top only when the gesture was on.
        host->advance(0.6);
        EXPECT_EQ(nav->topViewController(), wasEnabled ? root : page);
    }
}

} // namespace

} // namespace rich_label
