/*
 * Tests the URL session end to end against a loopback HTTP server: each test builds a session over
 * a recording delegate, resumes data or download tasks, waits for the recorder to count
 * completions, then checks the event log, bodies, task state and what the server received.
 * Recorder turns each delegate callback into an event string, folds runs of data into one entry,
 * and keeps bodies, metrics and upload totals per task identifier under the base recorder's lock.
 * Its hooks let a test answer responses, redirects and challenges itself, and its `unimplemented`
 * set hides callbacks from the session so default behaviour can be checked. SessionFixture makes a
 * default session in SetUp and invalidates whichever session is current in TearDown; tests that
 * need another configuration or a fresh recorder replace the recorder first and then call
 * makeSession. The credential test runs a disabled test in a child process and passes it the URL
 * and expected status through environment variables.
 */
#include "platform/core/Files.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/DigestAuthorization.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;
using net::testkit::digestAnswerMatches;
using net::testkit::digestParameters;
using Callback = URLSessionDelegate::Callback;

namespace {

// Records every delegate event in order; tests wait on it with a real-time safety bound.
class Recorder : public net::testkit::DelegateRecorder {
public:
    // Callbacks listed here are reported as not implemented by respondsTo, so the session must act
    // as if the delegate lacked them; tests fill it before resuming a task, since the session may
    // ask at any later point.
    std::set<Callback> unimplemented;
    // Answers the response; by default at once with allow.
    std::function<void(std::function<void(ResponseDisposition)>)> answerResponse;
    // Receives the proposed next request and the completion; it may hand back that request,
    // another one, or nullopt to refuse the redirect. Left unset, the proposed request is passed
    // straight back, so every redirect is followed.
    std::function<void(URLRequest, std::function<void(std::optional<URLRequest>)>)> answerRedirect;
    // Answers an authentication challenge; by default with the default handling.
    std::function<void(const URLAuthenticationChallenge&, ChallengeCompletion)> answerChallenge;

    // Every callback counts as implemented unless it is in `unimplemented`, so a fresh Recorder
    // answers yes for all of them.
    bool respondsTo(Callback c) const override { return !unimplemented.count(c); }

    using URLSessionDelegate::didReceiveChallenge; // the session's own challenges keep their default

    void willPerformHTTPRedirection(const Session&, const Task&, std::shared_ptr<const HTTPURLResponse> response,
                                    URLRequest next, std::function<void(std::optional<URLRequest>)> completion) override {
        // The method and URL come from the request the session proposes, so the event shows the
        // method after the session applied its redirect rules: a POST answered with 302 logs
        // "redirect 302 GET <target>".
        add("redirect " + std::to_string(response->statusCode()) + " " + next.method() + " " + next.url->absoluteString());
        // Both the request and the completion move into the hook, which then decides when and with
        // what the redirect is answered.
        if (answerRedirect) answerRedirect(std::move(next), std::move(completion)); else completion(std::move(next));
    }
    void didReceiveChallenge(const Session&, const Task&, const URLAuthenticationChallenge& challenge,
                             ChallengeCompletion completion) override {
        const auto& space = challenge.protectionSpace;
        add("challenge " + std::to_string(challenge.previousFailureCount) + " " + space.authenticationMethod + " " +
            space.protocol + "://" + space.host + ":" + std::to_string(space.port) + " " + space.realm.value_or("-") + " " +
            std::to_string(challenge.failureResponse ? challenge.failureResponse->statusCode() : 0));
        // Without a hook the answer is performDefaultHandling with no credential, which lets the
        // session fall back on its credential storage.
        if (answerChallenge) answerChallenge(challenge, std::move(completion));
        else completion(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    void didReceiveResponse(const Session&, const DataTask&, std::shared_ptr<const HTTPURLResponse> response,
                            std::function<void(ResponseDisposition)> completion) override {
        // The event is added before the hook runs, so a test that parks the completion can see
        // "response 200" before the completion is stored.
        add("response " + std::to_string(response->statusCode()));
        // With no hook the response is allowed at once, so data flows without any test
        // involvement.
        if (answerResponse) answerResponse(std::move(completion)); else completion(ResponseDisposition::allow);
    }
    void didReceiveData(const Session&, const DataTask& task, const core::Bytes& data) override {
        record([&] {
            // Consecutive data callbacks collapse into a single "data" event, so event lists stay
            // the same however the body is split into reads; the bytes still all append to the
            // task's body.
            if (events_.empty() || events_.back() != "data") events_.push_back("data");
            bodies_[task->taskIdentifier()].append(data.begin(), data.end());
        });
    }
    void didSendBodyData(const Session&, const Task&, std::int64_t, std::int64_t total, std::int64_t expected) override {
        // Only the latest cumulative totals are kept and the per-call count is ignored; after a
        // 3-byte body is fully sent this reads {3, 3}.
        record([&] { lastSent_ = {total, expected}; });
    }
    void didFinishCollectingMetrics(const Session&, const Task& task, std::shared_ptr<URLSessionTaskMetrics> m) override {
        // Metrics are stored by task identifier before the event is added, so once "metrics N" is
        // seen the metrics can be read back.
        record([&] { metrics_[task->taskIdentifier()] = m; });
        // N is the number of transactions, one per request sent for the task: a followed redirect
        // gives "metrics 2", an answered authentication challenge one more per retry.
        add("metrics " + std::to_string(m->transactionMetrics.size()));
    }
    void didResumeAtOffset(const Session&, const DownloadTask&, std::int64_t offset, std::int64_t total) override {
        // Logged as "resumed <offset>/<total>", e.g. "resumed 20000/40000" for a download
        // continued half-way.
        add("resumed " + std::to_string(offset) + "/" + std::to_string(total));
    }
    // Logged as a bare "invalid" regardless of the error, so tests check only that invalidation
    // was reported and where.
    void didBecomeInvalidWithError(const Session&, const std::optional<core::Error>&) override { add("invalid"); }

    // A task that received no data gives an empty string rather than a failure, so a cancelled
    // task's body compares equal to "".
    std::string body(std::uint64_t id) const {
        return read([&] {
            auto it = bodies_.find(id);
            return it == bodies_.end() ? std::string() : it->second;
        });
    }
    // Null when the task has not reported metrics yet.
    std::shared_ptr<URLSessionTaskMetrics> metrics(std::uint64_t id) const {
        return read([&] {
            auto it = metrics_.find(id);
            return it == metrics_.end() ? nullptr : it->second;
        });
    }
    // Returns {0, 0} until the first upload progress callback.
    std::pair<std::int64_t, std::int64_t> lastSent() const {
        return read([&] { return lastSent_; });
    }

private:
    // Keyed by task identifier and guarded by the base recorder's lock through record() and
    // read(), since callbacks arrive on the session's delegate thread while tests read from the
    // main thread.
    std::map<std::uint64_t, std::string> bodies_;
    std::map<std::uint64_t, std::shared_ptr<URLSessionTaskMetrics>> metrics_;
    std::pair<std::int64_t, std::int64_t> lastSent_{0, 0};
};

// Builds a request with the given method; an empty body leaves httpBody unset rather than setting
// zero bytes.
URLRequest request(const std::string& url, const std::string& method = "GET", std::string body = {}) {
    URLRequest r(URL::parse(url));
    r.httpMethod = method;
    if (!body.empty()) r.httpBody = core::Bytes(body.begin(), body.end());
    return r;
}

struct SessionFixture : ::testing::Test {
    // The session keeps the delegate it was created with, so a test that replaces the recorder
    // must call makeSession afterwards for the new one to receive events.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<URLSession> session;

    void makeSession(URLSessionConfiguration configuration = URLSessionConfiguration::ephemeralConfiguration()) {
        // The previous session pointer is simply dropped here, not invalidated; tests that swap
        // sessions mid-test invalidate the old one themselves.
        session = URLSession::create(std::move(configuration), recorder);
    }
    void SetUp() override { makeSession(); }
    void TearDown() override {
        // Cancels whatever the current session still runs after the test body's locals (including
        // its loopback servers) are gone; tests that reset the session leave it null and skip
        // this.
        if (session) session->invalidateAndCancel();
    }
};

} // namespace

TEST_F(SessionFixture, DataTaskSendsTheExactRequestAndReportsInOrder) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json(R"({"status":1})"); });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    // Session-wide fields; the request below sets X-Session itself to check which value goes out.
    configuration.httpAdditionalHeaders = HTTPHeaders{{"Accept-Language", "zh-Hans-CN;q=1.0"}, {"X-Session", "s"}};
    makeSession(configuration);
    auto r = request(server.url("/index.php/AppApi/Index/index_tag_list"), "POST", "pages=1&sign=abc");
    r.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
    r.setValue("gzip;q=1.0, compress;q=0.5", "Accept-Encoding");
    r.setValue("x", "X-Session"); // the request's own field wins
    auto task = session->dataTask(r);
    // A new task stays suspended until resume, so nothing is sent before the checks below are set
    // up.
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));

    // For one plain response the delegate sees response, data, metrics with one transaction, then
    // completion, in that order.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data", "metrics 1", "complete"}));
    EXPECT_EQ(recorder->body(task->taskIdentifier()), R"({"status":1})");
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    EXPECT_EQ(task->response()->mimeType(), "application/json");
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/index.php/AppApi/Index/index_tag_list");
    EXPECT_EQ(seen.body, "pages=1&sign=abc");
    EXPECT_EQ(seen.headers.value("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(seen.headers.value("Accept-Encoding"), "gzip;q=1.0, compress;q=0.5");
    EXPECT_EQ(seen.headers.value("Accept-Language"), "zh-Hans-CN;q=1.0");
    EXPECT_EQ(seen.headers.value("X-Session"), "x");
    // The POST body goes out without an Expect field, so the server never has to answer a
    // 100-continue first.
    EXPECT_FALSE(seen.headers.contains("Expect"));
    // The task's requests hold the caller's body bytes, not copies of them.
    EXPECT_EQ(&*task->originalRequest()->httpBody, &*r.httpBody);
    // The same holds for the current request, which only differs after a redirect.
    EXPECT_EQ(&*task->currentRequest()->httpBody, &*r.httpBody);
}

TEST_F(SessionFixture, EveryRequestOfASessionSendsItsOwnFields) {
    // One after another on one session: requests with the same fields share what the session
    // builds for them, and one with other fields must still send exactly its own.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.httpAdditionalHeaders = HTTPHeaders{{"X-Session", "s"}};
    makeSession(configuration);
    struct Case {
        // The fields the request sets itself.
        std::vector<std::pair<std::string, std::string>> own;
        // The fields the server must see; nullopt means the field must be absent.
        std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    };
    const std::string form = "application/x-www-form-urlencoded; charset=utf-8";
    const std::vector<Case> cases = {
        {{{"X-Session", "x"}, {"Content-Type", form}}, {{"X-Session", "x"}, {"Content-Type", form}, {"Accept", "*/*"}}},
        {{}, {{"X-Session", "s"}, {"Content-Type", std::nullopt}, {"Accept", "*/*"}}},
        {{{"X-Session", "x"}, {"Content-Type", form}}, {{"X-Session", "x"}, {"Content-Type", form}}},
        {{{"Accept", "text/plain"}, {"User-Agent", "probe/1"}}, {{"Accept", "text/plain"}, {"User-Agent", "probe/1"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = request(server.url("/" + std::to_string(i)));
        for (const auto& [name, value] : cases[i].own) r.setValue(value, name);
        session->dataTask(r)->resume();
        // Each request waits for its own completion before the next is made, so the count is
        // cumulative and server.requests().at(i) is request i.
        ASSERT_TRUE(recorder->waitForCompletions(i + 1));
        const auto seen = server.requests().at(i);
        for (const auto& [name, value] : cases[i].seen) EXPECT_EQ(seen.headers.value(name), value) << "request " << i << ": " << name;
        EXPECT_FALSE(seen.headers.contains("Expect")) << "request " << i;
    }
}

// A field whose name or value holds a CR, an LF or a NUL would end its line early or add lines
// of its own: such a request is not sent, and its task fails saying which field.
TEST_F(SessionFixture, FieldsThatWouldBreakTheirLineAreNotSent) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    struct Case {
        const char* what;
        HTTPHeaders sessionFields;
        HTTPHeaders own;
    };
    const Case cases[] = {
        {"CR LF in a value", {}, {{"deviceid", "6F9619FF\r\nX-Injected: yes"}}},
        {"LF in a value", {}, {{"deviceid", "a\nX-Injected: yes"}}},
        {"CR in a value", {}, {{"deviceid", "a\rb"}}},
        {"NUL in a value", {}, {{"X-Probe", std::string("v\0Injected: 1", 13)}}},
        {"CR LF in a name", {}, {{"X-A\r\nX-Injected", "yes"}}},
        {"NUL in a name", {}, {{std::string("X-A\0B", 5), "yes"}}},
        {"the session's field", {{"X-Session", "s\r\nX-Injected: yes"}}, {}},
    };
    // Counts completions across all cases because the recorder is shared by every session made in
    // the loop.
    std::size_t done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.httpAdditionalHeaders = c.sessionFields;
        // The previous session is invalidated before a new one is made with this case's
        // session-wide fields.
        session->invalidateAndCancel();
        makeSession(configuration);
        auto r = request(server.url("/"));
        for (const auto& [name, value] : c.own) r.setValue(value, name);
        auto task = session->dataTask(r);
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++done));
        auto error = recorder->error(task->taskIdentifier());
        ASSERT_TRUE(error);
        // The refused request fails with the generic unknown code, not a transport error.
        EXPECT_TRUE(isURLError(*error, URLErrorCode::unknown)) << error->code;
        EXPECT_NE(error->description.find("holds a line break or a NUL"), std::string::npos) << error->description;
        // The description names the field but itself contains no line break.
        EXPECT_EQ(error->description.find('\n'), std::string::npos) << error->description;
    }
    // None of the refused requests reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionFixture, NoContentTypeIsInventedAndGzipIsDecoded) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(200, std::string(2000, 'z'));
        reply.gzip = true;
        return reply;
    });
    // A POST with a 3-byte form body and no Content-Type set by the caller.
    auto task = session->dataTask(request(server.url("/"), "POST", "a=1"));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    EXPECT_FALSE(server.requests().at(0).headers.contains("Content-Type"));
    // The 2000-byte gzip-compressed reply reaches the delegate decoded.
    EXPECT_EQ(recorder->body(task->taskIdentifier()), std::string(2000, 'z'));
    EXPECT_FALSE(recorder->error(task->taskIdentifier()));
    // Upload progress reports the whole 3-byte body as sent of 3 expected.
    EXPECT_EQ(recorder->lastSent(), (std::pair<std::int64_t, std::int64_t>{3, 3}));
}

// A body is decoded only in codings the request announced and libcurl undoes; in any other it
// arrives as it came, with its Content-Encoding, and the request still succeeds.
TEST_F(SessionFixture, OnlyAnnouncedCodingsAreDecodedAndOthersPassThrough) {
    const std::string payload(3000, 'p');
    struct Row {
        const char* what;
        // nullopt leaves the session's default Accept-Encoding in place.
        std::optional<std::string> acceptEncoding; // the request's; nothing: the session's default
        bool gzip;                                  // the body is gzip-compressed
        std::string contentEncoding;                // as the server names it
        bool decoded;
    };
    // The q=0 row shows that listing gzip with a zero weight counts as refusing it, and "*" counts
    // as announcing every coding.
    const Row rows[] = {
        {"gzip, announced by default", std::nullopt, true, "gzip", true},
        {"gzip, announced by the request", "gzip;q=1.0, compress;q=0.5", true, "gzip", true},
        {"foo, never announced", std::nullopt, false, "foo", false},
        {"gzip, then foo", std::nullopt, true, "gzip, foo", false},
        {"gzip, not announced", "identity", true, "gzip", false},
        {"gzip, refused with q=0", "deflate, gzip;q=0", true, "gzip", false},
        {"compress, announced but not undone here", "gzip;q=1.0, compress;q=0.5", false, "compress", false},
        {"any coding announced", "*", true, "gzip", true},
    };
    // Cumulative, as the recorder is shared by all rows.
    std::size_t completions = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new server per row; it captures the row by reference, which outlives the server inside
        // the loop body.
        LoopbackServer server([&](const RecordedRequest&) {
            Reply reply = Reply::text(200, row.gzip ? payload : "coded:" + payload, "application/octet-stream");
            // The server compresses by itself only when the coding is exactly "gzip"; otherwise
            // the Content-Encoding field is added by hand.
            reply.gzip = row.gzip && row.contentEncoding == "gzip";
            if (!reply.gzip) reply.headers.emplace_back("Content-Encoding", row.contentEncoding);
            // Only the "gzip, then foo" row reaches this: its body becomes a gzip stream of zeros
            // of the payload's length, so a wrongly decoded body would show up as zeros rather
            // than the payload.
            if (row.gzip && !reply.gzip) reply.body = testkit::gzipOfZeros(payload.size());
            return reply;
        });
        auto r = request(server.url("/coded"));
        if (row.acceptEncoding) r.setValue(*row.acceptEncoding, "Accept-Encoding");
        auto task = session->dataTask(r);
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        EXPECT_FALSE(recorder->error(task->taskIdentifier()));
        const std::string body = recorder->body(task->taskIdentifier());
        // Three outcomes: decoded rows must match the payload, undecoded gzip rows must still
        // start with the gzip header bytes, and all other rows must arrive byte for byte as sent.
        if (row.decoded) {
            EXPECT_EQ(body, payload);
        } else if (row.gzip) {
            ASSERT_GE(body.size(), 2u);
            EXPECT_EQ(body.substr(0, 2), "\x1f\x8b"); // the gzip bytes themselves
        } else {
            EXPECT_EQ(body, "coded:" + payload);
        }
        // The response keeps its Content-Encoding field as the server sent it, even when the body
        // was decoded.
        EXPECT_EQ(task->response()->allHeaderFields().value("Content-Encoding"), row.contentEncoding);
    }
}

TEST_F(SessionFixture, TransportFailuresMapToURLErrors) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "0123456789");
        // Closing the connection without any reply and cutting the body short both map to a lost
        // connection.
        if (r.target == "/drop") reply.mode = Reply::Mode::closeWithoutReply;
        if (r.target == "/truncate") reply.mode = Reply::Mode::truncateBody;
        return reply;
    });
    struct Case { std::string url; URLErrorCode code; };
    // The refused port gives cannotConnectToHost; a relative URL and an ftp URL are both refused
    // as unsupported before anything is sent.
    const Case cases[] = {
        {server.url("/drop"), URLErrorCode::networkConnectionLost},
        {server.url("/truncate"), URLErrorCode::networkConnectionLost},
        {"http://127.0.0.1:" + std::to_string(LoopbackServer::refusedPort()) + "/", URLErrorCode::cannotConnectToHost},
        {"/index.php/AppApi/Index/index_tag_list", URLErrorCode::unsupportedURL},
        {"ftp://127.0.0.1/file", URLErrorCode::unsupportedURL},
    };
    std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
    for (const auto& c : cases) {
        tasks.push_back(session->dataTask(request(c.url)));
        tasks.back()->resume();
    }
    // All five tasks run at once, so this waits for the total rather than one by one.
    ASSERT_TRUE(recorder->waitForCompletions(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto error = recorder->error(tasks[i]->taskIdentifier());
        ASSERT_TRUE(error) << cases[i].url;
        EXPECT_TRUE(isURLError(*error, cases[i].code)) << cases[i].url << " gave " << error->code;
        // The task's own error carries the same code as the one given to the delegate.
        EXPECT_EQ(tasks[i]->error()->code, error->code);
    }
}

TEST_F(SessionFixture, RedirectsFollowTheMethodRules) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/302" || r.target == "/307") {
            Reply reply = Reply::text(r.target == "/302" ? 302 : 307, "moved");
            reply.headers.emplace_back("Location", "/target");
            return reply;
        }
        return Reply::text(200, r.method + " " + r.body);
    });
    // The first task completes before the second is made, so events[0] to events[3] below belong
    // only to the 302 task.
    auto post302 = session->dataTask(request(server.url("/302"), "POST", "a=1"));
    post302->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    auto post307 = session->dataTask(request(server.url("/307"), "POST", "a=1"));
    post307->resume();
    ASSERT_TRUE(recorder->waitForCompletions(2));
    // After a 302 the POST becomes a GET and its body is dropped, so the target echoes the method
    // and an empty body.
    EXPECT_EQ(recorder->body(post302->taskIdentifier()), "GET ");
    // After a 307 the method and body are kept.
    EXPECT_EQ(recorder->body(post307->taskIdentifier()), "POST a=1");
    EXPECT_EQ(post302->currentRequest()->url->absoluteString(), server.url("/target"));
    EXPECT_EQ(post302->originalRequest()->url->absoluteString(), server.url("/302"));
    auto events = recorder->events();
    EXPECT_EQ(events[0], "redirect 302 GET " + server.url("/target"));
    EXPECT_EQ(events[2], "data");
    // events[1] is "response 200" for the target; the 302 leg's response is not delivered, and the
    // metrics count both legs.
    EXPECT_EQ(events[3], "metrics 2");
    // Each leg's metrics hold the request that leg sent.
    auto metrics = recorder->metrics(post302->taskIdentifier());
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->transactionMetrics.size(), 2u);
    const auto& first = metrics->transactionMetrics[0].request;
    const auto& second = metrics->transactionMetrics[1].request;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->method() + " " + first->url->absoluteString(), "POST " + server.url("/302"));
    EXPECT_EQ(second->method() + " " + second->url->absoluteString(), "GET " + server.url("/target"));
}

TEST_F(SessionFixture, ARefusedRedirectDeliversTheRedirectResponse) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(302, "moved");
        reply.headers.emplace_back("Location", "/elsewhere");
        return reply;
    });
    // Refusing the redirect by answering nullopt.
    recorder->answerRedirect = [](URLRequest, std::function<void(std::optional<URLRequest>)> done) { done(std::nullopt); };
    auto task = session->dataTask(request(server.url("/")));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    // The Location is not followed: only the first request was sent.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(task->response()->statusCode(), 302);
    // The task ends with the 302 response itself and its body as data.
    EXPECT_EQ(recorder->body(task->taskIdentifier()), "moved");
}

TEST_F(SessionFixture, WithoutTheRedirectCallbackRedirectsAreFollowedQuietly) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/a") {
            Reply reply = Reply::text(301, "");
            reply.headers.emplace_back("Location", "/b");
            return reply;
        }
        return Reply::text(200, "b");
    });
    // With both callbacks hidden the session follows the 301 on its own and never asks about the
    // response.
    recorder->unimplemented = {Callback::taskWillPerformHTTPRedirection, Callback::dataTaskDidReceiveResponse};
    auto task = session->dataTask(request(server.url("/a")));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    // No redirect or response events; the metrics still count both legs.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"data", "metrics 2", "complete"}));
}

TEST_F(SessionFixture, DataWaitsForTheDelegatesAnswerToTheResponse) {
    // Not for the URL cache: an answer it keeps is offered to the delegate after the response,
    // and the task ends only once that offer is answered.
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(200, "body");
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    });
    // The hook runs on the delegate thread, so the parked completion is shared with the main
    // thread under the mutex.
    std::function<void(ResponseDisposition)> pending;
    std::mutex m;
    recorder->answerResponse = [&](std::function<void(ResponseDisposition)> done) {
        std::lock_guard lock(m);
        pending = std::move(done);
    };
    auto task = session->dataTask(request(server.url("/")));
    task->resume();
    ASSERT_TRUE(recorder->waitForEvent("response 200"));
    // The transfer finishes, but nothing more reaches the delegate until it answers.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return task->state() == URLSessionTask::State::completed; }));
    // Nothing after the response has reached the delegate yet.
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"response 200"});
    // The recorder notes the response before it keeps the answer; wait until it has.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        std::lock_guard lock(m);
        return pending != nullptr;
    }));
    {
        std::lock_guard lock(m);
        // Allowing the response releases the held data, metrics and completion.
        pending(ResponseDisposition::allow);
    }
    ASSERT_TRUE(recorder->waitForCompletions(1));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data", "metrics 1", "complete"}));
}

TEST_F(SessionFixture, CancellingTheResponseEndsTheTaskWithoutData) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "body"); });
    // Answering cancel ends the task at once with the cancelled code.
    recorder->answerResponse = [](std::function<void(ResponseDisposition)> done) { done(ResponseDisposition::cancel); };
    auto task = session->dataTask(request(server.url("/")));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    // No data event and the completion carries -999; metrics are still reported.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "metrics 1", "complete -999"}));
}

TEST_F(SessionFixture, CancelEndsRunningAndUnstartedTasks) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(200, "late");
        // The server holds the request without replying, so the task stays running until
        // cancelled.
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    auto running = session->dataTask(request(server.url("/")));
    running->resume();
    // Waits until the server has the request, so the cancel hits a transfer in flight rather than
    // a queued one.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }));
    running->cancel();
    auto unstarted = session->dataTask(request(server.url("/")));
    // Cancelled without ever being resumed, it must still complete once with the cancelled error.
    unstarted->cancel();
    ASSERT_TRUE(recorder->waitForCompletions(2));
    for (const auto& task : {running, unstarted}) {
        ASSERT_TRUE(task->error());
        EXPECT_TRUE(isURLError(*task->error(), URLErrorCode::cancelled));
    }
    // Lets the server's held handler finish so the server can shut down.
    server.releaseStalls();
}

TEST_F(SessionFixture, IdleTimeOutFollowsTheAppClock) {
    auto clock = std::make_shared<dispatch::VirtualClock>();
    // Makes session timers follow the virtual clock, which only moves when advanced below.
    dispatch::Clock::setCurrent(clock);
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(200, "never");
        // The head is sent and then the server goes silent, so only the idle timer can end the
        // task.
        reply.mode = Reply::Mode::stallAfterHead;
        return reply;
    });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    // The session's 4 s applies because it is shorter than the request's own timeout.
    configuration.timeoutIntervalForRequest = 4; // shorter than the request's own 60 s
    makeSession(configuration);
    auto task = session->dataTask(request(server.url("/")));
    task->resume();
    ASSERT_TRUE(recorder->waitForEvent("response 200"));
    // At 3.9 s the check is not yet due.
    clock->advance(3.9); // not yet: the check is due at 4 s
    EXPECT_NE(task->state(), URLSessionTask::State::completed);
    // 4.1 s in total passes the 4 s limit, so the task times out.
    clock->advance(0.2);
    ASSERT_TRUE(recorder->waitForCompletions(1));
    EXPECT_TRUE(isURLError(*task->error(), URLErrorCode::timedOut));
    server.releaseStalls();
    // Restores the default clock so later tests run on real time.
    dispatch::Clock::setCurrent(nullptr);
}

// Far more requests than connections: each waits for a connection of its host to come free and
// then goes on without any other event to nudge the session (the network thread sleeps until
// there is work, so a transfer whose turn is not noticed would wait for ever).
TEST_F(SessionFixture, ManyConcurrentRequestsShareTheHostsConnections) {
    for (int limit : {6, 2, 1}) {
        SCOPED_TRACE(testing::Message() << "connections per host: " << limit);
        LoopbackServer server([](const RecordedRequest& r) { return Reply::text(200, r.target); });
        // A fresh recorder per limit, made before the session so completion counts start at zero
        // for each round.
        recorder = std::make_shared<Recorder>();
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.httpMaximumConnectionsPerHost = limit;
        makeSession(configuration);
        const auto path = [](int i) { return std::string(1, '/').append(std::to_string(i)); };
        std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(session->dataTask(request(server.url(path(i)))));
            // All 200 are resumed at once, so most must wait for a connection and start with no
            // further command to wake the session.
            tasks.back()->resume();
        }
        ASSERT_TRUE(recorder->waitForCompletions(tasks.size()));
        for (int i = 0; i < 200; ++i) EXPECT_EQ(recorder->body(tasks[static_cast<std::size_t>(i)]->taskIdentifier()), path(i));
        // The server saw at most the limit of connections, so each was reused for many requests.
        EXPECT_LE(server.connectionCount(), static_cast<std::size_t>(limit)); // never more than the limit, and reused
        std::set<std::uint64_t> ids;
        for (auto& t : tasks) ids.insert(t->taskIdentifier());
        // Every task got its own identifier.
        EXPECT_EQ(ids.size(), tasks.size());
        // Invalidated before the server goes out of scope at the end of this round.
        session->invalidateAndCancel();
    }
}

// With one connection per host, the transfers waiting for it start highest priority first and
// equal ones in the order they came; priorities outside 0...1 are clamped.
TEST_F(SessionFixture, WaitingTransfersTakeAFreedConnectionByPriorityThenArrival) {
    std::mutex mutex;
    std::vector<std::string> order;
    LoopbackServer server([&](const RecordedRequest& r) {
        {
            // The handler runs on server threads, so the order of arrival is recorded under a
            // lock.
            std::lock_guard lock(mutex);
            order.push_back(r.target);
        }
        Reply reply = Reply::text(200, r.target);
        // The held request occupies the only connection, so every later request must queue behind
        // it.
        if (r.target == "/hold") reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.httpMaximumConnectionsPerHost = 1;
    makeSession(configuration);
    auto hold = session->dataTask(request(server.url("/hold")));
    // A task starts at the default priority.
    EXPECT_EQ(hold->priority(), URLSessionTask::kPriorityDefault);
    hold->resume();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }, 20));

    // Arrival order mixes priorities so that the expected order can only come from priority first,
    // then arrival within a priority.
    const std::vector<std::pair<std::string, float>> queued = {
        {"/low-1", URLSessionTask::kPriorityLow}, {"/default-1", URLSessionTask::kPriorityDefault},
        {"/high-1", URLSessionTask::kPriorityHigh}, {"/low-2", URLSessionTask::kPriorityLow},
        {"/top", 7.0f},  // clamped to 1
        {"/high-2", URLSessionTask::kPriorityHigh}, {"/default-2", URLSessionTask::kPriorityDefault},
        {"/bottom", -1.0f},  // clamped to 0
    };
    std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
    for (const auto& [path, priority] : queued) {
        tasks.push_back(session->dataTask(request(server.url(path))));
        tasks.back()->setPriority(priority);
        tasks.back()->resume();
    }
    // 7 was clamped to 1.
    EXPECT_EQ(tasks[4]->priority(), 1.0f);
    // -1 was clamped to 0.
    EXPECT_EQ(tasks[7]->priority(), 0.0f);
    // The network thread runs commands in the order asked: once a later cancel has completed its
    // task, every task above is waiting in the line.
    auto last = session->dataTask(request(server.url("/cancelled")));
    // Cancelled without resume, its completion only arrives after the network thread has handled
    // every resume asked before it.
    last->cancel();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    ASSERT_TRUE(isURLError(*last->error(), URLErrorCode::cancelled));

    server.releaseStalls();
    // The held task, the cancelled one and all eight queued tasks.
    ASSERT_TRUE(recorder->waitForCompletions(2 + tasks.size()));
    std::lock_guard lock(mutex);
    // Highest first: "/top" at 1 ahead of the two high tasks, equal priorities keep their arrival
    // order, and "/bottom" at 0 goes last.
    EXPECT_EQ(order, (std::vector<std::string>{"/hold", "/top", "/high-1", "/high-2", "/default-1", "/default-2", "/low-1",
                                               "/low-2", "/bottom"}));
    // Everything went over the single connection.
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(SessionFixture, CookiesComeBackOnLaterRequests) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, r.headers.value("Cookie").value_or("-"));
        // Each reply sets the same cookie and echoes what the request sent as Cookie, or "-" when
        // none.
        reply.headers.emplace_back("Set-Cookie", "sid=42; Path=/");
        return reply;
    });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    // Kept before the configuration is moved into the session, so the storage can be inspected
    // afterwards.
    auto cookies = configuration.httpCookieStorage;
    makeSession(configuration);
    auto first = session->dataTask(request(server.url("/")));
    first->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    auto second = session->dataTask(request(server.url("/")));
    second->resume();
    ASSERT_TRUE(recorder->waitForCompletions(2));
    EXPECT_EQ(recorder->body(first->taskIdentifier()), "-");
    // The first reply's cookie was stored and sent with the second request.
    EXPECT_EQ(recorder->body(second->taskIdentifier()), "sid=42");
    auto stored = cookies->cookies(*URL::parse(server.url("/x")));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value, "42");
}

TEST_F(SessionFixture, ARequestThatDoesNotHandleCookiesNeitherSendsNorStoresThem) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, r.headers.value("Cookie").value_or("-"));
        reply.headers.emplace_back("Set-Cookie", r.target == "/own" ? "own=1; Path=/" : "sid=42; Path=/");
        return reply;
    });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    auto cookies = configuration.httpCookieStorage;
    makeSession(configuration);
    // Runs one request with cookie handling on or off and waits for the n-th completion in all.
    auto run = [&](const std::string& path, bool handle, std::size_t n) {
        auto r = request(server.url(path));
        r.httpShouldHandleCookies = handle;
        auto task = session->dataTask(r);
        task->resume();
        EXPECT_TRUE(recorder->waitForCompletions(n));
        return recorder->body(task->taskIdentifier());
    };
    EXPECT_EQ(run("/", true, 1), "-");
    // With cookie handling off the stored cookie is not sent, and the reply's own=1 cookie is not
    // stored.
    EXPECT_EQ(run("/own", false, 2), "-");  // the stored cookie is not sent
    EXPECT_EQ(run("/", true, 3), "sid=42");  // and the answer's own cookie was not kept
    // Only the sid cookie is in storage, so the earlier request neither added nor replaced
    // anything.
    EXPECT_EQ(cookies->cookies(*URL::parse(server.url("/x"))).size(), 1u);
}

TEST_F(SessionFixture, DownloadsGoToAFileAndContinueFromResumeData) {
    std::string content;
    // 40000 bytes of repeating digits, so any offset error shows up as wrong content.
    for (int i = 0; i < 40000; ++i) content += std::to_string(i % 10);
    LoopbackServer server([&](const RecordedRequest& r) {
        auto range = r.headers.value("Range");
        if (range) {
            // Skips the "bytes=" prefix and reads the start offset: "bytes=20000-" gives 20000.
            std::size_t from = std::stoul(range->substr(6));
            Reply reply = Reply::text(206, content.substr(from), "application/octet-stream");
            reply.reason = "Partial Content";
            // For a start of 20000 this gives "bytes 20000-39999/40000".
            reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                            std::to_string(content.size() - 1) + "/" +
                                                            std::to_string(content.size()));
            return reply;
        }
        Reply reply = Reply::text(200, content, "application/octet-stream");
        // The full reply for "/slow" stops part-way through the body until the stalls are
        // released.
        if (r.target == "/slow") reply.mode = Reply::Mode::stallMidBody;
        return reply;
    });
    auto whole = session->downloadTask(URLRequest(URL::parse(server.url("/whole"))));
    whole->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    // The whole content arrived in the downloaded file.
    EXPECT_TRUE(recorder->downloaded() == content);
    EXPECT_FALSE(whole->error());

    // Half-way through, cancel with resume data and continue where it stopped.
    auto slow = session->downloadTask(URLRequest(URL::parse(server.url("/slow"))));
    slow->resume();
    // Waits until at least half the content has arrived before cancelling.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return slow->countOfBytesReceived() >= 20000; }));
    std::optional<core::Bytes> resumeData;
    std::atomic<bool> produced{false};
    // The resume data arrives through this callback, apart from the delegate's completion, so a
    // flag marks when it came.
    slow->cancelByProducingResumeData([&](std::optional<core::Bytes> data) {
        resumeData = std::move(data);
        produced = true;
    });
    ASSERT_TRUE(recorder->waitForCompletions(2));
    // The completion and the resume-data callback are separate, so both are awaited.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return produced.load(); }));
    ASSERT_TRUE(resumeData);
    // The cancelled task's error also carries resume data in its userInfo.
    EXPECT_TRUE(slow->error()->userInfo.contains(kDownloadTaskResumeDataKey));
    // Frees the server's held reply now that the task is cancelled.
    server.releaseStalls();

    // A task made from resume data asks only for the rest.
    auto continued = session->downloadTask(*resumeData);
    continued->resume();
    ASSERT_TRUE(recorder->waitForCompletions(3));
    EXPECT_FALSE(continued->error());
    // The continuation asked from exactly offset 20000.
    EXPECT_EQ(server.requests().back().headers.value("Range"), "bytes=20000-");
    EXPECT_EQ(recorder->downloaded().size(), content.size());
    EXPECT_TRUE(recorder->downloaded() == content);
    // The delegate was told where the download resumed and the full size.
    EXPECT_TRUE(recorder->waitForEvent("resumed 20000/40000"));
}

TEST_F(SessionFixture, InvalidationWaitsForTasksThenReleasesTheDelegate) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "x"); });
    auto task = session->dataTask(request(server.url("/")));
    task->resume();
    // Invalidation is asked while the task is still running, so it must wait for the task.
    session->finishTasksAndInvalidate();
    ASSERT_TRUE(recorder->waitForEvent("invalid"));
    auto events = recorder->events();
    EXPECT_EQ(events.back(), "invalid");
    // The task's completion comes right before the invalidation.
    EXPECT_EQ(events[events.size() - 2], "complete");
    // Once invalid, the session no longer holds its delegate.
    EXPECT_EQ(session->delegate(), nullptr);
    auto late = session->dataTask(request(server.url("/")));
    late->resume();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return late->state() == URLSessionTask::State::completed; }));
    // A task made on an invalidated session completes cancelled instead of being sent.
    EXPECT_TRUE(isURLError(*late->error(), URLErrorCode::cancelled));
}

TEST(URLSessionLifetime, DroppingAnInvalidatedSessionReleasesItsDelegate) {
    // Invalidating and then letting go at once must not leave the invalidation pending with the
    // network thread gone, holding the engine and the delegate for ever.
    for (int i = 0; i < 20; ++i) {
        auto delegate = std::make_shared<Recorder>();
        std::weak_ptr<Recorder> watched = delegate;
        // The delegate is moved in, so the session holds the only strong reference and the weak
        // pointer expires only once the session lets go.
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), std::move(delegate));
        session->invalidateAndCancel();
        session.reset();
        // Checked over 20 rounds because the release depends on thread timing.
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return watched.expired(); })) << "round " << i;
    }
}

TEST_F(SessionFixture, BasicAuthenticationChallengesAskForACredential) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.headers.value("Authorization") == "Basic dTpw") return Reply::text(200, "ok"); // u:p
        Reply reply = Reply::text(401, "denied");
        // Bearer is offered first; the session must pick the Basic scheme it handles, as the
        // expected challenge event below shows.
        reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"other\", Basic realm=\"quillora\"");
        return reply;
    });
    using D = AuthChallengeDisposition;
    // Builds a credential answer with no client certificate.
    const auto user = [](std::string name, std::string password) {
        return URLChallengeCredential{URLCredential{std::move(name), std::move(password)}, nullptr};
    };
    struct Case {
        const char* name;
        // The delegate's answers, by the challenge's count of earlier failures; none: the delegate
        // does not take challenges.
        std::optional<std::vector<std::pair<D, std::optional<URLChallengeCredential>>>> answers;
        std::optional<URLCredential> storedDefault;
        int status;
        std::string body;
        std::size_t requests;
        int challenges;
        std::optional<int> error;
    };
    // The answers are indexed by earlier failures: "refused twice, then right" answers "x" at 0
    // and "p" at 1, giving three requests (the first unauthenticated one and two retries) and two
    // challenges.
    const std::vector<Case> cases = {
        {"credential accepted", {{{D::useCredential, user("u", "p")}}}, {}, 200, "ok", 2, 1, {}},
        {"refused, then given up", {{{D::useCredential, user("u", "wrong")}, {D::rejectProtectionSpace, {}}}}, {}, 401, "denied", 2, 2, {}},
        {"refused twice, then right", {{{D::useCredential, user("u", "x")}, {D::useCredential, user("u", "p")}}}, {}, 200, "ok", 3, 2, {}},
        {"default handling without a stored credential", {{{D::performDefaultHandling, {}}}}, {}, 401, "denied", 1, 1, {}},
        {"default handling takes the stored default", {{{D::performDefaultHandling, {}}}}, URLCredential{"u", "p"}, 200, "ok", 2, 1, {}},
        {"a stored default that fails is not sent again", {{{D::performDefaultHandling, {}}, {D::performDefaultHandling, {}}}},
         URLCredential{"u", "bad"}, 401, "denied", 2, 2, {}},
        {"cancelled", {{{D::cancelAuthenticationChallenge, {}}}}, {}, 0, "", 1, 1, static_cast<int>(URLErrorCode::cancelled)},
        {"delegate without the event, stored default", std::nullopt, URLCredential{"u", "p"}, 200, "ok", 2, 0, {}},
        {"delegate without the event, nothing stored", std::nullopt, {}, 401, "denied", 1, 0, {}},
    };
    const URL url = *URL::parse(server.url("/private"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases, so its request count is taken as a difference.
        const std::size_t sentBefore = server.requestCount();
        recorder = std::make_shared<Recorder>();
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        if (c.storedDefault) {
            // The stored default's protection space matches the server's Basic challenge (host,
            // port, protocol, realm and method), so default handling can find it.
            URLProtectionSpace space{"127.0.0.1", *url.port(), "http", "quillora", kAuthenticationMethodHTTPBasic};
            configuration.urlCredentialStorage->setCredential(*c.storedDefault, space, /*asDefault=*/true);
        }
        makeSession(configuration);
        if (c.answers) {
            // The answers are copied into the hook; a challenge beyond the listed answers makes
            // at() throw.
            recorder->answerChallenge = [answers = *c.answers](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
                const auto& answer = answers.at(static_cast<std::size_t>(challenge.previousFailureCount));
                done(answer.first, answer.second);
            };
        } else {
            // No hook: the challenge callback is hidden, so the session handles challenges on its
            // own.
            recorder->unimplemented = {Callback::taskDidReceiveChallenge};
        }
        auto task = session->dataTask(request(server.url("/private")));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        EXPECT_EQ(server.requestCount() - sentBefore, c.requests);
        auto events = recorder->events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("challenge", 0) == 0; }),
                  c.challenges);
        if (c.challenges > 0) {
            // The first event is always the first challenge, with no earlier failures and the 401
            // that caused it.
            EXPECT_EQ(events.front(), "challenge 0 basic http://127.0.0.1:" + std::to_string(*url.port()) + " quillora 401");
        }
        if (c.error) {
            ASSERT_TRUE(recorder->error(task->taskIdentifier()));
            EXPECT_EQ(recorder->error(task->taskIdentifier())->code, *c.error);
            EXPECT_EQ(recorder->body(task->taskIdentifier()), "");
        } else {
            EXPECT_FALSE(recorder->error(task->taskIdentifier()));
            ASSERT_TRUE(task->response());
            EXPECT_EQ(task->response()->statusCode(), c.status);
            EXPECT_EQ(recorder->body(task->taskIdentifier()), c.body);
            // Every request sent is a transaction of the task's metrics; the last event is the completion.
            EXPECT_NE(std::find(events.begin(), events.end(), "metrics " + std::to_string(c.requests)), events.end());
        }
        // The completion is the last event, with the error code when one is expected.
        EXPECT_EQ(events.back(), c.error ? "complete " + std::to_string(*c.error) : "complete");
        session->invalidateAndCancel();
        // The session is dropped before the next case makes a fresh recorder and session.
        session.reset();
    }
}

// A credential the delegate answers with is kept as its persistence says: not at all; by the
// session's credential storage until the session is invalidated; or for good, on disk, where the
// shared storage of a new process finds it.
TEST_F(SessionFixture, CredentialsAreKeptAsLongAsTheirPersistenceSays) {
    core::testkit::TempHome home; // the keychain's folder
    using D = AuthChallengeDisposition;
    using P = URLCredentialPersistence;
    struct Row {
        const char* what;
        P persistence;
        const char* password;
        int first;       // status of the request the delegate answers with the credential
        int sameSession; // status of a later request of the session, answered by default handling
        int nextSession; // the same, in a new session over the same storage after invalidation
        int newProcess;  // the same, in a new process over the shared storage
    };
    const Row rows[] = {
        {"none", P::none, "p", 200, 401, 401, 401},
        {"for the session", P::forSession, "p", 200, 200, 401, 401},
        {"permanent", P::permanent, "p", 200, 200, 200, 200},
        {"permanent but refused: never kept", P::permanent, "wrong", 401, 401, 401, 401},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoopbackServer server([](const RecordedRequest& r) {
            if (r.headers.value("Authorization") == "Basic dTpw") return Reply::text(200, "ok"); // u:p
            Reply reply = Reply::text(401, "denied");
            reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"quillora\"");
            return reply;
        });
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        // Permanent credentials go to disk under the temporary home, where the child process looks
        // for them.
        configuration.urlCredentialStorage = URLCredentialStorage::create(/*keepsPermanentOnDisk=*/true);
        std::size_t completions = 0;
        // Resumes the task, waits for its completion and returns its status, or 0 when no response
        // arrived.
        const auto status = [&](std::shared_ptr<URLSessionTask> task) {
            task->resume();
            EXPECT_TRUE(recorder->waitForCompletions(++completions));
            return task->response() ? task->response()->statusCode() : 0;
        };
        const auto answerDefault = [](const URLAuthenticationChallenge&, ChallengeCompletion done) {
            done(D::performDefaultHandling, std::nullopt);
        };

        recorder = std::make_shared<Recorder>();
        makeSession(configuration);
        // The first challenge is answered with the row's credential and persistence; a second one
        // is rejected, so a wrong password ends with the 401.
        recorder->answerChallenge = [&](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
            if (challenge.previousFailureCount > 0) done(D::rejectProtectionSpace, std::nullopt);
            else done(D::useCredential, URLChallengeCredential{URLCredential{"u", row.password, row.persistence}, nullptr});
        };
        EXPECT_EQ(status(session->dataTask(request(server.url("/private")))), row.first);
        recorder->answerChallenge = answerDefault;
        // The second request relies on default handling, so it succeeds only if the credential was
        // kept for the session or for good.
        EXPECT_EQ(status(session->dataTask(request(server.url("/private")))), row.sameSession);

        // Invalidated: the session lets its delegate go once it is done.
        std::weak_ptr<Recorder> invalidated = recorder;
        session->invalidateAndCancel();
        session.reset();
        recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return invalidated.expired(); }));
        // Reset because the new recorder counts from zero.
        completions = 0;
        // The same configuration, and so the same credential storage, is used for the new session.
        makeSession(configuration);
        recorder->answerChallenge = answerDefault;
        EXPECT_EQ(status(session->dataTask(request(server.url("/private")))), row.nextSession);

        ::setenv("QUILLORA_TEST_PRIVATE_URL", server.url("/private").c_str(), 1);
        ::setenv("QUILLORA_TEST_EXPECTED_STATUS", std::to_string(row.newProcess).c_str(), 1);
        // The child process runs the disabled test below, which reads the URL and expected status
        // from the two environment variables set above.
        EXPECT_EQ(core::testkit::runTestInChildProcess("SessionFixture.DISABLED_ANewProcessAsksWithTheSharedStorage"), 0);
    }
    ::unsetenv("QUILLORA_TEST_PRIVATE_URL");
    ::unsetenv("QUILLORA_TEST_EXPECTED_STATUS");
}

// Run by the test above in a process of its own.
TEST_F(SessionFixture, DISABLED_ANewProcessAsksWithTheSharedStorage) {
    const char* url = std::getenv("QUILLORA_TEST_PRIVATE_URL");
    const char* expected = std::getenv("QUILLORA_TEST_EXPECTED_STATUS");
    // Both variables must be set, which happens only when the test above starts this one.
    ASSERT_TRUE(url && expected);
    recorder = std::make_shared<Recorder>();
    recorder->unimplemented = {Callback::taskDidReceiveChallenge}; // the session's default handling
    // The default configuration uses the shared credential storage rather than the parent's
    // ephemeral one.
    makeSession(URLSessionConfiguration::defaultConfiguration());
    auto task = session->dataTask(request(url));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    ASSERT_TRUE(task->response());
    // The expected status comes from the row's newProcess column.
    EXPECT_EQ(task->response()->statusCode(), std::atoi(expected));
}

TEST_F(SessionFixture, DigestChallengesAreAnsweredWithTheServersMD5Response) {
    // The server checks the MD5 response of RFC 7616 for user "u", password "p".
    std::vector<bool> verified;
    std::mutex verifiedMutex;
    LoopbackServer server([&](const RecordedRequest& r) {
        // Only requests whose Authorization holds digest parameters are checked; each check's
        // result is recorded.
        if (!digestParameters(r.headers.value("Authorization").value_or("")).empty()) {
            const bool ok = digestAnswerMatches(r, "u", "p", "n0nce");
            std::lock_guard lock(verifiedMutex);
            verified.push_back(ok);
            if (ok) return Reply::text(200, "ok");
        }
        Reply reply = Reply::text(401, "denied");
        // Basic is offered first; the session must answer with Digest, as the expected challenge
        // event shows.
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"weaker\", Digest realm=\"quillora\", nonce=\"n0nce\", "
                                                       "qop=\"auth\", algorithm=MD5");
        return reply;
    });
    for (const std::string password : {"p", "wrong"}) {
        SCOPED_TRACE(password);
        recorder = std::make_shared<Recorder>();
        makeSession();
        // The first challenge is answered with the password; any later one is rejected.
        recorder->answerChallenge = [password](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
            if (challenge.previousFailureCount > 0) return done(AuthChallengeDisposition::rejectProtectionSpace, std::nullopt);
            done(AuthChallengeDisposition::useCredential, URLChallengeCredential{URLCredential{"u", password}, nullptr});
        };
        {
            std::lock_guard lock(verifiedMutex);
            // Each password starts with an empty list of checks.
            verified.clear();
        }
        auto task = session->dataTask(request(server.url("/private?a=1")));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        auto events = recorder->events();
        EXPECT_EQ(events.front(), "challenge 0 digest http://127.0.0.1:" + std::to_string(server.port()) + " quillora 401");
        ASSERT_TRUE(task->response());
        std::lock_guard lock(verifiedMutex);
        if (password == "p") {
            EXPECT_EQ(task->response()->statusCode(), 200);
            // Exactly one digest answer was checked, and it matched.
            EXPECT_EQ(verified, std::vector<bool>{true});
        } else {
            // The wrong password's response is refused and asked about once more.
            EXPECT_EQ(task->response()->statusCode(), 401);
            EXPECT_EQ(verified, std::vector<bool>{false});
            // The failed answer leads to exactly one further challenge, which the hook rejects.
            EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("challenge 1 digest", 0) == 0; }), 1);
        }
        session->invalidateAndCancel();
    }
}

TEST_F(SessionFixture, AProxysChallengeAsksForTheProxysCredential) {
    // The loopback server plays the proxy: requests come with the whole URL as their target.
    LoopbackServer proxy([](const RecordedRequest& r) {
        // The proxy succeeds only with the expected Proxy-Authorization field, and its body echoes
        // the whole target URL it received.
        if (r.headers.value("Proxy-Authorization") == "Basic cHU6cHA=") return Reply::text(200, "via proxy " + r.target); // pu:pp
        Reply reply = Reply::text(407, "proxy says no");
        reply.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"gateway\"");
        return reply;
    });
    auto configuration = URLSessionConfiguration::ephemeralConfiguration();
    // Every request goes through the loopback server as a proxy.
    configuration.proxy = URL::parse(proxy.url());
    makeSession(configuration);
    std::optional<URLProtectionSpace> asked;
    recorder->answerChallenge = [&asked](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
        asked = challenge.protectionSpace;
        done(AuthChallengeDisposition::useCredential, URLChallengeCredential{URLCredential{"pu", "pp"}, nullptr});
    };
    // The .invalid host is never resolved here: the proxy receives the full URL.
    auto task = session->dataTask(request("http://service.invalid/path?q=1"));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    EXPECT_FALSE(recorder->error(task->taskIdentifier()));
    ASSERT_TRUE(task->response());
    EXPECT_EQ(task->response()->statusCode(), 200);
    EXPECT_EQ(recorder->body(task->taskIdentifier()), "via proxy http://service.invalid/path?q=1");
    ASSERT_TRUE(asked);
    // The protection space describes the proxy, not the origin host.
    EXPECT_EQ(asked->host, "127.0.0.1");
    EXPECT_EQ(asked->port, proxy.port());
    EXPECT_EQ(asked->protocol, "http");
    EXPECT_EQ(asked->proxyType, "http");
    EXPECT_TRUE(asked->isProxy());
    EXPECT_EQ(asked->realm, "gateway");
    EXPECT_EQ(asked->authenticationMethod, kAuthenticationMethodHTTPBasic);
    ASSERT_EQ(proxy.requestCount(), 2u);
    // The first request went without credentials; only the retry carried them.
    EXPECT_FALSE(proxy.requests()[0].headers.value("Proxy-Authorization"));
}

TEST_F(SessionFixture, NegotiateIsRaisedAsItsOwnMethod) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(401, "denied");
        reply.headers.emplace_back("WWW-Authenticate", "Negotiate");
        // Negotiate is offered before Basic and must be raised as its own method.
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"weaker\"");
        return reply;
    });
    using D = AuthChallengeDisposition;
    for (D answer : {D::cancelAuthenticationChallenge, D::useCredential}) {
        recorder = std::make_shared<Recorder>();
        makeSession();
        recorder->answerChallenge = [answer](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
            // Later challenges fall back on default handling.
            if (challenge.previousFailureCount > 0) return done(D::performDefaultHandling, std::nullopt);
            done(answer, std::nullopt); // Negotiate brings its own credential
        };
        auto task = session->dataTask(request(server.url("/private")));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        auto events = recorder->events();
        // Negotiate has no realm, hence the "-".
        EXPECT_EQ(events.front(), "challenge 0 negotiate http://127.0.0.1:" + std::to_string(server.port()) + " - 401");
        if (answer == D::cancelAuthenticationChallenge) {
            // Cancelling the Negotiate challenge ends the task with the cancelled code.
            EXPECT_EQ(recorder->error(task->taskIdentifier())->code, static_cast<int>(URLErrorCode::cancelled));
        } else {
            // Without a Kerberos ticket the server still refuses: its 401 is the answer.
            ASSERT_TRUE(task->response());
            EXPECT_EQ(task->response()->statusCode(), 401);
        }
        session->invalidateAndCancel();
    }
}
