/*
 * Lays out a vertical list of sections and rows from the data source, with cells created and
 * reused only for the rows in view. loadGeometry caches each section's top, bottom, header and
 * footer heights and row tops, and sets the content size from them. The setters only mark that
 * geometry stale, and the next layoutSubviews rebuilds it; reloadData rebuilds it at once. tile
 * then turns the cached geometry into placed cells and floating headers and footers. Selection is
 * held as an index path, applied to cells as they appear, and changed by a tap that ends on the
 * row where it began.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/ReusableCells.h"

#include <algorithm>

namespace ui {
namespace {

// Default header and footer heights for grouped and plain styles.
constexpr double kGroupedSectionHeight = 18;
constexpr double kPlainSectionHeight = 28;

} // namespace

TableView::TableView(gfx::Rect frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::grouped ? kGroupedSectionHeight : kPlainSectionHeight),
      sectionFooterHeight_(style == TableViewStyle::grouped ? kGroupedSectionHeight : kPlainSectionHeight) {}

void TableView::init() {
    ScrollView::init();
    // The table bounces vertically even when its rows are shorter than the view.
    setAlwaysBounceVertical(true);
    setBackgroundColor(style_ == TableViewStyle::grouped ? gfx::Color::rgb(239, 239, 244) : gfx::Color::whiteColor());
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Geometry is marked stale; the next layoutSubviews rebuilds it through loadGeometry.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    tableDelegate_ = delegate;
    // The scroll view's own delegate is the same object; a pointer that has already expired leaves
    // it empty.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    loaded_ = false;
    setNeedsLayout();
}

// ---- Data

void TableView::reloadData() {
    // Every visible cell goes back to its reuse queue, so the next tile asks the data source for
    // each visible row afresh.
    for (auto& [path, cell] : visible_) recycle(cell);
    visible_.clear();
    loadGeometry();
    setNeedsLayout();
    // The block runs after the geometry is rebuilt, so totalDataCount counts the new rows.
    executeReloadDataBlock();
}

// A height from the delegate wins, except that 0 in grouped style falls back to the default.
// Without one, grouped sections always get the default, and plain ones get it only when a header
// view exists (plain, no view: 0).
double TableView::headerHeight(long section, bool hasView) {
    auto d = tableDelegate();
    if (auto h = d ? d->heightForHeaderInSection(*this, section) : std::nullopt)
        return style_ == TableViewStyle::grouped && *h == 0 ? sectionHeaderHeight_ : *h;
    return style_ == TableViewStyle::grouped || hasView ? sectionHeaderHeight_ : 0;
}

// Footers follow the same rules as headers.
double TableView::footerHeight(long section, bool hasView) {
    auto d = tableDelegate();
    if (auto h = d ? d->heightForFooterInSection(*this, section) : std::nullopt)
        return style_ == TableViewStyle::grouped && *h == 0 ? sectionFooterHeight_ : *h;
    return style_ == TableViewStyle::grouped || hasView ? sectionFooterHeight_ : 0;
}

// Rebuilds all sections from scratch. Old header and footer views are removed because the delegate
// is asked for them again, either here or lazily in placeSupplementaryViews.
void TableView::loadGeometry() {
    loaded_ = true;
    for (auto& s : sections_) {
        if (s.header) s.header->removeFromSuperview();
        if (s.footer) s.footer->removeFromSuperview();
    }
    sections_.clear();
    auto source = dataSource();
    auto d = tableDelegate();
    // A negative section count is treated as 0.
    long count = source ? std::max(0L, source->numberOfSectionsInTableView(*this)) : 0;
    double width = bounds().width();
    // The table header keeps its own height and is stretched to the table's width; sections start
    // below it.
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, width, y});
    sections_.resize(static_cast<size_t>(count));
    for (long s = 0; s < count; ++s) {
        Section& sec = sections_[static_cast<size_t>(s)];
        // A header view is asked for now only where its presence decides the height.
        bool headerHeightKnown = style_ == TableViewStyle::grouped || (d && d->heightForHeaderInSection(*this, s));
        // `askedHeader` stops placeSupplementaryViews from asking again. Where the height is
        // already known, the view is asked for only when the section comes into view.
        if (!headerHeightKnown && d) {
            sec.header = d->viewForHeaderInSection(*this, s);
            sec.askedHeader = true;
        }
        bool footerHeightKnown = style_ == TableViewStyle::grouped || (d && d->heightForFooterInSection(*this, s));
        if (!footerHeightKnown && d) {
            sec.footer = d->viewForFooterInSection(*this, s);
            sec.askedFooter = true;
        }
        sec.top = y;
        sec.headerHeight = headerHeight(s, sec.header != nullptr);
        y += sec.headerHeight;
        // `source` is non-null here, because the count is 0 without one.
        long rows = std::max(0L, source->numberOfRowsInSection(*this, s));
        // rowTops holds one top per row plus the end of the last row, so a row's height is the
        // difference. Example: top 0, header 28, two rows of 44 give {28, 72, 116}.
        sec.rowTops.reserve(static_cast<size_t>(rows) + 1);
        for (long r = 0; r < rows; ++r) {
            sec.rowTops.push_back(y);
            auto h = d ? d->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            y += h ? *h : rowHeight_;
        }
        sec.rowTops.push_back(y);
        sec.footerHeight = footerHeight(s, sec.footer != nullptr);
        y += sec.footerHeight;
        sec.bottom = y;
    }
    if (tableFooterView_) {
        double h = tableFooterView_->frame().height();
        tableFooterView_->setFrame({0, y, width, h});
        y += h;
    }
    // Setting the content size can move a resting offset beyond the new end back to it.
    setContentSize({width, y});
}

long TableView::numberOfSections() const { return static_cast<long>(sections_.size()); }

long TableView::numberOfRowsInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    // Subtracts the trailing end entry of rowTops.
    return static_cast<long>(sections_[static_cast<size_t>(section)].rowTops.size()) - 1;
}

std::int64_t TableView::totalDataCount() const {
    std::int64_t total = 0;
    for (long s = 0; s < numberOfSections(); ++s) total += numberOfRowsInSection(s);
    return total;
}

// ---- Geometry

gfx::Rect TableView::rectForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.bottom - s.top};
}

gfx::Rect TableView::rectForHeaderInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

gfx::Rect TableView::rectForFooterInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<size_t>(section)];
    return {0, s.bottom - s.footerHeight, bounds().width(), s.footerHeight};
}

gfx::Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const {
    // numberOfRowsInSection returns 0 for an invalid section, so this check also rejects bad
    // sections.
    if (p.row < 0 || p.row >= numberOfRowsInSection(p.section)) return {};
    const Section& s = sections_[static_cast<size_t>(p.section)];
    auto r = static_cast<size_t>(p.row);
    return {0, s.rowTops[r], bounds().width(), s.rowTops[r + 1] - s.rowTops[r]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (long si = 0; si < numberOfSections(); ++si) {
        const Section& s = sections_[static_cast<size_t>(si)];
        // Skips sections without rows, and points in a header or footer (outside rowTops.front()
        // to back()).
        if (s.rowTops.size() < 2 || p.y < s.rowTops.front() || p.y >= s.rowTops.back()) continue;
        // upper_bound finds the first row top above y, and the row before it holds y. With {28,
        // 72, 116} and y = 72 it lands on index 2, so the row is 1.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), p.y);
        return IndexPath{si, static_cast<long>(it - s.rowTops.begin()) - 1};
    }
    return std::nullopt;
}

// ---- Cells

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    return takeReusable(reusable_, identifier);
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    keepForReuse(reusable_, cell);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [p, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [p, cell] : visible_) out.push_back(p);
    return out;
}

std::shared_ptr<View> TableView::headerViewForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<size_t>(section)].header;
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Geometry is loaded lazily on the first layout after a setter marked it stale.
    if (!loaded_) loadGeometry();
    // A table scrolls only vertically: its content is as wide as it is.
    if (contentSize().width != bounds().width()) setContentSize({bounds().width(), contentSize().height});
    tile();
}

void TableView::tile() {
    auto source = dataSource();
    gfx::Rect visible = bounds();
    double width = visible.width();
    std::vector<IndexPath> needed;
    for (long si = 0; si < numberOfSections(); ++si) {
        const Section& s = sections_[static_cast<size_t>(si)];
        // Sections entirely outside the visible bounds, or without rows, need no cells.
        if (s.bottom <= visible.minY() || s.top >= visible.maxY() || s.rowTops.size() < 2) continue;
        auto first = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), visible.minY());
        // The row holding the top edge; max with 0 covers a top edge inside the header. With {28,
        // 72, 116} and minY 50 the result is row 0.
        long r = std::max(0L, static_cast<long>(first - s.rowTops.begin()) - 1);
        long rows = static_cast<long>(s.rowTops.size()) - 1;
        // Collects rows until one starts at or below the bottom edge, keeping only those that
        // overlap the visible range. The list is filled section by section and row by row, which
        // the binary_search below relies on.
        for (; r < rows && s.rowTops[static_cast<size_t>(r)] < visible.maxY(); ++r)
            if (s.rowTops[static_cast<size_t>(r) + 1] > visible.minY()) needed.push_back({si, r});
    }
    // Cells of rows that left the view go back to their queues first, so the data source can
    // take them for the rows that came in.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!std::binary_search(needed.begin(), needed.end(), it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto d = tableDelegate();
    for (const IndexPath& p : needed) {
        gfx::Rect frame = rectForRowAtIndexPath(p);
        frame.size.width = width;
        auto found = visible_.find(p);
        std::shared_ptr<TableViewCell> cell;
        if (found != visible_.end()) {
            cell = found->second;
        } else {
            // Without a data source no new cells can be made, so placement stops.
            if (!source) break;
            cell = source->cellForRowAtIndexPath(*this, p);
            // A row for which the data source returns no cell stays empty and is asked for again
            // at the next tile.
            if (!cell) continue;
            visible_[p] = cell;
            cell->setFrame(frame);
            // A reused cell's selection is reset to match `selected_`.
            cell->setSelected(selected_ == p);
            // New cells go below the section headers and footers, which float over the rows.
            size_t index = subviews().size();
            // Index of the first header or footer among the subviews, or the end when there is
            // none.
            for (size_t i = 0; i < subviews().size(); ++i) {
                const auto& v = subviews()[i];
                bool supplementary = std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
                    return (s.header && s.header == v) || (s.footer && s.footer == v);
                });
                if (supplementary) {
                    index = i;
                    break;
                }
            }
            insertSubview(cell, index);
            // willDisplayCell is called only for newly placed cells.
            if (d) d->willDisplayCell(*this, *cell, p);
        }
        // Cells already visible get their frame again, since the width or geometry may have
        // changed.
        cell->setFrame(frame);
        cell->setSeparator(separatorStyle_ == TableViewCellSeparatorStyle::singleLine, separatorColor_, separatorInset_.left);
    }
    // Headers and footers are placed after the cells.
    placeSupplementaryViews(visible);
}

void TableView::placeSupplementaryViews(const gfx::Rect& visible) {
    auto d = tableDelegate();
    double width = visible.width();
    // The top of the area left visible below the adjusted inset.
    double pinTop = visible.minY() + adjustedContentInset().top;
    for (long si = 0; si < numberOfSections(); ++si) {
        Section& s = sections_[static_cast<size_t>(si)];
        bool inView = s.bottom > visible.minY() && s.top < visible.maxY();
        if (!inView) continue;
        // Each view is asked for once per loadGeometry.
        if (!s.askedHeader && d) {
            s.header = d->viewForHeaderInSection(*this, si);
            s.askedHeader = true;
        }
        if (!s.askedFooter && d) {
            s.footer = d->viewForFooterInSection(*this, si);
            s.askedFooter = true;
        }
        if (s.header) {
            double y = s.top;
            // Plain tables keep the header of the section at the top in view, until the end of
            // the section's rows pushes it away.
            if (style_ == TableViewStyle::plain)
                y = std::max(s.top, std::min(pinTop, s.bottom - s.footerHeight - s.headerHeight));
            s.header->setFrame({0, y, width, s.headerHeight});
            // A view added here goes on top of the cells.
            if (s.header->superview().get() != this) addSubview(s.header);
        }
        if (s.footer) {
            s.footer->setFrame({0, s.bottom - s.footerHeight, width, s.footerHeight});
            if (s.footer->superview().get() != this) addSubview(s.footer);
        }
    }
}

// ---- Selection

void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated) {
    // The selection is stored even for a row without a visible cell; tile applies it when the cell
    // appears.
    if (selected_)
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, animated);
    selected_ = indexPath;
    if (selected_)
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    // Deselecting a row that is not the selected one does nothing.
    if (selected_ != indexPath) return;
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
    selected_.reset();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated) {
    gfx::Rect row = rectForRowAtIndexPath(indexPath);
    gfx::EdgeInsets in = adjustedContentInset();
    // The height between the adjusted insets.
    double viewH = bounds().height() - in.top - in.bottom;
    double y = contentOffset().y;
    switch (position) {
    case ScrollPosition::top: y = row.minY() - in.top; break;
    // Example: row 440–484, top inset 20, height 500, bottom inset 0 give viewH 480 and y = 462 −
    // 20 − 240 = 202.
    case ScrollPosition::middle: y = row.midY() - in.top - viewH / 2; break;
    case ScrollPosition::bottom: y = row.maxY() - in.top - viewH; break;
    case ScrollPosition::none:
        // Scrolls only as far as needed to reveal the row, and leaves y unchanged when the row is
        // fully visible.
        if (row.minY() < y + in.top) y = row.minY() - in.top;
        else if (row.maxY() > y + in.top + viewH) y = row.maxY() - in.top - viewH;
        break;
    }
    // The result is kept within the resting range, so rows near the ends cannot reach every
    // position.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::touchesBegan(const TouchSet& touches) {
    touchedRow_.reset();
    if (!allowsSelection_ || touches.empty()) return;
    // Remembers the row under the first touch; with selection off, nothing is remembered.
    touchedRow_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
}

void TableView::touchesEnded(const TouchSet& touches) {
    auto row = touchedRow_;
    touchedRow_.reset();
    // A tap selects only when it ends over the same row where it began.
    if (!row || touches.empty() || indexPathForRowAtPoint(touches.front()->locationInView(this)) != row) return;
    auto d = tableDelegate();
    auto previous = selected_;
    // A different previous row is deselected and reported first. Tapping the selected row again
    // reselects it and calls didSelect again.
    if (previous && previous != row) {
        deselectRowAtIndexPath(*previous);
        if (d) d->didDeselectRowAtIndexPath(*this, *previous);
    }
    selectRowAtIndexPath(row);
    if (d) d->didSelectRowAtIndexPath(*this, *row);
}

// A cancelled touch drops the pending tap.
void TableView::touchesCancelled(const TouchSet&) { touchedRow_.reset(); }

} // namespace ui
