// The side menu's contents (header, round picture, edit button, three rows in a tag grid) and the
// synchronous picture loader, in a headless phone window. The pictures the menu names are small
// ones this test writes into a resource folder of its own, so nothing here depends on artwork.

#include "Modules/Common/QULeftControllerSegItem.h"
#include "Modules/Common/tests/HeadPictureTest.h"
#include "platform/core/NotificationCenter.h"
#include "ui/Utility.h"
#include "ui/c.h"
#include "ui/n.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {
namespace {

// The tolerance allows for rounding in products of u, where an exact comparison could fail.
void expectRect(const gfx::Rect& actual, const gfx::Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9) << what;
}

// Listed in the order the rows appear, so kTitles[i] is the text of row i.
const char* const kTitles[] = {"恋爱话术", "应用评价", "关于我们"};

// Builds on HeadPictureTest, which supplies the host, window, pngOf, defaultHead, storeHead and
// kIcons used below.
class SideMenu : public HeadPictureTest {
protected:
    // Replaces the window with one of another device, as the menu reads its sizes at creation.
    void useDevice(const char* name) {
        // The profile is set before the window is made, so the window and the menu read the new
        // device's sizes.
        ui::Screen::main().setProfile(*ui::DeviceProfile::named(name));
        // The old host is released before the window it drives is replaced.
        host.reset();
        window = core::make<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        window->makeKeyAndVisible();
        c::resetForTesting();
    }
    std::shared_ptr<QULeftController> showMenu() {
        auto menu = core::make<QULeftController>();
        // Layout is forced right away, so frames are final before the test reads them.
        window->setRootViewController(menu);
        window->layoutIfNeeded();
        return menu;
    }
    // Gives null when the tagged view is not a QULeftControllerSegItem. at() throws when the index
    // is past the last item.
    static std::shared_ptr<QULeftControllerSegItem> rowOf(const QULeftController& menu, size_t index) {
        return std::dynamic_pointer_cast<QULeftControllerSegItem>(
            menu.controllerSeg()->itemViews().at(index)->viewWithTag(QULeftController::kRowTag));
    }
    // A row with no background colour counts as clear, which differs from both grey and white.
    static std::vector<gfx::Color> rowColours(const QULeftController& menu) {
        std::vector<gfx::Color> colours;
        for (size_t i = 0; i < menu.controllerSeg()->itemViews().size(); ++i)
            colours.push_back(rowOf(menu, i)->backgroundColor().value_or(gfx::Color::clear()));
        return colours;
    }
};

// The header's height mixes the layout unit with a status-bar part in points, so a device with a
// taller status bar moves the rows down by the difference.
TEST_F(SideMenu, BuildsHeaderPictureButtonAndRowsAtTheirFrames) {
    for (const char* device : {"phone", "phone-notch"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        const double u = c::shortSide() / 1080;
        // With a status-bar height of 20 the header is exactly 520u. A height of 44 would make it
        // 24 points taller and push the rows down by the same amount.
        const double header = 520 * u + Utility::k_status_bar_height() - 20;
        auto menu = showMenu();

        const auto& root = menu->view()->subviews();
        // The order of subviews is also their stacking order, so the button must come last to lie
        // on top.
        ASSERT_EQ(root.size(), 4u);
        EXPECT_EQ(root[0], menu->headBgView());
        EXPECT_EQ(root[1], menu->headImageView());
        EXPECT_EQ(root[2], menu->controllerSeg());
        EXPECT_EQ(root[3], menu->imageButton()) << "the button lies above the picture and the rows";
        EXPECT_EQ(menu->view()->backgroundColor(), c::colorFFFFFF());

        expectRect(menu->headBgView()->frame(), {0, 0, 720 * u, header}, "header");
        EXPECT_EQ(menu->headBgView()->backgroundColor(), c::colorFAD54D());

        // The picture is centred: 285u + 150u/2 = 360u, half of 720u. A corner radius of 75u, half
        // its side, makes it a circle.
        expectRect(menu->headImageView()->frame(), {285 * u, 185 * u, 150 * u, 150 * u}, "picture");
        EXPECT_NEAR(menu->headImageView()->layer()->cornerRadius(), 75 * u, 1e-9);
        EXPECT_TRUE(menu->headImageView()->clipsToBounds());
        EXPECT_EQ(menu->headImageView()->contentMode(), ui::ContentMode::scaleAspectFill);

        // Also centred (200u + 320u/2 = 360u), and its top at 335u is the picture's bottom, 185u +
        // 150u.
        expectRect(menu->imageButton()->frame(), {200 * u, 335 * u, 320 * u, 120 * u}, "button");
        EXPECT_EQ(menu->imageButton()->currentTitle(), "编辑头像");
        EXPECT_NEAR(menu->imageButton()->titleLabel()->font().pointSize, 44 * u, 1e-9);
        EXPECT_EQ(menu->imageButton()->titleColorForState(ui::stateNormal), c::colorFFFFFF());

        // The rows start where the header ends, and their 480u height is three rows of 160u.
        expectRect(menu->controllerSeg()->frame(), {0, header, 720 * u, 480 * u}, "rows");
        const auto& items = menu->controllerSeg()->itemViews();
        ASSERT_EQ(items.size(), 3u);
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(kTitles[i]);
            // Row i starts at 160u·i, so the third row sits at 320u.
            expectRect(items[i]->frame(), {0, 160 * u * static_cast<double>(i), 720 * u, 160 * u}, "row cell");
            auto row = rowOf(*menu, i);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->superview(), items[i]);
            expectRect(row->frame(), items[i]->bounds(), "row view");
            // With interaction off, taps go through to the grid item under the row.
            EXPECT_FALSE(row->isUserInteractionEnabled());
            expectRect(row->iconImageView()->frame(), {92 * u, 60 * u, 40 * u, 40 * u}, "icon");
            EXPECT_EQ(row->iconImageView()->image(), gfx::Image::named(kIcons[i]));
            ASSERT_TRUE(row->iconImageView()->image());
            // The title spans 170u to 720u, so it reaches the row's right edge.
            expectRect(row->titleLabel()->frame(), {170 * u, 0, 550 * u, 160 * u}, "title");
            EXPECT_EQ(row->titleLabel()->text(), kTitles[i]);
            EXPECT_NEAR(row->titleLabel()->font().pointSize, 40 * u, 1e-9);
            EXPECT_EQ(row->titleLabel()->textColor(), c::color333333());
        }
    }
}

// Taps anywhere in a row reach the grid's item under the row view, icon and title included.
TEST_F(SideMenu, SelectionFollowsTapsAndOnlyTheSelectedRowIsGrey) {
    auto menu = showMenu();
    const double u = c::shortSide() / 1080;
    const gfx::Color grey = c::colorE5E5E5(), white = c::colorFFFFFF();
    std::vector<std::int64_t> clicked;
    menu->controllerSeg()->didClickItem = [&](std::int64_t index, SegmentItemView&) { clicked.push_back(index); };
    EXPECT_EQ(menu->controllerSeg()->index(), 0);
    // Before any tap the first row is selected, and only it is grey.
    EXPECT_EQ(rowColours(*menu), (std::vector<gfx::Color>{grey, white, white}));

    const double top = menu->controllerSeg()->frame().origin.y;
    struct Case {
        const char* where;
        std::int64_t row;
        gfx::Point inRow;
        std::vector<std::int64_t> clicks;
        std::vector<gfx::Color> colours;
    } cases[] = {
        {"title of the about row", 2, {300 * u, 80 * u}, {2}, {white, white, grey}},
        {"the selected row again: nothing", 2, {10 * u, 10 * u}, {}, {white, white, grey}},
        {"icon of the rating row", 1, {112 * u, 80 * u}, {1}, {white, grey, white}},
        {"right end of the home row", 0, {715 * u, 150 * u}, {0}, {grey, white, white}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Cleared for each case so that every case checks only the clicks of its own tap.
        clicked.clear();
        // Screen y is the grid's top, plus whole rows of 160u, plus the offset inside the row. For
        // example, the about title lands at top + 320u + 80u.
        host->tap({c.inRow.x, top + 160 * u * static_cast<double>(c.row) + c.inRow.y});
        EXPECT_EQ(clicked, c.clicks);
        EXPECT_EQ(rowColours(*menu), c.colours);
    }

    // The owner moves the highlight back after its rating prompt.
    host->tap({300 * u, top + 160 * u + 80 * u});
    // After the rating row is tapped, setting the index directly moves the grey back to the first
    // row without any tap.
    menu->controllerSeg()->setIndex(0);
    EXPECT_EQ(rowColours(*menu), (std::vector<gfx::Color>{grey, white, white}));
}

TEST_F(SideMenu, TheEditButtonRunsTheOwnersAction) {
    auto menu = showMenu();
    int taps = 0;
    menu->imageButton()->setAction([&](ui::Button&) { ++taps; });
    auto frame = menu->imageButton()->frame();
    // Taps the centre of the button's frame.
    host->tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    EXPECT_EQ(taps, 1);
}

// What the loader shows for each kind of content; the default picture stands only for a head
// picture without content.
TEST_F(SideMenu, TheLoaderFallsBackOnlyWithoutContent) {
    // fallback is the default head picture, decoded is the 6×4 picture, and nothing is a null
    // image.
    enum class Shows { fallback, decoded, nothing };
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::int32_t type;
        Shows shows;
        // Only the remote case sets this to false.
        bool fileURL = true;
    } cases[] = {
        {"missing head picture", std::nullopt, 0, Shows::fallback},
        {"missing other picture", std::nullopt, 1, Shows::nothing},
        {"stored head picture", pngOf(6, 4), 0, Shows::decoded},
        {"stored other picture", pngOf(6, 4), 1, Shows::decoded},
        {"undecodable head picture", std::string("not a picture"), 0, Shows::nothing},
        {"empty head file", std::string(), 0, Shows::fallback},
        {"remote address", pngOf(6, 4), 0, Shows::fallback, false},
    };
    const std::string path = network::Api::documentsPath() + "/loader.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)core::files::remove(path);
        // When there is no content the file stays removed, so the loader finds nothing to read.
        if (c.content) {
            ASSERT_TRUE(core::files::writeAtomically(path, *c.content).ok());
        }
        auto view = core::make<ui::ImageView>(gfx::Rect{0, 0, 50, 50});
        // The view and the callback's argument are both seeded with an icon, so a loader that left
        // either unchanged would fail the checks below.
        view->setImage(gfx::Image::named(kIcons[0]));
        // Port 1 is never contacted, because contentOf refuses any address that is not a file and
        // logs it. A head picture then falls back.
        const net::URL url = c.fileURL ? net::URL::fileURL(path) : *net::URL::parse("http://127.0.0.1:1/loader.png");
        int calls = 0;
        gfx::ImagePtr given = gfx::Image::named(kIcons[0]);
        ri_load(*view, url, c.type, [&](const gfx::ImagePtr& image) {
            ++calls;
            given = image;
        });
        // The completion runs exactly once per load and is given the image the view now shows.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(given, view->image());
        EXPECT_EQ(view->contentMode(), ui::ContentMode::scaleAspectFill);
        EXPECT_TRUE(view->clipsToBounds());
        // An empty file reads as no content, so type 0 falls back. Bytes that fail to decode leave
        // nothing, whatever the type.
        switch (c.shows) {
        case Shows::fallback: EXPECT_EQ(view->image(), defaultHead()); ASSERT_TRUE(view->image()); break;
        case Shows::decoded:
            ASSERT_TRUE(view->image());
            EXPECT_EQ(view->image()->pixelWidth(), 6);
            EXPECT_EQ(view->image()->pixelHeight(), 4);
            break;
        case Shows::nothing: EXPECT_FALSE(view->image()); break;
        }
    }
}

// Something at the head picture's path that is not a picture file of a sane size shows as no
// picture at once: nothing waits for a FIFO's writer or reads a device or a huge file.
TEST_F(SideMenu, TheLoaderReadsOnlyAPictureFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"sparse file of 2 GiB", [](const std::string& p) {
             ASSERT_TRUE(core::files::writeAtomically(p, pngOf(6, 4)).ok());
             ASSERT_EQ(::truncate(p.c_str(), off_t(2) << 30), 0);
         }},
    };
    const std::string path = network::Api::documentsPath() + "/odd.png";
    // mkfifo and symlink need the folder to exist already.
    ASSERT_TRUE(core::files::createDirectories(network::Api::documentsPath()).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)core::files::remove(path);
        c.make(path);
        auto view = core::make<ui::ImageView>(gfx::Rect{0, 0, 50, 50});
        ri_load(*view, net::URL::fileURL(path), 0);
        // Type 0 means that any read refusal ends in the default head picture.
        EXPECT_EQ(view->image(), defaultHead());
    }
    (void)core::files::remove(path);
}

TEST_F(SideMenu, ReloadHeadShowsTheNewlyStoredPictureAlsoWhileClosed) {
    // Built but never shown: the menu is closed.
    auto menu = core::make<QULeftController>();
    // Reading view() builds the menu's views without putting it in a window, so the menu stays
    // closed.
    menu->view();
    EXPECT_EQ(menu->headImageView()->image(), defaultHead()) << "first launch";

    storeHead(pngOf(6, 4));
    // The picture is checked right after the post, so the reload must happen during the post
    // itself.
    core::NotificationCenter::defaultCenter().post(std::string(n::reloadHeadNotification));
    ASSERT_TRUE(menu->headImageView()->image());
    EXPECT_EQ(menu->headImageView()->image()->pixelWidth(), 6);

    storeHead("broken");
    core::NotificationCenter::defaultCenter().post(std::string(n::reloadHeadNotification));
    // The stored file exists but does not decode, so the head is cleared and the fallback is not
    // used.
    EXPECT_FALSE(menu->headImageView()->image()) << "an undecodable file leaves the circle empty";

    // A menu that went stops listening.
    std::weak_ptr<QULeftController> weak = menu;
    menu.reset();
    // Expired proves nothing else, the notification center included, keeps the menu alive.
    EXPECT_TRUE(weak.expired());
    // Posting after the menu is gone must not reach it.
    core::NotificationCenter::defaultCenter().post(std::string(n::reloadHeadNotification));
}

} // namespace
} // namespace kit
