#include "ui/SegmentView.h"

#include "image_cache/RIImageViewWebCache.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "ui/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kit {
namespace {

using ItemList = std::vector<std::shared_ptr<SegmentItemView>>;

// The class-wide pools: for an identifier X, "X__unused" holds parked views and "X__unuseing" the
// views taken from it since the last rebuild. Made on first use and kept for the process.
std::map<std::string, ItemList>& pools() {
    static auto* shared = new std::map<std::string, ItemList>;
    return *shared;
}

// An icon address as a URL; text that is no URL counts as none.
std::optional<net::URL> iconURL(const std::optional<std::string>& address) {
    return address ? net::URL::parse(*address) : std::nullopt;
}

} // namespace

std::int64_t SegmentView::getLinesFromCount(std::int64_t count, std::int64_t perLine) {
    // A per-line value of 0 counts as a quotient of 0 and a remainder of the whole count, so the
    // division that would be undefined is never made.
    if (perLine == 0) return count != 0 ? 1 : 0;
    return count / perLine + (count % perLine != 0 ? 1 : 0);
}

std::shared_ptr<SegmentItemView> SegmentView::getUnUsed(std::int64_t index, ItemList& pool) {
    if (pool.empty()) return nullptr;
    auto same = std::find_if(pool.begin(), pool.end(), [&](const auto& view) { return view->index() == index; });
    if (same == pool.end()) same = std::prev(pool.end());
    auto view = *same;
    pool.erase(same);
    return view;
}

void SegmentView::clearIds() { pools().clear(); }

void SegmentView::attachClick(SegmentItemView& item) {
    item.removeTarget(nullptr, ui::allEvents);
    std::weak_ptr<SegmentView> weakSelf = std::static_pointer_cast<SegmentView>(shared_from_this());
    item.addTarget(std::weak_ptr<void>(weakSelf), [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock()) self->click(static_cast<SegmentItemView&>(sender));
    }, ui::touchUpInside);
}

void SegmentView::setItemCount(std::int64_t count, std::int64_t perLine, const std::optional<std::string>& ide) {
    ItemList* freePool = nullptr;
    ItemList* inUse = nullptr;
    if (ide) {
        freePool = &pools()[*ide + "__unused"];
        inUse = &pools()[*ide + "__unuseing"];
    }
    for (const auto& item : itemViews_) {
        if (!item) continue;
        if (freePool) {
            freePool->push_back(item);
            if (auto at = std::find(inUse->begin(), inUse->end(), item); at != inUse->end()) inUse->erase(at);
        }
        item->removeFromSuperview();
    }
    itemViews_.clear();
    buildsNearScreen_ = false;
    scrollWatches_.clear();
    flow_ = {};
    if (perLine == 0) return;

    grid_ = {perLine, getLinesFromCount(count, perLine), bounds().size};
    const bool flowsFromSizes = isAutoSize_ && numberOfLines_ != 1 && sizeOfItem && !ide;
    if ((!isAutoSize_ && !ide && count > kEagerItems) || flowsFromSizes) {
        // Built where they show (layoutSubviews) and when selected.
        if (flowsFromSizes) {
            flow_ = flow(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), sizeFromOwner(), width(*this));
            flowWidth_ = width(*this);
            setHeight(*this, flow_.height);
        }
        buildsNearScreen_ = true;
        itemViews_.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        watchScrolling();
        setNeedsLayout();
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::shared_ptr<SegmentItemView> item;
        if (freePool && !freePool->empty()) {
            item = getUnUsed(i, *freePool);
            inUse->push_back(item);
            if (!isAutoSize_) item->setFrame(cellOf(i));
        } else {
            item = isAutoSize_ ? core::make<SegmentItemView>() : core::make<SegmentItemView>(cellOf(i));
        }
        placeItem(i, item);
        itemViews_.push_back(item);
    }
    if (isAutoSize_) {
        if (numberOfLines_ == 1) autoLinesViews(itemViews_);
        else autoSizeViews(itemViews_);
    }
}

std::function<gfx::Size(std::size_t)> SegmentView::sizeFromOwner() const {
    return [block = sizeOfItem](std::size_t i) { return block(static_cast<std::int64_t>(i)); };
}

gfx::Rect SegmentView::cellOf(std::int64_t i) const {
    const double w = grid_.size.width / static_cast<double>(grid_.perLine);
    const double h = grid_.size.height / static_cast<double>(grid_.lines);
    return {w * static_cast<double>(i % grid_.perLine), h * static_cast<double>(i / grid_.perLine), w, h};
}

void SegmentView::placeItem(std::int64_t i, const std::shared_ptr<SegmentItemView>& item) {
    item->setIndex(i);
    item->setSeg(std::static_pointer_cast<SegmentView>(shared_from_this()));
    if (setUpCustomView) {
        setUpCustomView(i, *item);
        item->setItemSelected(i == index_);
    }
    attachClick(*item);
    addSubview(item);
}

void SegmentView::buildItem(std::int64_t i) {
    auto& slot = itemViews_[static_cast<std::size_t>(i)];
    if (slot) return;
    const bool inFlow = !flow_.rows.empty();
    auto item = inFlow ? core::make<SegmentItemView>() : core::make<SegmentItemView>(cellOf(i));
    slot = item;
    placeItem(i, item);
    if (!inFlow) return;
    // Where the flow put it, at the size the set-up block gave it.
    auto row = std::upper_bound(flow_.rows.begin(), flow_.rows.end(), i,
                                [](std::int64_t index, const FlowRow& r) { return index < r.first; });
    placeRow(flow_, static_cast<std::size_t>(std::prev(row) - flow_.rows.begin()), itemViews_.size(), sizeFromOwner(),
             flowWidth_, [&](std::size_t at, gfx::Point centre) {
                 if (at == static_cast<std::size_t>(i)) item->setCenter(centre);
             });
}

void SegmentView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (buildsNearScreen_) buildNearScreen();
}

void SegmentView::buildNearScreen() {
    auto window = this->window();
    if (!window || itemViews_.empty()) return;
    // What the window shows, in this view's space, grown by half its size on every side so that
    // items are built before they come into view.
    const gfx::Rect w = window->bounds();
    const gfx::Point a = convertPointFromWindow(w.origin), b = convertPointFromWindow({w.maxX(), w.maxY()});
    const double top = std::min(a.y, b.y) - w.height() / 2, bottom = std::max(a.y, b.y) + w.height() / 2;
    const double left = std::min(a.x, b.x) - w.width() / 2, right = std::max(a.x, b.x) + w.width() / 2;
    const auto count = static_cast<std::int64_t>(itemViews_.size());
    if (!flow_.rows.empty()) {
        // Rows start at rising tops: from the last row that starts above the band to the last
        // that starts within it.
        auto row = std::upper_bound(flow_.rows.begin(), flow_.rows.end(), top,
                                    [](double y, const FlowRow& r) { return y < r.top; });
        if (row != flow_.rows.begin()) --row;
        for (; row != flow_.rows.end() && row->top <= bottom; ++row) {
            const std::int64_t end = std::next(row) == flow_.rows.end() ? count : std::next(row)->first;
            for (std::int64_t i = row->first; i < end; ++i) buildItem(i);
        }
        return;
    }
    const double cellHeight = grid_.size.height / static_cast<double>(grid_.lines);
    const double cellWidth = grid_.size.width / static_cast<double>(grid_.perLine);
    if (!(cellHeight > 0) || !(cellWidth > 0) || bottom < 0 || right < 0) return;
    auto clamp = [](double v, std::int64_t last) {
        return std::clamp(static_cast<std::int64_t>(std::floor(std::clamp(v, -1.0, 1e15))), std::int64_t{0}, last);
    };
    const std::int64_t firstLine = clamp(top / cellHeight, grid_.lines - 1);
    const std::int64_t lastLine = clamp(bottom / cellHeight, grid_.lines - 1);
    const std::int64_t firstColumn = clamp(left / cellWidth, grid_.perLine - 1);
    const std::int64_t lastColumn = clamp(right / cellWidth, grid_.perLine - 1);
    for (std::int64_t line = firstLine; line <= lastLine; ++line)
        for (std::int64_t column = firstColumn; column <= lastColumn; ++column)
            if (const std::int64_t i = line * grid_.perLine + column; i < count) buildItem(i);
}

void SegmentView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    if (!buildsNearScreen_) return;
    watchScrolling();
    setNeedsLayout();
}

void SegmentView::watchScrolling() {
    scrollWatches_.clear();
    std::weak_ptr<SegmentView> weakSelf = std::static_pointer_cast<SegmentView>(shared_from_this());
    for (ui::View* v = superviewPointer(); v; v = v->superviewPointer()) {
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(v)) {
            scrollWatches_.push_back(scroll->observeContentOffset([weakSelf](const auto&) {
                if (auto self = weakSelf.lock()) self->setNeedsLayout();
            }));
        }
    }
}

void SegmentView::setItemCount(std::int64_t count, std::int64_t perLine) { setItemCount(count, perLine, std::nullopt); }

void SegmentView::setItemCount(std::int64_t count) {
    const std::int64_t remembered = index_;
    setItemCount(count, count);
    setIndex(remembered);
}

void SegmentView::refreshView() { setItemCount(static_cast<std::int64_t>(itemViews_.size())); }

void SegmentView::autoLinesViews(const ItemList& views) {
    setWidth(*this, 0);
    for (const auto& item : views) {
        setX(*item, width(*this));
        setHeight(*item, height(*this));
        setWidth(*this, x(*item) + width(*item));
    }
}

void SegmentView::autoSizeViews(const ItemList& views) {
    auto sizeAt = [&](std::size_t i) { return views[i]->frame().size; };
    const Flow laidOut = flow(views.size(), sizeAt, width(*this));
    for (std::size_t r = 0; r < laidOut.rows.size(); ++r)
        placeRow(laidOut, r, views.size(), sizeAt, width(*this), [&](std::size_t i, gfx::Point centre) { views[i]->setCenter(centre); });
    setHeight(*this, laidOut.height);
}

SegmentView::Flow SegmentView::flow(std::size_t count, const std::function<gfx::Size(std::size_t)>& sizeAt, double Wv) {
    const double screenWidth = ui::Screen::main().bounds().width();
    Flow out;
    out.gap = screenWidth * 40 / 1080;
    const double G = std::trunc(out.gap);
    double V = G;

    // The rows: where each starts and how tall it is (at most one an item, kept to their number).
    out.rows.reserve(count);
    bool rowOpen = false;
    std::size_t inRow = 0;
    double rowWidth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const gfx::Size size = sizeAt(i);
        if (!rowOpen) {
            out.rows.push_back({static_cast<std::int64_t>(i)});
            rowOpen = true;
            inRow = 0;
            rowWidth = 0;
        }
        FlowRow* row = &out.rows.back();
        const double w = size.width, h = size.height;
        if (w > Wv - 2 * G) {
            // An oversized item ends its row and takes the vertical gaps away from the whole pass.
            row->height = h;
            rowOpen = false;
            V = 0;
            continue;
        }
        const double gaps = static_cast<double>(inRow + 1) * G;
        if (inRow != 0 && !(rowWidth + w + gaps < Wv)) {
            // The item opens the next row. An empty row takes any item that is not oversized, so
            // the walk always moves on.
            out.rows.push_back({static_cast<std::int64_t>(i)});
            row = &out.rows.back();
            inRow = 0;
            rowWidth = 0;
        }
        ++inRow;
        rowWidth += w;
        row->height = std::max(row->height, h);
    }
    out.rows.shrink_to_fit();

    double top = 0;
    for (auto& row : out.rows) {
        row.top = top;
        top += row.height + V;
    }
    out.halfGap = std::trunc(V / 2);
    out.height = top + V;
    return out;
}

void SegmentView::placeRow(const Flow& laidOut, std::size_t r, std::size_t count,
                           const std::function<gfx::Size(std::size_t)>& sizeAt, double Wv,
                           const std::function<void(std::size_t, gfx::Point)>& place) {
    const FlowRow& row = laidOut.rows[r];
    const auto end = r + 1 < laidOut.rows.size() ? static_cast<std::size_t>(laidOut.rows[r + 1].first) : count;
    const double cy = row.top + row.height / 2 + laidOut.halfGap;
    double previousRight = 0;
    for (auto i = static_cast<std::size_t>(row.first); i < end; ++i) {
        const double w = sizeAt(i).width;
        const double cx = previousRight + (w < Wv ? laidOut.gap : 0) + w / 2;
        place(i, {cx, cy});
        // The item's right edge as its layer works out its left one from the centre.
        previousRight = ((0.0 - w * 0.5) + cx) + w;
    }
}

void SegmentView::setItems(std::vector<std::shared_ptr<SegmentViewItemModel>> items) {
    items_ = std::move(items);
    for (const auto& item : itemViews_)
        if (item) item->removeFromSuperview();
    itemViews_.clear();
    buildsNearScreen_ = false;
    scrollWatches_.clear();

    const gfx::Size size = bounds().size;
    const double cellWidth = items_.empty() ? 0 : size.width / static_cast<double>(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& model = items_[i];
        auto item = core::make<SegmentItemView>(gfx::Rect{cellWidth * static_cast<double>(i), 0, cellWidth, size.height},
                                                imageSize_, imageOffset_);
        item->detailLabel()->setText(model->title.value_or(""));
        // Remote icons load into the icon view, the normal one as its image and the selected one
        // as its highlighted image, each in its own slot so neither load cancels the other and a
        // local normal icon is never replaced.
        if (model->imageString) item->setIconImage(gfx::Image::named(*model->imageString));
        else image_cache::ri_setImageWithURL(*item->iconImageView(), iconURL(model->imageUrl));
        if (model->hightlightImageString) item->setHighlightedIconImage(gfx::Image::named(*model->hightlightImageString));
        else image_cache::ri_setHighlightedImageWithURL(*item->iconImageView(), iconURL(model->hightlightUrl));

        item->setItemSelected(false);
        item->setIndex(static_cast<std::int64_t>(i));
        attachClick(*item);
        addSubview(item);
        itemViews_.push_back(item);
    }
}

void SegmentView::setIndex(std::int64_t index) {
    // A selected item of a large grid is built (as any item, for the index before), so that it
    // can show its state.
    if (buildsNearScreen_ && index >= 0 && index < static_cast<std::int64_t>(itemViews_.size())) buildItem(index);
    index_ = index;
    std::shared_ptr<SegmentItemView> chosen;
    for (std::size_t i = 0; i < itemViews_.size(); ++i) {
        if (static_cast<std::int64_t>(i) == index) chosen = itemViews_[i];
        else if (itemViews_[i]) itemViews_[i]->setItemSelected(false);
    }
    // An index with no item selects nothing; in cancel mode it also clears the index.
    if (canCancel_) {
        if (chosen) chosen->setItemSelected(!chosen->itemSelected());
        if (!chosen || !chosen->itemSelected()) index_ = -1;
    } else if (chosen) {
        chosen->setItemSelected(true);
    }
}

void SegmentView::click(SegmentItemView& item) {
    // The blocks may rebuild this view and drop the item, so both stay alive for the whole tap.
    auto keepItem = item.shared_from_this();
    auto keepSelf = shared_from_this();
    const std::int64_t tapped = item.index();
    if (tapped == index_ && !canCancel_ && !reclickAble_) return;
    setIndex(tapped);
    if (auto d = delegate()) d->segmentView(*this, item);
    if (didClickItem) didClickItem(tapped, item);
}

} // namespace kit
