#include "UiTest.h"

#include <functional>

namespace ui {
namespace {

using ui_AnimationBlock = UiTest;

double shownAlpha(const View& v) { return v.layer()->presentationLayer()->model().opacity; }

TEST_F(ui_AnimationBlock, ChangesAnimateFromTheScreenToTheModel) {
    auto v = core::make<View>(gfx::Rect{0, 0, 10, 10});
    window->addSubview(v);
    std::vector<bool> completions;
    View::animate(1, 0, animationCurveLinear, [&] { v->setAlpha(0); v->setCenter({100, 5}); },
                  [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(v->alpha(), 0);  // the model changes at once
    host->advance(0.5);
    EXPECT_NEAR(shownAlpha(*v), 0.5, 1e-9);
    EXPECT_NEAR(v->layer()->presentationLayer()->model().position.x, 52.5, 1e-9);
    EXPECT_TRUE(completions.empty());
    host->advance(0.6);
    EXPECT_EQ(completions, std::vector<bool>{true});  // once, for both changes
    EXPECT_EQ(shownAlpha(*v), 0);
}

TEST_F(ui_AnimationBlock, CompletionsReportInterruptionsAndEmptyBlocks) {
    auto v = core::make<View>(gfx::Rect{0, 0, 10, 10});
    window->addSubview(v);
    std::vector<bool> completions;
    View::animate(1, [&] { v->setAlpha(0.2); }, [&](bool f) { completions.push_back(f); });
    host->advance(0.2);
    v->layer()->removeAllAnimations();
    EXPECT_EQ(completions, std::vector<bool>{false});
    View::animate(1, [&] { v->setAlpha(0.2); }, [&](bool f) { completions.push_back(f); });  // no change
    EXPECT_EQ(completions.size(), 1u);
    host->advance(0);
    EXPECT_EQ(completions, (std::vector<bool>{false, true}));
}

TEST_F(ui_AnimationBlock, DelaysHoldTheStartAndSpringsOvershoot) {
    auto v = core::make<View>(gfx::Rect{0, 0, 10, 10});
    window->addSubview(v);
    View::animate(1, 0.5, animationCurveLinear, [&] { v->setAlpha(0); });
    host->advance(0.25);
    EXPECT_EQ(shownAlpha(*v), 1);  // still waiting, showing the old value
    host->advance(0.75);
    EXPECT_NEAR(shownAlpha(*v), 0.5, 1e-9);

    v->setTransform(gfx::AffineTransform::scale(0.4, 0.4));
    bool done = false;
    View::animateWithSpring(0.2, 0, 0.5, 0, animationCurveEaseIn, [&] { v->setTransform({}); },
                            [&](bool) { done = true; });
    double largest = 0;
    for (int i = 0; i < 12; ++i) {
        host->advance(1.0 / 60);
        largest = std::max(largest, v->layer()->presentationLayer()->model().transform.m11);
    }
    EXPECT_GT(largest, 1.05);
    host->advance(0.1);
    EXPECT_TRUE(done);
}

// A change made outside a block while the same property animates shows at once: the running
// animation stops unfinished; one of another property goes on, and setting the value the model
// already holds (a layout pass repeating a frame) leaves the animation alone.
TEST_F(ui_AnimationBlock, AChangeOutsideABlockReplacesTheRunningAnimation) {
    struct Row {
        const char* what;
        std::function<void(View&)> change;  // made a quarter of the way through
        gfx::Rect shown;                    // the frame on screen right after it
        double alpha;                       // the opacity on screen right after it
        std::vector<bool> completions;      // when the block's animations have all stopped
    };
    const gfx::Rect start{0, 0, 10, 10}, target{100, 200, 40, 40};
    const std::vector<Row> rows = {
        {"a new frame", [](View& v) { v.setFrame({30, 40, 20, 20}); }, {30, 40, 20, 20}, 0.75, {false}},
        {"a new centre", [](View& v) { v.setCenter({5, 5}); }, {-3.75, -3.75, 17.5, 17.5}, 0.75, {false}},
        {"another property", [](View& v) { v.setBackgroundColor(gfx::Color::whiteColor()); }, {25, 50, 17.5, 17.5}, 0.75, {true}},
        {"the same frame again", [&](View& v) { v.setFrame(target); }, {25, 50, 17.5, 17.5}, 0.75, {true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto v = core::make<View>(start);
        window->addSubview(v);
        std::vector<bool> completions;
        View::animate(1, 0, animationCurveLinear, [&] { v->setFrame(target); v->setAlpha(0); },
                      [&](bool finished) { completions.push_back(finished); });
        host->advance(0.25);
        row.change(*v);
        const auto shown = v->layer()->presentationLayer()->frame();
        EXPECT_NEAR(shown.x(), row.shown.x(), 1e-9);
        EXPECT_NEAR(shown.y(), row.shown.y(), 1e-9);
        EXPECT_NEAR(shown.width(), row.shown.width(), 1e-9);
        EXPECT_NEAR(shown.height(), row.shown.height(), 1e-9);
        EXPECT_NEAR(shownAlpha(*v), row.alpha, 1e-9) << "the opacity animation goes on";
        host->advance(1);
        EXPECT_EQ(completions, row.completions);
        v->removeFromSuperview();
    }
}

} // namespace
} // namespace ui
