// The album on the desktop under Xvfb (started by the test): the view page's album choice opens
// the toolkit's file chooser as a window of its own; cancelling it leaves the view page, and
// answering it with a picture file opens the crop page with that picture.
#include "Modules/Head/MWTPersonalHeadController.h"
#include "platform/core/Files.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/TempHome.h"
#include "platform/ui/GtkHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/testing/XvfbServer.h"
#include "ui/c.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

namespace kit {
namespace {

// Each test gets its own Xvfb display, a temporary home directory, a window and a GTK host. The
// host is what the test pumps to drive events.
struct HeadAlbumGtk : ::testing::Test {
    ui::testing::XvfbServer xvfb;
    core::testkit::TempHome home;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::GtkHost> host;

    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb); the chooser was not tried";
        // GTK_USE_PORTAL is unset so the chooser is not handed to the desktop portal. It then
        // appears as a GTK toplevel in this process, where chooser() can find it.
        unsetenv("GTK_USE_PORTAL");
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
        window = core::make<ui::Window>();
        auto made = ui::GtkHost::create(window, "Quillora");
        ASSERT_TRUE(made.ok()) << made.error().description;
        host = std::move(*made);
        window->makeKeyAndVisible();
        c::resetForTesting();
        // The resource path lets named images, such as the bar button's, load during the test.
        core::Bundle::setResourcePathForTesting(QUILLORA_RESOURCES_DIR);
        host->show();
    }
    void TearDown() override {
        // The root controller is cleared before the host is reset, so the pages are released while
        // the host still exists.
        if (window) window->setRootViewController(nullptr);
        host.reset();
        core::Bundle::setResourcePathForTesting(std::nullopt);
        c::resetForTesting();
    }
    template <class Predicate>
    bool waitFor(Predicate done, double seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) host->iterate();
        return done();
    }
    // The chooser's window, once it shows.
    static GtkWidget* chooser() {
        // Only a visible file chooser whose title is the album action's title counts, so other
        // toplevels are ignored.
        GtkWidget* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            // gtk_window_get_title can return NULL; the NULL case is compared as an empty title.
            if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w) &&
                std::string(gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : "") == "从手机相册选择")
                found = w;
        }
        // Only the list is freed; the widgets in it are not owned by it.
        g_list_free(toplevels);
        return found;
    }
};

TEST_F(HeadAlbumGtk, TheChooserIsAWindowOfItsOwnAndItsAnswerOpensTheCropPage) {
    // The picture sits in the temporary HOME, which is where the chooser will be pointed later.
    const std::string picture = std::string(getenv("HOME")) + "/photo.png";
    gfx::Image photo(48, 32, 1, std::vector<uint32_t>(48 * 32, 0xFF2080C0u));
    ASSERT_TRUE(core::files::writeAtomically(picture, *photo.pngData()).ok());

    // The stack holds a root page plus the head page, so its size is 2 while the view page is on
    // top.
    auto nav = core::make<ui::NavigationController>(core::make<MWRootController>());
    window->setRootViewController(nav);
    // A null starting image is enough here, because the test only checks the crop page's picture.
    auto page = core::make<MWTPersonalHeadController>(MWTPersonalHeadType::view, nullptr);
    nav->pushViewController(page, false);
    ASSERT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::photoLibrary));

    // Cancelled: back on the view page.
    page->showPhotoLibraryPermissionAlert();
    ASSERT_TRUE(waitFor([] { return chooser() != nullptr; })) << "the chooser shows as a toplevel";
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser())));
    // The chooser is modal and runs in its own window, so the test answers it directly through
    // GTK.
    gtk_dialog_response(GTK_DIALOG(chooser()), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(waitFor([&] { return !page->presentedViewController(); }));
    // Cancelling pushes nothing, so the stack is still the root page and the view page.
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    // Answered with a file: the crop page shows it.
    page->showPhotoLibraryPermissionAlert();
    ASSERT_TRUE(waitFor([] { return chooser() != nullptr; }));
    // set_filename only starts the selection; the loop below waits until the chooser reports the
    // same file.
    ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser()), picture.c_str()));
    // The chooser selects the file once it has read the folder.
    ASSERT_TRUE(waitFor([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser()));
        const bool ready = chosen && picture == chosen;
        g_free(chosen);
        return ready;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser()), GTK_RESPONSE_ACCEPT);
    // The third controller is the crop page, pushed after the picker's dismissal completes.
    ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 3; }));
    auto crop = std::dynamic_pointer_cast<MWTPersonalHeadController>(nav->topViewController());
    ASSERT_TRUE(crop);
    ASSERT_TRUE(crop->edit()->imageView()->image());
    // A width of 48 shows that the crop page holds the written picture, not the default image.
    EXPECT_EQ(crop->edit()->imageView()->image()->pixelWidth(), 48);
    EXPECT_EQ(chooser(), nullptr);
}

} // namespace
} // namespace kit
