// Numbers written and read for machines (texts of values, property lists, JSON, settings files)
// stay in the C form whatever the desktop's locale: these tests run under one that writes
// decimals with a comma.

#include "platform/core/Json.h"
#include "platform/core/PropertyList.h"
#include "platform/core/TextConversions.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/testing/CommaLocale.h"
#include "platform/core/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace core {
namespace {

TEST(NumbersUnderACommaLocale, TextsOfNumbersUseADecimalPoint) {
    // Set up before any conversion, so every number below is written and read while the desktop's
    // locale would put a comma in decimals.
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    EXPECT_EQ(formatDouble(1.5), "1.5");
    EXPECT_EQ(formatDouble(0.1), "0.1");
    // The exponent is expected with its sign and at least two digits, as in C's own form: -2.25e-7
    // becomes "-2.25e-07".
    EXPECT_EQ(formatDouble(-2.25e-7), "-2.25e-07");
    EXPECT_EQ(formatDouble(1e100), "1e+100");
    EXPECT_EQ(formatDouble(3), "3");
    EXPECT_EQ(formatDoubleWithFraction(2.5), "2.5");
    EXPECT_EQ(description(Value(0.25)), "0.25");
    // A description of an array puts each element on its own line, indented four spaces, between
    // parentheses.
    EXPECT_EQ(description(Value(Array{Value(1.5)})), "(\n    1.5\n)");
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.5", 0.5}, {" -2.5e3 m", -2500}, {"+.75", 0.75}, {"1,5", 1}, {"7.", 7}, {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},
        {"1e-999", 0},
    };
    // Leading spaces and a sign are accepted and reading stops at the first character that cannot
    // continue the number: " -2.5e3 m" gives -2500, and "1,5" gives 1 because the comma ends it.
    // Out-of-range exponents give ±HUGE_VAL, or 0 when too small.
    for (const auto& c : cases) EXPECT_EQ(doubleValue(c.text), c.value) << c.text;
}

TEST(NumbersUnderACommaLocale, PropertyListsReadAndWriteRealsWithAPoint) {
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>time</key><real>0.5</real></dict></plist>";
    auto read = plist::read(xml);
    ASSERT_TRUE(read.ok()) << read.error().description;
    EXPECT_EQ(read->value, Value(Dictionary{{"time", Value(0.5)}}));
    // Both formats must round-trip, but only the XML form is text that can be searched for
    // "1234.5" or "1234,5".
    for (auto format : {plist::Format::Xml, plist::Format::Binary}) {
        auto written = plist::write(Value(Dictionary{{"time", Value(1234.5)}}), format);
        ASSERT_TRUE(written.ok());
        if (format == plist::Format::Xml) {
            const std::string text(written->begin(), written->end());
            EXPECT_NE(text.find("1234.5"), std::string::npos) << text;
            EXPECT_EQ(text.find("1234,5"), std::string::npos) << text;
        }
        auto back = plist::read(*written);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->value, Value(Dictionary{{"time", Value(1234.5)}}));
    }
}

TEST(NumbersUnderACommaLocale, JsonReadsAndWritesNumbersWithAPoint) {
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    auto written = json::write(Value(Dictionary{{"x", Value(1.5)}}));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, "{\"x\":1.5}");
    // The exponent form "-3e-2" must come back as -0.03.
    auto read = json::read(std::string_view("{\"x\":0.25,\"y\":-3e-2}"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), Value(Dictionary{{"x", Value(0.25)}, {"y", Value(-0.03)}}));
}

// A settings file's real number (the refresh header's last update time) keeps its fraction.
TEST(NumbersUnderACommaLocale, SettingsKeepTheFractionOfARealNumber) {
    // The temporary home comes first, so the settings file below is written inside it.
    testkit::TempHome home;
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    UserDefaults::resetStandardForTesting();
    ASSERT_TRUE(UserDefaults::standard().setObject(Value(812345678.5), "lastUpdate"));
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // Dropping the in-memory store before reading again means the value must come back from the
    // file's text, not from memory.
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().objectForKey("lastUpdate"), Value(812345678.5));
    // Reset again, so that no later test finds a store tied to this test's home.
    UserDefaults::resetStandardForTesting();
}

} // namespace
} // namespace core
