// The URL cache: memory and disk parts, storage policies, Vary, eviction past each capacity,
// damaged files, entries that survive the process, and sharing between threads.
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/TempHome.h"
#include "platform/net/URLCache.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <thread>
#include <sys/time.h>
#include <unistd.h>

using namespace net;
namespace fs = std::filesystem;

namespace {

// Builds a request with the default method, which the cache accepts as GET. The given fields
// replace the request's whole header set, so callers pass exactly the fields a Vary rule should
// see.
URLRequest getRequest(const std::string& url, HTTPHeaders fields = {}) {
    URLRequest request(URL::parse(url));
    request.allHTTPHeaderFields = std::move(fields);
    return request;
}

// Every entry gets status 200 and Cache-Control max-age=600, overwriting any caller's
// Cache-Control because set replaces it. It also gets a userInfo note "kept", so tests can check
// that userInfo survives both the memory part and a round trip through a file. Extra fields such
// as Vary or the connection fields go into the response head unchanged.
std::shared_ptr<const CachedURLResponse> cachedBody(const std::string& url, const std::string& body, HTTPHeaders fields = {},
                                                    URLCacheStoragePolicy policy = URLCacheStoragePolicy::allowed) {
    auto cached = std::make_shared<CachedURLResponse>();
    fields.set("Cache-Control", "max-age=600");
    cached->response = std::make_shared<HTTPURLResponse>(*URL::parse(url), 200, "HTTP/1.1", std::move(fields));
    cached->data.assign(body.begin(), body.end());
    cached->storagePolicy = policy;
    cached->userInfo.set("note", std::string("kept"));
    return cached;
}

std::string bodyOf(const std::shared_ptr<const CachedURLResponse>& cached) {
    return cached ? std::string(cached->data.begin(), cached->data.end()) : "<none>";
}

// Counts only names whose last extension is ".entry": a temporary "x.entry.tmp-..." has extension
// ".tmp-..." and is left out. A folder not yet made gives an empty list rather than letting
// directory_iterator throw.
std::vector<fs::path> entryFiles(const std::string& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ".entry") files.push_back(item.path());
    return files;
}

TEST(URLCacheMemory, StoresLooksUpAndRemovesByURL) {
    // Memory capacity 1 MiB and disk capacity 0: everything here lives in the memory part.
    auto cache = URLCache::create(1 << 20, 0);
    // Stored under a URL with a fragment and then found without it, so the cache's key ignores the
    // fragment.
    cache->storeCachedResponse(cachedBody("http://h/a", "A"), getRequest("http://h/a#top"));
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/a"))), "A");
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/b"))), "<none>");
    EXPECT_EQ(cache->cachedResponse(getRequest("http://h/a"))->userInfo.find("note")->asString(), "kept");
    // Only GET requests are looked up or stored.
    auto post = getRequest("http://h/a");
    post.httpMethod = "POST";
    EXPECT_FALSE(cache->cachedResponse(post));
    // Stored with a PUT request, so the GET lookup on the next line must miss: a non-GET store is
    // dropped, not kept under the URL.
    cache->storeCachedResponse(cachedBody("http://h/p", "P"), [] { auto r = getRequest("http://h/p"); r.httpMethod = "PUT"; return r; }());
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/p")));
    // A newer response replaces the older one.
    cache->storeCachedResponse(cachedBody("http://h/a", "A2"), getRequest("http://h/a"));
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/a"))), "A2");
    EXPECT_GT(cache->currentMemoryUsage(), 0u);
    // After the only entry is removed, usage must fall back to exactly zero, so every byte counted
    // on store is uncounted on removal.
    cache->removeCachedResponse(getRequest("http://h/a"));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/a")));
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
}

TEST(URLCacheMemory, VaryNamesTheFieldsThatMustMatch) {
    auto cache = URLCache::create(1 << 20, 0);
    // Vary names Accept-Language, so only a request with the same value, "zh", matches. A
    // different value or no such field misses.
    cache->storeCachedResponse(cachedBody("http://h/v", "zh", {{"Vary", "Accept-Language"}}),
                               getRequest("http://h/v", {{"Accept-Language", "zh"}}));
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/v", {{"Accept-Language", "zh"}}))), "zh");
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/v", {{"Accept-Language", "en"}})));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/v")));
    // Vary "*" matches no request at all, so this entry is never returned even to the identical
    // request.
    cache->storeCachedResponse(cachedBody("http://h/star", "s", {{"Vary", "*"}}), getRequest("http://h/star"));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/star")));
}

TEST(URLCacheMemory, LeastRecentlyUsedGoFirstPastTheCapacity) {
    // With 600-byte bodies plus their heads, the test expects three entries to fit in 3 KiB and a
    // fourth to push one out. Because /1 is read again first, the one pushed out must be /2.
    auto cache = URLCache::create(3 * 1024, 0);
    const std::string body(600, 'b');
    for (const char* path : {"/1", "/2", "/3"}) cache->storeCachedResponse(cachedBody(std::string("http://h") + path, body), getRequest(std::string("http://h") + path));
    EXPECT_TRUE(cache->cachedResponse(getRequest("http://h/1"))); // now the most recently used
    cache->storeCachedResponse(cachedBody("http://h/4", body), getRequest("http://h/4"));
    EXPECT_TRUE(cache->cachedResponse(getRequest("http://h/1")));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/2")));
    EXPECT_LE(cache->currentMemoryUsage(), 3 * 1024u);
    // Larger than the whole part: not kept.
    cache->storeCachedResponse(cachedBody("http://h/big", std::string(4096, 'x')), getRequest("http://h/big"));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/big")));
    // Lowering the capacity to zero empties the memory part at once, not on the next store.
    cache->setMemoryCapacity(0);
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
}

// The fields of the connection an answer came over: those HTTP names, and one that Connection
// names. End-to-end fields stay.
const HTTPHeaders kWithConnectionFields{{"Connection", "keep-alive, X-Hop"}, {"Keep-Alive", "timeout=5"}, {"X-Hop", "1"},
                                        {"Proxy-Connection", "keep-alive"}, {"TE", "trailers"}, {"Transfer-Encoding", "chunked"},
                                        {"Upgrade", "h2c"}, {"ETag", "\"e1\""}, {"X-End", "kept"}};

// Besides the connection fields being gone, checks that end-to-end fields, the Cache-Control added
// by cachedBody and the body all came through intact. X-Hop must go because Connection names it,
// even though it is not a standard hop-by-hop name.
void expectNoConnectionFields(const std::shared_ptr<const CachedURLResponse>& cached) {
    ASSERT_TRUE(cached && cached->response);
    const HTTPHeaders& fields = cached->response->allHeaderFields();
    for (const char* name : {"Connection", "Keep-Alive", "X-Hop", "Proxy-Connection", "TE", "Transfer-Encoding", "Upgrade"})
        EXPECT_FALSE(fields.contains(name)) << name;
    EXPECT_EQ(fields.value("ETag"), "\"e1\"");
    EXPECT_EQ(fields.value("X-End"), "kept");
    EXPECT_EQ(fields.value("Cache-Control"), "max-age=600");
    EXPECT_EQ(bodyOf(cached), "body");
}

TEST(URLCacheFields, TheConnectionsOwnFieldsAreNeverKept) {
    core::testkit::TempHome home;
    const std::string folder = home.path() + "/c";
    {
        SCOPED_TRACE("memory");
        auto cache = URLCache::create(1 << 20, 0);
        cache->storeCachedResponse(cachedBody("http://h/a", "body", kWithConnectionFields), getRequest("http://h/a"));
        expectNoConnectionFields(cache->cachedResponse(getRequest("http://h/a")));
    }
    {
        // A second cache on the same folder reads the file, so the fields are also missing from
        // what was written or from what is read back, not only from the writer's memory copy.
        SCOPED_TRACE("disk, read by a cache that did not write it");
        auto writer = URLCache::create(0, 1 << 20, folder);
        writer->storeCachedResponse(cachedBody("http://h/a", "body", kWithConnectionFields), getRequest("http://h/a"));
        // Disk writes are queued to other work; without this wait the second cache could scan the
        // folder before the file exists.
        writer->waitForQueuedFileWork();
        expectNoConnectionFields(URLCache::create(0, 1 << 20, folder)->cachedResponse(getRequest("http://h/a")));
    }
    {
        SCOPED_TRACE("a file that holds them");
        // Goes straight through encodeEntry and decodeEntry: whatever the encoder writes, the
        // decoded entry must lack the connection fields.
        auto file = caching::encodeEntry({"http://h/a", cachedBody("http://h/a", "body", kWithConnectionFields), {}});
        auto entry = caching::decodeEntry(std::move(file));
        ASSERT_TRUE(entry);
        expectNoConnectionFields(entry->cached);
    }
}

TEST(URLCacheDisk, StoragePolicies) {
    core::testkit::TempHome home;
    struct Case {
        URLCacheStoragePolicy policy;
        bool inMemory;
        bool onDisk;
    };
    const Case cases[] = {
        {URLCacheStoragePolicy::allowed, true, true},
        {URLCacheStoragePolicy::allowedInMemoryOnly, true, false},
        {URLCacheStoragePolicy::notAllowed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // Each policy gets its own folder, so a file left by one case cannot be counted in the
        // next.
        const std::string folder = home.path() + "/cache" + std::to_string(static_cast<int>(c.policy));
        auto cache = URLCache::create(1 << 20, 1 << 20, folder);
        cache->storeCachedResponse(cachedBody("http://h/a", "A", {}, c.policy), getRequest("http://h/a"));
        cache->waitForQueuedFileWork();
        EXPECT_EQ(cache->cachedResponse(getRequest("http://h/a")) != nullptr, c.inMemory);
        EXPECT_EQ(entryFiles(folder).size(), c.onDisk ? 1u : 0u);
        EXPECT_EQ(cache->currentDiskUsage() > 0, c.onDisk);
    }
}

TEST(URLCacheDisk, ADiskOnlyCacheReadsItsFilesAndReplacesThem) {
    core::testkit::TempHome home;
    const std::string folder = home.path() + "/c";
    // Memory capacity 0, so every lookup below has to be served from the disk part or its pending
    // writes.
    auto cache = URLCache::create(0, 1 << 20, folder);
    cache->storeCachedResponse(cachedBody("http://h/a", "first"), getRequest("http://h/a"));
    // Seen at once, while its file is still being written.
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/a"))), "first");
    cache->storeCachedResponse(cachedBody("http://h/a", "second"), getRequest("http://h/a"));
    cache->waitForQueuedFileWork();
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/a"))), "second");
    // Replacing the URL's answer leaves one file, so the new write takes the place of the old file
    // rather than adding a second.
    EXPECT_EQ(entryFiles(folder).size(), 1u);
    cache->removeCachedResponse(getRequest("http://h/a"));
    cache->waitForQueuedFileWork();
    EXPECT_TRUE(entryFiles(folder).empty());
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    // A memory-only answer to the URL takes the place of what the disk held.
    cache->storeCachedResponse(cachedBody("http://h/b", "disk"), getRequest("http://h/b"));
    // With a memory-only policy the new answer must remove the URL's file. The memory part here
    // holds nothing, so the check is on the folder only.
    cache->storeCachedResponse(cachedBody("http://h/b", "mem", {}, URLCacheStoragePolicy::allowedInMemoryOnly), getRequest("http://h/b"));
    cache->waitForQueuedFileWork();
    EXPECT_TRUE(entryFiles(folder).empty());
    cache->storeCachedResponse(cachedBody("http://h/c", "C"), getRequest("http://h/c"));
    // The store of /c is not waited for, so clearing everything must also cancel or undo a write
    // still in the queue.
    cache->removeAllCachedResponses();
    cache->waitForQueuedFileWork();
    EXPECT_TRUE(entryFiles(folder).empty());
}

TEST(URLCacheDisk, EntriesSurviveTheProcess) {
    core::testkit::TempHome home;
    // The folder is derived from cacheHome() in both processes, so the child finds the same one
    // without being told a path.
    const std::string folder = core::paths::cacheHome() + "/restart";
    auto cache = URLCache::create(1 << 20, 1 << 20, folder);
    cache->storeCachedResponse(cachedBody("http://h/kept", "across processes", {{"Vary", "Accept"}}), getRequest("http://h/kept", {{"Accept", "image/*"}}));
    cache->waitForQueuedFileWork();
    // Runs the disabled test below in a child process and expects exit status 0. The DISABLED_
    // prefix keeps gtest from running it on its own in normal runs.
    EXPECT_EQ(core::testkit::runTestInChildProcess("URLCacheDisk.DISABLED_SecondProcessFindsTheEntry"), 0);
}

TEST(URLCacheDisk, DISABLED_SecondProcessFindsTheEntry) {
    auto cache = URLCache::create(1 << 20, 1 << 20, core::paths::cacheHome() + "/restart");
    EXPECT_GT(cache->currentDiskUsage(), 0u);
    // The Accept value matches what was stored under Vary: Accept. The text/html lookup at the end
    // must miss for the same reason.
    auto found = cache->cachedResponse(getRequest("http://h/kept", {{"Accept", "image/*"}}));
    ASSERT_TRUE(found);
    EXPECT_EQ(bodyOf(found), "across processes");
    EXPECT_EQ(found->response->statusCode(), 200);
    EXPECT_EQ(found->response->value("Cache-Control"), "max-age=600");
    EXPECT_EQ(found->userInfo.find("note")->asString(), "kept");
    // The response date is filled in when the entry is stored and must come back from the file
    // non-zero.
    EXPECT_GT(found->responseDate, 0);
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/kept", {{"Accept", "text/html"}})));
}

TEST(URLCacheDisk, ADamagedEntryIsDroppedAndLogged) {
    core::testkit::TempHome home;
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // Each case damages a freshly written file in a different way named by the case. Every one
    // must lead to a miss, exactly one log line, and the file being deleted.
    const Case cases[] = {
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        {"one byte of the body flipped", [](std::string& bytes) { bytes[1] ^= 0x40; }},
        {"one byte of the head flipped", [](std::string& bytes) { bytes[bytes.size() - 60] ^= 0x01; }},
        {"emptied", [](std::string& bytes) { bytes.clear(); }},
        {"garbage", [](std::string& bytes) { bytes = std::string(bytes.size(), 'g'); }},
        {"another version", [](std::string& bytes) { bytes[bytes.size() - 24] = 9; }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per round, so a file left by an earlier case cannot be mistaken for this
        // round's file.
        const std::string folder = home.path() + "/damaged" + std::to_string(round++);
        {
            // The writer lives in its own scope and waits for its file work, so the file is
            // complete and no other cache holds the folder when it is damaged.
            auto writer = URLCache::create(0, 1 << 20, folder);
            writer->storeCachedResponse(cachedBody("http://h/d", "the picture's bytes"), getRequest("http://h/d"));
            writer->waitForQueuedFileWork();
        }
        auto files = entryFiles(folder);
        ASSERT_EQ(files.size(), 1u);
        auto read = core::files::read(files[0]);
        std::string bytes(read->begin(), read->end());
        c.damage(bytes);
        ASSERT_TRUE(core::files::writeAtomically(files[0], bytes));

        // The capture must exist before the new cache is made, or the line logged when the damaged
        // file is dropped would be missed.
        core::LogCapture log;
        auto cache = URLCache::create(0, 1 << 20, folder);
        EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/d")));
        // Dropping the file is queued work, so the folder and usage checks below come only after
        // the queue drains.
        cache->waitForQueuedFileWork();
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(entryFiles(folder).empty());
        EXPECT_EQ(cache->currentDiskUsage(), 0u);
    }
}

TEST(URLCacheDisk, LeastRecentlyUsedFilesGoPastTheCapacity) {
    core::testkit::TempHome home;
    const std::string folder = home.path() + "/lru";
    // Disk capacity 10 KiB with 3000-byte bodies: the test expects three files to fit and a fourth
    // to force one out. Each store is waited for, so the files are written in a fixed order.
    auto cache = URLCache::create(0, 10 * 1024, folder);
    const std::string body(3000, 'z');
    for (const char* path : {"/1", "/2", "/3"}) {
        cache->storeCachedResponse(cachedBody(std::string("http://h") + path, body), getRequest(std::string("http://h") + path));
        cache->waitForQueuedFileWork();
    }
    // Reading /1 from disk makes it the most recently used, so storing /4 must evict /2 instead.
    EXPECT_TRUE(cache->cachedResponse(getRequest("http://h/1")));
    cache->storeCachedResponse(cachedBody("http://h/4", body), getRequest("http://h/4"));
    cache->waitForQueuedFileWork();
    EXPECT_TRUE(cache->cachedResponse(getRequest("http://h/1")));
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/2")));
    EXPECT_TRUE(cache->cachedResponse(getRequest("http://h/4")));
    EXPECT_EQ(entryFiles(folder).size(), 3u);
    EXPECT_LE(cache->currentDiskUsage(), 10 * 1024u);
    // A smaller capacity evicts at once, and a new cache on the folder counts what is left.
    cache->setDiskCapacity(4000);
    cache->waitForQueuedFileWork();
    EXPECT_EQ(entryFiles(folder).size(), 1u);
    EXPECT_EQ(URLCache::create(0, 10 * 1024, folder)->currentDiskUsage(), cache->currentDiskUsage());
    // A temporary file left by a crash mid-write is cleared away; one that a writer still alive
    // (here the first process) has just begun is left to it.
    const std::string crashed = folder + "/" + std::string(32, 'a') + ".entry.tmp-XYZabc";
    const std::string writing = folder + "/" + std::string(32, 'c') + ".entry.tmp-1-XYZabc";
    ASSERT_TRUE(core::files::writeAtomically(crashed, std::string("partial")));
    ASSERT_TRUE(core::files::writeAtomically(writing, std::string("partial")));
    // Only the crashed file is aged an hour back. The other is fresh and carries the extra "-1-"
    // in its name, which the comment above ties to a writer still alive.
    const struct timeval longAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(crashed.c_str(), longAgo), 0);
    auto later = URLCache::create(0, 10 * 1024, folder);
    // The temporary files must not count toward usage: the later cache reports the same figure as
    // the first.
    EXPECT_EQ(later->currentDiskUsage(), cache->currentDiskUsage());
    later->waitForQueuedFileWork();
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_TRUE(fs::exists(writing));
}

// A cache folder that is a link leads into someone else's folder: the cache keeps to memory there
// and neither clears away, evicts, nor writes files in the folder it leads to.
TEST(URLCacheDisk, AFolderThatIsALinkIsLeftAlone) {
    core::testkit::TempHome home;
    const std::string target = home.path() + "/elsewhere";
    {
        // The owner writes a real entry into the target first, so there is a file the linked cache
        // could wrongly read, count, evict or delete.
        auto owner = URLCache::create(0, 1 << 20, target);
        owner->storeCachedResponse(cachedBody("http://h/x", "theirs"), getRequest("http://h/x"));
        owner->waitForQueuedFileWork();
    }
    const std::string stray = target + "/" + std::string(32, 'b') + ".entry.tmp-Q1w2e3";
    ASSERT_TRUE(core::files::writeAtomically(stray, std::string("someone's file")));
    const std::string link = home.path() + "/linked";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    core::LogCapture log;
    // Opened through the symlink: the test expects a usage of 0, a miss on the owner's entry, and
    // one log line.
    auto cache = URLCache::create(1 << 20, 1 << 20, link);
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    EXPECT_FALSE(cache->cachedResponse(getRequest("http://h/x")));
    cache->storeCachedResponse(cachedBody("http://h/y", "mine"), getRequest("http://h/y"));
    EXPECT_EQ(bodyOf(cache->cachedResponse(getRequest("http://h/y"))), "mine"); // kept in memory
    // Capacity 1 and a full clear would remove every file in an owned folder. Here the stray file
    // and the owner's entry must both survive.
    cache->setDiskCapacity(1);
    cache->removeAllCachedResponses();
    cache->waitForQueuedFileWork();
    EXPECT_TRUE(fs::exists(stray));
    EXPECT_EQ(entryFiles(target).size(), 1u);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(URLCacheShared, ThreadsStoreAndReadOneCache) {
    core::testkit::TempHome home;
    // Four threads share one cache over 16 URLs. A body always starts with its URL's index, and
    // its length differs per thread, so a body under the wrong URL shows as a wrong prefix.
    auto cache = URLCache::create(64 * 1024, 256 * 1024, home.path() + "/shared");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([&, n] {
            for (int i = 0; i < 200; ++i) {
                const std::string url = "http://h/" + std::to_string(i % 16);
                const std::string body = std::to_string(i % 16) + std::string(static_cast<std::size_t>(100 * n), '.');
                // Stores on every third round and removes on every fiftieth, so lookups race with
                // both writes and removals of the same URLs.
                if (i % 3 == 0) cache->storeCachedResponse(cachedBody(url, body), getRequest(url));
                if (auto found = cache->cachedResponse(getRequest(url)); found && bodyOf(found).rfind(std::to_string(i % 16), 0) != 0) ++wrong;
                if (i % 50 == 0) cache->removeCachedResponse(getRequest(url));
                // The following lookup runs while this thread holds the cache's lock, so the test
                // needs that call not to deadlock against that lock.
                std::lock_guard hold(*cache); // a reader may hold the lock across calls
                (void)cache->cachedResponse(getRequest(url));
            }
        });
    }
    for (auto& t : threads) t.join();
    cache->waitForQueuedFileWork();
    EXPECT_EQ(wrong, 0);
    // After all threads and queued file work finish, disk usage must respect its capacity. There
    // can be at most one file per URL, 16 in all.
    EXPECT_LE(cache->currentDiskUsage(), 256 * 1024u);
    EXPECT_LE(entryFiles(home.path() + "/shared").size(), 16u);
}

} // namespace
