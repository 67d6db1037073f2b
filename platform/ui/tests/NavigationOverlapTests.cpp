// The navigation controller's requests when they come while a transition still runs: a push, a
// pop or a pop to the root during a push or a pop, and any of them while a swipe back is under the
// finger or settling after the lift. Quick hands do this (a tag and then back within a fraction of
// a second); whatever the pair, once everything has ended the container holds the top page's view
// and the bar, the top page sits in the content frame, and every page heard its appearance
// changes in pairs.
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/AppearanceRecorder.h"
#include "UiTest.h"

#include <map>

namespace ui {
namespace {

using OverlapPage = ui::testing::AppearanceRecorder<>;

// What a hand does. A push pushes the next new page (C, then D). The swipes go slowly from the left
// edge, to a third of the width (short: it runs back) or past half of it (far: it pops); a let-go
// swipe lifts the finger at once, a held one keeps it down until everything else has ended.
enum class Act { push, pop, popToRoot, popToRootInstantly, swipeShortLetGo, swipeFarLetGo, swipeShortHeld, swipeFarHeld };

class NavigationOverlap : public UiTest {
protected:
    // The root A with B pushed on it, in a new navigation controller of the window.
    void makePages() {
        pages.clear();
        for (const char* name : {"A", "B", "C", "D"}) {
            auto page = core::make<OverlapPage>();
            page->setTitle(name);
            pages[name] = page;
        }
        nextPush = "C";
        nav = core::make<NavigationController>(pages["A"]);
        window->setRootViewController(nav);
        host->advance(0.1);
        nav->pushViewController(pages["B"], false);
        host->advance(0.1);
        for (auto& [name, page] : pages) page->heard.clear();
        fingerDown = false;
    }
    void act(Act what) {
        switch (what) {
        case Act::push:
            nav->pushViewController(pages[nextPush], true);
            nextPush = "D";
            break;
        case Act::pop: nav->popViewControllerAnimated(true); break;
        case Act::popToRoot: nav->popToRootViewControllerAnimated(true); break;
        case Act::popToRootInstantly: nav->popToRootViewControllerAnimated(false); break;
        case Act::swipeShortLetGo: swipe(120, true); break;
        case Act::swipeFarLetGo: swipe(220, true); break;
        case Act::swipeShortHeld: swipe(120, false); break;
        case Act::swipeFarHeld: swipe(260, false); break;
        }
    }
    // A slow swipe from the left edge to `x` (some 36 points every 0.2 s: too slow to count as a
    // flick), lifted at once or held where it is.
    void swipe(double x, bool lift) {
        const gfx::Point from{5, 300};
        host->touchDown(from);
        for (int i = 1; i <= 6; ++i) {
            host->advance(0.2);
            host->touchMove({from.x + (x - from.x) * i / 6.0, from.y});
        }
        fingerAt = {x, from.y};
        fingerDown = !lift;
        if (lift) host->touchUp(fingerAt);
    }
    // The container's subviews by name: a page's title, "bar", or "other".
    std::vector<std::string> subviewNames() const {
        std::vector<std::string> names;
        for (const auto& v : nav->view()->subviews()) {
            std::string name = v == nav->navigationBar() ? "bar" : "other";
            for (const auto& [title, page] : pages)
                if (page->isViewLoaded() && page->view() == v) name = title;
            names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> stackNames() const {
        std::vector<std::string> names;
        for (const auto& c : nav->viewControllers()) names.push_back(c->title());
        return names;
    }

    std::map<std::string, std::shared_ptr<OverlapPage>> pages;
    std::string nextPush;
    std::shared_ptr<NavigationController> nav;
    bool fingerDown = false;
    gfx::Point fingerAt;
};

TEST_F(NavigationOverlap, EveryPairEndsWithTheTopPageAloneAndPairedAppearances) {
    struct Row {
        const char* what;
        Act first;
        double wait;  // seconds from the first request (or the swipe's lift or rest) to the second
        Act second;
        std::vector<std::string> stack;
        std::string a, b, c, d;  // what each page heard, from the first request on
    };
    // After a push C over B that is popped: B went and came back, C came and went.
    const std::string bAway = "wd dd wa da", cCameAndWent = "wa da wd dd";
    const std::vector<Row> rows = {
        {"push, pop at once", Act::push, 0.01, Act::pop, {"A", "B"}, "", bAway, cCameAndWent, ""},
        {"push, pop half way", Act::push, 0.175, Act::pop, {"A", "B"}, "", bAway, cCameAndWent, ""},
        {"push, pop just before the end", Act::push, 0.34, Act::pop, {"A", "B"}, "", bAway, cCameAndWent, ""},
        {"pop, push at once", Act::pop, 0.01, Act::push, {"A", "C"}, "wa da wd dd", "wd dd", "wa da", ""},
        {"pop, push half way", Act::pop, 0.175, Act::push, {"A", "C"}, "wa da wd dd", "wd dd", "wa da", ""},
        {"push, push", Act::push, 0.1, Act::push, {"A", "B", "C", "D"}, "", "wd dd", cCameAndWent, "wa da"},
        {"push, pop to the root", Act::push, 0.1, Act::popToRoot, {"A"}, "wa da", "wd dd", cCameAndWent, ""},
        {"push, pop to the root without animation", Act::push, 0.2, Act::popToRootInstantly, {"A"}, "wa da", "wd dd",
         cCameAndWent, ""},
        // The swipe's pages hear it begin; running back tells each the opposite before the did-.
        {"swipe let go short, pop as it runs back", Act::swipeShortLetGo, 0.01, Act::pop, {"A"}, "wa wd dd wa da",
         "wd wa da wd dd", "", ""},
        {"swipe let go short, pop just before it is back", Act::swipeShortLetGo, 0.09, Act::pop, {"A"},
         "wa wd dd wa da", "wd wa da wd dd", "", ""},
        {"swipe let go far, push as it finishes", Act::swipeFarLetGo, 0.03, Act::push, {"A", "C"}, "wa da wd dd",
         "wd dd", "wa da", ""},
        {"swipe let go far, pop as it finishes", Act::swipeFarLetGo, 0.03, Act::pop, {"A"}, "wa da", "wd dd", "", ""},
        // A swipe under the finger settles the way a lift would take it, then the request runs.
        {"swipe held short, pop", Act::swipeShortHeld, 0.05, Act::pop, {"A"}, "wa wd dd wa da", "wd wa da wd dd", "",
         ""},
        {"swipe held far, push", Act::swipeFarHeld, 0.05, Act::push, {"A", "C"}, "wa da wd dd", "wd dd", "wa da", ""},
        {"swipe held far, pop", Act::swipeFarHeld, 0.05, Act::pop, {"A"}, "wa da", "wd dd", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makePages();
        act(row.first);
        host->advance(row.wait);
        act(row.second);
        host->advance(1);
        if (fingerDown) {
            // The swipe has ended already: the finger's last moves and its lift change nothing.
            host->touchMove({fingerAt.x + 40, fingerAt.y});
            host->advance(0.1);
            host->touchUp({fingerAt.x + 40, fingerAt.y});
            host->advance(1);
        }
        EXPECT_EQ(stackNames(), row.stack);
        const auto top = nav->topViewController();
        EXPECT_EQ(subviewNames(), (std::vector<std::string>{top->title(), "bar"}));
        const double barBottom = nav->navigationBar()->frame().maxY();
        const gfx::Rect content{0, barBottom, window->bounds().width(), window->bounds().height() - barBottom};
        EXPECT_EQ(top->view()->frame(), content);
        EXPECT_FALSE(top->view()->layer()->hasAnimations());
        for (const auto& [name, page] : pages) {
            SCOPED_TRACE(name);
            const bool inStack = std::find(row.stack.begin(), row.stack.end(), name) != row.stack.end();
            EXPECT_EQ(page->parentViewController(), inStack ? std::shared_ptr<ViewController>(nav) : nullptr);
        }
        EXPECT_EQ(pages["A"]->heard, row.a);
        EXPECT_EQ(pages["B"]->heard, row.b);
        EXPECT_EQ(pages["C"]->heard, row.c);
        EXPECT_EQ(pages["D"]->heard, row.d);
    }
}

// The push that a pop cuts short ends where it was going before the pop starts: the pop slides
// the new page out from its place and brings the old one back from a third to the left, rather
// than carrying on from where the push had them.
TEST_F(NavigationOverlap, ACutShortPushJumpsToItsEndBeforeThePop) {
    makePages();
    act(Act::push);
    host->advance(0.05);
    act(Act::pop);
    auto shownX = [](const std::shared_ptr<OverlapPage>& page) {
        return page->view()->layer()->presentationLayer()->frame().x();
    };
    EXPECT_NEAR(shownX(pages["C"]), 0, 1e-6);
    EXPECT_NEAR(shownX(pages["B"]), -window->bounds().width() / 3, 1e-6);
    host->advance(1);
    EXPECT_EQ(subviewNames(), (std::vector<std::string>{"B", "bar"}));
}

} // namespace
} // namespace ui
