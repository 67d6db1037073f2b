/*
 * Tests of alerts and action sheets presented over a plain root page: how they look against a
 * golden image, where their buttons sit compared with the order of the actions added, the index a
 * tap reports, and how they leave once tapped. They also check that keys stop reaching a focused
 * field under a presented controller. Two plain tests at the end cover the tints of a blur view
 * and the size and visibility of an activity indicator.
 */
#include "platform/gfx/testing/GoldenImage.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VisualEffectView.h"
#include "UiTest.h"

namespace ui {
namespace {

class AlertTest : public UiTest {
protected:
    // Every alert test presents onto this root page, so a light background behind the dimmed alert
    // is part of the golden image.
    void SetUp() override {
        UiTest::SetUp();
        root = core::make<ViewController>();
        root->view()->setBackgroundColor(gfx::Color::rgb(245, 245, 245));
        window->setRootViewController(root);
    }
    // Shows an alert or sheet with the titles and returns it; chosen indexes go to `chosen`.
    std::shared_ptr<AlertController> show(AlertControllerStyle style, std::vector<std::string> titles) {
        auto alert = AlertController::make("提示", "确定要删除历史搜索吗？", style);
        // Each action's handler records i, its place in `titles`, not its place on screen; the
        // cancel title alone gets the cancel style.
        for (size_t i = 0; i < titles.size(); ++i)
            alert->addAction(AlertAction::make(titles[i], titles[i] == "取消" ? AlertActionStyle::cancel : AlertActionStyle::default_,
                                               [this, i](const AlertAction&) { chosen.push_back(int(i)); }));
        root->presentViewController(alert, true);
        // Half a second is longer than kTransitionDuration (0.35), so the presentation has ended
        // by the time the alert is returned.
        host->advance(0.5);
        return alert;
    }
    gfx::Point centerOf(const std::shared_ptr<Button>& button) {
        // The centre is in the superview's coordinates; converting to nullptr gives the point that
        // host->tap is handed.
        return button->superview()->convertPoint(button->center(), nullptr);
    }
    std::shared_ptr<ViewController> root;
    std::vector<int> chosen;
};

TEST_F(AlertTest, AnAlertWithTwoButtons) {
    auto alert = show(AlertControllerStyle::alert, {"确定", "取消"});
    EXPECT_TRUE(gfx::testing::matchesGolden(*host->snapshot(), std::string(QUILLORA_GOLDEN_DIR) + "/alert_two_buttons.png"));
    // The cancel button is shown on the left but reports its place in the list.
    auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    // The cancel title was second in the list (index 1) yet comes first on screen, so tapping
    // buttons[0] must record 1.
    EXPECT_EQ(buttons[0]->currentTitle(), "取消");
    host->tap(centerOf(buttons[0]));
    EXPECT_EQ(chosen, std::vector<int>{1});
    // The tap alone both dismisses the alert and takes its view out of the tree.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(alert->view()->superview(), nullptr);
}

TEST_F(AlertTest, ASheetPutsCancelApartAndReportsListIndexes) {
    auto sheet = show(AlertControllerStyle::actionSheet, {"取消", "拍照", "从相册选择"});
    auto buttons = sheet->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    // The cancel title was added first (index 0) yet is the last button and sits lowest, so
    // buttons holds list indexes 1, 2, 0 and tapping buttons[1] records 2.
    EXPECT_EQ(buttons.back()->currentTitle(), "取消");
    EXPECT_GT(centerOf(buttons.back()).y, centerOf(buttons[1]).y);
    host->tap(centerOf(buttons[1]));
    // The handler's result is checked only after a short turn of the main loop.
    host->advance(0.01);
    EXPECT_EQ(chosen, std::vector<int>{2});
    // A second tap on the gone sheet does nothing.
    host->tap(centerOf(buttons[1]));
    host->advance(0.01);
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(VisualEffect, EachStyleHasItsTint) {
    auto dark = core::make<VisualEffectView>(BlurEffectStyle::dark, gfx::Rect{0, 0, 100, 100});
    EXPECT_EQ(dark->backgroundColor(), VisualEffectView::tintForStyle(BlurEffectStyle::dark));
    EXPECT_NE(VisualEffectView::tintForStyle(BlurEffectStyle::light), VisualEffectView::tintForStyle(BlurEffectStyle::extraLight));
    // Clearing the effect also clears the tint, while the content view keeps filling the bounds.
    dark->setEffect(std::nullopt);
    EXPECT_FALSE(dark->backgroundColor());
    EXPECT_EQ(dark->contentView()->frame(), dark->bounds());
}

TEST(Spinner, ItsStyleSetsItsSizeAndItHidesWhenStopped) {
    auto spinner = core::make<ActivityIndicatorView>(ActivityIndicatorViewStyle::whiteLarge);
    // The large style is 37 by 37 and the gray one 20 by 20; a stopped spinner is hidden and has
    // no "spin" animation.
    EXPECT_EQ(spinner->bounds().size, (gfx::Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->layer()->animation("spin"));
    spinner->setActivityIndicatorViewStyle(ActivityIndicatorViewStyle::gray);
    EXPECT_EQ(spinner->bounds().size, (gfx::Size{20, 20}));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->layer()->animation("spin"));
}

// Counts the return key's presses in a field.
struct ReturnCounter : TextFieldDelegate {
    int returns = 0;
    // Returning true while counting lets the test prove that the return key never reached the
    // field while the alert was up.
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

// While an alert is up, no key reaches the focused field of the page under it: typed and
// composed text, the editing keys, a paste, select-all. The field keeps the focus, so typing
// reaches it again once the alert has gone. A field in a page presented over it takes keys as
// usual.
TEST_F(AlertTest, KeysReachNoFieldUnderAnAlertAndTheFocusedOneAgainOnceItHasGone) {
    auto field = core::make<TextField>(gfx::Rect{20, 100, 300, 40});
    auto counter = std::make_shared<ReturnCounter>();
    field->setDelegate(counter);
    root->view()->addSubview(field);
    // The field holds one character with the caret after it, and the pasteboard holds text, so any
    // key that got through would change the text, the caret or the count.
    ASSERT_TRUE(field->becomeFirstResponder());
    host->typeText("你");
    Pasteboard::general().setString("好");
    auto alert = show(AlertControllerStyle::alert, {"取消", "确定"});
    struct Key {
        const char* name;
        std::function<void()> press;
    } keys[] = {
        {"typed text", [&] { host->typeText("好"); }},
        {"composed text", [&] { host->setMarkedText("hao"); }},
        {"return", [&] { host->pressKey(EditingKey::returnKey); }},
        {"backspace", [&] { Keyboard::shared().deleteBackward(); }},
        {"left arrow", [&] { host->pressKey(EditingKey::left); }},
        {"paste", [&] { host->paste(); }},
        {"select all", [&] { host->editCommand("selectAll:"); }},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        key.press();
        EXPECT_EQ(field->text(), "你");
        EXPECT_EQ(field->markedText(), "");
        EXPECT_EQ(field->selectedRange().location, 1u);
        EXPECT_EQ(field->selectedRange().length, 0u);
        EXPECT_EQ(counter->returns, 0);
    }
    // The keys were swallowed while the field kept the focus, which is why typing reaches it again
    // below without refocusing.
    EXPECT_TRUE(field->isFirstResponder());
    host->tap(centerOf(alert->buttons()[0]));
    host->advance(0.5);
    ASSERT_EQ(root->presentedViewController(), nullptr);
    host->typeText("好");
    host->pressKey(EditingKey::returnKey);
    EXPECT_EQ(field->text(), "你好");
    EXPECT_EQ(counter->returns, 1);

    auto form = core::make<ViewController>();
    form->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    auto own = core::make<TextField>(gfx::Rect{20, 200, 300, 40});
    form->view()->addSubview(own);
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    // The field is still focused when the form is presented, yet with overFullScreen, where the
    // presenter stays on screen, typed text still does not reach it.
    root->presentViewController(form, true);
    host->advance(0.5);
    host->typeText("好");
    EXPECT_EQ(field->text(), "");
    ASSERT_TRUE(own->becomeFirstResponder());
    host->typeText("好");
    EXPECT_EQ(own->text(), "好");
}

} // namespace
} // namespace ui
