// Quick hands in the real window: a tag tapped and its page's back button tapped while the page
// still slides in, by pointer events at the window's points, must leave the home page on screen
// and working (a push's end used to take the home page's view out of the window when a pop had
// made it the top again, and the window stayed white for good). The gaps between the two taps
// are real time, as a hand makes them; every check waits for the window to come to rest instead,
// so the machine's speed changes nothing.
#include "app/tests/AppWindowFixture.h"
#include "Modules/Head/MWTPersonalHeadController.h"
#include "Modules/Main/QUMainDetailController.h"
#include "network/QNStorge.h"
#include "platform/ca/AnimationTicker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/testing/GdkKeys.h"
#include "platform/ui/testing/QuietWindow.h"

#include <gtk/gtk.h>

#include <functional>
#include <iomanip>

namespace app {
namespace {

class AppWindowQuickHands : public AppWindow {
protected:
    // The drawing area of the host's window: the pointer's events go to its GDK window.
    static GtkWidget* drawingArea() {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* area = nullptr;
        for (GList* at = toplevels; at; at = at->next) {
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(at->data)), "Quillora") != 0) continue;
            GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(at->data));
            if (overlay && GTK_IS_BIN(overlay)) area = gtk_bin_get_child(GTK_BIN(overlay));
        }
        g_list_free(toplevels);
        return area && GTK_IS_DRAWING_AREA(area) ? area : nullptr;
    }
    // A click of the left button at a window point, pressed and let go at once as a quick finger
    // does, through GTK's own dispatch as the X server's events come.
    static void click(gfx::Point at) {
        GtkWidget* area = drawingArea();
        ASSERT_NE(area, nullptr);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(area)));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.button = 1;
            event->button.x = at.x;
            event->button.y = at.y;
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
            gdk_event_set_device(event, pointer);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
    static gfx::Point centreInWindow(const std::shared_ptr<ui::View>& view) {
        return view->convertPointToWindow({view->bounds().width() / 2, view->bounds().height() / 2});
    }
    const std::shared_ptr<ui::NavigationController>& stack() {
        if (!stack_) stack_ = root->mainController()->navigationController();
        return stack_;
    }
    // The home page is the one page of its stack, its view fills the stack's view in the window,
    // and the window shows it as it did before the taps.
    void expectHomePageDrawn(const std::string& homePicture) {
        const auto homePage = root->mainController();
        EXPECT_EQ(stack()->viewControllers().size(), 1u);
        ASSERT_EQ(homePage->view()->window().get(), delegate->window.get()) << "the home page's view is in the window";
        EXPECT_EQ(homePage->view()->frame(), stack()->view()->bounds());
        auto picture = windowPicture();
        ASSERT_TRUE(picture);
        ASSERT_TRUE(gfx::testing::matchesGolden(*picture, homePicture)) << "the window shows the home page";
    }
    // A tap on the tag pushes its answer list, which the window shows once it has come to rest; its
    // back button takes the stack back to the home page.
    void openTheTagAndGoBack(gfx::Point tag, const std::string& homePicture) {
        ASSERT_NO_FATAL_FAILURE(click(tag));
        ASSERT_EQ(stack()->viewControllers().size(), 2u) << "the tap opened the tag";
        auto page = std::dynamic_pointer_cast<kit::QUMainDetailController>(stack()->topViewController());
        ASSERT_TRUE(page);
        ASSERT_TRUE(loop().runUntil([&] {
            return atRest() && page->view()->window() && findView(page->view(), "QUMainAnswerCell") != nullptr;
        }, 30)) << "the answer list came to rest in the window";
        EXPECT_EQ(page->view()->frame(), stack()->view()->bounds());
        auto picture = windowPicture();
        ASSERT_TRUE(picture);
        // The first answer's text is drawn where its cell lies.
        const gfx::Rect cell = [&] {
            auto view = findView(page->view(), "QUMainAnswerCell");
            return view->convertRect(view->bounds(), nullptr);
        }();
        EXPECT_TRUE(hasInk(*picture, cell)) << "the window draws the answer list";
        ASSERT_NO_FATAL_FAILURE(click(centreInWindow(page->backBtn())));
        ASSERT_TRUE(loop().runUntil([&] { return atRest() && !page->view()->window(); }, 30));
        ASSERT_NO_FATAL_FAILURE(expectHomePageDrawn(homePicture));
    }
    // Whether some pixel of the picture within `area` (window points) is clearly not white.
    static bool hasInk(const gfx::Image& picture, const gfx::Rect& area) {
        const double scale = picture.pixelWidth() / ui::Screen::main().bounds().width();
        const int x0 = std::max(0, static_cast<int>(area.minX() * scale));
        const int y0 = std::max(0, static_cast<int>(area.minY() * scale));
        const int x1 = std::min(picture.pixelWidth(), static_cast<int>(area.maxX() * scale));
        const int y1 = std::min(picture.pixelHeight(), static_cast<int>(area.maxY() * scale));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t p = picture.pixels()[static_cast<std::size_t>(y) * picture.pixelWidth() + x];
                if (((p >> 16) & 0xff) < 0xc0 || ((p >> 8) & 0xff) < 0xc0 || (p & 0xff) < 0xc0) return true;
            }
        }
        return false;
    }

    std::shared_ptr<ui::NavigationController> stack_;
};

// The back button tapped 0.05, 0.1 and 0.15 s after a tag, while the tag's page slides in
// (a transition of 0.35 s): each time the home page ends up drawn in the window, and a tag
// tapped then opens its answer list as usual. Then the same for the profile picture's page.
TEST_F(AppWindowQuickHands, ABackTappedWhileATagsPageSlidesInLeavesTheHomePageDrawnAndWorking) {
    ASSERT_TRUE(loop().runUntil([&] {
        return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3 && atRest();
    }, 30)) << "the home screen shows the sample service's groups";
    const std::string homePicture = (std::filesystem::path(::testing::TempDir()) /
                                     ("quick-hands-home-" + std::to_string(getpid()) + ".png")).string();
    {
        auto picture = windowPicture();
        ASSERT_TRUE(picture);
        ASSERT_TRUE(picture->writePng(homePicture));
    }
    struct RemoveAtEnd {
        std::string path;
        ~RemoveAtEnd() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removeAtEnd{homePicture};

    auto group = findView(root->mainController()->view(), "QUMainItemSeg");
    ASSERT_TRUE(group);
    auto tagView = findView(group, "SegmentItemView");
    ASSERT_TRUE(tagView);
    const gfx::Point tag = centreInWindow(tagView);

    for (double gap : {0.05, 0.1, 0.15}) {
        SCOPED_TRACE(::testing::Message() << "back tapped " << std::setprecision(2) << gap << " s after the tag");
        ASSERT_NO_FATAL_FAILURE(click(tag));
        const auto tapped = std::chrono::steady_clock::now();
        ASSERT_EQ(stack()->viewControllers().size(), 2u) << "the tap opened the tag";
        auto page = std::dynamic_pointer_cast<kit::QUMainDetailController>(stack()->topViewController());
        ASSERT_TRUE(page);
        // Where the back button stands once the page is in; a hand aims there while it slides.
        const gfx::Point back = centreInWindow(page->backBtn());
        // The answer list's request lays an overlay over the window that takes every touch until
        // the answer comes, at once from the loopback service but later on a busy machine: the
        // back button is tapped after the gap and once the overlay has gone.
        ASSERT_TRUE(loop().runUntil([&] {
            return std::chrono::steady_clock::now() - tapped >= std::chrono::duration<double>(gap) &&
                   network::MWNetwork::shared()->showTimes == 0;
        }, 30));
        ASSERT_NO_FATAL_FAILURE(click(back));
        ASSERT_EQ(stack()->viewControllers().size(), 1u) << "the back button took the tap";
        ASSERT_TRUE(loop().runUntil([&] { return atRest() && !page->view()->window(); }, 30))
            << "the transitions came to an end";
        ASSERT_NO_FATAL_FAILURE(expectHomePageDrawn(homePicture));
        ASSERT_NO_FATAL_FAILURE(openTheTagAndGoBack(tag, homePicture));
    }

    // The profile picture's page, opened from the side menu and left 0.05 s later, while the menu
    // still slides away and the page slides in. The back button opens the menu again over the home
    // page; a tap that the sliding menu took leaves the profile picture's page up, whose back
    // button then does it. A tap on the mask beside the menu closes it.
    const auto menu = root->leftController();
    ASSERT_NO_FATAL_FAILURE(click(centreInWindow(root->mainController()->backBtn())));
    ASSERT_TRUE(loop().runUntil([&] { return atRest() && menu->view()->window(); }, 30)) << "the side menu opened";
    ASSERT_NO_FATAL_FAILURE(click(centreInWindow(menu->imageButton())));
    ASSERT_EQ(stack()->viewControllers().size(), 2u) << "the head button opened the profile picture";
    auto head = std::dynamic_pointer_cast<kit::MWTPersonalHeadController>(stack()->topViewController());
    ASSERT_TRUE(head);
    const gfx::Point back = centreInWindow(head->backBtn());
    ui::testing::runFor(0.05);
    ASSERT_NO_FATAL_FAILURE(click(back));
    ASSERT_TRUE(loop().runUntil([&] { return atRest(); }, 30)) << "the transitions came to an end";
    // The menu takes the touches that come while it slides.
    if (!menu->view()->window()) {
        ASSERT_EQ(head->view()->window().get(), delegate->window.get()) << "the profile picture's page shows";
        ASSERT_NO_FATAL_FAILURE(click(back));
        ASSERT_TRUE(loop().runUntil([&] { return atRest() && menu->view()->window(); }, 30)) << "the side menu opened";
    }
    EXPECT_EQ(stack()->viewControllers().size(), 1u);
    EXPECT_FALSE(head->view()->window());
    const gfx::Rect menuFrame = menu->view()->convertRect(menu->view()->bounds(), nullptr);
    ASSERT_NO_FATAL_FAILURE(click({(menuFrame.maxX() + ui::Screen::main().bounds().width()) / 2, menuFrame.midY()}));
    ASSERT_TRUE(loop().runUntil([&] { return atRest() && !menu->view()->window(); }, 30)) << "the side menu closed";
    ASSERT_NO_FATAL_FAILURE(expectHomePageDrawn(homePicture));
}

// Hands that type: the search field of a tag's answer list, by clicks and keys through GTK.
class AppWindowTyping : public AppWindowQuickHands {
protected:
    // The first tag of the home page tapped, its answer list loaded and at rest in the window.
    std::shared_ptr<kit::QUMainDetailController> openATag() {
        EXPECT_TRUE(loop().runUntil([&] {
            return countViews(root->mainController()->view(), "QUMainItemSeg") >= 3 && atRest();
        }, 30)) << "the home screen shows the sample service's groups";
        auto group = findView(root->mainController()->view(), "QUMainItemSeg");
        auto tagView = group ? findView(group, "SegmentItemView") : nullptr;
        EXPECT_TRUE(tagView);
        if (!tagView) return nullptr;
        click(centreInWindow(tagView));
        auto page = std::dynamic_pointer_cast<kit::QUMainDetailController>(stack()->topViewController());
        EXPECT_TRUE(page) << "the tap opened the tag";
        if (!page) return nullptr;
        EXPECT_TRUE(loop().runUntil([&] { return atRest() && !page->anserList().empty() && page->view()->window(); }, 30))
            << "the answer list came";
        return page;
    }
    // A click in the page's search field gives it the focus.
    static void focusTheSearchField(kit::QUMainDetailController& page) {
        const auto& field = page.searchView()->inputTextField();
        ASSERT_NO_FATAL_FAILURE(click(centreInWindow(field)));
        ASSERT_TRUE(field->isFirstResponder()) << "the click focused the search field";
    }
};

// A tag's answer list scrolled to its end (its pages loaded as it went), then a search with four
// answers: the list comes back inside its range and the window shows the answers, not the tail of
// the old list over bare grey.
TEST_F(AppWindowTyping, AListScrolledToItsEndThenASearchWithFewAnswersShowsThem) {
    auto page = openATag();
    ASSERT_TRUE(page);
    const auto table = page->tableview();
    for (int pages = 0; pages < 10 && table->contentOffset().y < table->maximumContentOffset().y; ++pages) {
        table->setContentOffset(table->maximumContentOffset());
        ASSERT_TRUE(loop().runUntil([&] { return atRest(); }, 30)) << "a further page, if any, came";
    }
    const double scrolledTo = table->contentOffset().y;
    ASSERT_GT(scrolledTo, 0) << "the tag's list is longer than the page";

    ASSERT_NO_FATAL_FAILURE(focusTheSearchField(*page));
    ui::Pasteboard::general().setString("你好");
    ui::testing::tapKey(GDK_KEY_v, GDK_CONTROL_MASK);
    ui::testing::tapKey(GDK_KEY_Return);
    ASSERT_TRUE(loop().runUntil([&] { return atRest() && !page->mContent() && page->anserList().size() == 4; }, 30))
        << "the search's four answers came";
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_LE(table->contentOffset().y, table->maximumContentOffset().y) << "scrolled to " << scrolledTo << " before";
    EXPECT_GE(table->contentOffset().y, table->minimumContentOffset().y);
    const auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first) << "the first answer's question is in view";
    auto picture = windowPicture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(hasInk(*picture, first->convertRect(first->bounds(), nullptr))) << "the window draws it";
}

// With the clear-history alert up over the focused search field, typed text, a paste, a backspace
// and Enter reach nothing: no search is asked for and the history keeps what it had. Once the
// alert is cancelled, typing goes to the field again and Enter searches.
TEST_F(AppWindowTyping, KeysUnderTheClearHistoryAlertReachNoFieldAndTheFieldAgainAfterIt) {
    network::QNStorge::addHistory("晚安");
    auto page = openATag();
    ASSERT_TRUE(page);
    ASSERT_NO_FATAL_FAILURE(focusTheSearchField(*page));
    const auto& field = page->searchView()->inputTextField();
    ui::testing::tapKey(GDK_KEY_x);
    ASSERT_EQ(field->text(), "x") << "keys reach the focused field";

    page->view()->layoutIfNeeded();
    auto header = page->resultTableView()->headerViewForSection(0);
    auto remove = header ? findView(header, "NXButton") : nullptr;
    ASSERT_TRUE(remove) << "the history shows its delete button";
    ASSERT_NO_FATAL_FAILURE(click(centreInWindow(remove)));
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(page->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->message(), "确定要删除历史搜索吗？");
    ASSERT_TRUE(loop().runUntil([&] { return atRest(); }, 30)) << "the alert came up";
    ASSERT_TRUE(field->isFirstResponder());

    ui::Pasteboard::general().setString("你好");
    ui::testing::tapKey(GDK_KEY_y);
    ui::testing::tapKey(GDK_KEY_v, GDK_CONTROL_MASK);
    ui::testing::tapKey(GDK_KEY_BackSpace);
    ui::testing::tapKey(GDK_KEY_Return);
    EXPECT_EQ(field->text(), "x");
    EXPECT_EQ(network::MWNetwork::shared()->showTimes, 0) << "no request was sent";
    EXPECT_TRUE(page->mContent()) << "the page is still the tag's list";
    EXPECT_EQ(network::QNStorge::history(), std::vector<std::string>{"晚安"});

    const auto cancel = alert->buttons().front();
    ASSERT_EQ(cancel->currentTitle(), "取消");
    ASSERT_NO_FATAL_FAILURE(click(centreInWindow(cancel)));
    ASSERT_TRUE(loop().runUntil([&] { return atRest() && !page->presentedViewController(); }, 30)) << "the alert went";
    ASSERT_TRUE(field->isFirstResponder()) << "the field kept the focus";
    ui::testing::tapKey(GDK_KEY_z);
    EXPECT_EQ(field->text(), "xz");
    ui::testing::tapKey(GDK_KEY_Return);
    EXPECT_EQ(network::QNStorge::history(), (std::vector<std::string>{"xz", "晚安"})) << "Enter searches again";
    ASSERT_TRUE(loop().runUntil([&] { return atRest() && !page->mContent(); }, 30)) << "the search ran";
}

// Keys through GTK move and delete by what the user sees as one character: BackSpace takes a
// thumb with its skin tone at once, and the arrows (with Shift too) step over it whole, so typed
// text never lands inside it. The same for CR LF, one line break (typed by its code points through
// the input method: the desktop's clipboard brings line breaks as LF alone), and for a flag at the
// end of 40,000 (a line the field lays out in pieces). A click off the selected text ends the
// selection and puts the caret there.
TEST_F(AppWindowTyping, KeysInTheSearchFieldStepOverAnEmojiWithItsSkinToneWhole) {
    auto page = openATag();
    ASSERT_TRUE(page);
    ASSERT_NO_FATAL_FAILURE(focusTheSearchField(*page));
    const auto& field = page->searchView()->inputTextField();
    using Step = std::function<void()>;
    const auto key = [](guint keyval, guint state = 0) -> Step { return [=] { ui::testing::tapKey(keyval, state); }; };
    const Step end = key(GDK_KEY_End), left = key(GDK_KEY_Left), shiftLeft = key(GDK_KEY_Left, GDK_SHIFT_MASK),
               x = key(GDK_KEY_X, GDK_SHIFT_MASK), backSpace = key(GDK_KEY_BackSpace), shiftHome = key(GDK_KEY_Home, GDK_SHIFT_MASK);
    // A character typed by its code (one hexadecimal digit here) in GTK's own input method:
    // Ctrl+Shift+U, the digit with the modifiers let go, space.
    const auto typeCode = [](guint digit) -> Step {
        return [=] {
            const guint ctrlShift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
            ui::testing::sendKey(GDK_KEY_U, ctrlShift, true);
            ui::testing::sendKey(GDK_KEY_U, ctrlShift, false);
            ui::testing::sendKey(GDK_KEY_Shift_L, ctrlShift, false);
            ui::testing::sendKey(GDK_KEY_Control_L, GDK_CONTROL_MASK, false);
            ui::testing::tapKey(digit);
            ui::testing::tapKey(GDK_KEY_space);
        };
    };
    const Step typeCrLf = [&] {
        typeCode(GDK_KEY_d)();
        typeCode(GDK_KEY_a)();
        ASSERT_EQ(field->text(), "ab\r\ncd") << "CR LF typed between ab and cd";
    };
    // Three quarters along the field, far past a short text (the field's right end lies beyond
    // the search bar's, where no click reaches it).
    const Step clickPastTheText = [&] {
        const gfx::Rect bounds = field->bounds();
        ASSERT_NO_FATAL_FAILURE(click(field->convertPointToWindow({bounds.minX() + bounds.width() * 3 / 4, bounds.midY()})));
    };
    std::string flags;
    for (int i = 0; i < 40000; ++i) flags += "\U0001F1EB\U0001F1F7";
    const std::string lastFlag = flags.substr(flags.size() - 8);
    const std::string allButTheLastFlag = flags.substr(0, flags.size() - 8);
    const struct {
        const char* name;
        std::string pasted;
        std::vector<Step> steps;
        std::string text;
    } rows[] = {
        {"End, BackSpace", "a\U0001F44D\U0001F3FD", {end, backSpace}, "a"},
        {"End, Left, Left, X", "a\U0001F44D\U0001F3FDb", {end, left, left, x}, "aX\U0001F44D\U0001F3FDb"},
        {"End, Shift+Left twice, X", "a\U0001F44D\U0001F3FDb", {end, shiftLeft, shiftLeft, x}, "aX"},
        {"CR LF, BackSpace", "abcd", {end, left, left, typeCrLf, backSpace}, "abcd"},
        {"CR LF, End, Left three times, X", "abcd", {end, left, left, typeCrLf, end, left, left, left, x}, "abX\r\ncd"},
        {"40,000 flags: End, Left, X", flags, {end, left, x}, allButTheLastFlag + "X" + lastFlag},
        {"40,000 flags: End, BackSpace", flags, {end, backSpace}, allButTheLastFlag},
        {"End, Shift+Home, a click past the text, X", "abcdefghij", {end, shiftHome, clickPastTheText, x}, "abcdefghijX"},
    };
    // The end of a text, enough to tell where two that differ there part.
    const auto tail = [](const std::string& text) {
        return ::testing::PrintToString(text.substr(text.size() - std::min<std::size_t>(text.size(), 40)));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Whatever the field holds is selected and replaced by the paste.
        ui::Pasteboard::general().setString(row.pasted);
        ui::testing::tapKey(GDK_KEY_a, GDK_CONTROL_MASK);
        ui::testing::tapKey(GDK_KEY_v, GDK_CONTROL_MASK);
        ASSERT_TRUE(field->text() == row.pasted) << "pasted: " << tail(field->text());
        for (const Step& step : row.steps) ASSERT_NO_FATAL_FAILURE(step());
        EXPECT_TRUE(field->text() == row.text) << "the field holds " << field->text().size() << " bytes ending in "
                                               << tail(field->text()) << ", not " << row.text.size() << " ending in "
                                               << tail(row.text);
    }
}

} // namespace
} // namespace app
