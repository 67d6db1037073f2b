/*
 * Checks two text conversions. Reading a point needs a whole braced pair of numbers split by a
 * comma, and any other text gives the origin, including under a locale that writes decimals with a
 * comma. Writing a double always gives a fraction and reads back exactly with strtod.
 */
#include "platform/core/TextConversions.h"
#include "platform/core/testing/CommaLocale.h"
#include "platform/gfx/GeometryText.h"

#include <gtest/gtest.h>

#include <limits>

namespace gfx {
namespace {

TEST(gfx_GeometryText, PointsFromText) {
    struct Case {
        const char* text;
        Point expected;
    };
    // The empty, unbraced, half-braced, non-numeric and semicolon texts all expect {0,0}, the same
    // as the real origin, so only the other cases show that parsing worked at all.
    const Case cases[] = {
        {"{20.0,40.0}", {20, 40}}, {"{-20.0,40.0}", {-20, 40}}, {"{0,0}", {0, 0}}, {"{ 1.5 , -2 }", {1.5, -2}},
        {"{1e2,3}", {100, 3}},     {"", {0, 0}},                {"1,2", {0, 0}},  {"{1,2", {0, 0}},
        {"{x,2}", {0, 0}},         {"{1;2}", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(pointFromString(c.text), c.expected) << c.text;
    // The same under a locale that writes decimals with a comma.
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    // Under a comma locale, a strtod-style read of "1.5" would stop at the dot, so "{ 1.5 , -2 }"
    // and "{1e2,3}" are the cases that show parsing ignores the locale.
    for (const auto& c : cases) EXPECT_EQ(pointFromString(c.text), c.expected) << c.text << " under " << comma.kName;
}

TEST(gfx_GeometryText, NumbersAlwaysCarryAFraction) {
    struct Case {
        double value;
        const char* expected;
    };
    // Whole values gain ".0", and exponent forms get it in the mantissa, so 1e20 gives "1.0e+20".
    // Infinity stays "inf" with no fraction.
    const Case cases[] = {
        {20, "20.0"}, {7.5, "7.5"}, {-40, "-40.0"}, {0, "0.0"}, {0.1, "0.1"}, {1e20, "1.0e+20"},
        {2.5e-7, "2.5e-07"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::formatDoubleWithFraction(c.value), c.expected) << c.value;
        // Exact equality after strtod, including for inf, shows that the written text loses no
        // digits.
        EXPECT_EQ(std::strtod(core::formatDoubleWithFraction(c.value).c_str(), nullptr), c.value);
    }
    // The shortest text that reads back exactly.
    EXPECT_EQ(core::formatDoubleWithFraction(0.1 + 0.2), "0.30000000000000004");
}

} // namespace
} // namespace gfx
