/*
 * Implements the shared page controller. Construction fixes the navigation bar's frames. init
 * subscribes to the page's two refresh notifications and to foreground entry through weak
 * captures, then loads the view, and viewDidLoad assembles the bar and the content scroll view.
 * Layout runs through layoutPage, which places the scroll view under the bar, applies an owner's
 * viewFrame, pins the bottom view and sizes the content. Refresh requests that arrive while
 * isViewWillAppear is false only set a flag that viewWillAppear acts on. The scroll view and any
 * table go into the shared scroll-view registry and leave it in the destructor.
 */
#include "Commons/Controller/MWRootController.h"

#include "Commons/Controller/ScrollViewRegistry.h"
#include "Commons/TableView/ClassName.h"
#include "Commons/TableView/DequeueCell.h"
#include "Commons/TableView/MWTableViewCell.h"
#include "platform/core/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "refresh/RefreshAutoNormalFooter.h"
#include "refresh/RefreshNormalHeader.h"
#include "refresh/RefreshScrollView.h"
#include "ui/Utility.h"
#include "ui/c.h"
#include "ui/n.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

double statusBarHeight() { return ui::Screen::main().statusBarHeight(); }

// Only tables are excluded by type; any other kind of scroll view still counts toward the content.
bool isTable(const ui::View& view) { return dynamic_cast<const ui::TableView*>(&view) != nullptr; }

// Whether a view can extend the content: visible, not a table and not the page's root.
bool countsForContent(const ui::View& view) {
    return !isTable(view) && view.alpha() != 0 && !view.isHidden() && view.tag() != MWRootController::kRootViewTag;
}

double maxY(const ui::View& view) { return view.frame().origin.y + view.frame().size.height; }

// Removes only the first entry holding this exact address and does nothing when none matches, so
// the caller needs no shared_ptr to erase.
void eraseFirst(std::vector<std::shared_ptr<ui::ScrollView>>& registry, const ui::ScrollView* view) {
    auto it = std::find_if(registry.begin(), registry.end(), [view](const auto& entry) { return entry.get() == view; });
    if (it != registry.end()) registry.erase(it);
}

} // namespace

// Both notification names are built from qualifiedClassName, the same value init stores as
// pageName_, so a post reaches the live pages whose className() matches and no others.
std::string MWRootController::refreshNotificationName(std::string_view className) {
    return qualifiedClassName(className) + "_refresh";
}

std::string MWRootController::refreshViewOnlyNotificationName(std::string_view className) {
    return qualifiedClassName(className) + "_refresh_view_only";
}

double& MWRootController::maxTabBarHeight() {
    // Shared by all pages and only ever raised in layoutScrollView, so a page shown without a tab
    // bar still leaves room for the tallest one seen.
    static double height = 0;
    return height;
}

MWRootController::MWRootController() {
    // The bar's frames are fixed at creation from the window's short side and the status bar.
    const double s = c::shortSide();
    // A scale unit: on a 1080-point short side u is 1, on 540 it is 0.5; here only the back
    // button's x offset uses it.
    const double u = s / 1080;
    const double sb = statusBarHeight();
    // E.g. with s = 375 and a 20-point status bar: right button at x 330, title 275 wide from x
    // 50, bar 64 tall.
    rightBarButton_ = core::make<NXButton>(gfx::Rect{s - 45, sb, 40, 40});
    lvTitleLabel_ = core::make<ui::Label>(gfx::Rect{50, sb, s - 100, 40});
    navBar_ = core::make<ui::ImageView>(gfx::Rect{0, 0, s, sb + 44});
    backBtn_ = core::make<NXButton>(gfx::Rect{10 * u, sb, 40, 40});
}

std::weak_ptr<MWRootController> MWRootController::weakSelf() {
    // Needs the controller already owned by a shared_ptr, since shared_from_this has nothing to
    // share otherwise; init, its first user, runs after creation.
    return std::static_pointer_cast<MWRootController>(shared_from_this());
}

void MWRootController::init() {
    ui::ViewController::init();
    pageName_ = qualifiedClassName(className());
    // The scroll view gets only a weak link back, so it cannot keep the page alive.
    scrollView_->setRootController(weakSelf());
    auto& center = core::NotificationCenter::defaultCenter();
    auto weak = weakSelf();
    // Each closure holds a weak pointer and does nothing once the page is gone; the tokens stay in
    // observations_ until the destructor clears them.
    observations_.push_back(center.addObserver(refreshNotificationName(className()), [weak](const core::Notification& n) {
        if (auto self = weak.lock()) self->refreshNotiWithNoti(n);
    }));
    // Coming back to the foreground only lays the page out again; it loads no data.
    observations_.push_back(center.addObserver(std::string(n::enterForegroundNotification), [weak](const core::Notification& n) {
        if (auto self = weak.lock()) self->rloadScroll111(n);
    }));
    observations_.push_back(
        center.addObserver(refreshViewOnlyNotificationName(className()), [weak](const core::Notification& n) {
            if (auto self = weak.lock()) self->refreshViewNotiWithNoti(n);
        }));
    setExtendedLayoutIncludesOpaqueBars(false);
    // The bottom view must already be inside the scroll view when layoutBottomView walks the
    // scroll view's subviews and skips it by identity.
    scrollView_->addSubview(bottomView_);
    // The first use of the root view: it loads here, so the page's viewDidLoad runs as the last
    // step of its creation.
    view()->setTag(kRootViewTag);
}

MWRootController::~MWRootController() {
    auto& registry = scrollViewRegistry();
    // A table is only in the registry if createTableView ran, so it is erased only when present;
    // each erase removes a single matching entry.
    if (tableview_) eraseFirst(registry, tableview_.get());
    eraseFirst(registry, scrollView_.get());
    // The page name and "dealloc" are joined with no separator.
    core::log(pageName_ + "dealloc");
    observations_.clear();
}

void MWRootController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(c::colorFFFFFF());
    navBar_->setUserInteractionEnabled(true);
    // The scroll view goes in before setupNavBar adds the bar, so the bar draws above the content;
    // layoutPage brings it to the front again on each pass.
    view()->addSubview(scrollView_);
    backBtn_->setImage(gfx::Image::named("common_btn_back.png"));
    setupNavBar();
    lvTitleLabel_->setTextAlignment(ui::TextAlignment::left);
    lvTitleLabel_->setTextColor(c::color333333());
    navBar_->addSubview(lvTitleLabel_);
    lvTitleLabel_->setFont(gfx::Font::boldSystemFont(16));
    rightBarButton_->setHidden(true);
    rightBarButton_->setTitleColor(c::color4D4D4D());
    scrollViewRegistry().push_back(scrollView_);
}

void MWRootController::setupNavBar() {
    navBar_->setBackgroundColor(std::nullopt);
    navBar_->addSubview(backBtn_);
    navBar_->addSubview(rightBarButton_);
    auto weak = weakSelf();
    // Pops only while the page is still alive and sits in a navigation controller.
    backBtn_->setAction([weak](ui::Button&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
    });
    view()->addSubview(navBar_);
}

void MWRootController::refreshNotiWithNoti(const core::Notification&) {
    // Visible: reload from the first page now. Hidden: set a flag that the next viewWillAppear
    // turns into a single loadData(true), however many posts arrived.
    if (isViewWillAppear) {
        loadData(true);
    } else {
        isNeedRefresh = true;
    }
}

void MWRootController::rloadScroll111(const core::Notification&) { layoutPage(); }

void MWRootController::refreshViewNotiWithNoti(const core::Notification&) {
    // Same deferral with its own flag, so a hidden page can owe both kinds of refresh at once.
    if (isViewWillAppear) {
        refreshPageView();
    } else {
        isNeedRefreshOnly = true;
    }
}

void MWRootController::refreshPageView() {
    // Lays out before reloadView and the table reload so they see current frames, then again
    // because new content moves the content bottom and the bottom view.
    scrollView_->updateEmptyState(true);
    layoutPage();
    reloadView();
    if (tableview_) tableview_->reloadData();
    layoutPage();
}

void MWRootController::layoutPage() {
    backBtn_->setHidden(isBackBtnHidden);
    // The bar-based scroll frame comes first so an owner's viewFrame, applied next, overrides it;
    // a page given a viewFrame also loses its bar.
    layoutScrollView(shiftForTallStatusBar());
    if (viewFrame) {
        view()->setFrame(*viewFrame);
        scrollView_->setFrame(*viewFrame);
        navBar_->setHidden(true);
    }
    // Must follow the frame steps, since the bottom view's place depends on the scroll view's
    // height.
    layoutBottomView();
    view()->bringSubviewToFront(navBar_);
    if (tableview_) {
        const auto bounds = scrollView_->bounds();
        // Without tableviewFrame the table fills the scroll view's bounds.
        tableview_->setFrame(tableviewFrame.value_or(gfx::Rect{0, 0, bounds.size.width, bounds.size.height}));
    }
    // A page that asks not to scroll (a view tagged so anywhere below the scroll view) stays put.
    if (scrollView_->viewWithTag(kNoScrollTag)) {
        // Runs after layoutBottomView, so this zero content size replaces the one set there.
        scrollView_->setContentSize({0, 0});
        scrollView_->setContentOffset({0, 0}, false);
    }
}

double MWRootController::shiftForTallStatusBar() {
    // A 40-point status bar (a call in progress) pushes the page down by 20: the bar moves up by
    // as much.
    if (std::trunc(statusBarHeight()) != 40) return 0;
    // std::trunc lets any height from 40 up to just below 41 match; the returned -20 lifts the
    // scroll view by the same amount in layoutScrollView.
    auto bar = navBar_->frame();
    bar.origin.y = -20;
    navBar_->setFrame(bar);
    return -20;
}

void MWRootController::layoutScrollView(double shift) {
    // With a 20-point status bar nav is 64; with isBarHidden the height leaves room for
    // Utility::k_Height_TabBarBottom, otherwise for the largest tab bar recorded.
    const double nav = statusBarHeight() + 44;
    const double s = c::shortSide();
    const double l = c::longSide();
    if (isBarHidden) {
        scrollView_->setFrame({0, nav + shift, s, l - nav - Utility::k_Height_TabBarBottom()});
        return;
    }
    double tabBar = 0;
    if (auto navigation = navigationController()) {
        if (auto tabs = navigation->tabBarController()) tabBar = tabs->tabBar()->frame().size.height;
    }
    // E.g. a tab page lays out with a 49-point tab bar, then a pushed page finds none: tabBar is 0
    // but the maximum stays 49, so both scroll views stop 49 points short of the long side.
    maxTabBarHeight() = std::max(maxTabBarHeight(), tabBar);
    scrollView_->setFrame({0, nav + shift, s, l - nav - maxTabBarHeight()});
}

void MWRootController::layoutBottomView() {
    // The bottom view sits at the bottom of the visible area, or just below the content with its
    // gap when the content is taller; then the content size covers it.
    const double s = c::shortSide();
    const double u = s / 1080;
    const double h = scrollView_->frame().size.height;
    double contentBottom = 0;
    // The content bottom is the lowest edge among counting subviews other than the bottom view; a
    // no-scroll view counts only when it is more than 5u taller than the scroll view.
    for (const auto& sub : scrollView_->subviews()) {
        if (!countsForContent(*sub) || sub == bottomView_) continue;
        if (sub->tag() == kNoScrollTag && sub->frame().size.height <= h + 5 * u) continue;
        contentBottom = std::max(contentBottom, maxY(*sub));
    }
    double bottomHeight = 0;
    // The bottom view's height is the lowest edge of its own visible subviews, measured from its
    // own top.
    for (const auto& sub : bottomView_->subviews()) {
        if (countsForContent(*sub)) bottomHeight = std::max(bottomHeight, maxY(*sub));
    }
    // E.g. h 600, gap 20, bottom height 50: content ending at 700 gives need 770, y 720 and
    // content height 790; content ending at 300 gives need 370, y 550, maxY exactly 600, so the
    // content size is zeroed.
    const double need = contentBottom + bottomHeight + bottomViewToBottom;
    bottomView_->setFrame({0, std::max(h, need) - bottomHeight, s, bottomHeight});
    if (h < maxY(*bottomView_)) {
        scrollView_->setContentSize({view()->frame().size.width, maxY(*bottomView_) + bottomViewToBottom});
    } else {
        scrollView_->setContentSize({0, 0});
    }
}

void MWRootController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Set before the pending work so notifications posted during it run at once; each flag is
    // cleared only after its refresh has run.
    isViewWillAppear = true;
    if (isNeedRefresh) {
        loadData(true);
        isNeedRefresh = false;
    }
    if (isNeedRefreshOnly) {
        refreshPageView();
        isNeedRefreshOnly = false;
    }
    layoutPage();
    scrollView_->updateEmptyState(true);
    // Only children marked isViewShow get viewWillAppear, but every child is resized to the scroll
    // view's bounds through viewFrame, which its own layoutPage then applies.
    for (const auto& child : subControllers) {
        if (child->isViewShow) child->viewWillAppear(animated);
        const auto bounds = scrollView_->bounds();
        child->viewFrame = gfx::Rect{0, 0, bounds.size.width, bounds.size.height};
        child->view()->setFrame(*child->viewFrame);
    }
}

void MWRootController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    backBtn_->setHidden(isBackBtnHidden);
    // A child gets viewDidAppear only while its isViewWillAppear is set, that is after a
    // viewWillAppear with no viewWillDisappear since.
    for (const auto& child : subControllers) {
        if (child->isViewWillAppear) child->viewDidAppear(animated);
    }
    layoutPage();
}

void MWRootController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    for (const auto& child : subControllers) child->viewWillDisappear(animated);
    // Cleared after the children, so refresh notifications from here on wait for the next
    // viewWillAppear.
    isViewWillAppear = false;
}

void MWRootController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    view()->endEditing(true);
    for (const auto& child : subControllers) child->viewDidDisappear(animated);
}

void MWRootController::createTableView(ui::TableViewStyle style) {
    // Replaces any existing table; the refresh helpers below only call this when tableview_ is
    // empty.
    tableview_ = core::make<MWTableView>(gfx::Rect{}, style);
    scrollViewRegistry().push_back(tableview_);
    auto self = std::static_pointer_cast<MWRootController>(shared_from_this());
    // The page serves as delegate and data source through weak pointers; the row methods below are
    // the defaults a page overrides.
    tableview_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    tableview_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    scrollView_->addSubview(tableview_);
    tableview_->setEstimatedRowHeight(0);
    tableview_->setEstimatedSectionHeaderHeight(0);
    tableview_->setEstimatedSectionFooterHeight(0);
    tableview_->setSeparatorColor(gfx::Color::clear());
    tableview_->setBackgroundColor(c::colorF5F5F5());
}

void MWRootController::addTableHeaderRefresh() {
    // A grouped table is created first when the page has none, here and for the footer.
    if (!tableview_) createTableView(ui::TableViewStyle::grouped);
    auto weak = weakSelf();
    // Pulling down asks for the first page with loadData(true); the load-more footer asks for the
    // next with loadData(false).
    refresh::setRf_header(*tableview_, refresh::RefreshNormalHeader::headerWithRefreshingBlock([weak] {
                              if (auto self = weak.lock()) self->loadData(true);
                          }));
}

void MWRootController::addScrollHeaderRefresh() {
    auto weak = weakSelf();
    // The same pull-to-refresh on the content scroll view, for pages without a table.
    refresh::setRf_header(*scrollView_, refresh::RefreshNormalHeader::headerWithRefreshingBlock([weak] {
                              if (auto self = weak.lock()) self->loadData(true);
                          }));
}

void MWRootController::addTableFooterRefresh() {
    if (!tableview_) createTableView(ui::TableViewStyle::grouped);
    auto weak = weakSelf();
    refresh::setRf_footer(*tableview_, refresh::RefreshAutoNormalFooter::footerWithRefreshingBlock([weak] {
                              if (auto self = weak.lock()) self->loadData(false);
                          }));
}

void MWRootController::endRefreshing(long loaded, long total) {
    if (!tableview_) return;
    if (auto footer = refresh::rf_footer(*tableview_)) {
        // E.g. 40 loaded of 40 hides the load-more footer, 20 of 40 keeps it; without a table
        // nothing is ended, including any header on the scroll view.
        footer->setHidden(loaded >= total);
        footer->endRefreshing();
    }
    if (auto header = refresh::rf_header(*tableview_)) header->endRefreshing();
}

void MWRootController::scrollViewDidScroll(ui::ScrollView&) { view()->endEditing(true); }

void MWRootController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {}

std::optional<double> MWRootController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return 44; }

std::shared_ptr<ui::View> MWRootController::viewForHeaderInSection(ui::TableView& tableView, long section) {
    // Uses the page's own header height, or 0.001 when it returns nothing; the view spans the
    // short side.
    const double h = heightForHeaderInSection(tableView, section).value_or(0.001);
    return core::make<ui::View>(gfx::Rect{0, 0, c::shortSide(), h});
}

std::shared_ptr<ui::View> MWRootController::viewForFooterInSection(ui::TableView&, long) {
    return core::make<ui::View>(gfx::Rect{0, 0, c::shortSide(), 0.001});
}

std::optional<double> MWRootController::heightForFooterInSection(ui::TableView&, long) { return 0.001; }

std::optional<double> MWRootController::heightForHeaderInSection(ui::TableView&, long) { return 0.001; }

long MWRootController::numberOfRowsInSection(ui::TableView&, long) { return 0; }

std::shared_ptr<ui::TableViewCell> MWRootController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                           const ui::IndexPath&) {
    // Cells are reused under the page name, so each page class has its own reuse identifier.
    return dequeueCell<MWTableViewCell>(tableView, pageName_);
}

// One section with zero rows: an empty table until a page overrides numberOfRowsInSection.
long MWRootController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

} // namespace kit
