// Previous/next groups and moving between inputs, the bar the manager installs, and the return-key
// handler.
#include "keyboard/KBKeyboardReturnKeyHandler.h"
#include "keyboard/KBToolbarBuilder.h"
#include "keyboard/KBViewOptions.h"
#include "ManagerFixture.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableView.h"

namespace keyboard::testing {
namespace {

using Navigation = ManagerTest;
using AutoBar = ManagerTest;
using ReturnKey = ManagerTest;

// Maps a group to its fields' placeholders so each order can be compared as a list of names. The
// cast is unchecked, so every view in a group passed here is a text field.
std::vector<std::string> placeholders(const Views& views) {
    std::vector<std::string> out;
    for (const auto& v : views) out.push_back(std::static_pointer_cast<ui::TextField>(v)->placeholder());
    return out;
}

// A delegate that refuses to let editing begin, so a move onto its field fails and the focus must
// stay where it was.
struct Refuser : ui::TextFieldDelegate {
    bool textFieldShouldBeginEditing(ui::TextField&) override { return false; }
};

// Records the sender of each invocation, so a test can check both who sent the action and how many
// times it arrived.
struct Page : core::Object {
    std::vector<core::Object*> senders;
    void act(core::Object* sender) { senders.push_back(sender); }
};

TEST_F(Navigation, TheThreeOrdersAndATableContainer) {
    using V = std::vector<std::string>;
    auto c = field({20, 100, 100, 30}, nullptr, "C");
    auto a = field({200, 50, 100, 30}, nullptr, "A");
    auto b = field({20, 50, 100, 30}, nullptr, "B");
    // The tags run against creation order (C, A, B), so the tag order can be told apart from the
    // default.
    c->setTag(3), a->setTag(1), b->setTag(2);
    a->becomeFirstResponder();
    // With no behaviour chosen, the group follows the order the fields were added: C, A, B.
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"C", "A", "B"}));
    manager->toolbarManageBehaviour = KBAutoToolbarManageBehaviour::tagOrder;
    // Tags A=1, B=2, C=3 give A, B, C.
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"A", "B", "C"}));
    manager->toolbarManageBehaviour = KBAutoToolbarManageBehaviour::positionOrder;
    // B and A share y 50, so x breaks the tie (B at 20 before A at 200); C at y 100 comes last.
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"B", "A", "C"}));

    // Inside a table every input of the table counts, by its place in the table, whatever the order.
    auto table = core::make<ui::TableView>(gfx::Rect{0, 200, 375, 300});
    page->view()->addSubview(table);
    // The cells are added in the opposite order to their places: cell1 sits lower (y 100) than
    // cell2 (y 0).
    auto cell1 = core::make<ui::View>(gfx::Rect{0, 100, 375, 44});
    auto cell2 = core::make<ui::View>(gfx::Rect{0, 0, 375, 44});
    table->addSubview(cell1), table->addSubview(cell2);
    auto t1 = field({10, 5, 100, 30}, cell1, "T1");
    auto t2 = field({10, 5, 100, 30}, cell2, "T2");
    t1->becomeFirstResponder();
    // T2 comes first because its cell is higher in the table, though it was added second, and A, B
    // and C, which are outside the table, drop out of the group.
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"T2", "T1"}));
}

TEST_F(Navigation, SkippedInputsAndAHiddenContainer) {
    using V = std::vector<std::string>;
    auto box = core::make<KBPreviousNextView>(gfx::Rect{0, 0, 375, 500});
    page->view()->addSubview(box);
    auto first = field({20, 10, 100, 30}, box, "first");
    // Alpha exactly 0 removes a field from the group, but 0.01 keeps it, as the expected group
    // shows.
    field({20, 50, 100, 30}, box, "clear")->setAlpha(0);
    field({20, 90, 100, 30}, box, "faint")->setAlpha(0.01);
    field({20, 130, 100, 30}, box, "hidden")->setHidden(true);
    field({20, 170, 100, 30}, box, "disabled")->setEnabled(false);
    // A text view that is not editable is also left out of the group.
    auto text = core::make<ui::TextView>(gfx::Rect{20, 210, 100, 60});
    text->setEditable(false);
    box->addSubview(text);
    auto hiddenBox = core::make<ui::View>(gfx::Rect{0, 300, 375, 100});
    hiddenBox->setHidden(true);
    box->addSubview(hiddenBox);
    // This field is visible itself, but its hidden container keeps it out of the group.
    field({20, 10, 100, 30}, hiddenBox, "in a hidden view");
    // The search bar inside the box does not appear in the expected group either.
    auto searchBar = core::make<ui::SearchBar>(gfx::Rect{0, 420, 375, 56});
    box->addSubview(searchBar);
    field({20, 480, 100, 20}, box, "last");
    first->becomeFirstResponder();
    // Of the nine candidates, only the visible, enabled, editable inputs outside the hidden
    // container remain.
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"first", "faint", "last"}));
    // Once the focused field is ignored, it leaves its own group, so the group has no current
    // index and there is nowhere to go next.
    setIgnoreSwitchingByNextPrevious(*first, true);
    EXPECT_EQ(placeholders(*manager->currentResponderGroup()), (V{"faint", "last"}));
    EXPECT_FALSE(manager->canGoNext()) << "not a member of its container group";
}

TEST_F(Navigation, ActionsMoveClickInvokeWithTheOriginAndRefusalsKeepTheFocus) {
    auto a = field({20, 50, 100, 30}, nullptr, "A"), b = field({20, 100, 100, 30}, nullptr, "B");
    auto target = core::make<Page>();
    auto item = core::make<KBBarButtonItem>();
    item->setTarget(target, ui::selector(&Page::act));
    a->becomeFirstResponder();
    // A is above B, so it starts the group: there is no previous, only a next.
    EXPECT_FALSE(manager->canGoPrevious());
    EXPECT_TRUE(manager->canGoNext());
    // The click count is taken before the move, because each successful next action adds exactly
    // one input click.
    auto clicks = ui::Device::current().inputClicks();
    // The item's target is invoked with the input that was active before the move, not with the
    // item.
    manager->nextAction(item.get());
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_EQ(target->senders, (std::vector<core::Object*>{a.get()})) << "sent by the input that was active";
    EXPECT_EQ(ui::Device::current().inputClicks(), clicks + 1);
    // At the last input, nextAction neither moves the focus nor invokes the target.
    manager->nextAction(item.get());
    EXPECT_EQ(target->senders.size(), 1u) << "the last input goes nowhere";

    auto refuser = std::make_shared<Refuser>();
    // A now refuses to begin editing, so the previous move is attempted and then fails.
    a->setDelegate(refuser);
    manager->previousAction(item.get());
    EXPECT_TRUE(b->isFirstResponder()) << "focus back where it was";
    EXPECT_EQ(target->senders.size(), 1u) << "no invocation";

    // Done resigns the current input and still invokes the target, with B as the sender.
    manager->doneAction(item.get());
    EXPECT_FALSE(b->isFirstResponder());
    EXPECT_EQ(target->senders.back(), b.get());
    // With nothing focused, the manager's resign reports false.
    EXPECT_FALSE(manager->resignFirstResponder()) << "no input";
}

TEST_F(Navigation, AnInputInASearchBarTakesTheBarsInvocation) {
    auto bar = core::make<ui::SearchBar>(gfx::Rect{0, 100, 375, 56});
    page->view()->addSubview(bar);
    auto target = core::make<Page>();
    // The target is set on the done item of the search bar's own toolbar, not on the item passed
    // to doneAction.
    keyboardToolbar(*bar)->doneBarButton()->setTarget(target, ui::selector(&Page::act));
    bar->becomeFirstResponder();
    // The freshly made item has no target, so the only invocation can come from the bar's done
    // item.
    manager->doneAction(core::make<KBBarButtonItem>().get());
    // The sender is the search bar's inner text field, which holds the focus, rather than the bar
    // itself.
    EXPECT_EQ(target->senders, (std::vector<core::Object*>{bar->searchTextField().get()}));
}

TEST_F(AutoBar, GroupSizeAndDisplayModeGiveTagAndArrows) {
    // Each row gives the group size, the display mode, the focused index, the expected bar tag and
    // whether each arrow is enabled. One input under showWhenSeveral and three under alwaysHidden
    // share one tag; one input under alwaysShown and three under showWhenSeveral share the other.
    // Arrow enabling follows the focus position even under alwaysHidden.
    struct {
        int inputs;
        KBPreviousNextDisplayMode mode;
        int focus;
        long tag;
        bool previous, next;
    } cases[] = {
        {1, KBPreviousNextDisplayMode::showWhenSeveral, 0, -1002, false, false},
        {1, KBPreviousNextDisplayMode::alwaysShown, 0, -1005, false, false},
        {3, KBPreviousNextDisplayMode::alwaysHidden, 1, -1002, true, true},
        {3, KBPreviousNextDisplayMode::showWhenSeveral, 0, -1005, false, true},
        {3, KBPreviousNextDisplayMode::showWhenSeveral, 1, -1005, true, true},
        {3, KBPreviousNextDisplayMode::showWhenSeveral, 2, -1005, true, false},
    };
    for (const auto& c : cases) {
        // Each case builds its fields in a fresh holder, which is removed at the end, so one
        // case's fields never join the next case's group.
        auto holder = core::make<ui::View>(gfx::Rect{0, 0, 375, 400});
        page->view()->addSubview(holder);
        std::vector<std::shared_ptr<ui::TextField>> fields;
        for (int i = 0; i < c.inputs; ++i) fields.push_back(field({20, 40.0 * i + 10, 200, 30}, holder, "F" + std::to_string(i)));
        manager->previousNextDisplayMode = c.mode;
        fields[c.focus]->becomeFirstResponder();
        // The bar the manager installs is the focused field's input accessory view.
        auto bar = std::dynamic_pointer_cast<KBToolbar>(fields[c.focus]->inputAccessoryView());
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->tag(), c.tag) << c.inputs << " " << c.focus;
        EXPECT_EQ(bar->previousBarButton()->isEnabled(), c.previous) << c.inputs << " " << c.focus;
        EXPECT_EQ(bar->nextBarButton()->isEnabled(), c.next) << c.inputs << " " << c.focus;
        // The title item shows the focused field's placeholder, since placeholders are shown by
        // default.
        EXPECT_EQ(bar->titleBarButton()->title(), "F" + std::to_string(c.focus));
        // With the default appearance, the tint is black.
        EXPECT_EQ(bar->tintColor(), gfx::Color::black());
        fields[c.focus]->resignFirstResponder();
        holder->removeFromSuperview();
    }
}

TEST_F(AutoBar, StylingKeepsAScreensBarAndRemoveTakesOnlyTheManagers) {
    auto a = field({20, 50, 100, 30}, nullptr, "A"), b = field({20, 100, 100, 30}, nullptr, "B");
    // A dark keyboard gives a black bar style with a white tint, which wins over the manager's red
    // tint for this field.
    a->setKeyboardAppearance(ui::KeyboardAppearance::dark);
    manager->toolbarTintColor = gfx::Color::rgb(255, 0, 0);
    a->becomeFirstResponder();
    auto bar = keyboardToolbar(*a);
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::black);
    EXPECT_EQ(bar->tintColor(), gfx::Color::whiteColor());
    EXPECT_FALSE(bar->barTintColor());
    b->setTintColor(gfx::Color::rgb(0, 255, 0));
    // With this flag set, the field's own green tint comes before the manager's red.
    manager->shouldToolbarUsesTextFieldTintColor = true;
    b->becomeFirstResponder();
    EXPECT_EQ(keyboardToolbar(*b)->tintColor(), gfx::Color::rgb(0, 255, 0)) << "the field's own tint first";
    manager->shouldToolbarUsesTextFieldTintColor = false;
    manager->shouldShowToolbarPlaceholder = false;
    // Reloading applies the changed flags to the bar already shown: the manager's red tint and no
    // title.
    manager->reloadInputViews();
    EXPECT_EQ(keyboardToolbar(*b)->tintColor(), gfx::Color::rgb(255, 0, 0));
    EXPECT_FALSE(keyboardToolbar(*b)->titleBarButton()->title());

    auto screens = core::make<ui::View>(gfx::Rect{0, 0, 375, 44});
    auto c = field({20, 150, 100, 30}, nullptr, "C");
    // A screen's own accessory view is kept when the field takes focus.
    c->setInputAccessoryView(screens);
    c->becomeFirstResponder();
    EXPECT_EQ(c->inputAccessoryView(), screens);
    // Turning the auto toolbar off removes only the bars the manager installed; C keeps the
    // screen's view.
    manager->setEnableAutoToolbar(false);
    EXPECT_EQ(c->inputAccessoryView(), screens);
    EXPECT_FALSE(a->inputAccessoryView());
    EXPECT_FALSE(b->inputAccessoryView());
}

TEST_F(ReturnKey, ReturnWalksTheFormAndTheLastShowsItsOwnKey) {
    manager->toolbarManageBehaviour = KBAutoToolbarManageBehaviour::positionOrder;
    KBKeyboardManager::shared()->toolbarManageBehaviour = KBAutoToolbarManageBehaviour::positionOrder;
    // The fields are created C, A, B, so only the position order walks them A, B, C.
    auto c = field({20, 150, 100, 30}, nullptr, "C"), a = field({20, 50, 100, 30}, nullptr, "A"),
         b = field({20, 100, 100, 30}, nullptr, "B");
    // A delegate whose questions all answer the switchable answer, and which counts begin notices.
    struct Earlier : KBKeyboardReturnKeyDelegate {
        int began = 0;
        bool answer = true;
        bool textFieldShouldBeginEditing(ui::TextField&) override { return answer; }
        void textFieldDidBeginEditing(ui::TextField&) override { ++began; }
        bool textFieldShouldReturn(ui::TextField&) override { return answer; }
    };
    auto earlier = std::make_shared<Earlier>();
    a->setDelegate(earlier);
    a->setReturnKeyType(ui::ReturnKeyType::go);
    // Built from the page, the handler takes a record for each of the page's three fields.
    auto handler = core::make<KBKeyboardReturnKeyHandler>(page);
    EXPECT_EQ(handler->recordCount(), 3u);
    handler->setLastTextFieldReturnKeyType(ui::ReturnKeyType::done);
    // A asked for go, but every field except the last is given next.
    EXPECT_EQ(a->returnKeyType(), ui::ReturnKeyType::next);
    EXPECT_EQ(b->returnKeyType(), ui::ReturnKeyType::next);
    // C is last by position, so it takes the type set for the last field.
    EXPECT_EQ(c->returnKeyType(), ui::ReturnKeyType::done);

    a->becomeFirstResponder();
    // The field's delegate is now the handler, which passes the notice on to A's earlier delegate.
    EXPECT_EQ(earlier->began, 1) << "forwarded to the earlier delegate";
    earlier->answer = false;
    // The earlier delegate's no becomes the handler's answer, but the handler still moves the
    // focus to the next field.
    EXPECT_FALSE(handler->textFieldShouldReturn(*a)) << "refused, but the focus still moves";
    EXPECT_TRUE(b->isFirstResponder());
    host->pressKey(ui::EditingKey::returnKey);
    EXPECT_TRUE(c->isFirstResponder());
    host->pressKey(ui::EditingKey::returnKey);
    // Return on the last field resigns it rather than wrapping around to A.
    EXPECT_FALSE(c->isFirstResponder()) << "the last resigns";

    // With a delegate of the handler's own, should-questions answer yes unasked.
    auto own = std::make_shared<Earlier>();
    own->answer = false;
    handler->setDelegate(own);
    EXPECT_TRUE(handler->textFieldShouldBeginEditing(*a));
    a->becomeFirstResponder();
    // The begin notice goes to the handler's own delegate.
    EXPECT_EQ(own->began, 1);
    handler->setDelegate({});

    // Adding a view again keeps the first record's delegate, so releasing restores the screen's.
    handler->addTextFieldView(a);
    EXPECT_EQ(handler->recordCount(), 4u);
    // Releasing the handler puts back A's earlier delegate and its go key.
    handler.reset();
    EXPECT_EQ(a->delegate(), earlier);
    EXPECT_EQ(a->returnKeyType(), ui::ReturnKeyType::go);
}

TEST_F(ReturnKey, ALineFeedMovesOnInTheMiddleAndIsTypedAtTheEnd) {
    auto one = core::make<ui::TextView>(gfx::Rect{20, 50, 200, 60});
    auto two = core::make<ui::TextView>(gfx::Rect{20, 150, 200, 60});
    page->view()->addSubview(one), page->view()->addSubview(two);
    auto handler = core::make<KBKeyboardReturnKeyHandler>();
    // Records are taken for the inputs found under the page's view, here the two text views.
    handler->addResponderFromView(*page->view());
    one->becomeFirstResponder();
    host->typeText("hi");
    host->pressKey(ui::EditingKey::returnKey);
    EXPECT_TRUE(two->isFirstResponder());
    // A return in a text view that has a next input moves the focus and inserts no line feed.
    EXPECT_EQ(one->text(), "hi") << "no line feed inserted";
    // Ordinary text in the last view is allowed.
    EXPECT_TRUE(handler->shouldChangeTextInRange(*two, {}, "x"));
    // A line feed in the last view resigns it and is still allowed through.
    EXPECT_TRUE(handler->shouldChangeTextInRange(*two, {}, "\n")) << "the last resigns and takes the line feed";
    EXPECT_FALSE(two->isFirstResponder());
    handler->removeResponderFromView(*page->view());
    EXPECT_EQ(handler->recordCount(), 0u);
    // Removing the records restores each view's earlier delegate, which here was none.
    EXPECT_FALSE(one->delegate());
}

// A swipe back that begins with the keyboard up takes the leaving page's focus: the page is put
// back at its origin while the gesture has begun, and the manager remembers that origin, so
// editing again on that page mid-swipe (the page shifted by the finger) saves the remembered
// origin, not the shifted one. Letting go then leaves the right page at the right place.
TEST_F(Navigation, SwipingBackWithTheKeyboardUpRestoresTheRightPagesOrigin) {
    // Each row lets go at a different x: at 80 the swipe runs back, and at 300 it finishes and
    // pops the page.
    struct Row {
        const char* what;
        double liftAt;  // where the finger lets go
        bool popped;
    };
    const std::vector<Row> rows = {{"runs back", 80, false}, {"finishes", 300, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        manager->setEnable(true);
        auto answers = core::make<ui::ViewController>();
        nav->pushViewController(answers, false);
        settle();
        // A field at y 540 sits where the keyboard covers it, so the manager lifts the page.
        auto bottom = field({20, 540, 300, 40}, answers->view(), "Bottom");
        bottom->becomeFirstResponder();
        settle();
        // 64 is the page's resting y under the navigation bar, so anything less means the page was
        // lifted.
        ASSERT_LT(answers->view()->frame().y(), 64) << "lifted clear of the keyboard";

        // The finger goes down at x 5 and moves to 20, 40 and 60, 0.2 seconds apart.
        host->touchDown({5, 300});
        for (double x : {20.0, 40.0, 60.0}) {
            host->advance(0.2);
            host->touchMove({x, 300});
        }
        EXPECT_FALSE(bottom->isFirstResponder()) << "the swipe took the focus";
        settle();
        EXPECT_EQ(answers->view()->frame().y(), 64) << "put back while the swipe has begun";
        // 55 is the finger's travel, 60 minus 5.
        EXPECT_EQ(answers->view()->frame().x(), 55) << "and still following the finger";

        bottom->becomeFirstResponder();
        // The page is shifted to x 55 at this point, yet the origin saved for the new editing is
        // {0, 64}.
        EXPECT_EQ(manager->topViewBeginOrigin(), (gfx::Point{0, 64})) << "the remembered origin, not the shifted one";
        bottom->resignFirstResponder(true);
        settle();

        // Two more moves end the swipe at this row's lift point, 10 points apart.
        for (double x : {row.liftAt - 10, row.liftAt}) {
            host->advance(0.2);
            host->touchMove({x, 300});
        }
        host->touchUp({row.liftAt, 300});
        settle();
        // A finished swipe reveals the fixture's root page; a swipe that runs back leaves the
        // answers page on top. Either way the shown page ends at its resting origin.
        const auto& shown = row.popped ? page : answers;
        EXPECT_EQ(nav->topViewController(), shown);
        EXPECT_EQ(shown->view()->frame().origin, (gfx::Point{0, 64}));
        if (row.popped) EXPECT_FALSE(answers->view()->superview());
        else nav->popViewControllerAnimated(false);
        settle();
    }
}

// Hears every delegate call by name and answers every question no (or yes, when told to).
struct CallRecorder : KBKeyboardReturnKeyDelegate {
    std::vector<std::string> calls;
    bool answer = false;
    // Records the call's name and returns the switchable answer. Notices drop the answer, and
    // questions return it.
    bool note(const char* name) {
        calls.emplace_back(name);
        return answer;
    }
    bool textFieldShouldBeginEditing(ui::TextField&) override { return note("fieldShouldBegin"); }
    bool textFieldShouldEndEditing(ui::TextField&) override { return note("fieldShouldEnd"); }
    void textFieldDidBeginEditing(ui::TextField&) override { note("fieldDidBegin"); }
    void textFieldDidEndEditing(ui::TextField&) override { note("fieldDidEnd"); }
    // The reason form records which of the two reasons arrived, so the two end paths can be told
    // apart.
    void textFieldDidEndEditing(ui::TextField&, ui::TextFieldDidEndEditingReason reason) override {
        note(reason == ui::TextFieldDidEndEditingReason::committed ? "fieldDidEnd committed" : "fieldDidEnd cancelled");
    }
    bool shouldChangeCharactersInRange(ui::TextField&, ui::TextRange, const std::string&) override { return note("fieldChange"); }
    bool textFieldShouldClear(ui::TextField&) override { return note("fieldShouldClear"); }
    bool textFieldShouldReturn(ui::TextField&) override { return note("fieldShouldReturn"); }
    bool textViewShouldBeginEditing(ui::TextView&) override { return note("viewShouldBegin"); }
    bool textViewShouldEndEditing(ui::TextView&) override { return note("viewShouldEnd"); }
    void textViewDidBeginEditing(ui::TextView&) override { note("viewDidBegin"); }
    void textViewDidEndEditing(ui::TextView&) override { note("viewDidEnd"); }
    bool shouldChangeTextInRange(ui::TextView&, ui::TextRange, const std::string&) override { return note("viewChange"); }
    void textViewDidChange(ui::TextView&) override { note("viewDidChange"); }
    void textViewDidChangeSelection(ui::TextView&) override { note("viewDidChangeSelection"); }
    bool shouldInteractWithURL(ui::TextView&, const std::string&, ui::TextRange, ui::TextItemInteraction) override {
        return note("viewURL interaction");
    }
    bool shouldInteractWithTextAttachment(ui::TextView&, const ui::TextAttachment&, ui::TextRange,
                                          ui::TextItemInteraction) override {
        return note("viewAttachment interaction");
    }
    bool shouldInteractWithURL(ui::TextView&, const std::string&, ui::TextRange) override { return note("viewURL"); }
    bool shouldInteractWithTextAttachment(ui::TextView&, const ui::TextAttachment&, ui::TextRange) override {
        return note("viewAttachment");
    }
};

// Every row of the handler's forwarding: a question goes to the input's earlier delegate and
// takes its answer, or is answered yes unasked while the handler has a delegate of its own; a
// notice goes to the handler's delegate when there is one, else to the earlier delegate.
TEST_F(ReturnKey, EveryDelegateCallIsForwardedOrAnswered) {
    // `this->` is needed because the local being declared is named `field` and would otherwise
    // hide the fixture's method in its own initializer.
    auto field = this->field({20, 50, 100, 30}, nullptr, "F");
    // The view stands in a box of its own, so the field is alone in its previous/next group.
    auto box = core::make<ui::View>(gfx::Rect{0, 100, 375, 100});
    page->view()->addSubview(box);
    auto view = core::make<ui::TextView>(gfx::Rect{20, 0, 200, 60});
    box->addSubview(view);
    // One recorder is the earlier delegate of both the field and the view. Its answer stays false,
    // so every question it hears is refused.
    auto screens = std::make_shared<CallRecorder>();
    field->setDelegate(screens);
    view->setDelegate(screens);
    auto handler = core::make<KBKeyboardReturnKeyHandler>();
    handler->addTextFieldView(field);
    handler->addTextFieldView(view);
    auto& f = *field;
    auto& t = *view;
    // A default attachment, used only as an argument to the attachment questions.
    const ui::TextAttachment picture;
    using Call = std::function<bool(KBKeyboardReturnKeyHandler&)>;
    // Wraps a void notice into a Call that returns true, so every row has one type; a notice's
    // answer is never checked.
    auto notice = [](std::function<void(KBKeyboardReturnKeyHandler&)> call) -> Call {
        return [call](KBKeyboardReturnKeyHandler& h) { call(h); return true; };
    };
    struct Row {
        const char* heard;  // the name the receiving delegate records
        bool question;      // a question: answered yes unasked while the handler has a delegate
        Call call;
        // Only the return row sets this: after the earlier delegate's no, the last input still
        // resigns and the handler answers yes.
        bool earlierNoGives = false;  // the handler's answer when the earlier delegate says no
    };
    const std::vector<Row> rows = {
        {"fieldShouldBegin", true, [&](auto& h) { return h.textFieldShouldBeginEditing(f); }},
        {"fieldShouldEnd", true, [&](auto& h) { return h.textFieldShouldEndEditing(f); }},
        {"fieldDidBegin", false, notice([&](auto& h) { h.textFieldDidBeginEditing(f); })},
        {"fieldDidEnd", false, notice([&](auto& h) { h.textFieldDidEndEditing(f); })},
        {"fieldDidEnd cancelled", false,
         notice([&](auto& h) { h.textFieldDidEndEditing(f, ui::TextFieldDidEndEditingReason::cancelled); })},
        {"fieldChange", true, [&](auto& h) { return h.shouldChangeCharactersInRange(f, {0, 0}, "x"); }},
        {"fieldShouldClear", true, [&](auto& h) { return h.textFieldShouldClear(f); }},
        {"viewShouldBegin", true, [&](auto& h) { return h.textViewShouldBeginEditing(t); }},
        {"viewShouldEnd", true, [&](auto& h) { return h.textViewShouldEndEditing(t); }},
        {"viewDidBegin", false, notice([&](auto& h) { h.textViewDidBeginEditing(t); })},
        {"viewDidEnd", false, notice([&](auto& h) { h.textViewDidEndEditing(t); })},
        {"viewChange", true, [&](auto& h) { return h.shouldChangeTextInRange(t, {0, 0}, "x"); }},
        {"viewDidChange", false, notice([&](auto& h) { h.textViewDidChange(t); })},
        {"viewDidChangeSelection", false, notice([&](auto& h) { h.textViewDidChangeSelection(t); })},
        {"viewURL interaction", true,
         [&](auto& h) { return h.shouldInteractWithURL(t, "https://example.org/", {0, 4}, ui::TextItemInteraction::preview); }},
        {"viewAttachment interaction", true,
         [&](auto& h) { return h.shouldInteractWithTextAttachment(t, picture, {0, 1}, ui::TextItemInteraction::presentActions); }},
        {"viewURL", true, [&](auto& h) { return h.shouldInteractWithURL(t, "https://example.org/", {0, 4}); }},
        {"viewAttachment", true, [&](auto& h) { return h.shouldInteractWithTextAttachment(t, picture, {0, 1}); }},
        // Return: the earlier delegate's no still lets the last (here the only) input resign,
        // and the handler then answers yes.
        {"fieldShouldReturn", true, [&](auto& h) { return h.textFieldShouldReturn(f); }, true},
    };
    auto own = std::make_shared<CallRecorder>();
    // The first pass has the handler with no delegate of its own; the second gives it `own`.
    for (bool handlerHasDelegate : {false, true}) {
        handler->setDelegate(handlerHasDelegate ? std::weak_ptr<KBKeyboardReturnKeyDelegate>(own)
                                                : std::weak_ptr<KBKeyboardReturnKeyDelegate>{});
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.heard) + (handlerHasDelegate ? " (handler's delegate)" : " (earlier delegate)"));
            // Both logs are cleared for each row, so each check sees only that row's call.
            screens->calls.clear();
            own->calls.clear();
            const bool answer = row.call(*handler);
            // A question goes unasked only while the handler has its own delegate; a notice is
            // always delivered.
            const bool asked = !handlerHasDelegate || !row.question;
            const auto& receiver = handlerHasDelegate ? own->calls : screens->calls;
            // Whichever delegate is not the receiver must hear nothing, so no call is delivered to
            // both.
            const auto& bystander = handlerHasDelegate ? screens->calls : own->calls;
            EXPECT_EQ(receiver, asked ? std::vector<std::string>{row.heard} : std::vector<std::string>{});
            EXPECT_TRUE(bystander.empty());
            if (row.question) {
                // Without a delegate of the handler's own, the earlier delegate's no comes back as
                // the handler's answer, except for return.
                EXPECT_EQ(answer, handlerHasDelegate || row.earlierNoGives);
            }
        }
    }
}

// A delegate that answers only the older form of the attachment question.
struct OlderFormRecorder : ui::TextViewDelegate {
    std::vector<std::string> calls;
    bool answer = false;
    using ui::TextViewDelegate::shouldInteractWithTextAttachment;
    bool shouldInteractWithTextAttachment(ui::TextView&, const ui::TextAttachment&, ui::TextRange) override {
        calls.emplace_back("viewAttachment");
        return answer;
    }
};

// A tap on a picture in a text view that is not editable asks the handler, which takes the
// answer of the view's earlier delegate (in the form that delegate answers), answers yes unasked
// while it has a delegate of its own, and yes when there is nobody to ask. Allowed, the picture
// is selected, which the handler passes on as a selection change.
TEST_F(ReturnKey, ATappedPictureIsAnsweredThroughTheHandler) {
    auto view = core::make<ui::TextView>(gfx::Rect{20, 100, 200, 60});
    page->view()->addSubview(view);
    view->setFont(gfx::Font::systemFont(16));
    // The text starts with the attachment character, with a 24 by 24 picture, so the picture sits
    // at the start of the first line.
    view->setAttributedText({std::string(ui::TextView::kAttachmentCharacter) + " a picture", {{nullptr, {0, 0, 24, 24}}}});
    view->setEditable(false);
    settle();
    // The tap aims 12 points, half the picture's side, past an offset of 5 and 8 within the view,
    // and the point is converted out of the view's coordinates for the host's tap.
    const gfx::Point onPicture = view->convertPoint({5 + 12, 8 + 12}, nullptr);
    auto recorded = std::make_shared<CallRecorder>();
    auto older = std::make_shared<OlderFormRecorder>();
    auto own = std::make_shared<CallRecorder>();
    struct Row {
        const char* what;
        std::shared_ptr<ui::TextViewDelegate> earlier;  // the view's delegate before the handler
        bool earlierAnswer;
        bool handlerHasDelegate;
        std::vector<std::string> earlierHeard, ownHeard;
        bool selected;
    };
    // An allowed tap selects the picture and is passed on as a selection change. An older-form
    // recorder logs only its attachment answer, so its selection change goes unheard. With the
    // handler's own delegate, the earlier one hears nothing.
    const std::vector<Row> rows = {
        {"the earlier delegate refuses", recorded, false, false, {"viewAttachment interaction"}, {}, false},
        {"the earlier delegate allows", recorded, true, false, {"viewAttachment interaction", "viewDidChangeSelection"}, {}, true},
        {"an earlier delegate of the older form refuses", older, false, false, {"viewAttachment"}, {}, false},
        {"an earlier delegate of the older form allows", older, true, false, {"viewAttachment"}, {}, true},
        {"the handler's own delegate", recorded, false, true, {}, {"viewDidChangeSelection"}, true},
        {"nobody to ask", nullptr, false, false, {}, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        view->setDelegate(row.earlier);
        auto handler = core::make<KBKeyboardReturnKeyHandler>();
        handler->addTextFieldView(view);
        if (row.handlerHasDelegate) handler->setDelegate(own);
        // The selection is reset before each tap, so the check below reflects only this row's tap.
        view->setSelectedRange({0, 0});
        recorded->calls.clear();
        recorded->answer = row.earlierAnswer;
        older->calls.clear();
        older->answer = row.earlierAnswer;
        own->calls.clear();
        host->tap(onPicture);
        // Each row reads the log of whichever kind of earlier delegate it installed.
        EXPECT_EQ(row.earlier == older ? older->calls : recorded->calls, row.earlierHeard);
        EXPECT_EQ(own->calls, row.ownHeard);
        EXPECT_EQ(view->selectedRange().location == 0 && view->selectedRange().length == 1, row.selected);
        // The record is removed before the next row installs a new earlier delegate and a new
        // handler.
        handler->removeTextFieldView(view);
    }
}

// A field tells its delegate, through the handler, why its editing ended.
TEST_F(ReturnKey, EndEditingReasonsReachTheEarlierDelegate) {
    auto field = this->field({20, 50, 100, 30}, nullptr, "F");
    auto screens = std::make_shared<CallRecorder>();
    // With answer true, the recorder lets editing begin and end, so both steps reach their end.
    screens->answer = true;
    auto handler = core::make<KBKeyboardReturnKeyHandler>();
    field->setDelegate(screens);
    handler->addTextFieldView(field);
    struct Step {
        const char* what;
        std::function<void()> end;
        const char* heard;
    };
    // Resigning ends editing as committed, and removing the field from its superview while editing
    // ends it as cancelled.
    const std::vector<Step> steps = {
        {"resigned", [&] { field->resignFirstResponder(true); }, "fieldDidEnd committed"},
        {"removed while editing", [&] { field->removeFromSuperview(); }, "fieldDidEnd cancelled"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The first step resigned the field, so each step begins by focusing it again.
        field->becomeFirstResponder();
        ASSERT_TRUE(field->isFirstResponder());
        screens->calls.clear();
        step.end();
        // Only the reason form is heard; neither the plain didEnd nor a should-end question
        // reaches the recorder.
        EXPECT_EQ(screens->calls, std::vector<std::string>{step.heard});
    }
}

} // namespace
} // namespace keyboard::testing
