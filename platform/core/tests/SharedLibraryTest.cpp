/*
 * Checks that core::SharedLibrary opens a library by file name, resolves a named function into a
 * typed pointer, and reports through opened(), complete() and at most one log line what is
 * missing. Each row of one table runs with its own LogCapture and SharedLibrary, so log lines
 * never carry over between rows.
 */
#include "platform/core/SharedLibrary.h"

#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A feature backed by an optional library must learn, and the log must say, what is missing.
TEST(SharedLibrary, MissingLibrariesAndFunctionsTurnTheFeatureOffAndSaySo) {
    using Cos = double(double);
    struct Case {
        const char* what;
        const char* file;
        const char* function;
        bool opened, complete;
        std::string logged;  // the line's start; empty: nothing logged
    } cases[] = {
        {"present", "libm.so.6", "cos", true, true, ""},
        {"function missing", "libm.so.6", "no_such_function", true, false, "libm lacks no_such_function; the test feature is off"},
        {"library missing", "libquillora-absent.so.9", "cos", false, false, "libm could not be loaded: "},
    };
    for (const auto& c : cases) {
        core::LogCapture log;
        // The second and third arguments make up the log line: the short name begins it, and the
        // consequence ends it, as the expected lines in the table show.
        core::SharedLibrary library(c.file, "libm", "the test feature is off");
        Cos* function = nullptr;
        // When the library did not open, the pointer is expected to stay null and complete() to
        // stay false.
        library.resolve(function, c.function);
        EXPECT_EQ(library.opened(), c.opened) << c.what;
        EXPECT_EQ(library.complete(), c.complete) << c.what;
        EXPECT_EQ(function != nullptr, c.complete) << c.what;
        if (function) {
            // cos(0) is 1, so this shows the pointer really reaches the library's cos.
            EXPECT_DOUBLE_EQ(function(0), 1.0) << c.what;
        }
        const auto lines = log.lines();
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            // rfind with position 0 returns 0 only when the line starts with the expected text;
            // for a missing library, the reason after the colon may vary.
            EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << c.what << ": " << lines[0];
        }
    }
}

} // namespace
