/*
 * Checks MWUUID's signing helpers and how the device identifier is created, stored in the keychain
 * and kept across processes. Signatures and MD5 digests are compared with fixed values, while the
 * key comparison and the timestamp are checked with small tables and a virtual clock. Each
 * device-identifier test runs in its own TempHome. Several start a DISABLED_ test in a child
 * process and pass it the expected identifier or the start file's path through environment
 * variables; those DISABLED_ tests are skipped in a normal run and serve as the children's bodies.
 */
#include "network/KeyChainStore.h"
#include "network/MWUUID.h"
#include "platform/core/KeyedArchive.h"
#include "platform/core/Keychain.h"
#include "platform/core/Log.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

using namespace network;
using core::Dictionary;
using core::Value;

// Expected digests were computed independently with Python's hashlib.
TEST(SigningTest, SignatureMatchesIndependentlyComputedDigests) {
    struct Case { const char* name; Dictionary params; const char* salt; const char* sign; };
    const Case cases[] = {
        {"empty dictionary signs only the salt", {}, "", "08aa01d205f69da21dcb34a0efab0727"},
        {"ordinary request", {{"random_time", "1700000000"}, {"pages", "1"}}, "", "48db89b24eba555251256bf3fb767966"},
        {"values '', 'sign' and 'key' are skipped, a key named key is not",
         {{"a", ""}, {"b", "sign"}, {"c", "key"}, {"key", "abc"}}, "", "299623fefb086b82c3092c9baef2ad5a"},
        {"digit runs compare by value, case-sensitive", {{"a10", "x"}, {"a9", "y"}, {"B", "z"}}, "",
         "7b4f2d1478200d9e35b0b6c202615d3e"},
        {"non-ASCII values go in raw", {{"search_text", "恋爱"}, {"pages", "2"}}, "", "489e08e6898694b52201c2d78c6fa153"},
        {"an explicit salt is hashed as given", {{"asname", "nx_quillora_release"}}, "abc", "b020b33739a24c81a8c839899598383e"},
    };
    for (const auto& c : cases) EXPECT_EQ(MWUUID::CreateMD5SignForPayWithDict(c.params, c.salt), c.sign) << c.name;
    // The one-argument overload uses its default salt, and this digest pins that salt without the
    // test spelling it out.
    EXPECT_EQ(MWUUID::CreateMD5SignForPayWithDict(Dictionary{{"x", "1"}}), "652eecc8071753211743bc5a681582f5");
}

TEST(SigningTest, Md5IsLowerCaseHexOfUtf8) {
    EXPECT_EQ(MWUUID::SetMD5("hello"), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(MWUUID::SetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The UTF-8 bytes of the text are what get hashed.
    EXPECT_EQ(MWUUID::SetMD5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(SigningTest, NumericComparison) {
    struct Case { const char* a; const char* b; int sign; };
    // a vs B gives 1: the comparison is case-sensitive, and 'a' (0x61) sorts after 'B' (0x42).
    const Case cases[] = {
        {"a9", "a10", -1}, {"a10", "a9", 1}, {"page2", "page10", -1}, {"a", "B", 1}, {"abc", "abd", -1},
        {"a", "a1", -1}, {"x007", "x7", 0}, {"10", "9", 1}, {"a2b", "a2a", 1}, {"", "", 0},
        {"99999999999999999999999", "100000000000000000000000", -1}, // longer than 64 bits
    };
    for (const auto& c : cases) {
        int r = MWUUID::compareNumeric(c.a, c.b);
        // Only the sign of the result is specified, so it is folded to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(SigningTest, TimestampCutsTheFractionNeverRoundsUp) {
    // Starting at .9 s shows the fraction is cut: 1700000000.9 gives "1700000000", and adding 0.1
    // s reaches 1700000001 exactly.
    auto clock = std::make_shared<dispatch::VirtualClock>(1700000000.9);
    dispatch::Clock::setCurrent(clock);
    EXPECT_EQ(MWUUID::GETCurrentTimestamp(), "1700000000");
    clock->advance(0.1);
    EXPECT_EQ(MWUUID::GETCurrentTimestamp(), "1700000001");
    // Clears the override so later tests do not see this virtual clock.
    dispatch::Clock::setCurrent(nullptr);
}

namespace {
// Accepts only 36 characters, with dashes at offsets 8, 13, 18 and 23 and digits or upper-case A–F
// everywhere else.
bool looksLikeUpperUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !(std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] >= 'A' && s[i] <= 'F')))
            return false;
    }
    return true;
}
} // namespace

TEST(DeviceIdTest, CreatedOnceAndKeptAcrossProcesses) {
    core::testkit::TempHome home;
    std::string id = MWUUID::getUUID();
    EXPECT_TRUE(looksLikeUpperUuid(id)) << id;
    EXPECT_EQ(MWUUID::getUUID(), id);
    // The MD5 form hashes the identifier followed by the fixed suffix 123456.
    EXPECT_EQ(MWUUID::getMd5UUID(), MWUUID::SetMD5(id + "123456"));
    ::setenv("QUILLORA_EXPECTED_DEVICE_ID", id.c_str(), 1);
    // The child compares its own getUUID with the environment variable, so an exit status of 0
    // means a fresh process found the same stored identifier.
    EXPECT_EQ(core::testkit::runTestInChildProcess("DeviceIdTest.DISABLED_SecondProcessSeesTheSameId"), 0);
    ::unsetenv("QUILLORA_EXPECTED_DEVICE_ID");
}

TEST(DeviceIdTest, DISABLED_SecondProcessSeesTheSameId) {
    EXPECT_EQ(MWUUID::getUUID(), std::getenv("QUILLORA_EXPECTED_DEVICE_ID"));
}

namespace {
// Blocks until `file` exists, without using the processor meanwhile: on a machine with two busy
// cores, children that spin while they wait starve the parent that is to let them go.
void waitForFile(const std::filesystem::path& file) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watches the parent folder for entries that are created or moved in.
    ASSERT_GE(::inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    char events[4096];
    // Existence is checked before each blocking read, so a file made before the watch began is
    // still seen. A read error other than EINTR ends the wait without the file.
    while (!std::filesystem::exists(file)) {
        if (::read(watch, events, sizeof events) < 0 && errno != EINTR) break;
    }
    ::close(watch);
}
} // namespace

// Processes of one home that start together on a fresh keychain all use the identifier that is
// stored: none sends one that another then writes over. Each child says it is ready and waits;
// once both are, one file lets them go at the same moment.
TEST(DeviceIdTest, ProcessesStartingTogetherAgreeOnOneId) {
    // Fifty rounds, each with a fresh home and therefore an empty keychain.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        core::testkit::TempHome home;
        const std::string go = home.path() + "/go";
        ::setenv("QUILLORA_START_FILE", go.c_str(), 1);
        const int first = core::testkit::startTestInChildProcess("DeviceIdTest.DISABLED_StartWhenToldAndSayTheId");
        // Both children are started before either is waited for, so they overlap.
        const int second = core::testkit::startTestInChildProcess("DeviceIdTest.DISABLED_StartWhenToldAndSayTheId");
        const auto fileOf = [&](const char* what, int pid) { return home.path() + "/" + what + "-" + std::to_string(pid); };
        waitForFile(fileOf("ready", first));
        waitForFile(fileOf("ready", second));
        // Written only after both ready files exist, so the two children go on at the same moment.
        std::ofstream(go) << "go";
        EXPECT_EQ(core::testkit::waitForChildProcess(first), 0);
        EXPECT_EQ(core::testkit::waitForChildProcess(second), 0);
        ::unsetenv("QUILLORA_START_FILE");
        const auto idOf = [&](int pid) {
            std::string id;
            std::ifstream(fileOf("id", pid)) >> id;
            return id;
        };
        // Read after both children have exited; each child's identifier must equal this stored
        // one.
        const std::string stored = MWUUID::getUUID();
        EXPECT_EQ(idOf(first), stored);
        EXPECT_EQ(idOf(second), stored);
    }
}

TEST(DeviceIdTest, DISABLED_StartWhenToldAndSayTheId) {
    const std::filesystem::path go = std::getenv("QUILLORA_START_FILE");
    const std::string me = std::to_string(::getpid());
    // The pid in the file names lets the parent find each child's files from the pid that
    // startTestInChildProcess returned.
    std::ofstream(go.parent_path() / ("ready-" + me)) << "ready";
    waitForFile(go);
    const std::string id = MWUUID::getUUID();
    std::ofstream(go.parent_path() / ("id-" + me)) << id;
}

TEST(DeviceIdTest, StoredAsAKeyedArchiveOfTheText) {
    core::testkit::TempHome home;
    std::string id = MWUUID::getUUID();
    // The stored item loads back as the identifier text itself.
    EXPECT_EQ(KeyChainStore::load(MWUUID::kDeviceIdKey), Value(id));
    KeyChainStore::deleteKeyData(MWUUID::kDeviceIdKey);
    // Once the item is deleted, load returns an empty value.
    EXPECT_FALSE(KeyChainStore::load(MWUUID::kDeviceIdKey));
}

TEST(DeviceIdTest, UnreadableOrEmptyItemIsKeptAsideAndReplaced) {
    // kept defaults to 1: an item that cannot be read at all is set aside under a .corrupt.1 name.
    // An item that reads as an unusable value is replaced outright, with 0 kept.
    struct Case { const char* name; std::function<void()> damage; bool logsUnarchive; int kept = 1; };
    // Texts that are no identifier as it is made: each would go into every request's header.
    const auto storeText = [](std::string text) { return [text] { KeyChainStore::save(MWUUID::kDeviceIdKey, Value(text)); }; };
    const Case cases[] = {
        {"not an archive", [] {
             auto q = KeyChainStore::getKeychainQuery(MWUUID::kDeviceIdKey);
             core::keychain::remove(q);
             q.set(core::keychain::kValueData, core::Bytes{'j', 'u', 'n', 'k'});
             core::keychain::add(q);
         }, true},
        {"empty text", [] { KeyChainStore::save(MWUUID::kDeviceIdKey, Value("")); }, false, 0},
        {"CR LF and a header", storeText("6F9619FF-8B86-D011-B42D-00CF4FC964FF\r\nX-Injected: yes"), false, 0},
        {"a NUL", [] {
             // Archives refuse to hold a NUL: this one was written by hand.
             const std::string id = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
             auto bytes = *core::archive::archive(Value(id));
             auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
             ASSERT_NE(at, bytes.end());
             // Replaces the identifier's character at offset 32, inside its last group, with NUL.
             at[32] = 0;
             auto q = KeyChainStore::getKeychainQuery(MWUUID::kDeviceIdKey);
             core::keychain::remove(q);
             q.set(core::keychain::kValueData, bytes);
             core::keychain::add(q);
         }, false, 0},
        {"1 MiB", storeText(std::string(1 << 20, 'A')), false, 0},
        {"lower case", storeText("6f9619ff-8b86-d011-b42d-00cf4fc964ff"), false, 0},
        {"a dash out of place", storeText("6F9619FF8-B86-D011-B42D-00CF4FC964FF"), false, 0},
        {"not a text", [] { KeyChainStore::save(MWUUID::kDeviceIdKey, Value(42)); }, false, 0},
        {"damaged item file", [] {
             for (const auto& f : std::filesystem::directory_iterator(core::keychain::folder()))
                 std::ofstream(f.path(), std::ios::trunc) << "damaged";
         }, false},
    };
    for (const auto& c : cases) {
        core::testkit::TempHome home;
        // An identifier is created first, so each damage hits a real stored item.
        std::string first = MWUUID::getUUID();
        c.damage();
        core::LogCapture log;
        // The second call must notice the damage, make a new well-formed identifier, store it and
        // return the same one on the next call.
        std::string second = MWUUID::getUUID();
        EXPECT_TRUE(looksLikeUpperUuid(second)) << c.name;
        EXPECT_NE(second, first) << c.name;
        EXPECT_EQ(MWUUID::getUUID(), second) << c.name << ": the new identifier is stored";
        const std::string prefix = "Unarchive of com.company.app.usernamepassword failed: ";
        bool sawUnarchive = false;
        // A line counts only if it starts with the prefix and has a reason after it.
        for (const auto& line : log.lines()) sawUnarchive |= line.rfind(prefix, 0) == 0 && line.size() > prefix.size();
        EXPECT_EQ(sawUnarchive, c.logsUnarchive) << c.name;
        // A damaged item is kept beside the new one, never deleted.
        int kept = 0;
        for (const auto& f : std::filesystem::directory_iterator(core::keychain::folder()))
            kept += f.path().string().ends_with(".corrupt.1");
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}
