/*
 * Tests the shared look helpers in `c`: hex parsing, hex colours, whether a scroll view's refresh
 * controls are idle, key-path lookup in dictionaries, and the sides and fonts taken from the key
 * window. The pure helpers are driven by tables of cases, and each failure message names the
 * input. The window tests depend on `c::resetForTesting` clearing the cached window and fonts
 * before and after each case, because both are cached at first use.
 */
#include "platform/core/testing/CommaLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/tests/UiTest.h"
#include "ui/c.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// Digits count from '0' and letters, upper-cased, from 'A' as ten, so "7F" gives 7 * 16 + 15 =
// 127, and an empty string gives 0.
TEST(SharedLook, HexToIntFollowsTheByteRule) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"7F", 127}, {"ff", 255}, {"", 0}, {"00", 0}, {"a", 10},
        // Not validated: 'G' (71) gives 16 and 'z' upper-cased to 'Z' (90) gives 35.
        {"G", 16}, {"zz", 35 * 16 + 35}, {"-1", -3 * 16 + 1},
    };
    // The quoted text streamed after the check names the input whose expectation failed.
    for (const auto& [text, value] : cases) EXPECT_EQ(c::hexToInt(text), value) << '"' << text << '"';
}

TEST(SharedLook, ColorFromHexAcceptsSixDigitsWithOptionalHashElseFallsBack) {
    // Channels are byte values over 255: "FF5B78" gives 255/255 = 1, then 0x5B = 91 and 0x78 =
    // 120.
    const gfx::Color pink{1, 91 / 255.0, 120 / 255.0, 1};
    const gfx::Color teal{19 / 255.0, 181 / 255.0, 177 / 255.0, 1};
    const std::pair<const char*, gfx::Color> cases[] = {
        {"FF5B78", pink},
        {"ff5b78", pink},
        {"#FF5B78", pink},
        {"13b5b1", teal},
        {"13B5B1", teal},
        // Anything but six hexadecimal digits gives the fixed fallback colour.
        {"", c::fallbackColor()},
        {"#", c::fallbackColor()},
        {"FFF", c::fallbackColor()},
        {"#FFF", c::fallbackColor()},
        {"FF5B7", c::fallbackColor()},
        {"FF5B788", c::fallbackColor()},
        {"GG0000", c::fallbackColor()},
        {"##FF5B78", c::fallbackColor()},
        {"红色红色", c::fallbackColor()},
    };
    for (const auto& [text, colour] : cases) EXPECT_EQ(c::colorFromHex(text), colour) << '"' << text << '"';
}

TEST(SharedLook, RefreshIdleAsksTheFooterFirstAndCountsIdleAndNoMoreData) {
    using enum refresh::RefreshComponentState;
    struct Case {
        std::optional<RefreshStates> scrollView;
        bool idle;
    };
    // A null scroll view and absent states count as idle; any state other than Idle or NoMoreData
    // on either control makes it busy, so {Pulling, Idle} is false even with an idle footer.
    const Case cases[] = {
        {std::nullopt, true},
        {RefreshStates{}, true},
        {RefreshStates{Refreshing, std::nullopt}, false},
        {RefreshStates{Idle, NoMoreData}, true},
        {RefreshStates{std::nullopt, Idle}, true},
        {RefreshStates{std::nullopt, Pulling}, false},
        {RefreshStates{Idle, WillRefresh}, false},
        {RefreshStates{Pulling, Idle}, false},
        {RefreshStates{NoMoreData, NoMoreData}, true},
    };
    for (const auto& k : cases) {
        const RefreshStates* sv = k.scrollView ? &*k.scrollView : nullptr;
        // Each state is printed as its integer, with 0 for an absent one, so a failure shows
        // header/footer.
        auto number = [](std::optional<refresh::RefreshComponentState> state) { return state ? static_cast<int>(*state) : 0; };
        EXPECT_EQ(c::isRefreshIdle(sv), k.idle) << (sv ? number(sv->header) : 0) << "/" << (sv ? number(sv->footer) : 0);
    }
}

TEST(SharedLook, ValueAtKeyPathWalksDictionariesAndStopsAtTheFirstOtherValue) {
    core::Dictionary inner{{"a", 1}};
    core::Dictionary answer{{"data", inner}, {"rbac_status", 1}, {"text", "x"}, {"flag", true}, {"list", core::Array{1}},
                            {"ratio", 0.5}};
    using Path = std::vector<std::string>;
    struct Case {
        Path path;
        std::optional<core::Value> result;
    };
    // Leaves come back as text, with both 1 and true giving "1". A non-dictionary met mid-path
    // ends the walk and is returned, so "text.y" gives "x". A missing key gives nothing, and an
    // empty path gives the whole dictionary.
    const Case cases[] = {
        {{"data"}, core::Value(inner)},
        {{"data", "a"}, core::Value("1")},
        {{"rbac_status"}, core::Value("1")},
        {{"flag"}, core::Value("1")},
        {{"ratio"}, core::Value("0.5")},
        {{"text", "y"}, core::Value("x")},
        {{"list", "z"}, core::Value(core::Array{1})},
        {{"missing"}, std::nullopt},
        {{"data", "missing"}, std::nullopt},
        {{}, core::Value(answer)},
    };
    for (const auto& k : cases) {
        std::string path;
        for (const auto& key : k.path) path += key + ".";
        EXPECT_EQ(c::valueAtKeyPath(answer, k.path), k.result) << path;
    }
    // A number's text is the same under a locale that writes decimals with a comma.
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    // The number is still written with a point, not a comma.
    EXPECT_EQ(c::valueAtKeyPath(answer, {"ratio"}), core::Value("0.5"));
}

// The window and fonts are taken on first use, so each case starts from a fresh window.
class SharedLookWindow : public ui::UiTest {
protected:
    // The notch profile gives a 375 by 812 window; the reset runs after the window is key, so the
    // first helper call takes this window.
    void SetUp() override {
        ui::Screen::main().setProfile(*ui::DeviceProfile::named("phone-notch"));
        window = core::make<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        window->makeKeyAndVisible();
        c::resetForTesting();
    }
    // The reset runs before the base teardown so no cached window or font outlives the case, and
    // the default phone profile is put back.
    void TearDown() override {
        c::resetForTesting();
        ui::UiTest::TearDown();
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
    }
};

TEST_F(SharedLookWindow, SidesFollowTheWindowAndFontsFreezeAtFirstUse) {
    EXPECT_EQ(c::window(), window);
    EXPECT_EQ(c::shortSide(), 375);
    EXPECT_EQ(c::longSide(), 812);
    // Fonts scale by short side over 1080: 36 * 375 / 1080 = 12.5.
    EXPECT_DOUBLE_EQ(c::font36().pointSize, 12.5);
    EXPECT_EQ(c::font36().weight, gfx::Font::Weight::regular);
    EXPECT_DOUBLE_EQ(c::fontBold48().pointSize, 48 * 375 / 1080.0);
    EXPECT_EQ(c::fontBold48().weight, gfx::Font::Weight::bold);

    // Turned, the short side is still the width of the portrait window.
    window->setFrame({0, 0, 812, 375});
    EXPECT_EQ(c::shortSide(), 375);
    EXPECT_EQ(c::longSide(), 812);

    // A font already used keeps its size; one used first now takes the new short side.
    window->setFrame({0, 0, 540, 900});
    EXPECT_DOUBLE_EQ(c::font36().pointSize, 12.5);
    // First used at width 540, 40 * 540 / 1080 = 20, while font36 keeps its cached 12.5.
    EXPECT_DOUBLE_EQ(c::font40().pointSize, 20);
    EXPECT_DOUBLE_EQ(c::font44().pointSize, 22);
    EXPECT_DOUBLE_EQ(c::fontBold44().pointSize, 22);
}

// With no key window the helpers report null and zero sides, and the window is picked up once one
// becomes key; the final reset keeps it out of later tests.
TEST(SharedLookWithoutWindow, SidesAreZeroAndTheWindowIsTakenOnceItExists) {
    c::resetForTesting();
    ui::Application::shared().setKeyWindow(nullptr);
    EXPECT_EQ(c::window(), nullptr);
    EXPECT_EQ(c::shortSide(), 0);
    auto window = core::make<ui::Window>();
    window->makeKeyAndVisible();
    EXPECT_EQ(c::window(), window);
    c::resetForTesting();
}

} // namespace
} // namespace kit
