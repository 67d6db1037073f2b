#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(LogValue, LongValuesAreCutAtTwoHundredCharactersAndSayTheirLength) {
    const std::string ideographs = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "字";  // 3 bytes each
        return s;
    }();
    struct Case {
        const char* what;
        std::string value;
        std::string logged;
    } cases[] = {
        {"short", "FF5B7", "FF5B7"},
        {"exactly the limit", std::string(200, 'a'), std::string(200, 'a')},
        {"one past", std::string(201, 'a'), std::string(200, 'a') + "\u2026 (201 bytes)"},
        {"4 MB", std::string(4 << 20, 'x'), std::string(200, 'x') + "\u2026 (4194304 bytes)"},
        {"never inside a character", ideographs, ideographs.substr(0, 600) + "\u2026 (900 bytes)"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core::logValue(c.value), c.logged) << c.what;
}

// A value never starts a line of its own or speaks to the terminal: controls are written out,
// and a backslash is doubled so that a written-out escape in the value stays told apart.
TEST(LogValue, ControlCharactersAreWrittenOut) {
    struct Case {
        const char* what;
        std::string value;
        std::string logged;
    } cases[] = {
        {"a forged line", "ok\nrequest /x failed: -1", "ok\\nrequest /x failed: -1"},
        {"CR LF", "a\r\nb", "a\\r\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"clear the screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"a C1 control (CSI)", "a\u009b2Jb", "a\\u009b2Jb"},
        {"a backslash", "C:\\n", "C:\\\\n"},
        {"text around the C1 range stays", "\u00a0\u00e9\u4e2d", "\u00a0\u00e9\u4e2d"},
        {"cut after the 200th character, escaped", std::string(199, 'a') + "\n\n", std::string(199, 'a') + "\\n\u2026 (201 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::logValue(c.value), c.logged) << c.what;
}

} // namespace
