/*
 * Tests drive a normal header on a table through the host's simulated touches and clock. The
 * shared fixture counts how often the refresh block runs. The tests cover arming by pull distance,
 * release into refreshing and the delay before the block runs, ending with a slide back, and the
 * top inset following the content while refreshing. They also cover the last-updated text for each
 * day case, the clamped extremes and a custom text block, golden snapshots in Simplified Chinese,
 * and the image a gif header picks for a pull fraction.
 */
#include "platform/core/UserDefaults.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/testing/GoldenImage.h"
#include "refresh/RefreshConst.h"
#include "refresh/RefreshGeometry.h"
#include "refresh/RefreshGifHeader.h"
#include "refresh/RefreshNormalHeader.h"
#include "refresh/RefreshScrollView.h"
#include "RefreshTest.h"

namespace refresh {
namespace {

using State = RefreshComponentState;

class RefreshHeaderTest : public testing::RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        // The block only counts calls, so each test can check exactly how many refreshes ran.
        header = RefreshNormalHeader::headerWithRefreshingBlock([this] { ++refreshes; });
        setRf_header(*table, header);
        reload(30);
    }
    std::shared_ptr<RefreshNormalHeader> header;
    int refreshes = 0;
};

// The finger moves twice as far as the content beyond the top edge.
TEST_F(RefreshHeaderTest, PullingStrictlyPastTheHeaderHeightArmsIt) {
    // The touch starts at y = 200, so a finger at 300 has moved 100 points and the content is 50
    // out.
    host->touchDown({100, 200});
    struct Step { double finger; State expected; };
    // The header is 54 high: 308 moves the finger 108 and the content 54, which is not past the
    // height, while 309 gives 54.5 and arms it; going back to 308 disarms it.
    const Step steps[] = {
        {300, State::Idle},      // 50 points out
        {308, State::Idle},      // exactly 54 out: not yet
        {309, State::Pulling},   // 54.5 out
        {320, State::Pulling},
        {308, State::Idle},      // back to 54
        {340, State::Pulling},
    };
    for (const auto& s : steps) {
        // Each move comes one frame after the last, as a real drag would.
        host->advance(1.0 / 60);
        host->touchMove({100, s.finger});
        EXPECT_EQ(header->state(), s.expected) << "finger at " << s.finger << ", offset " << table->contentOffset().y;
    }
    // The finger never lifts, so no refresh starts however far the pull went.
    EXPECT_EQ(refreshes, 0);
}

TEST_F(RefreshHeaderTest, ReleasingWhilePullingRefreshesOnceAndEndingSlidesBack) {
    // The finger moves 140 points, so the content is 70 out, past the 54-point height.
    dragTo({100, 200}, {100, 340});  // 70 points out
    EXPECT_EQ(header->state(), State::Pulling);
    host->advance(1.0 / 60);  // the first change after the lift is the release
    EXPECT_EQ(header->state(), State::Refreshing);
    EXPECT_EQ(refreshes, 0);  // the block waits for the inset animation
    // On entering refreshing, the inset and offset take the header height at once, before the
    // block runs.
    EXPECT_EQ(rf_insetT(*table), 54);
    EXPECT_EQ(table->contentOffset().y, -54);
    // The block has not run after 0.2 s but has after 0.3 s, so it runs once the inset animation
    // has finished.
    host->advance(0.2);
    EXPECT_EQ(refreshes, 0);
    host->advance(0.1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(header->loadingView()->isHidden());
    EXPECT_TRUE(header->arrowView()->isHidden());
    // Settling more time runs the block no second time, and the header stays refreshing until it
    // is ended.
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(header->state(), State::Refreshing);
    EXPECT_EQ(table->contentOffset().y, -54);  // the header stays in view

    EXPECT_FALSE(header->lastUpdatedTime());
    double ended = dispatch::Clock::current().wallTime();
    // Ending is deferred: the state changes only when the main run loop is pumped.
    header->endRefreshing();
    EXPECT_EQ(header->state(), State::Refreshing);
    dispatch::RunLoop::main().pump();
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_EQ(rf_insetT(*table), 0);
    // The model values are final at once, while the bounds animation shows the slide; after 0.5 s
    // it is gone.
    EXPECT_EQ(table->contentOffset().y, 0);  // the model is there; the picture slides for 0.4 s
    EXPECT_TRUE(table->layer()->animation("view.bounds"));
    settle(0.5);
    EXPECT_FALSE(table->layer()->animation("view.bounds"));
    ASSERT_TRUE(header->lastUpdatedTime());
    // The time is recorded when refreshing ends, within a microsecond of the time read just
    // before.
    EXPECT_NEAR(*header->lastUpdatedTime(), ended, 1e-6);
    EXPECT_FALSE(header->arrowView()->isHidden());
    EXPECT_TRUE(header->loadingView()->isHidden());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RefreshHeaderTest, WhileRefreshingTheInsetFollowsTheContentWithinItsRoom) {
    // Settling 0.5 s lets the inset reach the full header height before the drags.
    header->beginRefreshing();
    settle(0.5);
    ASSERT_EQ(rf_insetT(*table), 54);
    // Moving the content 100 points up over the header drops the inset to 0, and pulling far down
    // brings it back only to 54, the header's height.
    dragTo({100, 400}, {100, 300}, false);  // the content goes up over the header
    EXPECT_EQ(rf_insetT(*table), 0);
    host->touchMove({100, 500});  // and far down again
    EXPECT_EQ(rf_insetT(*table), 54);
    host->touchUp({100, 500});
    settle();
    EXPECT_EQ(table->contentOffset().y, -54);
    header->endRefreshing();
    settle(0.5);
    EXPECT_EQ(rf_insetT(*table), 0);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(RefreshHeaderTest, TheLastUpdatedTextNamesTheDay) {
    auto& clock = host->clock();
    // A fixed wall time makes the day comparisons below the same on every run.
    clock.setWallTime(1718798700);  // 2024-06-19 12:05 UTC
    auto& defaults = core::UserDefaults::standard();
    auto storeDate = [&](double seconds1970) {
        // The stored value counts seconds from 2001, so the 1970 time is shifted, and setting the
        // key again rebuilds the text.
        defaults.setObject(seconds1970 - dispatch::kSecondsFrom1970To2001, kRefreshHeaderLastUpdatedTimeKey);
        header->setLastUpdatedTimeKey(header->lastUpdatedTimeKey());
        return header->lastUpdatedTimeLabel()->text();
    };
    // Nothing stored yet, so the label shows the no-record text.
    EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "上次更新：暂无记录");
    // 7320 seconds before the clock, 2 h 2 min earlier on the same day, so the today form with
    // 10:03.
    EXPECT_EQ(storeDate(1718791380), "上次更新：今天 10:03");
    // Same year, another month, so the month-day form.
    EXPECT_EQ(storeDate(1716113580), "上次更新：05-19 10:13");      // 2024-05-19
    EXPECT_EQ(storeDate(1687169580), "上次更新：2023-06-19 10:13");  // a year before

    // A second header with the default key shows the same date.
    auto second = RefreshNormalHeader::headerWithRefreshingBlock({});
    // The new header uses the same default key, so it reads the time the first header stored.
    EXPECT_EQ(second->lastUpdatedTimeLabel()->text(), "上次更新：2023-06-19 10:13");

    // A stored time past the calendar's ends shows as the end it passed.
    EXPECT_EQ(storeDate(1e308), "上次更新：9999-12-31 23:59");
    EXPECT_EQ(storeDate(-1e308), "上次更新：0001-01-01 00:00");

    // A text block decides, also without a date.
    defaults.removeObjectForKey(kRefreshHeaderLastUpdatedTimeKey);
    // The block receives no date, since the key was removed, and its text replaces the default
    // one.
    header->setLastUpdatedTimeText([](std::optional<double> date) { return date ? "dated" : "none"; });
    header->setLastUpdatedTimeKey(header->lastUpdatedTimeKey());
    EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "none");
}

TEST_F(RefreshHeaderTest, TheHeaderWhilePullingAndRefreshingInSimplifiedChinese) {
    // A short window with no automatic inset keeps the content position, and so the snapshot, the
    // same on every run.
    window->setFrame({0, 0, 375, 150});
    table->setFrame({0, 0, 375, 150});
    table->setContentInsetAdjustmentBehavior(ui::ContentInsetAdjustmentBehavior::never);
    // 140 points of finger, 70 out, so the header is pulling when the snapshot is taken.
    dragTo({100, 20}, {100, 160}, false);  // 70 points out
    ASSERT_EQ(header->state(), State::Pulling);
    settle(0.3);  // the arrow has turned over
    EXPECT_TRUE(gfx::testing::matchesGolden(*host->snapshot(), std::string(QUILLORA_GOLDEN_DIR) + "/header_pulling_zh.png"));
    host->touchUp({100, 160});
    // After the lift, 0.4 s settles the refreshing inset before the second snapshot.
    settle(0.4);
    ASSERT_EQ(header->state(), State::Refreshing);
    EXPECT_TRUE(gfx::testing::matchesGolden(*host->snapshot(), std::string(QUILLORA_GOLDEN_DIR) + "/header_refreshing_zh.png"));
}

TEST_F(RefreshHeaderTest, AnAnimatedHeaderShowsTheImageForThePull) {
    auto gif = RefreshGifHeader::headerWithRefreshingBlock({});
    std::vector<gfx::ImagePtr> images;
    for (int i = 0; i < 10; ++i) {
        // Each image is one point taller than the last, so the test can tell which index is shown.
        gfx::BitmapContext c({10, 10 + double(i)}, 1);
        images.push_back(c.makeImage());
    }
    gif->setImages(images, State::Idle);
    setRf_header(*table, gif);
    // The expected indexes follow the fraction times the image count cut down to a whole index:
    // 0.35 × 10 = 3.5 gives 3, while 1.0 and 1.6 stop at the last index, 9.
    for (auto [percent, index] : {std::pair{0.35, 3}, {1.0, 9}, {1.6, 9}, {0.0, 0}}) {
        gif->setPullingPercent(percent);
        EXPECT_EQ(gif->gifView()->image(), images[size_t(index)]) << percent;
    }
    // A first image taller than the header makes the header taller.
    gfx::BitmapContext tall({10, 80}, 1);
    // A refreshing image 80 high, taller than the header, makes the header 80 high.
    gif->setImages(std::vector<gfx::ImagePtr>{tall.makeImage()}, 1.0, State::Refreshing);
    EXPECT_EQ(rf_h(*gif), 80);
}

} // namespace
} // namespace refresh
