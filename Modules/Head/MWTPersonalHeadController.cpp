/*
 * Runs the profile-picture page in its view or crop mode, with the mode fixed for the page's
 * lifetime. The constructor sizes the edit view, and init places it and starts listening for the
 * reload notification. viewDidLoad then turns the bar's right-hand button into either the source
 * sheet or "确定". In view mode, the sheet leads to openPicker, and the picker's delegate callback
 * pushes a new crop-mode page once the picker has been dismissed. In crop mode, save writes the
 * cropped square to the stored head path, posts the reload notification so pages showing the
 * picture refresh, and pops back.
 */
#include "Modules/Head/MWTPersonalHeadController.h"

#include "Modules/Common/ImageViewGlobals.h"
#include "Modules/Common/QULeftController.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/ui/NavigationController.h"
#include "ui/HUDToastIndicator.h"
#include "ui/NXAlertController.h"
#include "ui/Utility.h"
#include "ui/c.h"
#include "ui/n.h"

#include <filesystem>

namespace kit {
namespace {
// The image for view mode's bar button, which is drawn centred in a 120 by 120 canvas.
constexpr const char* kMoreImageName = "tpersonal_right_btn_more.png";
}

MWTPersonalHeadController::MWTPersonalHeadController(MWTPersonalHeadType type, gfx::ImagePtr image)
    : _type(type), initialImage_(std::move(image)) {
    // The layout is measured on a 1080-unit short side, so u scales it to the screen. A 1080 short
    // side gives u = 1 and the frame (40, 125, 1000, 1000); a 540 short side gives u = 0.5 and the
    // frame (20, 62.5, 500, 500). Width and height are equal, so the circle fits a square.
    const double s = c::shortSide();
    const double u = s / 1080;
    // edit_ is made here rather than in init, so edit() is usable as soon as construction returns;
    // the picker callback relies on this when it sets the photo on a new crop page.
    edit_ = core::make<ImageEditView>(gfx::Rect{40 * u, 125 * u, s - 80 * u, s - 80 * u});
}

MWTPersonalHeadController::~MWTPersonalHeadController() = default;

void MWTPersonalHeadController::init() {
    // The base loads the view here, so viewDidLoad has run when it returns.
    MWRootController::init();
    // initialImage_ stays on screen until a reload replaces it; a page may be created with a null
    // image.
    edit_->setEditImage(initialImage_);
    scrollView()->addSubview(edit_);
    // View mode shows the picture only: it cannot be moved or zoomed.
    if (_type == MWTPersonalHeadType::view) edit_->scrollView()->setUserInteractionEnabled(false);

    // A weak pointer keeps the observer's closure from holding the page alive. shared_from_this
    // requires the page to be owned by a shared_ptr, which core::make provides.
    std::weak_ptr<MWTPersonalHeadController> weak = std::static_pointer_cast<MWTPersonalHeadController>(shared_from_this());
    // The token is kept in a member for as long as the page exists.
    reloadHeadObservation_ = core::NotificationCenter::defaultCenter().addObserver(
        std::string(n::reloadHeadNotification), [weak](const core::Notification& notification) {
            // The notification is forwarded only while the page still exists; once the page is
            // gone, the closure does nothing.
            if (auto self = weak.lock()) self->refreshViewNotiWithNoti(notification);
        });
}

void MWTPersonalHeadController::viewDidLoad() {
    MWRootController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color::black());
    navBar()->setBackgroundColor(c::colorFFFFFF());
    lvTitleLabel()->setText("个人头像");
    scrollView()->setBackgroundColor(gfx::Color::black());

    // The same weak pointer serves both button actions, so a tap after the page is gone does
    // nothing.
    std::weak_ptr<MWTPersonalHeadController> weak = std::static_pointer_cast<MWTPersonalHeadController>(shared_from_this());
    const auto& button = rightBarButton();
    // Any type other than view gets the "确定" layout.
    if (_type != MWTPersonalHeadType::view) {
        button->setHidden(false);
        button->layer()->setCornerRadius(7);
        button->setBackgroundColor(c::color00B7EE());
        button->titleLabel()->setFont(gfx::Font::systemFont(12));
        button->setTitle(std::string("确定"));
        button->setTitleColor(c::color333333());
        // The frame is shrunk by 10 in height and moved down by 5, so it stays centred vertically.
        // It is 60 wide and starts 80 from the short side, leaving a 20-unit right margin: with a
        // short side of 375, x = 295 and the right edge is at 355.
        gfx::Rect f = button->frame();
        f.origin.y += 5;
        f.size.width = 60;
        f.origin.x = c::shortSide() - 80;
        f.size.height -= 10;
        button->setFrame(f);
        button->setAction([weak](ui::Button&) {
            if (auto self = weak.lock()) self->save();
        });
    } else {
        button->setImage(Utility::imageForToRectCenter({120, 120}, gfx::Image::named(kMoreImageName)));
        button->setHidden(false);
        button->setAction([weak](ui::Button&) {
            if (auto self = weak.lock()) self->showPhotoSourceSheet();
        });
    }
}

// The stored file is loaded through ri_load. The callback replaces the picture only when a
// non-null image arrives and the edit view still exists.
void MWTPersonalHeadController::reloadView() {
    std::weak_ptr<ImageEditView> weakEdit = edit_;
    ri_load(*edit_->imageView(), net::URL::fileURL(QULeftController::headImagePath()), 0,
            [weakEdit](const gfx::ImagePtr& image) {
                if (auto e = weakEdit.lock(); e && image) e->setEditImage(image);
            });
}

// The sheet's indexes follow its titles: 0 opens the camera, 1 opens the album, and 2 ("取消") falls
// through both branches and does nothing.
void MWTPersonalHeadController::showPhotoSourceSheet() {
    std::weak_ptr<MWTPersonalHeadController> weak = std::static_pointer_cast<MWTPersonalHeadController>(shared_from_this());
    NXAlertController::show(
        {"拍照", "从手机相册选择", "取消"},
        [weak](long index) {
            auto self = weak.lock();
            if (!self) return;
            if (index == 0) self->showCameraPermissionAlert();
            else if (index == 1) self->showPhotoLibraryPermissionAlert();
        },
        "请点击以下按钮", std::static_pointer_cast<ui::ViewController>(shared_from_this()), "操作", 0);
}

// Both public entry points share openPicker; they differ only in the source and in the toast shown
// when that source is missing.
void MWTPersonalHeadController::showCameraPermissionAlert() {
    openPicker(ui::ImagePickerControllerSourceType::camera, "请开启相机权限");
}

void MWTPersonalHeadController::showPhotoLibraryPermissionAlert() {
    openPicker(ui::ImagePickerControllerSourceType::photoLibrary, "请开启相册权限");
}

// Availability is checked first. A missing source produces a toast and no picker, so the delegate
// is never called.
void MWTPersonalHeadController::openPicker(ui::ImagePickerControllerSourceType type, const char* unavailableMessage) {
    if (!ui::ImagePickerController::isSourceTypeAvailable(type)) {
        HUDToastIndicator::showToastMessage(std::string(unavailableMessage));
        return;
    }
    auto picker = core::make<ui::ImagePickerController>();
    picker->setDelegate(std::static_pointer_cast<MWTPersonalHeadController>(shared_from_this()));
    picker->setSourceType(type);
    // Editing is off, so the delegate works with info.originalImage.
    picker->setAllowsEditing(false);
    presentViewController(picker, true);
}

// With no image, a toast is shown. The album picker is dismissed, but the camera picker stays open
// so the user can try again.
void MWTPersonalHeadController::imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) {
    if (!info.originalImage) {
        HUDToastIndicator::showToastMessage(std::string("打开失败"));
        // The desktop's chooser has closed by now and cannot stay open: back to this page.
        if (picker.sourceType() == ui::ImagePickerControllerSourceType::photoLibrary) picker.dismissViewControllerAnimated(true);
        return;
    }
    std::weak_ptr<MWTPersonalHeadController> weak = std::static_pointer_cast<MWTPersonalHeadController>(shared_from_this());
    gfx::ImagePtr photo = info.originalImage;
    // The photo is captured by its shared pointer. The crop page is pushed only in the dismissal's
    // completion, so the picker is gone before the push happens.
    picker.dismissViewControllerAnimated(true, [weak, photo] {
        auto self = weak.lock();
        if (!self) return;
        // The crop page starts with the default head image, and it is replaced by the photo
        // straight after creation.
        auto crop = core::make<MWTPersonalHeadController>(MWTPersonalHeadType::crop, gfx::Image::named(kHeadDefaultImageName));
        crop->edit()->setEditImage(photo);
        if (auto nav = self->navigationController()) nav->pushViewController(crop, true);
    });
}

void MWTPersonalHeadController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

// Returns nothing when PNG data is absent or empty, so save treats both cases as a failure to
// encode.
std::optional<std::string> MWTPersonalHeadController::encodeHead(const gfx::Image& image) {
    auto png = image.pngData();
    if (!png || png->empty()) return std::nullopt;
    return std::move(*png);
}

// The steps run in this order: crop, make the folder, encode, write. Any failure logs and returns
// before the post and the pop, so the page stays where it is and listeners keep the old picture.
void MWTPersonalHeadController::save() {
    auto image = edit_->croppedImage();
    const std::string path = QULeftController::headImagePath();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (auto made = core::files::createDirectories(folder); !made.ok()) {
        core::log("head picture: not saved: the folder " + folder + " cannot be made: " + made.error().description);
        return;
    }
    // A null crop is treated the same as a failed encoding.
    auto png = image ? encodeHead(*image) : std::nullopt;
    if (!png) {
        core::log("head picture: not saved: the crop does not encode as PNG");
        return;
    }
    if (auto written = core::files::writeAtomically(path, *png); !written.ok()) {
        core::log("head picture: not saved: " + path + " cannot be written: " + written.error().description);
        return;
    }
    // The post comes only after the write succeeds, so observers that reload read the new file.
    core::NotificationCenter::defaultCenter().post(std::string(n::reloadHeadNotification));
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

} // namespace kit
