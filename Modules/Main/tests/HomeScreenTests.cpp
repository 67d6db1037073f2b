/*
 * Drives the home page through the screen-test fixture: it shows the page, answers its tag-list
 * request with canned JSON, and checks the group column's frames, texts and colours, the pages a
 * tag or the search bar pushes, how each kind of answer ends a pull, how a very long list is built
 * only near the screen, and that groups hold their page weakly. Most tests start from loadedHome,
 * which waits until the list model exists and the loading overlay is gone, since a tap before that
 * lands on the overlay. Sizes are in the unit u, and a group is 132u plus 138u per line of three
 * tags.
 */
#include "Commons/Controller/ScrollViewRegistry.h"
#include "Modules/Main/QUMainItemSeg.h"
#include "Modules/Main/tests/ScreenTest.h"
#include "refresh/RefreshHeader.h"
#include "refresh/RefreshScrollView.h"

namespace kit::testing {
namespace {

class HomeScreen : public ScreenTest {
protected:
    // The home page on screen with the groups of `data` loaded through its refresh notification,
    // and nothing loading any more: the loading overlay covers the window while any request runs,
    // and a tap then lands on the overlay, not on the page.
    std::shared_ptr<QUMainController> loadedHome(const std::string& data) {
        // The canned answer is set before the refresh is posted, because the refresh is what sends
        // the request.
        setTagList(data);
        auto home = core::make<QUMainController>();
        navigation = show(home);
        // Showing the page sends nothing (BuildsItsViewsWithTheSideMenuButton checks this); only
        // this notification makes it load.
        MWRootController::postRefresh<QUMainController>();
        // A list model alone is not enough: the overlay stays while showTimes is above zero.
        EXPECT_TRUE(runUntil([&] { return home->listModel() != nullptr && network::MWNetwork::shared()->showTimes == 0; }));
        settle();
        return home;
    }
    // The group view inside item i of the column (the item's own button views come first).
    static QUMainItemSeg& group(const QUMainController& page, std::size_t i) {
        // The group is the item's last subview because the item's button views come first. at()
        // throws for an index past the item count, and a failed cast becomes a logic_error, so a
        // test fails instead of dereferencing null.
        auto seg = std::dynamic_pointer_cast<QUMainItemSeg>(page.classSeg()->itemViews().at(i)->subviews().back());
        if (!seg) throw std::logic_error("no group view in item " + std::to_string(i));
        return *seg;
    }
    // Lets tests read and pop the top page; resetting it is part of releasing the page in the
    // weak-hold test.
    std::shared_ptr<ui::NavigationController> navigation;
};

// Shows the page without posting a refresh and checks its fixed layout in u.
TEST_F(HomeScreen, BuildsItsViewsWithTheSideMenuButton) {
    auto home = core::make<QUMainController>();
    show(home);
    expectNear(home->topBgImageView()->frame(), {44 * u, 43.5 * u, 998 * u, 89 * u}, "top image");
    expectNear(home->searchView()->frame(), {0, 176 * u, 1080 * u, 126 * u}, "search bar");
    expectNear(home->classSeg()->frame(), {0, 372 * u, 1080 * u, 126 * u}, "groups");
    EXPECT_TRUE(home->topBgImageView()->image());
    EXPECT_EQ(home->topBgImageView()->superview(), home->scrollView());
    EXPECT_FALSE(home->backBtn()->isHidden());
    EXPECT_TRUE(home->backBtn()->imageForState(ui::stateNormal));
    EXPECT_TRUE(home->classSeg()->isAutoSize());
    // The scroll view carries the pull-to-refresh header that
    // EveryAnswerEndsThePullSoLaterRequestsShowTheOverlayAgain drives.
    EXPECT_TRUE(refresh::rf_header(*home->scrollView()));
    // The page asks for nothing until its refresh logic or a pull says so.
    settle();
    EXPECT_TRUE(formsTo(network::Api::kTagListPath).empty());
}

TEST_F(HomeScreen, ARefreshLoadsTheTagListAndStacksTheGroupsWithoutGaps) {
    auto home = loadedHome(kThreeGroups);
    auto sent = formsTo(network::Api::kTagListPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 2u) << "only random_time and sign";
    EXPECT_EQ(network::Api::currentMainList(), home->listModel()) << "kept for the side menu";

    const auto& items = home->classSeg()->itemViews();
    ASSERT_EQ(items.size(), 3u);
    // Heights come from 132u plus 138u per line of three tags: 4 tags make two lines, 132 + 276 =
    // 408u; 3 tags make one line, 270u; no tags make no line, 132u alone.
    const double heights[] = {408 * u, 270 * u, 132 * u};
    const long lines[] = {2, 1, 0};
    const std::size_t tags[] = {4, 3, 0};
    double top = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectNear(items[i]->frame(), {0, top, 1080 * u, heights[i]}, "item");
        auto& g = group(*home, i);
        expectNear(g.frame(), {0, 0, 1080 * u, heights[i]}, "group");
        expectNear(g.colorView()->frame(), {40 * u, 0, 10 * u, 60 * u}, "bar");
        expectNear(g.titleLabel()->frame(), {100 * u, 0, 940 * u, 60 * u}, "title");
        // The grid starts 110u down and is exactly lines × 138u tall, which is zero for the empty
        // third group.
        expectNear(g.seg()->frame(), {15 * u, 110 * u, 1050 * u, static_cast<double>(lines[i]) * 138 * u}, "grid");
        EXPECT_EQ(g.titleLabel()->text(), home->listModel()->list[i]->title);
        ASSERT_EQ(g.seg()->itemViews().size(), tags[i]);
        for (std::size_t t = 0; t < tags[i]; ++t) {
            const auto& cell = *g.seg()->itemViews()[t];
            // Tag t sits in column t % 3 and row t / 3. For example, tag 3 is at x 0, y 138u, the
            // start of the second line.
            expectNear(cell.frame(), {350 * u * static_cast<double>(t % 3), 138 * u * static_cast<double>(t / 3), 350 * u, 138 * u},
                       "tag cell");
            auto& label = static_cast<ui::Label&>(*cell.subviews().back());
            expectNear(label.frame(), {25 * u, 21 * u, 300 * u, 96 * u}, "tag label");
            EXPECT_EQ(label.text(), home->listModel()->list[i]->content[t]->title);
            EXPECT_EQ(label.layer()->borderWidth(), 1);
            EXPECT_EQ(label.layer()->cornerRadius(), 4);
        }
        // Items stack with no gap, each starting where the previous one ended, so the column is
        // 408 + 270 + 132 = 810u tall, as checked below.
        top += heights[i];
    }
    EXPECT_EQ(group(*home, 0).colorView()->backgroundColor(), c::colorFF5B78());
    EXPECT_EQ(group(*home, 1).colorView()->backgroundColor(), c::color13B5B1());
    expectNear(home->classSeg()->frame(), {0, 372 * u, 1080 * u, 810 * u}, "groups");

    // A second answer replaces every group; an empty list leaves the column as it was, empty.
    setTagList(R"({"about_url":"/about","list":[]})");
    MWRootController::postRefresh<QUMainController>();
    ASSERT_TRUE(runUntil([&] { return home->listModel()->list.empty(); }));
    settle();
    EXPECT_TRUE(home->classSeg()->itemViews().empty());
    EXPECT_NEAR(home->classSeg()->frame().height(), 810 * u, 1e-6);
}

TEST_F(HomeScreen, ATagOpensItsAnswerListEachTimeItIsTapped) {
    auto home = loadedHome(kThreeGroups);
    // The third tag of the second group; the same cell is tapped in both rounds.
    const auto& tag = *group(*home, 1).seg()->itemViews().at(2);  // "散步"
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        host->tap(middleInWindow(tag));
        settle();
        auto page = std::dynamic_pointer_cast<QUMainDetailController>(navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mContent(), "散步");
        // Each tap sends a fresh content request, so round n expects n answered requests in total.
        ASSERT_TRUE(answered(static_cast<std::size_t>(round)));
        const auto form = formsTo(network::Api::kContentListPath).back();
        // The first page is asked for with an empty search text and the tag as search_tag.
        EXPECT_EQ(form.at("pages"), "0");
        EXPECT_EQ(form.at("search_text"), "");
        EXPECT_EQ(form.at("search_tag"), "散步");
        // Popping without animation brings the home page back to the top before the next round's
        // tap.
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(HomeScreen, TheSearchBarOpensTheSearchPageFromAnyPointOfIt) {
    auto home = loadedHome(kThreeGroups);
    // On the text field, which takes no touches here, and on the icon.
    for (const ui::View* target : {static_cast<const ui::View*>(home->searchView()->inputTextField().get()),
                                   static_cast<const ui::View*>(home->searchView()->iconImageView().get())}) {
        host->tap(middleInWindow(*target));
        settle();
        auto page = std::dynamic_pointer_cast<QUMainDetailController>(navigation->topViewController());
        ASSERT_TRUE(page);
        // A page opened from the search bar has no tag, and no content request is sent for it, as
        // checked after the loop.
        EXPECT_FALSE(page->mContent());
        navigation->popViewControllerAnimated(false);
        settle();
    }
    EXPECT_EQ(contentRequests(), 0u);
}

TEST_F(HomeScreen, EveryAnswerEndsThePullSoLaterRequestsShowTheOverlayAgain) {
    struct Case {
        const char* name;
        std::function<Reply()> reply;
        bool loaded;
    } cases[] = {
        {"success", nullptr, true},
        {"refused by the service", [] { return Reply::json(R"({"status":0,"message":"签名错误"})"); }, false},
        {"connection dropped", [] { Reply r = Reply::json("{}"); r.mode = Reply::Mode::closeWithoutReply; return r; }, false},
    };
    setTagList(kThreeGroups);
    auto home = core::make<QUMainController>();
    show(home);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        {
            // tagListReply is guarded by the fixture's mutex, so it is replaced only while holding
            // the lock.
            std::lock_guard lock(mutex);
            tagListReply = k.reply;
        }
        // Clearing the model first lets the loaded check below reflect this round's answer, not
        // the previous round's.
        home->setListModel(nullptr);
        const std::size_t before = formsTo(network::Api::kTagListPath).size();
        auto header = refresh::rf_header(*home->scrollView());
        header->beginRefreshing();
        ASSERT_TRUE(runUntil([&] { return header->state() == refresh::RefreshComponentState::Refreshing; }));
        // While the header refreshes, the registry reports a busy scroll view. After any of the
        // three answers, every registered scroll view must be idle again.
        EXPECT_FALSE(isEveryRegisteredScrollViewIdle());
        ASSERT_TRUE(runUntil([&] { return formsTo(network::Api::kTagListPath).size() > before; }));
        ASSERT_TRUE(runUntil([&] { return header->state() == refresh::RefreshComponentState::Idle; }));
        EXPECT_TRUE(isEveryRegisteredScrollViewIdle());
        EXPECT_EQ(home->listModel() != nullptr, k.loaded);
        // Each round waits for showTimes to return to zero, so the next round's pull starts with
        // no overlay up.
        ASSERT_TRUE(runUntil([] { return network::MWNetwork::shared()->showTimes == 0; }));
        settle();
    }
}

// `groups` groups of `tags` tags each, named by their places ("组7", "标签7-2").
std::string groupsOf(std::size_t groups, std::size_t tags) {
    // Builds the tag-list JSON, adding a comma only before the second and later entries.
    // groupsOf(2, 1) gives two groups, 组0 and 组1, each holding one tag, 标签0-0 and 标签1-0.
    std::string list;
    for (std::size_t g = 0; g < groups; ++g) {
        list += (g ? R"(,{"title":"组)" : R"({"title":"组)") + std::to_string(g) + R"(","color":"FF5B78","content":[)";
        for (std::size_t t = 0; t < tags; ++t)
            list += (t ? R"(,{"title":"标签)" : R"({"title":"标签)") + std::to_string(g) + "-" + std::to_string(t) + R"("})";
        list += "]}";
    }
    return R"({"about_url":"/about","list":[)" + list + "]}";
}

// A list of more groups and tags than a page builds at once: the column is laid out from the
// groups' heights and only the groups near what shows are built, at the top and after a jump to
// the middle, where a tag opens its list as anywhere else.
TEST_F(HomeScreen, ALongListBuildsOnlyTheGroupsNearTheScreen) {
    struct Case {
        const char* name;
        std::size_t groups, tags;
    } cases[] = {
        {"100,000 groups of one tag", 100000, 1},
        {"100 groups of 300 tags", 100, 300},
        {"20 groups of 15 tags, just over what is built at once", 20, 15},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto home = loadedHome(groupsOf(k.groups, k.tags));
        window->layoutIfNeeded();
        const auto& items = home->classSeg()->itemViews();
        ASSERT_EQ(items.size(), k.groups);
        // h is one group's height. With three tags a line, 15 tags give 132u + 5 × 138u = 822u.
        const double h = 132 * u + static_cast<double>(SegmentView::getLinesFromCount(static_cast<std::int64_t>(k.tags), 3)) * 138 * u;
        EXPECT_DOUBLE_EQ(QUMainItemSeg::heightFor(static_cast<std::int64_t>(k.tags)), h);
        // The tolerance grows with the group count, since the column's height sums up to 100,000
        // group heights.
        EXPECT_NEAR(home->classSeg()->frame().height(), static_cast<double>(k.groups) * h, 1e-6 * static_cast<double>(k.groups));

        // What is built: a few screens' worth of groups and tags.
        auto built = [&] {
            std::size_t groups = 0, tags = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Groups not built yet are null slots in itemViews, and so are tags not built
                // within a built group's grid.
                if (!items[i]) continue;
                ++groups;
                for (const auto& tag : group(*home, i).seg()->itemViews()) tags += tag ? 1 : 0;
            }
            return std::pair{groups, tags};
        };
        auto expectBuiltAt = [&](std::size_t i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(items[i]);
            expectNear(items[i]->frame(), {0, static_cast<double>(i) * h, 1080 * u, h}, "item");
            EXPECT_EQ(group(*home, i).titleLabel()->text(), "组" + std::to_string(i));
            EXPECT_EQ(group(*home, i).seg()->itemViews().size(), k.tags);
        };
        expectBuiltAt(0);
        auto [groups, tags] = built();
        EXPECT_LT(groups, 40u);
        EXPECT_LT(tags, 700u);
        // The last group lies far below the first screen, so it must still be an empty slot.
        EXPECT_FALSE(items.back()) << "the last group is far off screen";

        // The middle group at the top of the window.
        const std::size_t middle = k.groups / 2;
        // An offset of the column's top plus middle × h puts the middle group at the window's top,
        // and layoutIfNeeded then builds the groups around it.
        home->scrollView()->setContentOffset({0, home->classSeg()->frame().y() + static_cast<double>(middle) * h});
        window->layoutIfNeeded();
        expectBuiltAt(middle);
        std::tie(groups, tags) = built();
        // The limits are twice those checked at the top, leaving room for groups built for the
        // first screen that are still there.
        EXPECT_LT(groups, 80u);
        EXPECT_LT(tags, 1400u);

        const auto& tag = *group(*home, middle).seg()->itemViews().at(0);
        const std::size_t asked = contentRequests();
        host->tap(middleInWindow(tag));
        settle();
        auto page = std::dynamic_pointer_cast<QUMainDetailController>(navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->mContent(), "标签" + std::to_string(middle) + "-0");
        // The answer page's request ends before the next case: until then its overlay would take
        // the next tap.
        ASSERT_TRUE(answered(asked + 1));
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(HomeScreen, GroupsHoldTheirPageWeaklyAndATapOnAGoneTagDoesNothing) {
    std::weak_ptr<QUMainController> weak;
    std::shared_ptr<QUMainItemSeg> kept;
    {
        auto home = loadedHome(kThreeGroups);
        // This second owner keeps the group alive after its page is gone.
        kept = std::static_pointer_cast<QUMainItemSeg>(group(*home, 0).shared_from_this());
        EXPECT_EQ(kept->controller(), home);
        weak = home;
        // Dropping the window's root and the fixture's navigation lets the page be freed, which
        // weak.expired() confirms below.
        window->setRootViewController(nullptr);
        navigation.reset();
        settle();
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(kept->controller());
    // The click runs with controller() empty, and the test passes only if it returns without
    // anything failing.
    kept->seg()->click(*kept->seg()->itemViews().at(0));  // no page to push onto
}

} // namespace
} // namespace kit::testing
