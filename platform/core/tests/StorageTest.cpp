#include "platform/core/Files.h"
#include "platform/core/Keychain.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace core;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

Dictionary itemQuery(const std::string& key) {
    return Dictionary{{keychain::kClass, keychain::kClassGenericPassword},
                      {keychain::kAttrService, key},
                      {keychain::kAttrAccount, key}};
}

// Things found at the path of a file the app keeps, other than a file it could have written.
struct OddFile {
    const char* what;
    std::function<void(const std::string& path)> make;
};

void makeSparse(const std::string& path, off_t length) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
}

// A valid settings list padded with a comment to exactly `length` bytes.
std::string settingsOfLength(std::size_t length) {
    const std::string head = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>k</key><string>v</string></dict></plist><!--)";
    std::string text = head + std::string(length - head.size() - 3, 'p') + "-->";
    return text;
}

const std::vector<OddFile>& oddFiles() {
    static const std::vector<OddFile> odd = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
        {"a character device", [](const std::string& p) {
             // Made where allowed (mknod needs the privilege); a link to one elsewhere.
             if (::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                 ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0);
             }
         }},
        {"a sparse file of 2 GiB", [](const std::string& p) { makeSparse(p, off_t(2) << 30); }},
        {"a file one byte over the budget", [](const std::string& p) {
             ASSERT_TRUE(files::writeAtomically(p, settingsOfLength(UserDefaults::kMaxFileLength + 1)));
         }},
        {"a folder", [](const std::string& p) { ASSERT_TRUE(files::createDirectories(p)); }},
    };
    return odd;
}

bool somethingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(PathsTest, FollowHomeAndXdgVariables) {
    testkit::TempHome home;
    EXPECT_EQ(paths::configHome(), home.path() + "/.config/quillora");
    EXPECT_EQ(paths::dataHome(), home.path() + "/.local/share/quillora");
    ::setenv("XDG_CACHE_HOME", "/elsewhere", 1);
    EXPECT_EQ(paths::cacheHome(), "/elsewhere/quillora");
    ::setenv("XDG_CACHE_HOME", "relative", 1); // relative values are ignored
    EXPECT_EQ(paths::cacheHome(), home.path() + "/.cache/quillora");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(FilesTest, AtomicWriteReplacesWholeOrNothing) {
    testkit::TempHome home;
    std::string path = home.path() + "/a/b/file";
    ASSERT_TRUE(files::writeAtomically(path, std::string_view("first"), 0600));
    EXPECT_EQ(modeOf(path), 0600u);
    files::failWriteForTesting(1);
    EXPECT_FALSE(files::writeAtomically(path, std::string_view("second")));
    auto back = files::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "first");
    // No temporary file is left behind by the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() + "/a/b"), fs::directory_iterator()), 1);
    EXPECT_FALSE(files::read(home.path() + "/missing"));
}

// Moving aside keeps three copies; when all are taken the smallest makes room (the oldest of
// equals), so the copy that held the user's values outlives any number of smaller ones, and
// what is not a file (a folder) never holds a slot against a file.
TEST(FilesTest, MovingAsideNeverDropsTheCopyThatHeldTheMost) {
    struct Row {
        const char* name;
        std::vector<std::string> moved; // in order, each moved aside from the path
        std::vector<std::string> kept;  // .1, .2, .3 afterwards
    };
    const std::string data(4000, 'd');
    const Row rows[] = {
        {"the first three, newest first", {"a", "bb", "ccc"}, {"ccc", "bb", "a"}},
        {"the oldest of equals makes room", {"a", "b", "c", "d"}, {"d", "c", "b"}},
        {"the copy with data outlives five small ones", {data, "x", "y", "z", "v", "w"}, {"w", "v", data}},
        {"a smaller new copy takes the smallest's slot", {"aaaa", data, "bb", "c"}, {"c", data, "aaaa"}},
        {"an empty file goes first", {"", data, "more", "m"}, {"m", "more", data}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::TempHome home;
        const std::string path = home.path() + "/settings";
        for (const auto& content : row.moved) {
            ASSERT_TRUE(files::writeAtomically(path, content));
            auto moved = files::moveAside(path);
            ASSERT_TRUE(moved);
            EXPECT_EQ(*moved, path + ".corrupt.1");
        }
        for (std::size_t n = 0; n < row.kept.size(); ++n) {
            auto back = files::read(path + ".corrupt." + std::to_string(n + 1));
            ASSERT_TRUE(back) << n + 1;
            EXPECT_EQ(std::string(back->begin(), back->end()), row.kept[n]) << n + 1;
        }
        EXPECT_FALSE(somethingAt(path + ".corrupt.4"));
    }
    // A folder in a slot is never removed; the files around it make room.
    testkit::TempHome home;
    const std::string path = home.path() + "/settings";
    ASSERT_TRUE(files::createDirectories(path));
    ASSERT_TRUE(files::moveAside(path));
    for (const char* content : {data.c_str(), "s", "t"}) {
        ASSERT_TRUE(files::writeAtomically(path, std::string_view(content)));
        ASSERT_TRUE(files::moveAside(path));
    }
    EXPECT_TRUE(fs::is_directory(path + ".corrupt.3"));
    EXPECT_EQ(files::read(path + ".corrupt.2")->size(), data.size());
    EXPECT_EQ(*files::read(path + ".corrupt.1"), Bytes{'t'});
}

// A move never replaces what is at the destination, and across file systems it copies beside
// the destination first, so a failed copy leaves no destination and keeps the original.
TEST(FilesTest, AMoveNeverReplacesAndCopiesAcrossFileSystemsWholeOrNothing) {
    testkit::TempHome home;
    // A folder on another file system, when the machine has one the test may write to.
    std::string otherMount;
    struct stat homeInfo {}, shmInfo {};
    if (::stat(home.path().c_str(), &homeInfo) == 0 && ::stat("/dev/shm", &shmInfo) == 0 && homeInfo.st_dev != shmInfo.st_dev &&
        ::access("/dev/shm", W_OK) == 0)
        otherMount = "/dev/shm";
    struct Row {
        const char* what;
        bool forceAcross;   // the copy road through the seam
        bool otherMount;    // the destination on another file system
        bool taken;         // a file is at the destination already
        bool failCopy;      // the copy's write fails
        int error;          // 0: moved
    };
    const Row rows[] = {
        {"same file system", false, false, false, false, 0},
        {"same file system, destination taken", false, false, true, false, EEXIST},
        {"copy road", true, false, false, false, 0},
        {"copy road, destination taken", true, false, true, false, EEXIST},
        {"copy road, copy fails", true, false, false, true, EIO},
        {"other mount", false, true, false, false, 0},
        {"other mount, destination taken", false, true, true, false, EEXIST},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.otherMount && otherMount.empty()) continue; // no second file system here
        const std::string folder = row.otherMount ? otherMount + "/quillora-move-" + std::to_string(::getpid()) : home.path() + "/to";
        ASSERT_TRUE(files::createDirectories(folder));
        const std::string from = home.path() + "/from-" + std::to_string(++n);
        const std::string to = folder + "/moved-" + std::to_string(n);
        ASSERT_TRUE(files::writeAtomically(from, std::string_view("new bytes"), 0640));
        if (row.taken) {
            ASSERT_TRUE(files::writeAtomically(to, std::string_view("old bytes")));
        }
        files::moveAcrossFileSystemsForTesting(row.forceAcross);
        if (row.failCopy) files::failWriteForTesting(1);
        auto moved = files::move(from, to);
        files::moveAcrossFileSystemsForTesting(false);
        files::failWriteForTesting(0);
        auto text = [](const std::string& path) {
            auto bytes = files::read(path);
            return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
        };
        if (row.error == 0) {
            EXPECT_TRUE(moved);
            EXPECT_EQ(text(to), "new bytes");
            EXPECT_EQ(modeOf(to), 0640u);
            EXPECT_FALSE(files::exists(from));
        } else {
            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error().domain, files::kErrorDomain);
            EXPECT_EQ(moved.error().code, row.error);
            EXPECT_EQ(text(from), "new bytes");
            EXPECT_EQ(text(to), row.taken ? "old bytes" : "(none)");
        }
        // Nothing half-copied is left beside the destination.
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path().filename().string().find(".tmp-") == std::string::npos ? 0 : 1;
        EXPECT_EQ(entries, 0u);
        if (row.otherMount) fs::remove_all(folder);
    }
}

// A length the caller believes the file has spares asking the file system, but the file's own
// length wins: a file that grew or shrank since is still read whole, never cut or padded.
TEST(FilesTest, ReadWithAnExpectedLengthGivesTheWholeFile) {
    testkit::TempHome home;
    const std::string path = home.path() + "/sized";
    const std::string content(100000, 'q'); // more than one read's worth when the length is unknown
    ASSERT_TRUE(files::writeAtomically(path, std::string_view(content)));
    struct Row {
        const char* what;
        std::size_t expected;
    };
    const Row rows[] = {
        {"unknown", 0},
        {"right", content.size()},
        {"the file is longer", 10},
        {"the file is a byte longer", content.size() - 1},
        {"the file is shorter", content.size() + 4096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto back = files::read(path, row.expected);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), content);
    }
    EXPECT_FALSE(files::read(home.path() + "/missing", 10));
}

// Every component of the path must end up a folder: a regular file in the way is an error, not a
// folder that "already exists".
TEST(FilesTest, CreateDirectoriesMakesFoldersOrSaysWhyNot) {
    testkit::TempHome home;
    const std::string root = home.path();
    ASSERT_TRUE(files::writeAtomically(root + "/plain", std::string_view("x")));
    ASSERT_TRUE(files::createDirectories(root + "/real"));
    ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/link").c_str()), 0);
    struct Row {
        const char* what;
        std::string path;
        int error; // 0: success
    };
    const std::vector<Row> rows = {
        {"new chain", root + "/n1/n2/n3", 0},
        {"existing folder", root + "/real", 0},
        {"trailing slash", root + "/n4/", 0},
        {"through a link to a folder", root + "/link/inside", 0},
        {"regular file at the end", root + "/plain", ENOTDIR},
        {"regular file in the middle", root + "/plain/below", ENOTDIR},
        {"empty path", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto made = files::createDirectories(row.path);
        if (row.error == 0) {
            EXPECT_TRUE(made);
            if (!row.path.empty()) {
                EXPECT_TRUE(fs::is_directory(row.path));
            }
        } else {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().code, row.error);
        }
    }
    EXPECT_TRUE(fs::is_regular_file(root + "/plain"));
}

TEST(UserDefaultsTest, WritesThroughAndSurvivesASecondProcess) {
    testkit::TempHome home;
    auto& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.objectForKey("SERVER_URL"));
    EXPECT_TRUE(defaults.setObject(Value("http://example.test/"), "SERVER_URL"));
    EXPECT_TRUE(defaults.setObject(Value(Array{Value("b"), Value("a")}), "history"));
    EXPECT_EQ(defaults.stringForKey("SERVER_URL"), "http://example.test/"); // read back at once
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(testkit::runTestInChildProcess("UserDefaultsTest.DISABLED_SecondProcessReadsValues"), 0);
    defaults.removeObjectForKey("history");
    UserDefaults::resetStandardForTesting();
    EXPECT_FALSE(UserDefaults::standard().objectForKey("history"));
}

TEST(UserDefaultsTest, DISABLED_SecondProcessReadsValues) {
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("SERVER_URL"), "http://example.test/");
    EXPECT_EQ(*defaults.objectForKey("history"), Value(Array{Value("b"), Value("a")}));
}

TEST(UserDefaultsTest, AValueSetRightBeforeANormalExitIsOnDisk) {
    testkit::TempHome home;
    // The child sets the values and ends at once, without synchronising.
    EXPECT_EQ(testkit::runTestInChildProcess("UserDefaultsTest.DISABLED_SetValuesAndExit"), 0);
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().stringForKey("SERVER_URL"), "http://example.test/");
    EXPECT_EQ(UserDefaults::standard().objectForKey("history"), Value(Array{Value("b"), Value("a")}));
}

TEST(UserDefaultsTest, DISABLED_SetValuesAndExit) {
    auto& defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults.setObject(Value("http://example.test/"), "SERVER_URL"));
    EXPECT_TRUE(defaults.setObject(Value(Array{Value("b"), Value("a")}), "history"));
}

TEST(UserDefaultsTest, WritesRunOffTheMainThreadAndSkipUnchangedValues) {
    testkit::TempHome home;
    auto& defaults = UserDefaults::standard();
    std::string path = defaults.path();
    int before = UserDefaults::mainThreadWritesForTesting();
    EXPECT_TRUE(defaults.setObject(Value("1"), "active_pas"));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(defaults.setObject(Value(std::to_string(i)), "active_pas"));
    defaults.removeObjectForKey("active_pas");
    EXPECT_TRUE(defaults.setObject(Value("3"), "active_pas"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults::mainThreadWritesForTesting(), before);

    // Every write replaces the file with a new one, so an unchanged inode means nothing was written.
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    EXPECT_TRUE(defaults.setObject(Value("3"), "active_pas"));
    defaults.removeObjectForKey("absent");
    ASSERT_TRUE(defaults.synchronize());
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);

    EXPECT_TRUE(defaults.setObject(Value("4"), "active_pas"));
    ASSERT_TRUE(defaults.synchronize());
    struct stat third {};
    ASSERT_EQ(::stat(path.c_str(), &third), 0);
    EXPECT_NE(first.st_ino, third.st_ino);
    EXPECT_EQ(plist::read(*files::read(path))->value, Value(Dictionary{{"active_pas", "4"}}));
}

TEST(UserDefaultsTest, RefusesValuesAPropertyListCannotHold) {
    testkit::TempHome home;
    LogCapture log;
    EXPECT_FALSE(UserDefaults::standard().setObject(Value(), "k"));
    EXPECT_FALSE(UserDefaults::standard().objectForKey("k"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(UserDefaultsTest, CorruptOrTruncatedFileCountsAsEmptyAndIsKeptAside) {
    auto valid = plist::write(Value(Dictionary{{"SERVER_URL", "http://kept.test/"}, {"x", Array{Value(1)}}}),
                              plist::Format::Xml);
    ASSERT_TRUE(valid);
    const std::string inputs[] = {
        "garbage that is no property list",
        std::string(valid->begin(), valid->begin() + static_cast<long>(valid->size() / 2)), // truncated
        R"(<?xml version="1.0"?><plist version="1.0"><string>not a dictionary</string></plist>)",
    };
    for (const auto& content : inputs) {
        testkit::TempHome home;
        std::string path = paths::configHome() + "/preferences.plist";
        ASSERT_TRUE(files::writeAtomically(path, content));
        LogCapture log;
        auto& defaults = UserDefaults::standard();
        EXPECT_FALSE(defaults.objectForKey("SERVER_URL"));
        EXPECT_EQ(log.lines().size(), 1u);
        // The damaged file is moved aside, not overwritten, and new settings are written whole.
        auto aside = files::read(path + ".corrupt.1");
        ASSERT_TRUE(aside);
        EXPECT_EQ(std::string(aside->begin(), aside->end()), content);
        EXPECT_TRUE(defaults.setObject(Value("v"), "k"));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(*files::read(path + ".corrupt.1"), *aside); // the writer left the kept file alone
        auto reread = plist::read(*files::read(path));
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->value, Value(Dictionary{{"k", "v"}}));
    }
}

// Whatever is found at the settings path, reading it neither waits for good nor reads without
// end: what is not a regular file within the budget is moved aside with one line, as a damaged
// file is, and the settings start empty and are written anew.
TEST(UserDefaultsTest, WhatIsNotASettingsFileIsMovedAsideAtOnce) {
    for (const auto& odd : oddFiles()) {
        SCOPED_TRACE(odd.what);
        testkit::TempHome home;
        const std::string path = paths::configHome() + "/preferences.plist";
        ASSERT_TRUE(files::createDirectories(paths::configHome()));
        odd.make(path);
        LogCapture log;
        auto& defaults = UserDefaults::standard();
        EXPECT_FALSE(defaults.objectForKey("k"));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(somethingAt(path + ".corrupt.1"));
        EXPECT_TRUE(defaults.setObject(Value("v"), "k"));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(plist::read(*files::read(path))->value, Value(Dictionary{{"k", "v"}}));
        UserDefaults::resetStandardForTesting();
    }
}

// A settings file of exactly the budget is read, and files::read keeps to the limit it is given
// for a file that is longer than the limit, exactly at it, or growing past it.
TEST(UserDefaultsTest, ASettingsFileAtTheBudgetIsRead) {
    testkit::TempHome home;
    const std::string path = paths::configHome() + "/preferences.plist";
    ASSERT_TRUE(files::writeAtomically(path, settingsOfLength(UserDefaults::kMaxFileLength)));
    LogCapture log;
    EXPECT_EQ(UserDefaults::standard().stringForKey("k"), "v");
    EXPECT_TRUE(log.lines().empty());
    UserDefaults::resetStandardForTesting();
    struct Row {
        std::size_t length, expected, limit;
        int error; // 0: read whole
    };
    const Row rows[] = {
        {100, 0, 100, 0},  {101, 0, 100, EFBIG}, {100, 50, 100, 0}, {100, 100, 99, EFBIG},
        {100, 10, 200, 0}, {0, 0, 0, 0},         {200000, 0, 200000, 0}, {200001, 0, 200000, EFBIG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + " bytes, limit " + std::to_string(row.limit));
        const std::string file = home.path() + "/limited";
        ASSERT_TRUE(files::writeAtomically(file, std::string(row.length, 'x')));
        auto back = files::read(file, row.expected, row.limit);
        if (row.error) {
            ASSERT_FALSE(back);
            EXPECT_EQ(back.error().code, row.error);
        } else {
            ASSERT_TRUE(back);
            EXPECT_EQ(back->size(), row.length);
        }
    }
    // A /proc file has no length to check first: it is read up to the limit and refused past it.
    EXPECT_TRUE(files::read("/proc/self/status"));
    auto cut = files::read("/proc/self/status", 0, 16);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, EFBIG);
}

// One budget for writing and reading: a value that would make the file longer than the reader
// takes is not stored (said once), the others are, and the file the next launch reads holds them.
TEST(UserDefaultsTest, AValuePastTheFileBudgetIsNotStoredAndTheRestIsKept) {
    testkit::TempHome home;
    const std::string path = paths::configHome() + "/preferences.plist";
    auto fileLength = [&] { return files::read(path)->size(); };
    LogCapture log;
    {
        UserDefaults defaults(path);
        ASSERT_TRUE(defaults.setObject(Value(Array{Value("一"), Value("二")}), "history"));
        ASSERT_TRUE(defaults.setObject(Value("x"), "big"));
        ASSERT_TRUE(defaults.synchronize());
        // Text of plain letters takes a byte of the file each: this value fills the file exactly.
        const std::string filling(UserDefaults::kMaxFileLength - fileLength() + 1, 'x');
        EXPECT_TRUE(defaults.setObject(Value(filling), "big"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(fileLength(), UserDefaults::kMaxFileLength);
        EXPECT_TRUE(log.lines().empty());
        // A byte more, by a new key or a longer value, is refused; what is stored stays.
        EXPECT_FALSE(defaults.setObject(Value("y"), "one more"));
        EXPECT_FALSE(defaults.setObject(Value(filling + "x"), "big"));
        EXPECT_FALSE(defaults.objectForKey("one more"));
        EXPECT_EQ(defaults.stringForKey("big"), filling);
        EXPECT_EQ(log.lines().size(), 1u);
        // Room made by a removal is room again.
        defaults.removeObjectForKey("big");
        EXPECT_TRUE(defaults.setObject(Value(std::string(5 << 20, 'z').substr(0, 3 << 20)), "big"));
        EXPECT_FALSE(defaults.setObject(Value(std::string(5 << 20, 'z')), "other"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_LE(fileLength(), UserDefaults::kMaxFileLength);
    }
    UserDefaults relaunched(path);
    EXPECT_EQ(relaunched.objectForKey("history"), Value(Array{Value("一"), Value("二")}));
    EXPECT_EQ(relaunched.stringForKey("big")->size(), std::size_t(3) << 20);
    EXPECT_FALSE(files::exists(path + ".corrupt.1"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(UserDefaultsTest, AFailedWriteIsRetriedBySynchronize) {
    testkit::TempHome home;
    auto& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value("old"), "k"));
    ASSERT_TRUE(defaults.synchronize());
    LogCapture log;
    files::failWriteForTesting(1);
    EXPECT_TRUE(defaults.setObject(Value("v"), "k")); // the write itself fails on the writer
    EXPECT_EQ(defaults.stringForKey("k"), "v"); // still visible in this process
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(log.lines().size(), 1u); // the failed write, logged
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().stringForKey("k"), "v");
}

// Without anyone synchronising, setting the same value again retries a write that failed, and
// destroying the store tries once more.
TEST(UserDefaultsTest, AFailedWriteIsRetriedByTheNextSetAndAtTheEnd) {
    testkit::TempHome home;
    const std::string path = home.path() + "/prefs.plist";
    LogCapture log;
    {
        UserDefaults defaults(path);
        files::failWriteForTesting(1);
        EXPECT_TRUE(defaults.setObject(Value("v"), "k"));
        while (log.lines().empty()) std::this_thread::yield(); // the writer's write failed
        EXPECT_FALSE(files::exists(path));
        EXPECT_TRUE(defaults.setObject(Value("v"), "k"));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(plist::read(*files::read(path))->value, Value(Dictionary{{"k", "v"}}));

        files::failWriteForTesting(1);
        EXPECT_TRUE(defaults.setObject(Value("w"), "k"));
    }
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(plist::read(*files::read(path))->value, Value(Dictionary{{"k", "w"}}));
}

// A process of one home id that is gone: a child that has ended and been waited for.
pid_t deadPid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// At first use, the settings store and the keychain remove the temporary files that writers
// killed mid-write left in their folders, and only those: a file of a live writer (this
// process's parent stands for another process of the home) or a young one stays until it is
// old enough that no write can still be going on; other names and folders stay.
TEST(StoresTest, TemporaryFilesOfWritersThatAreGoneAreRemovedAtFirstUse) {
    struct Row {
        std::string name; // relative to the target file
        double age;       // seconds
        bool removed;
        bool folder = false;
    };
    const std::string dead = std::to_string(deadPid());
    const std::string live = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const double stale = files::kTemporaryStaleAge + 60, moment = files::kTemporaryMoment + 5;
    const Row rows[] = {
        {".tmp-" + dead + "-a1B2c3", moment, true},
        {".tmp-" + dead + "-a1B2c4", 0, false},
        {".tmp-" + live + "-a1B2c3", moment, false},
        {".tmp-" + live + "-a1B2c4", stale, true},
        {".tmp-" + self + "-a1B2c3", moment, false},
        {".tmp-Zz09aa", moment, false},
        {".tmp-Zz09ab", stale, true},
        {".tmp-" + dead + "-a1B2", stale, false},
        {".tmp-" + dead + "-a1B2c5", stale, false, true},
        {".corrupt.1", stale, false},
    };
    struct Store {
        const char* name;
        std::function<std::string()> target;
        std::function<void()> open;
    };
    const Store stores[] = {
        {"settings", [] { return paths::configHome() + "/preferences.plist"; },
         [] { UserDefaults::standard().objectForKey("k"); }},
        {"keychain", [] { return keychain::folder() + "/0123.item"; },
         [] { keychain::copyMatching(itemQuery("k"), nullptr); }},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name);
        testkit::TempHome home;
        const std::string target = store.target();
        ASSERT_TRUE(files::createDirectories(target.substr(0, target.rfind('/'))));
        const std::string foreign = target.substr(0, target.rfind('/')) + "/notes.txt.tmp-" + dead + "-a1B2c3";
        auto make = [](const std::string& path, double age, bool folder) {
            if (folder) ASSERT_TRUE(files::createDirectories(path));
            else ASSERT_TRUE(files::writeAtomically(path, std::string_view("half a write")));
            const struct timespec when[2] = {{std::time(nullptr) - static_cast<time_t>(age), 0},
                                              {std::time(nullptr) - static_cast<time_t>(age), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0);
        };
        for (const auto& row : rows) make(target + row.name, row.age, row.folder);
        make(foreign, files::kTemporaryStaleAge + 60, false);
        LogCapture log;
        store.open();
        for (const auto& row : rows) EXPECT_EQ(somethingAt(target + row.name), !row.removed) << row.name;
        EXPECT_TRUE(somethingAt(foreign));
        EXPECT_EQ(log.lines().size(), 1u);
        UserDefaults::resetStandardForTesting();
    }
}

TEST(KeychainTest, AddCopyRemove) {
    testkit::TempHome home;
    Bytes secret{1, 2, 3};
    Dictionary attributes = itemQuery("svc");
    attributes.set(keychain::kAttrAccessible, keychain::kAccessibleAfterFirstUnlock);
    attributes.set(keychain::kValueData, secret);
    EXPECT_EQ(keychain::add(attributes), keychain::kSuccess);
    EXPECT_EQ(keychain::add(attributes), keychain::kDuplicateItem);

    Dictionary query = itemQuery("svc");
    query.set(keychain::kReturnData, true);
    query.set(keychain::kMatchLimit, keychain::kMatchLimitOne);
    Bytes out;
    EXPECT_EQ(keychain::copyMatching(query, &out), keychain::kSuccess);
    EXPECT_EQ(out, secret);
    EXPECT_EQ(keychain::copyMatching(itemQuery("other"), &out), keychain::kItemNotFound);

    // Item files are private to the user.
    EXPECT_EQ(modeOf(keychain::folder()), 0700u);
    for (const auto& entry : fs::directory_iterator(keychain::folder())) EXPECT_EQ(modeOf(entry.path()), 0600u);

    EXPECT_EQ(keychain::remove(itemQuery("svc")), keychain::kSuccess);
    EXPECT_EQ(keychain::remove(itemQuery("svc")), keychain::kItemNotFound);
    EXPECT_EQ(keychain::add(Dictionary{{keychain::kClass, "other"}}), keychain::kParam);
}

TEST(KeychainTest, DamagedItemIsLoggedAbsentAndReplaceable) {
    testkit::TempHome home;
    Dictionary attributes = itemQuery("svc");
    attributes.set(keychain::kValueData, Bytes{9});
    ASSERT_EQ(keychain::add(attributes), keychain::kSuccess);
    for (const auto& entry : fs::directory_iterator(keychain::folder()))
        ASSERT_TRUE(files::writeAtomically(entry.path().string(), std::string_view("damaged"), 0600));
    LogCapture log;
    Bytes out;
    EXPECT_EQ(keychain::copyMatching(itemQuery("svc"), &out), keychain::kItemNotFound);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(keychain::add(attributes), keychain::kSuccess);
}

// An item file that is anything but a regular file within the budget counts as absent at once,
// is moved aside with one line, and a new item takes its place.
TEST(KeychainTest, WhatIsNotAnItemFileIsMovedAsideAtOnce) {
    for (const auto& odd : oddFiles()) {
        SCOPED_TRACE(odd.what);
        testkit::TempHome home;
        Dictionary attributes = itemQuery("svc");
        attributes.set(keychain::kValueData, Bytes{9});
        ASSERT_EQ(keychain::add(attributes), keychain::kSuccess);
        const std::string path = fs::directory_iterator(keychain::folder())->path().string();
        ASSERT_TRUE(files::remove(path));
        odd.make(path);
        LogCapture log;
        Bytes out;
        EXPECT_EQ(keychain::copyMatching(itemQuery("svc"), &out), keychain::kItemNotFound);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(somethingAt(path + ".corrupt.1"));
        EXPECT_EQ(keychain::add(attributes), keychain::kSuccess);
    }
}

// A keychain that cannot be written says so once, however often the app tries to save, and again
// only after a save has gone through.
TEST(KeychainTest, AKeychainThatCannotBeWrittenSaysSoOnce) {
    testkit::TempHome home;
    Dictionary attributes = itemQuery("svc");
    attributes.set(keychain::kValueData, Bytes{9});
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        files::failWriteForTesting(1);
        EXPECT_EQ(keychain::add(attributes), keychain::kIO);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Keychain item could not be saved: ", 0), 0u) << log.lines()[0];
    EXPECT_EQ(keychain::add(attributes), keychain::kSuccess);
    files::failWriteForTesting(1);
    EXPECT_EQ(keychain::update(itemQuery("svc"), Dictionary{{keychain::kValueData, Bytes{7}}}), keychain::kIO);
    EXPECT_EQ(log.lines().size(), 2u);
}
