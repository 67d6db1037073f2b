/*
 * Tests for TableView and CollectionView, driven through one Source object that acts as both the
 * table's data source and its delegate. Each test sets fields on the source first, then calls
 * make(), which builds the table and lays it out. The tests then check scrolling and cell reuse,
 * selection by tap versus drag, sticky plain headers, grouped section heights, separators, a
 * collection grid, and how a reload with fewer rows clamps the scroll offset.
 */
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "UiTest.h"

namespace ui {
namespace {

// Sections of rows with optional header views; counts every cell it makes.
class Source : public TableViewDataSource, public TableViewDelegate {
public:
    // There is one entry per section, and each entry is that section's row count; the brace
    // initialiser makes a single section of 100 rows.
    std::vector<long> rows{100};
    // This value is returned unchanged for every section; the grouped test shows that nullopt and
    // 0 both leave the table's own default height.
    std::optional<double> headerHeight;
    std::optional<double> footerHeight;
    // When this is false, viewForHeaderInSection returns null, so a plain table gets no header.
    bool headerViews = false;
    // This counts only the cells built because dequeue had none to give; the scrolling test
    // compares it before and after to prove reuse.
    int made = 0;
    std::vector<IndexPath> selected;

    long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(rows.size()); }
    long numberOfRowsInSection(TableView&, long s) override { return rows[static_cast<size_t>(s)]; }
    // The label text is "section.row", so row {0, 70} reads "0.70", which the tests check on the
    // cell they get back.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = core::make<TableViewCell>(TableViewCellStyle::default_, "cell");
            ++made;
        }
        cell->textLabel()->setText(std::to_string(p.section) + "." + std::to_string(p.row));
        return cell;
    }
    std::optional<double> heightForHeaderInSection(TableView&, long) override { return headerHeight; }
    std::optional<double> heightForFooterInSection(TableView&, long) override { return footerHeight; }
    std::shared_ptr<View> viewForHeaderInSection(TableView&, long s) override {
        if (!headerViews) return nullptr;
        auto v = core::make<View>();
        // The tag is 1000 plus the section number, so section 0 is found as 1000 and section 1 as
        // 1001 through viewWithTag.
        v->setTag(1000 + s);
        return v;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override { selected.push_back(p); }
};

class TableViewTest : public UiTest {
protected:
    // The data source and delegate are set before reloadData, and layoutIfNeeded then creates the
    // visible cells. The origin at y 64 is why taps add 64 to the table's row positions.
    void make(TableViewStyle style) {
        table = core::make<TableView>(gfx::Rect{0, 64, 375, 603}, style);
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
        table->reloadData();
        window->layoutIfNeeded();
    }
    // One source serves every table made in a test, so a loop that calls make again must remove
    // the earlier table from the window.
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndScrollingReusesThem) {
    make(TableViewStyle::plain);
    // 100 rows of 44 points each make 4400.
    EXPECT_EQ(table->contentSize().height, 4400);
    EXPECT_EQ(table->visibleCells().size(), 14u);  // 603 / 44, the last one partly
    int made = source->made;
    // 50 wheel steps of 60 points each take the offset to 3000.
    for (int i = 0; i < 50; ++i) {
        table->scrollByWheel({0, 60});
        window->layoutIfNeeded();
    }
    EXPECT_EQ(table->contentOffset().y, 3000);
    // Scrolling past 68 rows may build at most one new cell; all the others are dequeued.
    EXPECT_LE(source->made, made + 1);
    auto rows = table->indexPathsForVisibleRows();
    // 3000 / 44 is about 68.2, so row 68 is the partly shown top row; row 3 is far off screen and
    // has no cell.
    EXPECT_EQ(rows.front(), (IndexPath{0, 68}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 70})->textLabel()->text(), "0.70");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 70})->frame().y(), 70 * 44);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), nullptr);
}

TEST_F(TableViewTest, ATapSelectsARowAndADragDoesNot) {
    make(TableViewStyle::plain);
    // The tap lands at the table top (64), plus two rows (88), plus 10 points into row 2.
    host->tap({100, 64 + 44 * 2 + 10});
    ASSERT_EQ(source->selected.size(), 1u);
    EXPECT_EQ(source->selected.back(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    // An upward drag of 100 points scrolls the table and must not add a selection.
    host->drag({100, 400}, {100, 300});
    EXPECT_EQ(source->selected.size(), 1u);
    host->advance(3);
    EXPECT_GT(table->contentOffset().y, 300);  // it glided on after the lift
    // The target is the row lying 300 points below the visible top; its rect is converted to
    // window coordinates (nullptr) because taps use them.
    long target = static_cast<long>((table->contentOffset().y + 300) / 44);
    gfx::Rect row = table->convertRect(table->rectForRowAtIndexPath({0, target}), nullptr);
    host->tap({100, row.midY()});
    EXPECT_EQ(source->selected.back(), (IndexPath{0, target}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, target}));
    table->deselectRowAtIndexPath({0, target});
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, PlainHeadersStickUntilTheirSectionEnds) {
    source->rows = {10, 10};
    source->headerViews = true;
    source->headerHeight = 30;
    make(TableViewStyle::plain);
    auto first = table->viewWithTag(1000);
    ASSERT_TRUE(first);
    table->setContentOffset({0, 200});
    window->layoutIfNeeded();
    EXPECT_EQ(first->frame().y(), 200);  // pinned at the top of the view
    table->setContentOffset({0, 450});  // the section's rows end at 470
    window->layoutIfNeeded();
    // Section 0 ends at 30 + 10 × 44 = 470, so its 30-point header is pushed up to 440 while
    // section 1's header starts at 470.
    EXPECT_EQ(first->frame().y(), 440);
    auto second = table->viewWithTag(1001);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frame().y(), 470);
    // Headers float above the rows.
    auto& subs = table->subviews();
    // A larger index in subviews means the view is drawn later, so the header sits above the cell.
    EXPECT_GT(std::find(subs.begin(), subs.end(), first) - subs.begin(),
              std::find(subs.begin(), subs.end(), std::static_pointer_cast<View>(table->cellForRowAtIndexPath({0, 9}))) - subs.begin());
}

TEST_F(TableViewTest, GroupedHeightsOfZeroMeanTheDefaultAndOfAThousandthNone) {
    struct Case { std::optional<double> header, footer; double height; };
    // Ten rows make 440. Nullopt and 0 each give an 18-point default, while 0.001 is taken as
    // given and adds 0.002 in all.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 18 + 440 + 18},
        {0.0, 0.0, 18 + 440 + 18},
        {0.001, 0.001, 0.002 + 440},
        {40.0, 0.001, 40.001 + 440},
    };
    for (const auto& c : cases) {
        source->rows = {10};
        source->headerHeight = c.header;
        source->footerHeight = c.footer;
        make(TableViewStyle::grouped);
        EXPECT_NEAR(table->contentSize().height, c.height, 1e-9);
        // The table is removed so that the next make leaves a single table in the window.
        table->removeFromSuperview();
    }
    // Plain tables without header views or heights have none.
    source->headerHeight = std::nullopt;
    source->footerHeight = std::nullopt;
    make(TableViewStyle::plain);
    EXPECT_EQ(table->contentSize().height, 440);
}

TEST_F(TableViewTest, SeparatorsFollowTheTable) {
    make(TableViewStyle::plain);
    auto cell = table->cellForRowAtIndexPath({0, 0});
    window->layoutIfNeeded();
    // The separator is taken as the cell's last subview: it is inset 15 from the left, 375 − 15 =
    // 360 wide, and 0.5 thick at the bottom of the 44-point row.
    auto line = cell->subviews().back();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->frame(), (gfx::Rect{15, 43.5, 360, 0.5}));
    table->setSeparatorStyle(TableViewCellSeparatorStyle::none);
    window->layoutIfNeeded();
    EXPECT_TRUE(line->isHidden());
}

class Items : public CollectionViewDataSource {
public:
    long items = 0;
    long numberOfItemsInSection(CollectionView&, long) override { return items; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, const IndexPath&) override {
        auto cell = view.dequeueReusableCellWithReuseIdentifier("item");
        return cell ? cell : core::make<CollectionViewCell>("item");
    }
};

TEST_F(TableViewTest, CollectionViewsLayOutAGridAndPassTheReloadHook) {
    auto items = std::make_shared<Items>();
    auto grid = core::make<CollectionView>(gfx::Rect{0, 64, 375, 603});
    grid->setDataSource(items);
    grid->setItemSize({100, 100});
    grid->setSectionInset({10, 10, 10, 10});
    window->addSubview(grid);
    std::vector<std::int64_t> totals;
    // The block gets the item total on each reload; it captures totals by reference, and totals
    // outlives the grid within the test.
    grid->setReloadDataBlock([&](std::int64_t total) { totals.push_back(total); });
    items->items = 7;
    grid->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(totals, (std::vector<std::int64_t>{7}));
    // Item 4 is at row 1, column 1, so both x and y are 10 + 100 + 10 = 120. Seven items then fill
    // three rows.
    EXPECT_EQ(grid->frameForItemAtIndexPath({0, 4}), (gfx::Rect{120, 120, 100, 100}));  // three to a row
    EXPECT_EQ(grid->contentSize().height, 10 + 3 * 100 + 2 * 10 + 10);
    EXPECT_TRUE(grid->cellForItemAtIndexPath({0, 6}));
}

// A table of 100 rows (4400 points) reloaded with fewer rows while scrolled down, as after a
// search that finds less or a history that was cleared. At rest it comes back inside its range at
// once and shows rows; a finger that drags and content that glides keep the offset they have, and
// the content springs back to the new end once it is let go.
TEST_F(TableViewTest, AReloadWithFewerRowsBringsARestingTableBackInsideItsRange) {
    enum class Motion { rest, drag, glide };
    struct Case {
        const char* name;
        Motion motion;
        gfx::EdgeInsets inset;
        long rowsAfter;
        // With 20 rows the maximum offset is 880 − 603 = 277, and a 44-point bottom inset adds 44.
        // Rows shorter than the table rest at minus the top inset, giving 0 or −54.
        double restsAt;  // the offset the table ends at
    } cases[] = {
        {"at rest, fewer rows", Motion::rest, {}, 20, 20 * 44 - 603},
        {"at rest, rows shorter than the table", Motion::rest, {}, 5, 0},
        {"at rest, with a top and a bottom inset", Motion::rest, {54, 0, 44, 0}, 20, 20 * 44 + 44 - 603},
        {"at rest, with insets, rows shorter than the table", Motion::rest, {54, 0, 44, 0}, 5, -54},
        {"while a finger drags", Motion::drag, {}, 5, 0},
        {"while the content glides", Motion::glide, {}, 5, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // This drops the previous case's table, since every case builds a new one.
        if (table) table->removeFromSuperview();
        source->rows = {100};
        make(TableViewStyle::plain);
        table->setContentInset(k.inset);
        if (k.motion == Motion::glide) {
            // The glide starts from 1000 so that the flick has room left to move after the reload.
            table->setContentOffset({0, 1000});
            host->drag({100, 600}, {100, 300}, 3, 1.0 / 60);  // a flick: 100 points a frame
            host->advance(1.0 / 60);
            ASSERT_TRUE(table->isDecelerating());
        } else {
            // Rest and drag cases start at the furthest offset, where shrinking the content leaves
            // them out of range.
            table->setContentOffset(table->maximumContentOffset());
        }
        if (k.motion == Motion::drag) {
            host->touchDown({100, 300});
            host->touchMove({100, 330});
            ASSERT_TRUE(table->isDragging());
        }
        // The offset before the reload is kept so the test can check that moving content is not
        // clamped.
        const double before = table->contentOffset().y;
        source->rows = {k.rowsAfter};
        table->reloadData();
        if (k.motion == Motion::rest) {
            EXPECT_EQ(table->contentOffset().y, k.restsAt);
        } else {
            EXPECT_EQ(table->contentOffset().y, before) << "the moving content is left where it is";
        }
        if (k.motion == Motion::drag) {
            host->advance(0.1);  // the finger rests before it lifts, so it lifts without speed
            host->touchUp({100, 330});
        }
        // The loop waits up to 600 frames (10 seconds at 60 frames a second) for the glide or
        // spring-back to stop.
        for (int i = 0; i < 600 && table->isDecelerating(); ++i) host->advance(1.0 / 60);
        EXPECT_FALSE(table->isDecelerating());
        EXPECT_EQ(table->contentOffset().y, k.restsAt);
        window->layoutIfNeeded();
        EXPECT_FALSE(table->visibleCells().empty()) << "the table shows rows";
    }
}

} // namespace
} // namespace ui
