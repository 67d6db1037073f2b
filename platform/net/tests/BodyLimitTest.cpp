#include "platform/dispatch/Clock.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/tests/BodyCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

// Counts the body bytes that reach the delegate and waits for the task's end.
class Counter : public net::testkit::DelegateRecorder {
public:
    void didReceiveData(const Session&, const DataTask&, const core::Bytes& data) override {
        record([&] { received_ += data.size(); });
    }

    // The next wait is for a task that ends after this.
    void reset() { ended_ = completions(); }
    bool waitForEnd() { return waitForCompletions(ended_ + 1, std::chrono::seconds(60)); }
    std::size_t received() const {
        return read([&] { return received_; });
    }
    std::optional<core::Error> error() const { return lastError(); }

private:
    std::size_t received_ = 0;
    std::size_t ended_ = 0;
};

constexpr std::int64_t kLimit = 1 << 20;

Reply replyFor(const std::string& target) {
    if (target == "/bomb") {
        // 256 MiB of zeros sent as about 256 KiB of gzip.
        Reply reply = Reply::text(200, testkit::gzipOfZeros(std::size_t(256) << 20), "application/json");
        reply.headers.emplace_back("Content-Encoding", "gzip");
        return reply;
    }
    if (target == "/plain") return Reply::text(200, std::string(std::size_t(kLimit) * 4, 'x'));
    if (target == "/at-limit") return Reply::text(200, std::string(std::size_t(kLimit), 'x'));
    return Reply::text(200, std::string(std::size_t(kLimit) + 1, 'x'));
}

} // namespace

// The limit counts decoded bytes: a small compressed reply that inflates past it ends as soon as
// it passes, and what reached the delegate stays within the limit plus one chunk.
TEST(BodyLimit, DataTasksEndOnceTheDecodedBodyPassesTheLimit) {
    LoopbackServer server([](const RecordedRequest& r) { return replyFor(r.target); });
    struct Case { const char* path; bool refused; };
    const Case cases[] = {{"/bomb", true}, {"/plain", true}, {"/one-past", true}, {"/at-limit", false}};
    for (const auto& c : cases) {
        auto counter = std::make_shared<Counter>();
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.maximumBodyLength = kLimit;
        auto session = URLSession::create(configuration, counter);
        auto task = session->dataTask(URLRequest(URL::parse(server.url(c.path))));
        task->resume();
        ASSERT_TRUE(counter->waitForEnd()) << c.path;
        if (c.refused) {
            ASSERT_TRUE(counter->error()) << c.path;
            EXPECT_EQ(counter->error()->code, -1103) << c.path;
            EXPECT_TRUE(isURLError(*counter->error(), URLErrorCode::dataLengthExceedsMaximum)) << c.path;
            EXPECT_LE(counter->received(), std::size_t(kLimit)) << c.path;
        } else {
            EXPECT_FALSE(counter->error()) << c.path;
            EXPECT_EQ(counter->received(), std::size_t(kLimit)) << c.path;
        }
        session->invalidateAndCancel();
    }
}

TEST(BodyLimit, DownloadsToAFileAreNotLimited) {
    LoopbackServer server([](const RecordedRequest& r) { return replyFor(r.target); });
    auto counter = std::make_shared<Counter>();
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.maximumBodyLength = kLimit;
    auto session = URLSession::create(configuration, counter);
    auto task = session->downloadTask(URLRequest(URL::parse(server.url("/plain"))));
    task->resume();
    ASSERT_TRUE(counter->waitForEnd());
    EXPECT_FALSE(counter->error());
    EXPECT_EQ(task->countOfBytesReceived(), kLimit * 4);
    session->invalidateAndCancel();
}

// A body that keeps trickling is never idle, so only the resource deadline ends it.
TEST(BodyLimit, TheResourceDeadlineEndsATrickleThatIsNeverIdle) {
    auto clock = std::make_shared<dispatch::VirtualClock>();
    dispatch::Clock::setCurrent(clock);
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = Reply::json(std::string(1000, ' ') + "{}");
        if (r.target == "/next") return reply;
        reply.mode = Reply::Mode::trickle;
        reply.trickleIntervalMs = 5;
        return reply;
    });
    auto counter = std::make_shared<Counter>();
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.timeoutIntervalForResource = 10;
    auto session = URLSession::create(configuration, counter);
    auto task = session->dataTask(URLRequest(URL::parse(server.url("/"))));
    task->resume();
    while (counter->received() < 3) std::this_thread::yield();
    clock->advance(9.9);
    EXPECT_NE(task->state(), URLSessionTask::State::completed);
    clock->advance(0.2);
    ASSERT_TRUE(counter->waitForEnd());
    EXPECT_TRUE(isURLError(*counter->error(), URLErrorCode::timedOut));
    // The session goes on: the next request to the same host is answered.
    counter->reset();
    session->dataTask(URLRequest(URL::parse(server.url("/next"))))->resume();
    ASSERT_TRUE(counter->waitForEnd());
    EXPECT_FALSE(counter->error());
    server.releaseStalls();
    session->invalidateAndCancel();
    dispatch::Clock::setCurrent(nullptr);
}

// libcurl refuses a header line over 100 KB and a head over 300 KB; the task says the header was
// too large, not that the connection was lost or something unknown happened. A head just within
// the limits (42,000 short fields) arrives whole.
TEST(BodyLimit, AnOversizedHeaderEndsTheTaskAsSuch) {
    const auto manyFields = [](int count, std::size_t valueSize) {
        Reply reply = Reply::text(200, "ok");
        reply.addShortFields(count, valueSize);
        return reply;
    };
    LoopbackServer server([&](const RecordedRequest& r) {
        if (r.target == "/line") return manyFields(1, 200000);
        if (r.target == "/head") return manyFields(40000, 10);
        return manyFields(42000, 0);
    });
    struct Case { const char* path; bool refused; };
    const Case cases[] = {{"/line", true}, {"/head", true}, {"/many", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto counter = std::make_shared<Counter>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), counter);
        auto task = session->dataTask(URLRequest(URL::parse(server.url(c.path))));
        task->resume();
        ASSERT_TRUE(counter->waitForEnd());
        if (c.refused) {
            ASSERT_TRUE(counter->error());
            EXPECT_TRUE(isURLError(*counter->error(), URLErrorCode::cannotParseResponse)) << counter->error()->code;
            EXPECT_EQ(counter->error()->description, "The response's header is too large.");
        } else {
            EXPECT_FALSE(counter->error());
            auto response = std::dynamic_pointer_cast<const HTTPURLResponse>(task->response());
            ASSERT_TRUE(response);
            EXPECT_EQ(response->allHeaderFields().size(), 42000u + 2u);  // and Content-Type, Content-Length
        }
        session->invalidateAndCancel();
    }
}

namespace {

// The offset of the first byte of `body` that is not the generated body's, or its size.
std::size_t firstWrongByte(const std::string& body) {
    for (std::size_t i = 0; i < body.size(); ++i)
        if (body[i] != Reply::generatedByte(i)) return i;
    return body.size();
}

Reply generated(std::uint64_t length) {
    Reply reply;
    reply.generatedLength = length;
    return reply;
}

} // namespace

// A head that announces a body past the limit (in no coding, or in identity) is refused before a byte of it is read: the task
// ends with -1103 as if it had read past the limit, the delegate hears of neither the response
// nor any data, and the server finds the connection closed before the body is out. A length at
// the limit, and one announced for a HEAD (no body follows), are taken.
TEST(BodyLimit, AnAnnouncedLengthPastTheLimitIsRefusedAtTheHead) {
    constexpr std::uint64_t kPast = 64ull << 20; // far more than the sockets between the two hold
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = generated(r.target == "/at-limit" ? std::uint64_t(kLimit) : kPast);
        // Identity is never decoded: its length counts the bytes the limit counts.
        if (r.target == "/identity") reply.headers.emplace_back("Content-Encoding", "identity");
        return reply;
    });
    struct Case { const char* method; const char* path; bool refused; };
    const Case cases[] = {{"GET", "/past", true}, {"GET", "/identity", true}, {"GET", "/at-limit", false}, {"HEAD", "/past", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        auto collector = std::make_shared<testkit::BodyCollector>();
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.maximumBodyLength = kLimit;
        auto session = URLSession::create(configuration, collector);
        URLRequest request(URL::parse(server.url(c.path)));
        request.httpMethod = c.method;
        auto task = session->dataTask(request);
        const std::uint64_t sentBefore = server.generatedBytesSent();
        task->resume();
        ASSERT_TRUE(collector->waitForCompletions(1));
        if (c.refused) {
            ASSERT_TRUE(collector->lastError());
            EXPECT_TRUE(isURLError(*collector->lastError(), URLErrorCode::dataLengthExceedsMaximum)) << collector->lastError()->code;
            EXPECT_EQ(collector->responses(), 0);
            EXPECT_EQ(collector->entered(), 0u);
            EXPECT_EQ(task->countOfBytesReceived(), 0);
            // The server's writes stop at what the sockets took before the client closed.
            session->invalidateAndCancel();
            EXPECT_LT(server.generatedBytesSent() - sentBefore, kPast);
        } else {
            EXPECT_FALSE(collector->lastError());
            EXPECT_EQ(collector->responses(), 1);
            EXPECT_EQ(collector->body().size(), std::strcmp(c.method, "HEAD") == 0 ? 0u : std::size_t(kLimit));
            session->invalidateAndCancel();
        }
    }
}

// A delegate slower than the network holds the transfer back, not its body: while the delegate
// queue is blocked in the first piece, no more than the session's bound (4 MiB) waits for it,
// however much the server has; once it goes on, the whole body arrives, every byte in its place.
// So it is for a coded body (gzip, of zeros: each network read inflates to megabytes).
TEST(BodyLimit, ASlowDelegateHoldsTheTransferBackNotItsBody) {
    constexpr std::size_t kBound = std::size_t(4) << 20; // the engine's kMostBodyWaiting
    constexpr std::size_t kPiece = 64 * 1024;            // the most libcurl hands over at once, or the session decodes
    constexpr std::uint64_t kBody = 48ull << 20;
    const std::string zeros = testkit::gzipOfZeros(kBody);
    LoopbackServer server([&](const RecordedRequest& r) {
        if (r.target != "/gzip") return generated(kBody);
        Reply reply = Reply::text(200, zeros, "application/octet-stream");
        reply.headers.emplace_back("Content-Encoding", "gzip");
        return reply;
    });
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        auto collector = std::make_shared<testkit::BodyCollector>();
        collector->blockFirstPiece();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), collector);
        auto task = session->dataTask(URLRequest(URL::parse(server.url(gzip ? "/gzip" : "/plain"))));
        const std::uint64_t sentBefore = server.generatedBytesSent();
        task->resume();
        ASSERT_TRUE(collector->waitForFirstPiece());
        // Watched for a while (on loopback the whole body came in well under this without the
        // bound), or until the whole body is in, which the bound should prevent.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        std::size_t most = 0;
        while (std::chrono::steady_clock::now() < until && task->countOfBytesReceived() < static_cast<std::int64_t>(kBody)) {
            most = std::max(most, static_cast<std::size_t>(task->countOfBytesReceived()) - collector->entered());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        most = std::max(most, static_cast<std::size_t>(task->countOfBytesReceived()) - collector->entered());
        EXPECT_LE(most, kBound + kPiece);
        if (!gzip) {
            EXPECT_LT(server.generatedBytesSent() - sentBefore, kBody);
        }
        collector->release();
        ASSERT_TRUE(collector->waitForWholeBody(*task));
        EXPECT_FALSE(collector->lastError());
        const std::string body = collector->body();
        EXPECT_EQ(body.size(), kBody);
        if (gzip) {
            EXPECT_EQ(collector->nonZeroBytes(), 0u);
        } else {
            EXPECT_EQ(firstWrongByte(body), body.size());
        }
        session->invalidateAndCancel();
    }
}

namespace {

// A body of zeros in a coding the session decodes, of very high ratio: one read of a few kilobytes
// of zstd decodes to a hundred megabytes and more, of gzip or deflate to some sixteen megabytes.
struct DecodedBodyCase {
    const char* name;
    testkit::BodyCoding coding;
    std::size_t inflated;
    std::int64_t limit;
    // The delegate queue is held in the first piece until the session has held the transfer back
    // (kMostBodyWaiting bytes wait for the delegate) or the task has ended.
    bool slowDelegate;
};

constexpr std::size_t kMB = 1'000'000;
constexpr std::int64_t kMiB = 1 << 20;

void PrintTo(const DecodedBodyCase& c, std::ostream* out) { *out << c.name; }

class DecodedBody : public ::testing::TestWithParam<DecodedBodyCase> {};

} // namespace

// Under the limit such a body reaches the delegate whole, every byte a zero; past it the task ends
// with -1103 once the decoded bytes pass the limit, having handed the delegate no more than it.
// Whether the session holds the transfer back for a slow delegate makes no difference to either.
TEST_P(DecodedBody, ArrivesWholeUnderTheLimitAndEndsWithTheLimitsErrorPastIt) {
    const DecodedBodyCase& c = GetParam();
    const std::string encoded = testkit::encodedZeros(c.coding, c.inflated);
    LoopbackServer server([&](const RecordedRequest&) {
        Reply reply = Reply::text(200, encoded, "application/octet-stream");
        reply.headers.emplace_back("Content-Encoding", testkit::contentCodingName(c.coding));
        return reply;
    });
    auto collector = std::make_shared<testkit::BodyCollector>();
    collector->keepNoBody();
    if (c.slowDelegate) collector->blockFirstPiece();
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.maximumBodyLength = c.limit;
    auto session = URLSession::create(configuration, collector);
    auto task = session->dataTask(URLRequest(URL::parse(server.url("/zeros"))));
    task->resume();
    if (c.slowDelegate) {
        constexpr std::int64_t kHeldBackAt = 4 * kMiB; // the engine's kMostBodyWaiting
        ASSERT_TRUE(collector->waitForFirstPiece());
        while (task->countOfBytesReceived() < kHeldBackAt && task->state() != URLSessionTask::State::completed)
            std::this_thread::yield();
        collector->release();
    }
    ASSERT_TRUE(collector->waitForWholeBody(*task));
    const bool past = static_cast<std::int64_t>(c.inflated) > c.limit;
    if (past) {
        ASSERT_TRUE(collector->lastError());
        EXPECT_EQ(collector->lastError()->code, -1103);
        EXPECT_LE(collector->entered(), static_cast<std::size_t>(c.limit));
    } else {
        EXPECT_FALSE(collector->lastError()) << collector->lastError()->code;
        EXPECT_EQ(collector->entered(), c.inflated);
    }
    EXPECT_EQ(collector->nonZeroBytes(), 0u);
    session->invalidateAndCancel();
}

INSTANTIATE_TEST_SUITE_P(
    BodyLimit, DecodedBody,
    ::testing::Values(DecodedBodyCase{"zstd_200MB_under", testkit::BodyCoding::zstd, 200 * kMB, 256 * kMiB, false},
                      DecodedBodyCase{"zstd_200MB_under_slowDelegate", testkit::BodyCoding::zstd, 200 * kMB, 256 * kMiB, true},
                      DecodedBodyCase{"gzip_100MB_under", testkit::BodyCoding::gzip, 100 * kMB, 256 * kMiB, false},
                      DecodedBodyCase{"gzip_100MB_under_slowDelegate", testkit::BodyCoding::gzip, 100 * kMB, 256 * kMiB, true},
                      DecodedBodyCase{"deflate_100MB_under", testkit::BodyCoding::deflate, 100 * kMB, 256 * kMiB, false},
                      DecodedBodyCase{"deflate_100MB_under_slowDelegate", testkit::BodyCoding::deflate, 100 * kMB, 256 * kMiB, true},
                      DecodedBodyCase{"zstd_600MB_past", testkit::BodyCoding::zstd, 600 * kMB, 64 * kMiB, false},
                      DecodedBodyCase{"zstd_600MB_past_slowDelegate", testkit::BodyCoding::zstd, 600 * kMB, 64 * kMiB, true},
                      DecodedBodyCase{"gzip_100MB_past", testkit::BodyCoding::gzip, 100 * kMB, 16 * kMiB, false},
                      DecodedBodyCase{"gzip_100MB_past_slowDelegate", testkit::BodyCoding::gzip, 100 * kMB, 16 * kMiB, true},
                      DecodedBodyCase{"deflate_100MB_past", testkit::BodyCoding::deflate, 100 * kMB, 16 * kMiB, false},
                      DecodedBodyCase{"deflate_100MB_past_slowDelegate", testkit::BodyCoding::deflate, 100 * kMB, 16 * kMiB, true},
                      DecodedBodyCase{"br_200MB_under", testkit::BodyCoding::br, 200 * kMB, 256 * kMiB, false},
                      DecodedBodyCase{"br_200MB_under_slowDelegate", testkit::BodyCoding::br, 200 * kMB, 256 * kMiB, true},
                      DecodedBodyCase{"br_600MB_past", testkit::BodyCoding::br, 600 * kMB, 64 * kMiB, false},
                      DecodedBodyCase{"br_600MB_past_slowDelegate", testkit::BodyCoding::br, 600 * kMB, 64 * kMiB, true},
                      DecodedBodyCase{"gzipThenZstd_200MB_under", testkit::BodyCoding::gzipThenZstd, 200 * kMB, 256 * kMiB, false},
                      DecodedBodyCase{"gzipThenZstd_200MB_under_slowDelegate", testkit::BodyCoding::gzipThenZstd, 200 * kMB, 256 * kMiB, true},
                      DecodedBodyCase{"gzipThenZstd_600MB_past", testkit::BodyCoding::gzipThenZstd, 600 * kMB, 64 * kMiB, false},
                      DecodedBodyCase{"gzipThenZstd_600MB_past_slowDelegate", testkit::BodyCoding::gzipThenZstd, 600 * kMB, 64 * kMiB, true}),
    [](const ::testing::TestParamInfo<DecodedBodyCase>& row) { return std::string(row.param.name); });
