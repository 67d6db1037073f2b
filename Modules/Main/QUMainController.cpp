#include "Modules/Main/QUMainController.h"

#include "Modules/Main/QUMainDetailController.h"
#include "Modules/Main/QUMainItemSeg.h"
#include "platform/ui/NavigationController.h"
#include "refresh/RefreshHeader.h"
#include "refresh/RefreshScrollView.h"
#include "ui/Utility.h"
#include "ui/ViewGeometry.h"
#include "ui/c.h"

namespace kit {

namespace {

} // namespace

QUMainController::QUMainController() {
    const double u = c::unit();
    topBgImageView_ = core::make<ui::ImageView>(gfx::Rect{44 * u, 43.5 * u, 998 * u, 89 * u});
    searchView_ = core::make<QUMainSearchView>(gfx::Rect{0, 176 * u, 1080 * u, 126 * u});
    classSeg_ = core::make<SegmentView>(gfx::Rect{0, 372 * u, 1080 * u, 126 * u});
}

void QUMainController::init() {
    // The request front refers back to the page before the page loads its view.
    api_->controller = std::static_pointer_cast<MWRootController>(shared_from_this());
    MWRootController::init();
}

void QUMainController::viewDidLoad() {
    MWRootController::viewDidLoad();
    navBar()->setBackgroundColor(c::colorFFFFFF());
    view()->setBackgroundColor(c::colorFFFFFF());
    scrollView()->setBackgroundColor(c::colorFFFFFF());
    isBarHidden = true;
    isBackBtnHidden = false;

    topBgImageView_->setImage(gfx::Image::named("main_img_bg.png"));
    scrollView()->addSubview(topBgImageView_);
    backBtn()->setImage(Utility::imageForToRectCenter({120, 120}, gfx::Image::named("common_btn_left_slide.png")));

    scrollView()->addSubview(searchView_);
    scrollView()->addSubview(classSeg_);
    // Flow mode: every group is as wide as the column, so each sits alone on its row.
    classSeg_->setIsAutoSize(true);

    std::weak_ptr<QUMainController> weakSelf = std::static_pointer_cast<QUMainController>(shared_from_this());
    searchView_->setAction([weakSelf](ui::Button&) {
        if (auto self = weakSelf.lock()) self->openSearch();
    });
    addScrollHeaderRefresh();
}

void QUMainController::openSearch() {
    if (auto navigation = navigationController())
        navigation->pushViewController(core::make<QUMainDetailController>(std::nullopt), true);
}

void QUMainController::loadData(bool) {
    std::weak_ptr<QUMainController> weakSelf = std::static_pointer_cast<QUMainController>(shared_from_this());
    api_->tagList(
        network::Api::kTagListPath, {},
        [weakSelf](const std::shared_ptr<network::MWMainListModel>& model, const core::Dictionary& answer) {
            // The side menu reads the last tag list for the about page's address.
            network::Api::rememberMainList(model, answer, [weakSelf](const auto& list, const core::Dictionary&) {
                auto self = weakSelf.lock();
                if (!self) return;
                self->listModel_ = list;
                self->endHeaderRefreshing();
            });
        },
        // A failed pull must not leave the header spinning: the page lives for the whole run, and
        // a busy header would also keep the loading overlay away from every later request.
        [weakSelf](const std::shared_ptr<network::MWModel>&, const core::Dictionary&) {
            if (auto self = weakSelf.lock()) self->endHeaderRefreshing();
        },
        true);
}

void QUMainController::endHeaderRefreshing() {
    if (auto header = refresh::rf_header(*scrollView())) header->endRefreshing();
}

void QUMainController::reloadView() {
    if (!listModel_) return;
    std::weak_ptr<QUMainController> weakSelf = std::static_pointer_cast<QUMainController>(shared_from_this());
    // The groups of this rebuild, also when they are built later.
    std::shared_ptr<const network::MWMainListModel> list = listModel_;
    classSeg_->setUpCustomView = [weakSelf, list](std::int64_t index, SegmentItemView& item) {
        if (auto self = weakSelf.lock()) self->buildGroup(*list, index, item);
    };
    // A long list is laid out from the groups' heights, which follow from their tag counts, and
    // each group is built when it comes near the screen; a short one is built whole, as always.
    std::size_t views = list->list.size();
    for (const auto& group : list->list) views += group->content.size();
    if (views > static_cast<std::size_t>(SegmentView::kEagerItems)) {
        classSeg_->sizeOfItem = [list](std::int64_t index) {
            const auto tags = list->list[static_cast<std::size_t>(index)]->content.size();
            return gfx::Size{1080 * c::unit(), QUMainItemSeg::heightFor(static_cast<std::int64_t>(tags))};
        };
    } else {
        classSeg_->sizeOfItem = nullptr;
    }
    // Every group is as wide as the column, so the flow stacks them without gaps and makes the
    // column as tall as their sum, once, at the end of the rebuild.
    classSeg_->setItemCount(static_cast<std::int64_t>(list->list.size()));
}

void QUMainController::buildGroup(const network::MWMainListModel& list, std::int64_t index, SegmentItemView& item) {
    if (index < 0 || index >= static_cast<std::int64_t>(list.list.size())) return;
    const auto& model = list.list[static_cast<std::size_t>(index)];
    auto group = core::make<QUMainItemSeg>(gfx::Rect{0, 0, 1080 * c::unit(), 0});
    group->setController(std::static_pointer_cast<QUMainController>(shared_from_this()));
    item.addSubview(group);
    group->titleLabel()->setText(model->title);
    group->setModel(model);
    setSize(item, size(*group));
}

} // namespace kit
