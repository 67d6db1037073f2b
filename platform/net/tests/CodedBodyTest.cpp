// Bodies in content codings, which the session decodes itself a piece at a time: each coding's
// stream is checked to its end, and a delegate that lags behind or stops holds back its own task
// only.

#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/tests/BodyCollector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace net;
using net::testkit::BodyCoding;
using net::testkit::BodyCollector;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

struct CodingCase {
    const char* name;
    BodyCoding coding;
    // Whether a second stream may follow the first in the same body: gzip members and zstd
    // frames may, a deflate or brotli stream has one end.
    bool takesASecondStream;
};

void PrintTo(const CodingCase& c, std::ostream* out) { *out << c.name; }

class CodedBody : public ::testing::TestWithParam<CodingCase> {};

constexpr std::size_t kMebibyte = std::size_t(1) << 20;

Reply codedReply(const CodingCase& c, std::string body) {
    Reply reply = Reply::text(200, std::move(body), "application/octet-stream");
    reply.headers.emplace_back("Content-Encoding", testkit::contentCodingName(c.coding));
    return reply;
}

// The text of a body that compresses as real ones do, a few times rather than thousands.
std::string sampleText(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = Reply::generatedByte(i);
    return text;
}

// Waits for a state of the task that no delegate event tells, within the test's time-out.
template <class Condition>
bool waitFor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// A stream is taken whole only when it ends where the body does. Cut short (the transfer ends
// before the stream: a Content-Length 50 bytes short of it), or followed by bytes that begin no
// further gzip member or zstd frame, the task ends with "cannot decode content data", and what
// the delegate had by then is the body's beginning. A second whole stream after the first is the
// rest of the body where the coding allows one.
TEST_P(CodedBody, TheStreamIsCheckedToItsEnd) {
    const CodingCase& c = GetParam();
    const std::string text = sampleText(kMebibyte);
    const std::string coded = testkit::encodedBody(c.coding, text);
    struct Shape {
        const char* name;
        std::string sent;
        bool whole;
        std::string body; // when whole
    };
    const Shape shapes[] = {
        {"whole", coded, true, text},
        {"cut short", coded.substr(0, coded.size() - 50), false, {}},
        {"junk after its end", coded + "junk", false, {}},
        {"twice", coded + coded, c.takesASecondStream, text + text},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        LoopbackServer server([&](const RecordedRequest&) { return codedReply(c, shape.sent); });
        auto collector = std::make_shared<BodyCollector>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), collector);
        auto task = session->dataTask(URLRequest(URL::parse(server.url("/coded"))));
        task->resume();
        ASSERT_TRUE(collector->waitForWholeBody(*task));
        const std::string body = collector->body();
        if (shape.whole) {
            EXPECT_FALSE(collector->lastError()) << collector->lastError()->code;
            EXPECT_TRUE(body == shape.body) << body.size() << " bytes";
        } else {
            ASSERT_TRUE(collector->lastError());
            EXPECT_TRUE(isURLError(*collector->lastError(), URLErrorCode::cannotDecodeContentData)) << collector->lastError()->code;
            EXPECT_LE(body.size(), shape.sent.size() > coded.size() ? 2 * text.size() : text.size());
            EXPECT_TRUE(std::equal(body.begin(), body.end(), (text + text).begin())) << "not the body's beginning";
        }
        auto response = std::dynamic_pointer_cast<const HTTPURLResponse>(task->response());
        ASSERT_TRUE(response);
        EXPECT_EQ(response->value("Content-Encoding"), testkit::contentCodingName(c.coding));
        session->invalidateAndCancel();
    }
}

// A zstd frame may ask for a window of at most 8 MiB, the most HTTP's zstd coding allows: one that
// asks for more ends the task with "cannot decode content data" before the session makes room for
// it (a few kilobytes could otherwise have it allocate 128 MiB).
TEST(CodedBodyWindow, AZstdFrameMayAskForAWindowOfEightMebibytesAndNoMore) {
    const std::string text = sampleText(kMebibyte);
    struct Case {
        const char* name;
        int windowLog;
        bool taken;
    };
    const Case cases[] = {{"1 MiB", 20, true}, {"8 MiB", 23, true}, {"16 MiB", 24, false}, {"128 MiB", 27, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string coded = testkit::zstdWithWindow(text, c.windowLog);
        LoopbackServer server([&](const RecordedRequest&) { return codedReply({"zstd", BodyCoding::zstd, true}, coded); });
        auto collector = std::make_shared<BodyCollector>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), collector);
        auto task = session->dataTask(URLRequest(URL::parse(server.url("/window"))));
        task->resume();
        ASSERT_TRUE(collector->waitForWholeBody(*task));
        if (c.taken) {
            EXPECT_FALSE(collector->lastError()) << collector->lastError()->code;
            EXPECT_TRUE(collector->body() == text) << collector->body().size() << " bytes";
        } else {
            ASSERT_TRUE(collector->lastError());
            EXPECT_TRUE(isURLError(*collector->lastError(), URLErrorCode::cannotDecodeContentData)) << collector->lastError()->code;
            EXPECT_EQ(collector->entered(), 0u);
        }
        session->invalidateAndCancel();
    }
}

// A delegate that lags behind a coded body holds back that body's transfer and nothing else of
// the session. The body is a bomb (600 MB of zeros in a few kilobytes to a few hundred) in a
// session with no body limit:
// - while the delegate takes its time over each piece, a second request of the session has its
//   whole answer long before the body is in;
// - while the delegate is stopped, a third request has its whole answer too (handed to the
//   delegate once it goes on), a cancel ends the task, and no more than the session's bound of
//   the body waits for the delegate meanwhile.
TEST_P(CodedBody, ADelegateThatLagsHoldsBackOnlyItsOwnTask) {
    const CodingCase& c = GetParam();
    constexpr std::size_t kBomb = 600'000'000;
    constexpr std::size_t kBound = 4 * kMebibyte;          // the engine's kMostBodyWaiting
    constexpr std::size_t kPiece = 64 * 1024;         // the most the session decodes at once
    const std::string bomb = testkit::encodedZeros(c.coding, kBomb);
    LoopbackServer server([&](const RecordedRequest& r) {
        if (r.target == "/bomb") return codedReply(c, bomb);
        return Reply::text(200, "other");
    });
    auto collector = std::make_shared<BodyCollector>();
    collector->keepNoBody();
    collector->takeTimeOverEachPiece(5);
    auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), collector);
    auto bombTask = session->dataTask(URLRequest(URL::parse(server.url("/bomb"))));
    collector->watch(bombTask.get());
    bombTask->resume();
    ASSERT_TRUE(collector->waitForFirstPiece());

    // Lagging: at 5 ms a piece of at most 64 KiB, the whole bomb takes the delegate 45 s and more.
    auto second = session->dataTask(URLRequest(URL::parse(server.url("/second"))));
    second->resume();
    ASSERT_TRUE(waitFor([&] { return second->state() == URLSessionTask::State::completed; }));
    EXPECT_EQ(second->countOfBytesReceived(), 5);
    EXPECT_LT(bombTask->countOfBytesReceived(), static_cast<std::int64_t>(kBomb));

    // Stopped: in the next piece, until released. The transfer is held back with between the
    // mark to go on at (1 MiB) and the bound waiting, as it was when the delegate stopped.
    collector->blockFrom(collector->entered() + 1);
    ASSERT_TRUE(collector->waitUntilBlocked());
    const auto waiting = [&] { return static_cast<std::size_t>(bombTask->countOfBytesReceived()) - collector->entered(); };
    // The third task ends only once the delegate has answered the offer to cache its answer.
    auto third = session->dataTask(URLRequest(URL::parse(server.url("/third"))));
    third->resume();
    ASSERT_TRUE(waitFor([&] { return third->countOfBytesReceived() == 5; }));
    bombTask->cancel();
    ASSERT_TRUE(waitFor([&] { return bombTask->state() == URLSessionTask::State::completed; }));
    EXPECT_LE(waiting(), kBound + kPiece);

    collector->release();
    ASSERT_TRUE(collector->waitForWholeBody(*bombTask, 3));
    ASSERT_TRUE(collector->error(bombTask->taskIdentifier()));
    EXPECT_TRUE(isURLError(*collector->error(bombTask->taskIdentifier()), URLErrorCode::cancelled));
    EXPECT_FALSE(collector->error(second->taskIdentifier()));
    EXPECT_FALSE(collector->error(third->taskIdentifier()));
    EXPECT_EQ(collector->othersBody(), "otherother");
    EXPECT_EQ(collector->nonZeroBytes(), 0u);
    session->invalidateAndCancel();
}

INSTANTIATE_TEST_SUITE_P(Codings, CodedBody,
                         ::testing::Values(CodingCase{"gzip", BodyCoding::gzip, true},
                                           CodingCase{"deflate", BodyCoding::deflate, false},
                                           CodingCase{"rawDeflate", BodyCoding::rawDeflate, false},
                                           CodingCase{"br", BodyCoding::br, false},
                                           CodingCase{"zstd", BodyCoding::zstd, true},
                                           CodingCase{"gzipThenZstd", BodyCoding::gzipThenZstd, true}),
                         [](const ::testing::TestParamInfo<CodingCase>& row) { return std::string(row.param.name); });
