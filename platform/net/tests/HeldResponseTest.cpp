// The body of a redirect or of an authentication challenge (a server's 401, a proxy's 407) costs
// what any body costs, in a session with no body limit: whether the delegate follows the redirect
// or answers the challenge (the body is left unread, never decoded) or refuses it (the response
// is the task's answer and its body reaches the delegate whole, a piece at a time, at the
// delegate's pace). The bodies are bombs of zeros (600 MB in 18 KB of zstd, or 580 KB of gzip)
// and 64 MB of identity.

#include "platform/core/testing/PeakMemory.h"
#include "platform/core/testing/Sanitizers.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionTask.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/tests/BodyCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace net;
using net::testkit::BodyCoding;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

constexpr std::size_t kHeldMebibyte = std::size_t(1) << 20;
constexpr std::size_t kBomb = 600'000'000;
constexpr std::uint64_t kIdentity = 64ull << 20;
constexpr std::size_t kMostWaiting = 4 * kHeldMebibyte + 64 * 1024; // the engine's kMostBodyWaiting and a decoded piece
constexpr double kMostOverNormalMiB = 32;
// The most of a followed redirect's or answered challenge's body the session reads through to
// keep its connection; past it the connection is closed.
constexpr std::size_t kMostSkipped = 64 * 1024;
const std::string kSmall(1000, 's');

enum class Body { zstdBomb, gzipBomb, identity };

struct HeldCase {
    const char* name;
    int status;    // 302 and 307 go to /small, 401 and 407 ask for Basic credentials
    Body body;
    bool followed; // the redirect followed or the challenge answered with a credential
    std::int64_t limit = -1;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

const std::string& coded(Body body) {
    static const std::string zstd = testkit::encodedZeros(BodyCoding::zstd, kBomb);
    static const std::string gzip = testkit::encodedZeros(BodyCoding::gzip, kBomb);
    return body == Body::zstdBomb ? zstd : gzip;
}

// The held response for the request, or the small answer once it is followed or answered.
Reply heldReply(const HeldCase& c, const RecordedRequest& r) {
    if (r.target.ends_with("/small") || r.headers.contains("Authorization") || r.headers.contains("Proxy-Authorization"))
        return Reply::text(200, kSmall);
    Reply reply;
    reply.status = c.status;
    reply.reason = "Held";
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    if (c.status == 302 || c.status == 307) reply.headers.emplace_back("Location", "/small");
    if (c.status == 401) reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"held\"");
    if (c.status == 407) reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"held\"");
    if (c.body == Body::identity) {
        reply.generatedLength = kIdentity;
    } else {
        reply.body = coded(c.body);
        reply.headers.emplace_back("Content-Encoding", c.body == Body::zstdBomb ? "zstd" : "gzip");
    }
    return reply;
}

// Follows or refuses redirects, answers challenges with a credential or not at all; checks each
// piece of an identity body against its place, and keeps the most of the body that waited for
// it at any piece's coming, counted as the session counts it: what the task has received less
// what reached the delegate before this piece.
class HeldDelegate : public testkit::BodyCollector {
public:
    explicit HeldDelegate(bool follows) : follows_(follows) {}
    using BodyCollector::didReceiveChallenge;

    void willPerformHTTPRedirection(const Session&, const Task&, std::shared_ptr<const HTTPURLResponse>, URLRequest next,
                                    std::function<void(std::optional<URLRequest>)> completion) override {
        record([&] { ++questions_; });
        if (follows_) completion(std::move(next));
        else completion(std::nullopt);
    }
    void didReceiveChallenge(const Session&, const Task&, const URLAuthenticationChallenge&, ChallengeCompletion completion) override {
        record([&] { ++questions_; });
        if (follows_) completion(AuthChallengeDisposition::useCredential, URLChallengeCredential{URLCredential{"hu", "hp"}, nullptr});
        else completion(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    void didReceiveResponse(const Session& session, const DataTask& task, std::shared_ptr<const HTTPURLResponse> response,
                            std::function<void(ResponseDisposition)> completion) override {
        record([&] { status_ = response->statusCode(); });
        BodyCollector::didReceiveResponse(session, task, response, completion);
    }
    void didReceiveData(const Session& session, const DataTask& task, const core::Bytes& data) override {
        if (task.get() != held_) return BodyCollector::didReceiveData(session, task, data);
        const std::size_t before = entered();
        const std::size_t waiting = static_cast<std::size_t>(task->countOfBytesReceived()) - before;
        std::size_t wrong = 0;
        if (checksPlaces_) {
            for (std::size_t i = 0; i < data.size(); ++i) wrong += static_cast<char>(data[i]) != Reply::generatedByte(before + i);
        }
        record([&] {
            mostWaiting_ = std::max(mostWaiting_, waiting);
            misplaced_ += wrong;
        });
        BodyCollector::didReceiveData(session, task, data);
    }
    // The task whose body is counted (the others' is kept apart, as BodyCollector::watch() does).
    void hold(const URLSessionTask* task) {
        held_ = task;
        watch(task);
    }
    void checkPlaces() { checksPlaces_ = true; }
    int questions() const { return read([&] { return questions_; }); }
    int status() const { return read([&] { return status_; }); }
    std::size_t mostWaiting() const { return read([&] { return mostWaiting_; }); }
    std::size_t misplaced() const { return read([&] { return misplaced_; }); }

private:
    const bool follows_;
    std::atomic<const URLSessionTask*> held_{nullptr};
    std::atomic<bool> checksPlaces_{false};
    int questions_ = 0;
    int status_ = 0;
    std::size_t mostWaiting_ = 0;
    std::size_t misplaced_ = 0;
};

// Resident memory is what the session holds only without AddressSanitizer's quarantine.
constexpr bool kMemoryIsMeaningful = !core::testing::kAddressSanitizer;

class HeldResponse : public ::testing::TestWithParam<HeldCase> {};

} // namespace

TEST_P(HeldResponse, ItsBodyCostsWhatAnyBodyCosts) {
    const HeldCase& c = GetParam();
    if (c.body != Body::identity) coded(c.body);
    LoopbackServer server([&](const RecordedRequest& r) { return heldReply(c, r); });
    auto delegate = std::make_shared<HeldDelegate>(c.followed);
    delegate->keepNoBody();
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.maximumBodyLength = c.limit;
    // A proxy's challenge: the server stands in for the proxy of a plain http request.
    if (c.status == 407) configuration.proxy = URL::parse(server.url("/"));
    const std::string origin = c.status == 407 ? "http://held.invalid" : server.url("");
    auto session = URLSession::create(configuration, delegate);

    auto task = session->dataTask(URLRequest(URL::parse(origin + "/held")));
    delegate->hold(task.get());
    if (c.body == Body::identity) delegate->checkPlaces();

    // The normal run: a small answer through the same session.
    core::testing::resetPeakMemory();
    auto normal = session->dataTask(URLRequest(URL::parse(origin + "/small")));
    normal->resume();
    ASSERT_TRUE(delegate->waitForWholeBody(*normal));
    const double normalPeak = core::testing::peakMemoryMiB();
    const std::size_t connectionsBefore = server.connectionCount();
    const std::uint64_t sentBefore = server.generatedBytesSent();

    core::testing::resetPeakMemory();
    task->resume();
    ASSERT_TRUE(delegate->waitForWholeBody(*task, 2));
    const double over = core::testing::peakMemoryMiB() - normalPeak;
    EXPECT_EQ(delegate->questions(), 1);
    if (kMemoryIsMeaningful) {
        EXPECT_LE(over, kMostOverNormalMiB) << "resident peak over the normal run, MiB";
    }

    const std::size_t sent = c.body == Body::identity ? kIdentity : coded(c.body).size();
    if (c.followed) {
        // The body was left: the delegate has the small answer. The connection carries the next
        // request only where the body was read to its end (and the request goes through the
        // proxy with the proxy's credential, which libcurl holds a connection of its own for).
        EXPECT_FALSE(delegate->error(task->taskIdentifier()));
        EXPECT_EQ(delegate->status(), 200);
        EXPECT_EQ(delegate->entered(), kSmall.size());
        EXPECT_EQ(delegate->nonZeroBytes(), kSmall.size());
        const bool kept = sent <= kMostSkipped && c.status != 407;
        EXPECT_EQ(server.connectionCount() - connectionsBefore, kept ? 0u : 1u);
        if (c.body == Body::identity) {
            EXPECT_LT(server.generatedBytesSent() - sentBefore, kIdentity);
        }
    } else if (c.limit >= 0) {
        ASSERT_TRUE(delegate->error(task->taskIdentifier()));
        EXPECT_TRUE(isURLError(*delegate->error(task->taskIdentifier()), URLErrorCode::dataLengthExceedsMaximum))
            << delegate->error(task->taskIdentifier())->code;
        EXPECT_LE(delegate->entered(), static_cast<std::size_t>(c.limit));
    } else {
        // The held response is the answer: its whole body, a piece at a time.
        EXPECT_FALSE(delegate->error(task->taskIdentifier())) << delegate->error(task->taskIdentifier())->code;
        EXPECT_EQ(delegate->status(), c.status);
        EXPECT_EQ(delegate->entered(), c.body == Body::identity ? kIdentity : kBomb);
        if (c.body == Body::identity) {
            EXPECT_EQ(delegate->misplaced(), 0u);
        } else {
            EXPECT_EQ(delegate->nonZeroBytes(), 0u);
        }
        EXPECT_LE(delegate->mostWaiting(), kMostWaiting);
    }
    session->invalidateAndCancel();
}

// One row a test: a bomb that reaches the delegate whole takes seconds under the sanitizers.
INSTANTIATE_TEST_SUITE_P(
    Held, HeldResponse,
    ::testing::Values(HeldCase{"found_zstd_followed", 302, Body::zstdBomb, true},
                      HeldCase{"found_zstd_refused", 302, Body::zstdBomb, false},
                      HeldCase{"found_gzip_followed", 302, Body::gzipBomb, true},
                      HeldCase{"found_gzip_refused", 302, Body::gzipBomb, false},
                      HeldCase{"found_identity_followed", 302, Body::identity, true},
                      HeldCase{"found_identity_refused", 302, Body::identity, false},
                      HeldCase{"temporary_zstd_followed", 307, Body::zstdBomb, true},
                      HeldCase{"temporary_zstd_refused", 307, Body::zstdBomb, false},
                      HeldCase{"temporary_gzip_followed", 307, Body::gzipBomb, true},
                      HeldCase{"temporary_gzip_refused", 307, Body::gzipBomb, false},
                      HeldCase{"temporary_identity_followed", 307, Body::identity, true},
                      HeldCase{"temporary_identity_refused", 307, Body::identity, false},
                      HeldCase{"unauthorized_zstd_answered", 401, Body::zstdBomb, true},
                      HeldCase{"unauthorized_zstd_unanswered", 401, Body::zstdBomb, false},
                      HeldCase{"unauthorized_gzip_answered", 401, Body::gzipBomb, true},
                      HeldCase{"unauthorized_gzip_unanswered", 401, Body::gzipBomb, false},
                      HeldCase{"unauthorized_identity_answered", 401, Body::identity, true},
                      HeldCase{"unauthorized_identity_unanswered", 401, Body::identity, false},
                      HeldCase{"proxy_zstd_answered", 407, Body::zstdBomb, true},
                      HeldCase{"proxy_zstd_unanswered", 407, Body::zstdBomb, false},
                      HeldCase{"proxy_gzip_answered", 407, Body::gzipBomb, true},
                      HeldCase{"proxy_gzip_unanswered", 407, Body::gzipBomb, false},
                      HeldCase{"proxy_identity_answered", 407, Body::identity, true},
                      HeldCase{"proxy_identity_unanswered", 407, Body::identity, false},
                      // Past a body limit the answer ends as any body does.
                      HeldCase{"found_zstd_refused_pastTheLimit", 302, Body::zstdBomb, false, 64 * kHeldMebibyte},
                      HeldCase{"unauthorized_identity_unanswered_pastTheLimit", 401, Body::identity, false, 16 * kHeldMebibyte}),
    [](const ::testing::TestParamInfo<HeldCase>& row) { return std::string(row.param.name); });
