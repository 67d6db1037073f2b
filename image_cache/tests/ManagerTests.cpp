// The image manager: cache first, downloads when needed, failed URLs, refreshes and cancels.

#include "image_cache/RIImageManager.h"
#include "image_cache/RIImagePrefetcher.h"

#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/net/URLError.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

namespace image_cache {
namespace {

using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

// Encodes a 2 x 2 picture whose four pixels all hold `pixel` and returns its PNG bytes. The
// optional that pngData returns is dereferenced without a check.
std::string png(uint32_t pixel) {
    return *gfx::Image(2, 2, 1, std::vector<uint32_t>(4, pixel), false).pngData();
}

// One completion call as the tests see it: the picture, the error, the cache kind and the finished
// flag. The data and URL arguments are dropped.
struct Report {
    ImagePtr image;
    std::optional<core::Error> error;
    RIImageCacheKind kind;
    bool finished;
};

class image_cache_Manager : public ::testing::Test {
protected:
    // Makes the test thread the main thread, so `RunLoop::main()` pumps the manager's callbacks
    // here.
    void SetUp() override { dispatch::RunLoop::setMainThread(); }
    // Members are built in declaration order, so the temporary home exists before the cache and
    // the manager are made.
    core::testkit::TempHome home;
    std::shared_ptr<RIImageCache> cache = std::make_shared<RIImageCache>("test");
    std::shared_ptr<RIImageManager> manager =
        RIImageManager::create(cache, RIImageDownloader::create(net::URLSessionConfiguration::ephemeralConfiguration()));
    std::vector<Report> reports;

    // Each call of the returned block appends one Report. It captures `this`, so the block must
    // not outlive the fixture.
    RIInternalCompletionBlock record() {
        return [this](ImagePtr image, Data, std::optional<core::Error> error, RIImageCacheKind kind, bool finished, std::optional<net::URL>) {
            reports.push_back({image, error, kind, finished});
        };
    }
    // Pumps the main run loop until at least `n` reports exist and the manager has no running
    // operation, and returns false once the limit of 20 passes. Waiting for `!isRunning()` as well
    // keeps a late second callback from landing after the assertions.
    bool waitForReports(std::size_t n) { return dispatch::RunLoop::main().runUntil([&] { return reports.size() >= n && !manager->isRunning(); }, 20); }
};

TEST_F(image_cache_Manager, FailedURLsAreBlockedUnlessTheFailureMayPass) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply;
        if (r.target == "/empty") reply.body = "";
        else if (r.target == "/404") reply.status = 404;
        else if (r.target == "/503") reply.status = 503;
        else if (r.target == "/429") reply.status = 429;
        else if (r.target == "/slow") reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    // A 0.3 timeout makes `/slow`, which never sends a head, fail quickly instead of holding up
    // the test.
    manager->imageDownloader()->downloadTimeout = 0.3;
    struct Case {
        const char* path;
        bool blocked;
    };
    // `blocked` means the first failure marks the URL as failed, so the second load is refused
    // without a request. For example, `/404` costs one request and fails twice. `/503` costs two
    // requests, and its second error is not the blocked code.
    const Case cases[] = {{"/empty", true}, {"/404", true}, {"/503", false}, {"/429", false}, {"/slow", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto url = net::URL::parse(server.url(c.path));
        // The server's request count runs across all cases, so each case checks the difference
        // from this value.
        const std::size_t before = server.requestCount();
        reports.clear();
        manager->loadImageWithURL(url, 0, nullptr, record());
        ASSERT_TRUE(waitForReports(1));
        ASSERT_TRUE(reports[0].error);
        reports.clear();
        manager->loadImageWithURL(url, 0, nullptr, record());
        ASSERT_TRUE(waitForReports(1));
        ASSERT_TRUE(reports[0].error);
        // Only a refused load carries code -1100, so a blocked case must get it and a passing case
        // must not.
        EXPECT_EQ(reports[0].error->code == -1100, c.blocked);
        EXPECT_EQ(server.requestCount() - before, c.blocked ? 1u : 2u);
        EXPECT_EQ(manager->isFailedURL(*url), c.blocked);
        if (c.blocked) {
            // Asked to retry, the manager downloads again.
            reports.clear();
            // `RIImageRetryFailed` goes past the failed list, which brings the difference to 2.
            manager->loadImageWithURL(url, RIImageRetryFailed, nullptr, record());
            ASSERT_TRUE(waitForReports(1));
            EXPECT_EQ(server.requestCount() - before, 2u);
        }
    }
    reports.clear();
    // A load with no URL fails with the same code as a blocked URL, and there is no cache key to
    // look up.
    manager->loadImageWithURL(std::nullopt, 0, nullptr, record());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].error->code, -1100);
    EXPECT_EQ(manager->cacheKeyForURL(std::nullopt), "");
}

TEST_F(image_cache_Manager, DownloadsOnceThenAnswersFromTheCache) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.body = png(0xff112233);
        return reply;
    });
    auto url = net::URL::parse(server.url("/a.png"));
    // Only from the cache: a miss answers empty and downloads nothing.
    manager->loadImageWithURL(url, RIImageFromCacheOnly, nullptr, record());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_FALSE(reports[0].image);
    EXPECT_FALSE(reports[0].error);
    EXPECT_EQ(reports[0].kind, RIImageCacheKind::none);
    EXPECT_EQ(server.requestCount(), 0u);

    reports.clear();
    manager->loadImageWithURL(url, 0, nullptr, record());
    ASSERT_TRUE(waitForReports(1));
    ASSERT_TRUE(reports[0].image);
    // A fresh download reports kind `none` and leaves the picture in memory under the URL's
    // absolute string, which the next load finds.
    EXPECT_EQ(reports[0].kind, RIImageCacheKind::none);
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey(url->absoluteString()));

    reports.clear();
    manager->loadImageWithURL(url, 0, nullptr, record());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].kind, RIImageCacheKind::memory);
    // The memory hit cost no request, so the count is still 1.
    EXPECT_EQ(server.requestCount(), 1u);

    // A refresh answers with the cached picture first, then the downloaded one.
    reports.clear();
    manager->loadImageWithURL(url, RIImageRefreshCached, nullptr, record());
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[0].kind, RIImageCacheKind::memory);
    EXPECT_EQ(reports[1].kind, RIImageCacheKind::none);
    EXPECT_EQ(server.requestCount(), 2u);
}

// A picture over the decoders' limit in the disk cache (a 16384 x 16384 PNG at the real limit;
// here twice the side of a lowered one), loaded from the cache only, comes scaled down: a
// picture, not an answer without picture or error.
TEST_F(image_cache_Manager, APictureOverTheLimitComesScaledDownFromTheDiskCache) {
    // The decoders' pixel limit is lowered to 256 * 256 for this scope. A 512 x 512 PNG is then
    // over it.
    gfx::testkit::ScopedDecodePixelLimit limit(256 * 256);
    auto url = net::URL::parse("http://127.0.0.1:9/giant.png");
    // The raw bytes go straight to disk under the URL's key, so the memory cache misses and the
    // disk cache answers. Nothing ever contacts the port in the URL.
    cache->storeImageDataToDisk(gfx::testkit::largePng(512, 512), url->absoluteString());
    manager->loadImageWithURL(url, RIImageFromCacheOnly, nullptr, record());
    ASSERT_TRUE(waitForReports(1));
    // On failure this prints the error's description, or says there was none.
    ASSERT_TRUE(reports[0].image) << (reports[0].error ? reports[0].error->description : "no error either");
    EXPECT_EQ(reports[0].image->pixelWidth(), 123);
    EXPECT_EQ(reports[0].image->pixelHeight(), 123);
    EXPECT_EQ(reports[0].kind, RIImageCacheKind::disk);
}

TEST_F(image_cache_Manager, CancellingBeforeTheCacheAnswersReportsNothing) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.body = png(0xff445566);
        return reply;
    });
    auto operation = manager->loadImageWithURL(net::URL::parse(server.url("/b.png")), 0, nullptr, record());
    // The operation is still running when `loadImageWithURL` returns, so the cache lookup answers
    // later, and the cancel below comes before it.
    EXPECT_TRUE(manager->isRunning());
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(manager->isRunning());
    (void)cache->diskImageDataExistsWithKey(std::string("flush"));
    // One pump lets any queued callback run. After the cancel, none may report and no download may
    // start.
    dispatch::RunLoop::main().pump();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

// Keeps each finished count the prefetcher reports per URL, plus the last total and skipped counts
// and the number of finish calls.
struct CountingDelegate : RIImagePrefetcherDelegate {
    std::vector<std::uint64_t> finishedCounts;
    std::uint64_t total = 0, skipped = 0;
    int finishes = 0;
    void didPrefetchURL(RIImagePrefetcher&, const std::optional<net::URL>&, std::uint64_t finished, std::uint64_t) override {
        finishedCounts.push_back(finished);
    }
    void didFinishWithTotalCount(RIImagePrefetcher&, std::uint64_t t, std::uint64_t s) override {
        total = t;
        skipped = s;
        ++finishes;
    }
};

TEST_F(image_cache_Manager, ThePrefetcherLoadsAListThreeAtATime) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply;
        if (r.target == "/missing.png") reply.status = 404;
        else reply.body = png(0xff000000u | static_cast<uint32_t>(r.target.size()));
        return reply;
    });
    auto prefetcher = RIImagePrefetcher::create(manager);
    // The prefetcher's limit and the downloader's both start at 3.
    EXPECT_EQ(prefetcher->maxConcurrentDownloads(), 3);
    EXPECT_EQ(manager->imageDownloader()->maxConcurrentDownloads(), 3);
    EXPECT_EQ(prefetcher->options, RIImageLowPriority);
    auto delegate = std::make_shared<CountingDelegate>();
    prefetcher->delegate = delegate;

    std::vector<std::optional<net::URL>> urls;
    for (const char* path : {"/1.png", "/22.png", "/missing.png", "/333.png", "/4444.png"}) urls.push_back(net::URL::parse(server.url(path)));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> done;
    prefetcher->prefetchURLs(
        urls, [&](std::uint64_t f, std::uint64_t t) { progress.emplace_back(f, t); },
        [&](std::uint64_t f, std::uint64_t s) { done.emplace(f, s); });
    // Right after the call, only the first three of the five URLs have been requested, which
    // matches the limit of 3.
    EXPECT_EQ(prefetcher->requestedCount(), 3u);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done.has_value(); }, 20));
    // The completion block gets 5 finished and 1 skipped: the 404 counts as finished and as
    // skipped.
    EXPECT_EQ(*done, std::make_pair(std::uint64_t{5}, std::uint64_t{1}));
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{5}, std::uint64_t{5}));
    EXPECT_EQ(delegate->finishedCounts, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(delegate->finishes, 1);
    // The delegate is told a total of 4 with 1 skipped, unlike the completion block's 5.
    EXPECT_EQ(delegate->total, 4u);
    EXPECT_EQ(delegate->skipped, 1u);
    // Each of the five URLs, the missing one included, was requested exactly once.
    EXPECT_EQ(server.requestCount(), 5u);
    // Every URL but index 2, which is `/missing.png`, ends up in the memory cache.
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_TRUE(cache->imageFromMemoryCacheForKey(urls[i]->absoluteString()));

    // An empty list finishes at once; cancelling clears the counters.
    done.reset();
    prefetcher->prefetchURLs({}, nullptr, [&](std::uint64_t f, std::uint64_t s) { done.emplace(f, s); });
    // The completion block ran before `prefetchURLs` returned, since `done` is read at once.
    EXPECT_EQ(*done, std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    prefetcher->cancelPrefetching();
    EXPECT_EQ(prefetcher->finishedCount(), 0u);
    EXPECT_EQ(prefetcher->requestedCount(), 0u);
}

} // namespace
} // namespace image_cache
