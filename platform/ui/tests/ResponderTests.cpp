// The responder chain, the responder interface of text inputs and search bars, layout margins,
// the status bar's frame and recognizers that may recognize together.
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextView.h"
#include "UiTest.h"

#include <functional>

namespace ui {
namespace {

class Responders : public UiTest {};

// The chain runs from the field up to the window. A root view hands on to its controller, and a
// controller hands on to the view that holds its root view, so the page goes to the navigation
// controller's view rather than to the navigation controller itself. A presented controller whose
// view has no superview hands on to its presenter.
TEST_F(Responders, RootViewsHandOnToTheirControllerAndControllersToTheSuperviewOrPresenter) {
    auto page = core::make<ViewController>();
    auto nav = core::make<NavigationController>(page);
    window->setRootViewController(nav);
    auto field = core::make<TextField>(gfx::Rect{10, 10, 100, 30});
    page->view()->addSubview(field);

    EXPECT_EQ(field->nextResponder(), page->view());
    EXPECT_EQ(page->view()->nextResponder(), page);
    EXPECT_EQ(page->nextResponder(), nav->view()) << "the root view's superview";
    EXPECT_EQ(nav->view()->nextResponder(), nav);
    EXPECT_EQ(nav->nextResponder(), window);
    // The window ends the chain: nothing comes after it.
    EXPECT_EQ(nextResponder(*window), nullptr);

    auto modal = core::make<ViewController>();
    modal->setModalPresentationStyle(ModalPresentationStyle::formSheet);
    nav->presentViewController(modal, false);
    // Taking the modal's view out of the hierarchy leaves it with no superview, so the only link
    // left is the presentation, which leads to nav.
    modal->view()->removeFromSuperview();
    EXPECT_EQ(modal->nextResponder(), nav) << "without a superview: the presenter";
    // A page sheet counts as covering its presenter; over-full-screen does not.
    EXPECT_TRUE(coversPresenter(ModalPresentationStyle::pageSheet));
    EXPECT_FALSE(coversPresenter(ModalPresentationStyle::overFullScreen));
}

// What readers of the subviews keep (the keyboard manager's previous/next groups) stays valid only
// while the children generation is unchanged, so every change that can move a subview, show or
// hide it, or change whether it takes part must change it; what cannot must leave it alone.
TEST_F(Responders, TheChildrenGenerationFollowsWhatCanMoveShowOrExcludeASubview) {
    // The three fields sit directly under parent. inner is a grandchild, so the last two rows
    // check that changes one level down leave parent's generation alone.
    auto parent = core::make<View>(gfx::Rect{0, 0, 300, 300});
    window->addSubview(parent);
    auto field = core::make<TextField>(gfx::Rect{10, 10, 100, 30});
    auto text = core::make<TextView>(gfx::Rect{10, 50, 100, 60});
    auto other = core::make<View>(gfx::Rect{10, 120, 50, 50});
    parent->addSubview(field), parent->addSubview(text), parent->addSubview(other);
    auto inner = core::make<View>(gfx::Rect{0, 0, 10, 10});
    other->addSubview(inner);

    struct Change {
        const char* name;
        std::function<void()> apply;
        // Whether applying the change must move parent's childrenGeneration.
        bool counts;
    } changes[] = {
        {"frame", [&] { other->setFrame({20, 120, 50, 50}); }, true},
        {"centre", [&] { other->setCenter({80, 80}); }, true},
        {"bounds", [&] { other->setBounds({0, 5, 50, 50}); }, true},
        {"transform", [&] { other->setTransform(gfx::AffineTransform::scale(2, 2)); }, true},
        {"anchor on the layer", [&] { other->layer()->setAnchorPoint({0, 0}); }, true},
        {"z on the layer", [&] { other->layer()->setZPosition(3); }, true},
        {"hidden", [&] { other->setHidden(true); }, true},
        {"alpha", [&] { other->setAlpha(0.5); }, true},
        {"user interaction", [&] { other->setUserInteractionEnabled(false); }, true},
        {"tag", [&] { other->setTag(7); }, true},
        {"enabled", [&] { field->setEnabled(false); }, true},
        {"editable", [&] { text->setEditable(false); }, true},
        {"added", [&] { parent->addSubview(core::make<View>()); }, true},
        {"reordered", [&] { parent->sendSubviewToBack(other); }, true},
        {"removed", [&] { parent->subviews().back()->removeFromSuperview(); }, true},
        {"background colour", [&] { other->setBackgroundColor(gfx::Color::black()); }, false},
        {"same tag again", [&] { other->setTag(7); }, false},
        {"same enabled state again", [&] { field->setEnabled(false); }, false},
        {"a grandchild moves", [&] { inner->setFrame({1, 1, 10, 10}); }, false},
        {"a grandchild is added", [&] { other->addSubview(core::make<View>()); }, false},
    };
    // The rows share their views and run in order, so each row starts from the state the previous
    // one left. "same tag again" follows "tag" (already 7), "same enabled state again" follows
    // "enabled", and "removed" takes out the last subview, which is the one "added" put there.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        auto before = parent->childrenGeneration();
        change.apply();
        EXPECT_EQ(parent->childrenGeneration() != before, change.counts);
    }
    // A view with no superview has no parent to count the change, so its own generation moves.
    auto loose = core::make<View>(gfx::Rect{0, 0, 10, 10});
    auto before = loose->childrenGeneration();
    loose->setHidden(true);
    EXPECT_NE(loose->childrenGeneration(), before) << "without a superview the view counts its own change";
    // Removing other from parent and adding it to the window moves the window's generation.
    // Parent's new value must also differ from the window's old one, so generations are not reused
    // across views.
    before = window->childrenGeneration();
    other->removeFromSuperview();
    window->addSubview(other);
    EXPECT_NE(window->childrenGeneration(), before);
    EXPECT_NE(parent->childrenGeneration(), before) << "values never repeat";
}

TEST_F(Responders, TheLinksGenerationFollowsControllersViewsAndPresentations) {
    // The links generation is read through View rather than a single view, so any controller or
    // presentation in the process can move it.
    auto links = View::responderLinksGeneration();
    // Reports whether the value moved since the previous call and takes the new value as the
    // baseline. The bare calls below only reset the baseline, so each assertion covers one step.
    auto changed = [&] {
        auto now = View::responderLinksGeneration();
        bool moved = now != links;
        links = now;
        return moved;
    };
    auto page = core::make<ViewController>();
    // Creating a controller does not count; asking for its view loads the view, and that does.
    EXPECT_FALSE(changed());
    page->view();
    EXPECT_TRUE(changed()) << "a loaded view";
    page->setView(core::make<View>(Screen::main().bounds()));
    EXPECT_TRUE(changed()) << "a replaced view";
    window->setRootViewController(page);
    changed();
    auto modal = core::make<ViewController>();
    page->presentViewController(modal, false);
    EXPECT_TRUE(changed()) << "a presentation";
    host->advance(1);
    changed();
    page->dismissViewControllerAnimated(false);
    EXPECT_TRUE(changed()) << "a dismissal";
    host->advance(1);
    changed();
    // Dropping the last reference held here, after the dismissal, still counts as a controller
    // going.
    modal.reset();
    EXPECT_TRUE(changed()) << "a controller going";
}

TEST_F(Responders, TextInputsAndSearchBarsAnswerThroughTheViewInterface) {
    auto field = core::make<TextField>(gfx::Rect{10, 100, 100, 30});
    auto text = core::make<TextView>(gfx::Rect{10, 150, 100, 80});
    auto bar = core::make<SearchBar>(gfx::Rect{0, 300, 375, 56});
    for (auto& v : std::vector<std::shared_ptr<View>>{field, text, bar}) window->addSubview(v);
    // Each input is driven through the shared View interface: becoming and resigning first
    // responder must both succeed and be reflected by isFirstResponder.
    for (auto& v : std::vector<std::shared_ptr<View>>{field, text, bar}) {
        SCOPED_TRACE(std::string(v->className()));
        EXPECT_TRUE(v->becomeFirstResponder());
        EXPECT_TRUE(v->isFirstResponder());
        EXPECT_TRUE(v->resignFirstResponder());
        EXPECT_FALSE(v->isFirstResponder());
    }
    // The search bar passes first responder on to its text field.
    bar->becomeFirstResponder();
    EXPECT_TRUE(bar->searchTextField()->isFirstResponder());
}

// Text inputs answer the edit commands from their state: copy and cut need a selection (cut and
// paste an editable input, paste text on the pasteboard), select-all some text not yet all
// selected; a secure field gives nothing out.
TEST_F(Responders, TextInputsAnswerTheEditCommandsByTheirState) {
    enum Kind { field, secureField, textView, readOnlyView };
    struct Case {
        const char* name;
        Kind kind;
        const char* text;
        TextRange selection;
        const char* pasteboard;
        // Listed in the order the probe below asks, because the comparison is of whole vectors.
        std::vector<std::string> allowed;
    } cases[] = {
        {"empty field", field, "", {0, 0}, "x", {"paste:"}},
        {"caret, nothing to paste", field, "abc", {3, 0}, "", {"selectAll:"}},
        {"part selected", field, "abc", {1, 1}, "x", {"cut:", "copy:", "paste:", "selectAll:"}},
        {"all selected", field, "abc", {0, 3}, "", {"cut:", "copy:"}},
        {"secure, all selected", secureField, "abc", {0, 3}, "x", {"paste:"}},
        {"text view, part selected", textView, "abc", {0, 2}, "x", {"cut:", "copy:", "paste:", "selectAll:"}},
        {"read-only text view", readOnlyView, "abc", {0, 2}, "x", {"copy:", "selectAll:"}},
        {"empty read-only text view", readOnlyView, "", {0, 0}, "x", {}},
    };
    // Take "part selected": one of three characters is selected, so cut and copy apply. The field
    // is editable and the pasteboard holds "x", so paste applies. Not everything is selected, so
    // select-all applies. "select:" is asked about but never expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each case because whether paste is offered depends on the pasteboard.
        Pasteboard::general().setString(c.pasteboard);
        std::shared_ptr<View> input;
        if (c.kind == field || c.kind == secureField) {
            auto f = core::make<TextField>(gfx::Rect{10, 100, 200, 30});
            f->setSecureTextEntry(c.kind == secureField);
            f->setText(c.text);
            f->setSelectedRange(c.selection);
            input = f;
        } else {
            auto v = core::make<TextView>(gfx::Rect{10, 150, 200, 80});
            // Only the textView kind is editable; readOnlyView gets the same text and selection
            // without editing.
            v->setEditable(c.kind == textView);
            v->setText(c.text);
            v->setSelectedRange(c.selection);
            input = v;
        }
        std::vector<std::string> allowed;
        for (const char* action : {"cut:", "copy:", "paste:", "select:", "selectAll:"})
            if (input->canPerformAction(action)) allowed.emplace_back(action);
        EXPECT_EQ(allowed, c.allowed);
    }
}

// Ctrl+A, C, X and V (as the hosts send them) select, copy, cut and paste in a field; typing
// replaces the selection. A secure field keeps its text off the pasteboard.
TEST_F(Responders, FieldsSelectAllCopyCutAndPaste) {
    auto field = core::make<TextField>(gfx::Rect{10, 100, 300, 30});
    window->addSubview(field);
    field->setText("聊天话术");
    ASSERT_TRUE(field->becomeFirstResponder());
    Pasteboard::general().setString("旧的");
    host->editCommand("selectAll:");
    // Four, not the twelve UTF-8 bytes: ranges and the caret count characters.
    EXPECT_EQ(field->selectedRange().length, 4u);
    host->editCommand("copy:");
    EXPECT_EQ(Pasteboard::general().string(), "聊天话术");
    // {1, 2} covers 天话. Cutting it leaves 聊术 with the caret at 1, where paste puts 天话 back.
    field->setSelectedRange({1, 2});
    host->editCommand("cut:");
    EXPECT_EQ(Pasteboard::general().string(), "天话");
    EXPECT_EQ(field->text(), "聊术");
    EXPECT_EQ(field->caret(), 1u);
    host->paste();
    EXPECT_EQ(field->text(), "聊天话术");
    field->setSelectedRange({0, 2});
    host->pressKey(EditingKey::right);
    // From {0, 2} the right arrow lands at the selection's end, 2.
    EXPECT_EQ(field->selectedRange().location, 2u) << "an arrow collapses the selection";
    EXPECT_EQ(field->selectedRange().length, 0u);
    field->setSelectedRange({0, 2});
    // Typing over {0, 2} replaces 聊天, and deleteForward over the new {0, 2} removes 开场 without
    // touching 话术.
    host->typeText("开场");
    EXPECT_EQ(field->text(), "开场话术");
    field->setSelectedRange({0, 2});
    host->pressKey(EditingKey::deleteForward);
    EXPECT_EQ(field->text(), "话术");

    field->setSecureTextEntry(true);
    host->editCommand("selectAll:");
    host->editCommand("copy:");
    host->editCommand("cut:");
    // The pasteboard still holds 天话 from the earlier cut. In a secure field cut also leaves the
    // text as it was.
    EXPECT_EQ(Pasteboard::general().string(), "天话") << "a password is never copied";
    EXPECT_EQ(field->text(), "话术");
    field->resignFirstResponder();
}

// A text view copies its selected text without the stand-ins of its pictures.
TEST_F(Responders, TextViewsCopyTheirTextWithoutPictures) {
    const std::string mark(TextView::kAttachmentCharacter);
    auto text = core::make<TextView>(gfx::Rect{10, 150, 300, 80});
    window->addSubview(text);
    // Six characters: 看, a picture mark, 图, a, b and a second mark.
    text->setAttributedText({"看" + mark + "图ab" + mark, {{}, {}}});
    ASSERT_TRUE(text->becomeFirstResponder());
    host->editCommand("selectAll:");
    host->editCommand("copy:");
    EXPECT_EQ(Pasteboard::general().string(), "看图ab");
    // Range {1, 1} holds only the first mark, so the copy is empty.
    text->setSelectedRange({1, 1});  // the picture alone
    host->editCommand("copy:");
    EXPECT_EQ(Pasteboard::general().string(), "");
    // {1, 3} covers the first mark, 图 and a. The copy drops the mark, and the text keeps 看, b and
    // the second mark.
    text->setSelectedRange({1, 3});
    host->editCommand("cut:");
    EXPECT_EQ(Pasteboard::general().string(), "图a");
    EXPECT_EQ(text->text(), "看b" + mark);
    EXPECT_EQ(text->attributedText().attachments.size(), 1u) << "the cut picture went with its character";
    text->resignFirstResponder();
}

// A tap on the selection of a focused field brings up the edit menu with cut, copy and paste (all
// is selected already); a tap on the menu's copy copies.
TEST_F(Responders, TheEditMenuOffersAFieldsCommands) {
    auto field = core::make<TextField>(gfx::Rect{10, 300, 300, 30});
    window->addSubview(field);
    field->setText("话术");
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setSelectedRange({0, 2});
    Pasteboard::general().setString("x");
    auto& menu = MenuController::shared();
    // The point (14, 315) lies inside the field's frame, at the start of the selected text.
    host->tap({14, 315});
    ASSERT_TRUE(menu.isMenuVisible());
    // Select-all is absent because the whole text is already selected.
    EXPECT_EQ(menu.visibleActions(), (std::vector<std::string>{"cut:", "copy:", "paste:"}));
    std::vector<std::string> titles;
    for (const auto& sub : menu.menuView()->subviews())
        if (auto label = std::dynamic_pointer_cast<Label>(sub)) titles.push_back(label->text());
    EXPECT_EQ(titles, (std::vector<std::string>{"剪切", "拷贝", "粘贴"}));
    // The second command is copy.
    const auto copy = menu.menuView()->subviews().at(2)->frame();
    // The wait keeps the second tap apart from the first.
    host->advance(0.2);
    // The label's centre is converted out of the menu view's coordinates into the coordinates
    // host->tap takes.
    host->tap(menu.menuView()->convertPoint({copy.midX(), copy.midY()}, nullptr));
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(Pasteboard::general().string(), "话术");
    field->resignFirstResponder();
}

TEST_F(Responders, MarginsAreEightExceptOnARootView) {
    auto page = core::make<ViewController>();
    auto nav = core::make<NavigationController>(page);
    window->setRootViewController(nav);
    auto plain = core::make<View>(gfx::Rect{0, 0, 50, 50});
    page->view()->addSubview(plain);
    // Any other view has margins of 8 on every side.
    EXPECT_EQ(plain->layoutMargins(), (gfx::EdgeInsets{8, 8, 8, 8}));
    EXPECT_EQ(page->view()->layoutMargins(), (gfx::EdgeInsets{0, 16, 0, 16})) << "below the bar, above the bottom";
    // The top margin of 20 is the height of the status bar checked below.
    EXPECT_EQ(nav->view()->layoutMargins(), (gfx::EdgeInsets{20, 16, 0, 16})) << "under the status bar";
    EXPECT_EQ(nav->navigationBar()->barHeight(), 44);
    EXPECT_EQ(Application::shared().statusBarFrame(), (gfx::Rect{0, 0, 375, 20}));
    // A table view controller's table view reports the class name "TableView".
    EXPECT_EQ(core::make<TableViewController>()->tableView()->className(), "TableView");
}

// Counts how often it is asked and gives the same answer every time.
struct Together : GestureRecognizerDelegate {
    bool allow = false;
    int asked = 0;
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        ++asked;
        return allow;
    }
};

TEST_F(Responders, ADelegateLetsTwoRecognizersTakeOneTap) {
    // Both answers run on fresh views. Without permission only the inner recognizer takes the tap;
    // with it, both do.
    for (bool allow : {false, true}) {
        auto outer = core::make<View>(gfx::Rect{0, 0, 375, 667});
        auto inner = core::make<View>(gfx::Rect{0, 0, 100, 100});
        outer->addSubview(inner);
        window->addSubview(outer);
        int innerTaps = 0, outerTaps = 0;
        auto a = std::make_shared<TapGestureRecognizer>();
        auto b = std::make_shared<TapGestureRecognizer>();
        a->addAction([&](GestureRecognizer&) { ++innerTaps; });
        b->addAction([&](GestureRecognizer&) { ++outerTaps; });
        auto delegate = std::make_shared<Together>();
        delegate->allow = allow;
        // Only a has the delegate, yet it is asked at least once in either case.
        a->setDelegate(delegate);
        inner->addGestureRecognizer(a);
        outer->addGestureRecognizer(b);
        // The point (50, 50) lies inside inner (100 by 100) and, through it, inside outer.
        host->tap({50, 50});
        EXPECT_EQ(innerTaps, 1) << allow;
        EXPECT_EQ(outerTaps, allow ? 1 : 0) << allow;
        EXPECT_GE(delegate->asked, 1);
        // Removing outer clears its recognizers from the window before the next pass adds new
        // ones.
        outer->removeFromSuperview();
    }
}

} // namespace
} // namespace ui
