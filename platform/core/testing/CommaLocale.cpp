#include "platform/core/testing/CommaLocale.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core::testkit {
namespace {

bool available() {
    locale_t l = newlocale(LC_ALL_MASK, CommaLocale::kName, static_cast<locale_t>(nullptr));
    if (!l) return false;
    freelocale(l);
    return true;
}

// Runs localedef into `folder`; empty when it worked, else what went wrong.
std::string makeLocale(const std::filesystem::path& folder) {
    const std::string out = (folder / CommaLocale::kName).string();
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "localedef could not be run (apt-get install locales)";
    // localedef exits 1 for warnings and still writes the locale.
    if (!std::filesystem::exists(std::filesystem::path(out) / "LC_NUMERIC"))
        return "localedef made no " + std::string(CommaLocale::kName) + " (are the locales' sources in /usr/share/i18n?)";
    return {};
}

// A folder holding the locale, made on first use and kept for later runs; empty when it could
// not be made (`why` then says why).
std::string privateLocales(std::string& why) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error) / ("quillora-locales-" + std::to_string(getuid()));
    if (std::filesystem::exists(base / CommaLocale::kName / "LC_NUMERIC")) return base.string();
    // Made aside and renamed into place, so that test programs running side by side never see
    // half a locale.
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quillora-locales-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        why = "no temporary folder for the locale";
        return {};
    }
    why = makeLocale(pattern);
    if (!why.empty()) {
        std::filesystem::remove_all(pattern, error);
        return {};
    }
    std::filesystem::rename(pattern, base, error);
    if (error) std::filesystem::remove_all(pattern, error);  // another program put it there first
    if (!std::filesystem::exists(base / CommaLocale::kName / "LC_NUMERIC")) {
        why = "the made locale could not be moved to " + base.string();
        return {};
    }
    return base.string();
}

} // namespace

CommaLocale::CommaLocale() {
    for (auto& e : env_) {
        if (const char* v = std::getenv(e.name)) {
            e.had = true;
            e.value = v;
        }
    }
    oldLocale_ = std::setlocale(LC_ALL, nullptr);
    if (!available()) {
        std::string folder = privateLocales(failure_);
        if (folder.empty()) {
            failure_ = "no " + std::string(kName) + " locale: " + failure_;
            return;
        }
        setenv("LOCPATH", folder.c_str(), 1);
    }
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    setenv("LANG", kName, 1);
    if (!std::setlocale(LC_ALL, kName)) failure_ = "setlocale refused " + std::string(kName);
    else if (std::string(localeconv()->decimal_point) != ",") failure_ = std::string(kName) + " writes no decimal comma";
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_ALL, oldLocale_.c_str());
    for (const auto& e : env_) {
        if (e.had) setenv(e.name, e.value.c_str(), 1);
        else unsetenv(e.name);
    }
}

} // namespace core::testkit
