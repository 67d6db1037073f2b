#pragma once
// Test support: runs part of a test under a locale that writes decimals with a comma, as a
// desktop set to German leaves the process once the toolkit has read the environment.

#include <string>

namespace core::testkit {

// While it lives, the C library's locale (all categories) is de_DE.UTF-8 and LANG names it, so
// that code that starts the toolkit takes it from the environment too. When the machine lacks
// the locale, it is made once with localedef in a folder of the system's temporary folder and
// found through LOCPATH. Everything is put back afterwards.
class CommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Empty while the locale is in force; otherwise why it could not be had (for GTEST_SKIP).
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
    std::string oldLocale_;
    struct Env {
        const char* name;
        bool had;
        std::string value;
    };
    Env env_[4] = {{"LANG", false, {}}, {"LC_ALL", false, {}}, {"LC_NUMERIC", false, {}}, {"LOCPATH", false, {}}};
};

} // namespace core::testkit

// Puts the rest of the enclosing test under the comma locale, or skips it saying why not.
#define QUILLORA_UNDER_COMMA_LOCALE(name)                                                                                \
    ::core::testkit::CommaLocale name;                                                                                  \
    if (!name.failure().empty()) GTEST_SKIP() << name.failure()
