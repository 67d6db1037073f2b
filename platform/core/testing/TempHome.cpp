/*
 * Gives a test a private HOME and runs named tests of this binary in child processes. The
 * constructor makes a unique folder with mkdtemp, remembers the old HOME, points HOME at the
 * folder and makes the standard settings start again; the destructor puts HOME back, resets the
 * settings again and deletes the folder. Spawning and waiting are split so that several children
 * can run side by side.
 */
#include "platform/core/testing/TempHome.h"

#include "platform/core/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace core::testkit {

TempHome::TempHome() : TempHome(std::filesystem::temp_directory_path().string()) {}

TempHome::TempHome(const std::string& parent) {
    std::string pattern = (std::filesystem::path(parent) / "quillora-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    path_ = pattern;
    if (const char* h = std::getenv("HOME")) {
        hadHome_ = true;
        oldHome_ = h;
    }
    ::setenv("HOME", path_.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    // Must come after HOME is changed, so the settings are read from the new folder.
    UserDefaults::resetStandardForTesting();
}

TempHome::~TempHome() {
    if (hadHome_) ::setenv("HOME", oldHome_.c_str(), 1); else ::unsetenv("HOME");
    // Runs after HOME is restored, so the settings return to the old home's file.
    UserDefaults::resetStandardForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int startTestInChildProcess(const std::string& fullTestName) {
    std::string filter = "--gtest_filter=" + fullTestName;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Without this flag, a DISABLED_ test named by the filter would not run.
    char* argv[] = {self.data(), filter.data(), const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

int waitForChildProcess(int pid) {
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    // A child killed by a signal gives 128 plus its number, e.g. 137 for SIGKILL (9), like a
    // shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runTestInChildProcess(const std::string& fullTestName) { return waitForChildProcess(startTestInChildProcess(fullTestName)); }

} // namespace core::testkit
