// The downloader's body against the session's limit: a body announced past it is refused before
// any of it arrives, and the buffer that gathers a body never takes more room than the limit.

#include "image_cache/RIImageDownloader.h"
#include "image_cache/tests/DownloaderTestSupport.h"

#include "platform/gfx/testing/LargePictures.h"
#include "platform/net/URLError.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace image_cache {
namespace {

using namespace testsupport;
using image_cache_DownloaderBodyLimit = testsupport::DownloaderFixture;

std::shared_ptr<RIImageDownloader> downloaderWithLimit(std::int64_t limit) {
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    configuration.maximumBodyLength = limit;
    return RIImageDownloader::create(configuration);
}

// A head announcing far more than the limit ends the load with -1103 before a byte of the body
// has come: no progress past 0, and the server's writes stop short of the body.
TEST_F(image_cache_DownloaderBodyLimit, ABodyAnnouncedPastTheLimitIsRefusedBeforeItsBytes) {
    constexpr std::uint64_t kAnnounced = 64ull << 20;
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply;
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.generatedLength = kAnnounced;
        return reply;
    });
    downloader = downloaderWithLimit(1 << 20);
    Answer a;
    std::atomic<std::int64_t> mostReceived{0};
    downloader->downloadImageWithURL(
        net::URL::parse(server.url("/huge.png")), 0,
        [&](std::int64_t received, std::int64_t, std::optional<net::URL>) { mostReceived = std::max<std::int64_t>(mostReceived, received); },
        into(a));
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    ASSERT_TRUE(a.error);
    EXPECT_TRUE(net::isURLError(*a.error, net::URLErrorCode::dataLengthExceedsMaximum)) << a.error->code;
    EXPECT_EQ(mostReceived.load(), 0);
    EXPECT_LT(server.generatedBytesSent(), kAnnounced);
}

// A picture exactly as long as the limit arrives, and the bytes handed over (the buffer itself,
// not a copy) have no more room than the limit, whether its length was announced or not and
// while partial decodes borrow the body. Growing by doubling took 4 MiB for this 3 MB body, and
// 512 MiB for one the session ends at its 289 MiB limit.
TEST_F(image_cache_DownloaderBodyLimit, TheBufferNeverTakesMoreRoomThanTheLimit) {
    const std::string picture = gfx::testkit::largePng(1800, 1700, gfx::testkit::PngLayout::grey, /*compression=*/0);
    const auto limit = static_cast<std::int64_t>(picture.size());
    LoopbackServer server([&](const RecordedRequest& r) {
        Reply reply = Reply::text(200, picture, "image/png");
        reply.lengthByClose = r.target == "/unannounced.png";
        reply.keepAlive = !reply.lengthByClose;
        return reply;
    });
    struct Case { const char* path; std::uint64_t options; };
    const Case cases[] = {
        {"/unannounced.png", 0},
        {"/announced.png", 0},
        {"/announced.png", RIImageDownloaderProgressiveLoad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.options ? " progressive" : ""));
        downloader = downloaderWithLimit(limit);
        Answer a;
        downloader->downloadImageWithURL(net::URL::parse(server.url(c.path)), c.options, nullptr, into(a));
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        ASSERT_FALSE(a.error) << a.error->description;
        ASSERT_TRUE(a.image);
        EXPECT_EQ(a.image->pixelWidth(), 1800);
        ASSERT_TRUE(a.data);
        EXPECT_EQ(a.data->size(), picture.size());
        EXPECT_LE(a.data->capacity(), picture.size());
    }
}

} // namespace
} // namespace image_cache
