/*
 * Lays out items as a grid of equal cells per section and keeps cells only for the items on
 * screen. loadGeometry asks the data source for the counts and computes every item's frame into
 * itemFrames_, which numberOfItemsInSection and frameForItemAtIndexPath then read; it runs again
 * after a reload or a change of width. layoutSubviews finds the items whose frames meet the
 * visible bounds, returns cells that left them to the reuse pool and asks the data source only for
 * cells not already shown.
 */
#include "platform/ui/CollectionView.h"

#include "platform/ui/ReusableCells.h"

#include <algorithm>
#include <cmath>

namespace ui {

void CollectionView::init() {
    ScrollView::init();
    setAlwaysBounceVertical(true);
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    // A new source makes the geometry stale; the next layout computes it again.
    dataSource_ = std::move(dataSource);
    loaded_ = false;
    setNeedsLayout();
}

void CollectionView::reloadData() {
    // Each shown cell goes back to the pool, so the following layout asks the source for every
    // cell afresh.
    for (auto& [p, cell] : visible_) {
        cell->removeFromSuperview();
        keepForReuse(reusable_, cell);
    }
    visible_.clear();
    loadGeometry();
    setNeedsLayout();
    executeReloadDataBlock();
}

void CollectionView::loadGeometry() {
    loaded_ = true;
    itemFrames_.clear();
    auto source = dataSource();
    // Negative counts from the source are taken as zero, here and for the items.
    long sections = source ? std::max(0L, source->numberOfSectionsInCollectionView(*this)) : 0;
    double width = bounds().width();
    laidOutWidth_ = width;
    double usable = width - sectionInset_.left - sectionInset_.right;
    // As many items as fit in a row, at least one.
    long perRow = std::max(1L, static_cast<long>(std::floor((usable + interitemSpacing_) / (itemSize_.width + interitemSpacing_))));
    double y = 0;
    for (long s = 0; s < sections; ++s) {
        long items = std::max(0L, source->numberOfItemsInSection(*this, s));
        std::vector<gfx::Rect> frames;
        y += sectionInset_.top;
        for (long i = 0; i < items; ++i) {
            long column = i % perRow, row = i / perRow;
            frames.push_back({sectionInset_.left + column * (itemSize_.width + interitemSpacing_),
                              y + row * (itemSize_.height + lineSpacing_), itemSize_.width, itemSize_.height});
        }
        // Rows round up (7 items at 3 per row make 3 rows), spacing lies only between rows, and an
        // empty section adds only its insets.
        long rows = (items + perRow - 1) / perRow;
        if (rows > 0) y += rows * itemSize_.height + (rows - 1) * lineSpacing_;
        y += sectionInset_.bottom;
        itemFrames_.push_back(std::move(frames));
    }
    setContentSize({width, y});
}

long CollectionView::numberOfItemsInSection(long section) const {
    // Counts come from itemFrames_, not from the data source, so they reflect the last
    // loadGeometry.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<long>(itemFrames_[static_cast<size_t>(section)].size());
}

std::int64_t CollectionView::totalDataCount() const {
    std::int64_t total = 0;
    for (long s = 0; s < numberOfSections(); ++s) total += numberOfItemsInSection(s);
    return total;
}

gfx::Rect CollectionView::frameForItemAtIndexPath(const IndexPath& p) const {
    // A path outside the computed items gives an empty rect; numberOfItemsInSection checks the
    // section.
    if (p.item() < 0 || p.item() >= numberOfItemsInSection(p.section)) return {};
    return itemFrames_[static_cast<size_t>(p.section)][static_cast<size_t>(p.item())];
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier) {
    return takeReusable(reusable_, identifier);
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The geometry is computed here on first layout and again whenever the width differs from the
    // one it was computed for.
    if (!loaded_ || laidOutWidth_ != bounds().width()) loadGeometry();
    gfx::Rect visible = bounds();
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> kept;
    std::vector<IndexPath> needed;
    // needed is built in section-then-item order; the binary_search below relies on it being
    // sorted by IndexPath's ordering.
    for (long s = 0; s < numberOfSections(); ++s)
        for (long i = 0; i < numberOfItemsInSection(s); ++i)
            if (frameForItemAtIndexPath({s, i}).intersects(visible)) needed.push_back({s, i});
    for (auto& [p, cell] : visible_) {
        if (std::binary_search(needed.begin(), needed.end(), p)) {
            kept[p] = cell;
        } else {
            cell->removeFromSuperview();
            keepForReuse(reusable_, cell);
        }
    }
    visible_ = std::move(kept);
    auto source = dataSource();
    for (const auto& p : needed) {
        auto cell = cellForItemAtIndexPath(p);
        if (!cell && source) {
            cell = source->cellForItemAtIndexPath(*this, p);
            // A null cell leaves the item without a cell; the next layout asks for it again.
            if (!cell) continue;
            visible_[p] = cell;
            addSubview(cell);
        }
        // Kept cells get their frame again as well, since a width change moves the frames.
        if (cell) cell->setFrame(frameForItemAtIndexPath(p));
    }
}

} // namespace ui
