/*
 * Tests the keyboard's bar button items, each against fresh objects. KBInvocation holds its target
 * weakly and calls a selector on it. setTarget and setInvocation decide whether a title button is
 * enabled and which actions it carries. Other tests cover how tints, title attributes and defaults
 * combine, plus configurations and localized system titles. ProcessInfo overrides and class
 * appearances are shared by the whole process, so tests put the overrides back afterwards. The
 * per-process appearance reset is checked in a child process of its own.
 */
#include "keyboard/KBBarButtonItem.h"
#include "keyboard/KBToolbar.h"
#include "platform/core/ProcessInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace keyboard {
namespace {

// A target that counts its taps and records the sender of the last one.
struct Page : core::Object {
    int taps = 0;
    core::Object* lastSender = nullptr;
    void tapped(core::Object* sender) {
        ++taps;
        lastSender = sender;
    }
};

// Made through core::make so the page is owned by a shared_ptr and weak references to it can
// expire.
std::shared_ptr<Page> page() { return core::make<Page>(); }

TEST(KBInvocation, ReachesItsTargetOnlyWhileItLives) {
    auto target = page();
    KBInvocation invocation(target, ui::selector(&Page::tapped));
    core::Object sender;
    invocation.invokeFrom(&sender);
    EXPECT_EQ(target->taps, 1);
    EXPECT_EQ(target->lastSender, &sender);
    std::weak_ptr<Page> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());  // the invocation did not keep the page
    // Once the target has expired, invokeFrom does nothing and target() reports null.
    invocation.invokeFrom(&sender);  // nothing, no failure
    EXPECT_EQ(invocation.target(), nullptr);
}

TEST(KBBarButtonItem, SetTargetActionMakesAnInvocationOnlyWithBoth) {
    auto item = core::make<KBBarButtonItem>();
    auto target = page();
    item->setTarget(target, ui::selector(&Page::tapped));
    ASSERT_TRUE(item->invocation());
    EXPECT_EQ(item->invocation()->target(), target);
    // The invocation carries the target; the item's own target property is left null.
    EXPECT_EQ(item->target(), nullptr);  // the item's own target stays
    // A null target or an empty selector clears the invocation rather than keeping a half-made
    // one.
    item->setTarget(nullptr, ui::selector(&Page::tapped));
    EXPECT_FALSE(item->invocation());
    item->setTarget(target, ui::Selector{});
    EXPECT_FALSE(item->invocation());
}

TEST(KBTitleBarButtonItem, BecomesTappableOnlyWithALiveTarget) {
    auto item = core::make<KBTitleBarButtonItem>();
    item->initWithTitle("Name");
    auto button = item->titleButton();
    // With no target yet, the button is created disabled.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->titleForState(ui::stateNormal), "Name");
    EXPECT_FALSE(item->title());  // the text is on the button only
    auto target = page();
    item->setTarget(target, ui::selector(&Page::tapped));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    // A touch-up-inside on the button reaches Page::tapped through the invocation.
    button->sendActionsForControlEvents(ui::touchUpInside);
    EXPECT_EQ(target->taps, 1);
    // A cleared invocation disables and drops the button's targets.
    item->setTarget(nullptr, ui::Selector{});
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->actionCount(), 0u);
    // An invocation whose target has already gone leaves it disabled.
    auto gone = page();
    auto invocation = std::make_shared<KBInvocation>(gone, ui::selector(&Page::tapped));
    // The page is released before the invocation is handed over, so the item receives an
    // invocation whose target has already gone.
    gone.reset();
    item->setInvocation(invocation);
    EXPECT_FALSE(button->isEnabled());
}

// The button keeps one action per target: an invocation assigned again (a toolbar rebuilt in
// place hands its items the same one) still runs once per tap; another target gets its own.
TEST(KBTitleBarButtonItem, AssigningTheInvocationAgainKeepsOneActionPerTarget) {
    auto item = core::make<KBTitleBarButtonItem>();
    item->initWithTitle("Name");
    auto button = item->titleButton();
    auto target = page();
    auto invocation = std::make_shared<KBInvocation>(target, ui::selector(&Page::tapped));
    // Five assignments of one invocation, then setTarget with the same target and selector, still
    // leave a single action.
    for (int i = 0; i < 5; ++i) item->setInvocation(invocation);
    item->setTarget(target, ui::selector(&Page::tapped));
    EXPECT_EQ(button->actionCount(), 1u);
    button->sendActionsForControlEvents(ui::touchUpInside);
    EXPECT_EQ(target->taps, 1);
    auto other = page();
    item->setTarget(other, ui::selector(&Page::tapped));
    button->sendActionsForControlEvents(ui::touchUpInside);
    // One tap after adding the second target reaches both pages: the first page goes from 1 to 2
    // taps and the new one from 0 to 1.
    EXPECT_EQ(target->taps, 2);
    EXPECT_EQ(other->taps, 1);
}

TEST(KBTitleBarButtonItem, TitleDefaultsAndNilRestores) {
    auto item = core::make<KBTitleBarButtonItem>();
    // With no title, the button keeps no normal-state title but still receives the default line
    // count, font, colours and layout priorities checked below.
    item->initWithTitle(std::nullopt);
    auto button = item->titleButton();
    EXPECT_FALSE(button->titleForState(ui::stateNormal));
    EXPECT_EQ(button->titleLabel()->numberOfLines(), 3);
    EXPECT_EQ(button->titleLabel()->font(), gfx::Font::systemFont(13));
    EXPECT_EQ(button->titleColorForState(ui::stateNormal), KBTitleBarButtonItem::kSelectableColor);
    EXPECT_EQ(button->titleColorForState(ui::stateDisabled), KBTitleBarButtonItem::kLightGray);
    EXPECT_EQ(item->customView()->contentHuggingPriority(ui::LayoutAxis::horizontal), 249);
    EXPECT_EQ(button->contentCompressionResistancePriority(ui::LayoutAxis::vertical), 749);
    item->setTitleFont(gfx::Font::systemFont(20));
    item->setTitleColor(gfx::Color::black());
    item->setSelectableTitleColor(gfx::Color::black());
    // Setting nullopt after custom values brings back the defaults rather than keeping the last
    // custom value.
    item->setTitleFont(std::nullopt);
    item->setTitleColor(std::nullopt);
    item->setSelectableTitleColor(std::nullopt);
    EXPECT_EQ(button->titleLabel()->font(), gfx::Font::systemFont(13));
    EXPECT_EQ(button->titleColorForState(ui::stateDisabled), KBTitleBarButtonItem::kLightGray);
    EXPECT_EQ(button->titleColorForState(ui::stateNormal), KBTitleBarButtonItem::kSelectableColor);
    item->setTitle("Later");
    EXPECT_EQ(button->titleForState(ui::stateNormal), "Later");
    // A plain title item has no title view.
    EXPECT_FALSE(core::make<KBTitleBarButtonItem>()->customView());
}

TEST(KBTitleBarButtonItem, BeforeElevenTheTitleViewResizesWithTheItem) {
    // Under version 10.3 the title view gets flexible width and height and horizontal hugging 250,
    // where the defaults test expects 249.
    core::ProcessInfo::setOperatingSystemVersionForTesting({10, 3});
    auto item = core::make<KBTitleBarButtonItem>();
    item->initWithTitle("t");
    EXPECT_EQ(item->customView()->autoresizingMask(), ui::autoresizingFlexibleWidth | ui::autoresizingFlexibleHeight);
    EXPECT_EQ(item->customView()->contentHuggingPriority(ui::LayoutAxis::horizontal), 250);
    // The version is set to 12.0 afterwards, so tests that run later in the process do not see
    // 10.3.
    core::ProcessInfo::setOperatingSystemVersionForTesting({12, 0});
}

// A tint becomes the title colour and follows later tints; a colour the screen set stays.
TEST(KBBarButtonItem, TintColoursTheTitleUnlessTheScreenChoseAColour) {
    const auto red = gfx::Color::rgb(255, 0, 0), blue = gfx::Color::rgb(0, 0, 255), green = gfx::Color::rgb(0, 255, 0);
    // Each case sets an optional screen colour through the normal-state title attributes first,
    // applies its tints in order, then checks the resulting foreground colour.
    struct Case {
        const char* name;
        std::optional<gfx::Color> screens;
        std::vector<std::optional<gfx::Color>> tints;
        std::optional<gfx::Color> expected;
    } cases[] = {
        {"first tint colours", std::nullopt, {red}, red},
        {"a later tint follows", std::nullopt, {red, blue}, blue},
        {"the same tint again keeps it", std::nullopt, {red, red}, red},
        {"and still follows a new one", std::nullopt, {red, red, blue}, blue},
        {"nil removes the tint's colour", std::nullopt, {red, std::nullopt}, std::nullopt},
        {"nil on a fresh item", std::nullopt, {std::nullopt}, std::nullopt},
        {"the screen's colour stays", green, {red, blue}, green},
        {"the screen's colour survives nil", green, {std::nullopt}, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = core::make<KBBarButtonItem>();
        if (c.screens) item->setTitleTextAttributes({c.screens, std::nullopt}, ui::stateNormal);
        for (auto tint : c.tints) item->setTintColor(tint);
        EXPECT_EQ(item->titleTextAttributes(ui::stateNormal).foregroundColor, c.expected);
        // tintColor always reports the last tint applied, even when the screen's colour wins the
        // title.
        EXPECT_EQ(item->tintColor(), c.tints.back());
    }
}

TEST(KBBarButtonItemConfiguration, HoldsOnlyWhatItWasMadeFrom) {
    auto image = std::make_shared<gfx::Image>(1, 1, 1, std::vector<uint32_t>{0});
    // One configuration each from a title, an image and a system item; each reports only the value
    // it was made from.
    KBBarButtonItemConfiguration byTitle(std::string("Go"), {}), byImage(image, {}), bySystem(ui::BarButtonSystemItem::done, {});
    EXPECT_EQ(byTitle.title(), "Go");
    EXPECT_FALSE(byTitle.image());
    EXPECT_FALSE(byTitle.barButtonSystemItem());
    EXPECT_EQ(byImage.image(), image);
    EXPECT_FALSE(byImage.title());
    EXPECT_FALSE(byImage.barButtonSystemItem());
    EXPECT_EQ(bySystem.barButtonSystemItem(), ui::BarButtonSystemItem::done);
}

TEST(BarButtonItem, SystemItemsHaveLocalizedTitles) {
    struct Case {
        const char* language;
        ui::BarButtonSystemItem item;
        const char* title;
    } cases[] = {{"zh-Hans-CN", ui::BarButtonSystemItem::done, "完成"},
                 {"zh-Hant", ui::BarButtonSystemItem::cancel, "取消"},
                 {"en-US", ui::BarButtonSystemItem::done, "Done"},
                 {"fr", ui::BarButtonSystemItem::cancel, "Cancel"}};
    for (const auto& c : cases) {
        // The case's language becomes the only preferred language; for "fr" the test expects the
        // English title.
        core::ProcessInfo::setPreferredLanguagesForTesting(std::vector<std::string>{c.language});
        EXPECT_EQ(ui::BarButtonItem::localizedTitle(c.item), c.title) << c.language;
    }
    // Clearing the override lets later tests see the process's own languages.
    core::ProcessInfo::setPreferredLanguagesForTesting(std::nullopt);
}

// A non-null 2x2 image with four equal pixels, used where any recognisable image will do.
gfx::ImagePtr swatch() { return std::make_shared<gfx::Image>(2, 2, 1, std::vector<uint32_t>(4, 0xffff0000u)); }

// What the first item's and the first bar's resets leave in their classes' appearances, in order:
// four images per state, then the three adjustments; the bar's tint, four background images, its
// shadow and its colour.
TEST(KBBarButtonItem, TheResetSetsEveryLookOfTheAppearanceToNothing) {
    (void)core::make<KBBarButtonItem>();  // the reset has run
    std::vector<std::string> expected;
    // Six state keys, written exactly as the appearance records them, each with four image
    // entries.
    for (const char* state : {"0", "1", "2", "4", "16711680", "4278190080"}) {
        expected.push_back(std::string("backgroundImage:") + state + ":0");
        expected.push_back(std::string("backgroundImageForStyle:") + state + ":2:0");
        expected.push_back(std::string("backgroundImageForStyle:") + state + ":0:0");
        expected.push_back(std::string("backButtonBackgroundImage:") + state + ":0");
    }
    expected.insert(expected.end(), {"titlePositionAdjustment:0", "backgroundVerticalPositionAdjustment:0",
                                     "backButtonBackgroundVerticalPositionAdjustment:0"});
    auto keys = KBBarButtonItem::appearance().keys();
    // Other tests in the same process may add keys after the reset, so only the first
    // expected.size() keys are compared.
    ASSERT_GE(keys.size(), expected.size());
    keys.resize(expected.size());
    EXPECT_EQ(keys, expected);
    (void)core::make<KBToolbar>();
    // The bar's keys are compared in full: exactly these seven, in this order.
    EXPECT_EQ(KBToolbar::appearance().keys(),
              (std::vector<std::string>{"barTintColor", "backgroundImage:0:0", "backgroundImage:1:0", "backgroundImage:2:0",
                                        "backgroundImage:3:0", "shadowImage:0", "backgroundColor"}));
}

// In a process of its own: settings a screen makes before the first item and the first bar are
// undone by their resets, settings made after stay, and the resets run once.
TEST(KBBarButtonItem, TheFirstItemAndTheFirstBarResetTheirAppearanceOncePerProcess) {
    // The threadsafe style runs the test in a freshly started copy of the binary, so inside the
    // block no item or bar has been made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string failures;
            auto check = [&](bool ok, const char* what) {
                // Failures are collected as text rather than asserted, so the child can report
                // them through stderr and its exit code.
                if (!ok) failures += std::string(what) + "; ";
            };
            const auto red = gfx::Color::rgb(255, 0, 0);
            auto image = swatch();
            KBBarButtonItem::appearance().setBackgroundImage(image, ui::stateNormal, ui::BarMetrics::default_);
            KBBarButtonItem::appearance().setTitlePositionAdjustment({5, 5}, ui::BarMetrics::default_);
            KBToolbar::appearance().setBarTintColor(red);
            KBToolbar::appearance().setShadowImage(image, ui::BarPosition::any);
            auto first = core::make<KBTitleBarButtonItem>();  // a subclass counts as the first item
            check(!first->backgroundImage(ui::stateNormal, ui::BarMetrics::default_), "early image reset");
            check(first->titlePositionAdjustment(ui::BarMetrics::default_) == ui::Offset{}, "early adjustment reset");
            auto firstBar = core::make<KBToolbar>();
            check(!firstBar->barTintColor(), "early bar tint reset");
            check(!firstBar->shadowImage(ui::BarPosition::any), "early shadow reset");

            KBBarButtonItem::appearance().setBackgroundImage(image, ui::stateNormal, ui::BarMetrics::default_);
            KBToolbar::appearance().setBarTintColor(red);
            auto second = core::make<KBBarButtonItem>();
            auto secondBar = core::make<KBToolbar>();
            check(second->backgroundImage(ui::stateNormal, ui::BarMetrics::default_) == image, "later image kept");
            check(secondBar->barTintColor() == red, "later bar tint kept");
            check(!first->backgroundImage(ui::stateNormal, ui::BarMetrics::default_), "made items keep their look");
            // A plain platform item is not the keyboard's class: its appearance is not touched.
            ui::BarButtonItem::appearance().setTitlePositionAdjustment({1, 1}, ui::BarMetrics::default_);
            auto platformItem = core::make<ui::BarButtonItem>();
            check(platformItem->titlePositionAdjustment(ui::BarMetrics::default_) == ui::Offset{1, 1}, "platform item");
            std::fprintf(stderr, "%s", failures.c_str());
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
} // namespace keyboard
