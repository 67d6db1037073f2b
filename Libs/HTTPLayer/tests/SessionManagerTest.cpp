/*
 * Drives the session manager end to end, mostly against a loopback server: tests build requests
 * through the fixture's manager or the shared one, attach handlers, validations, credentials,
 * adapters or retriers, then wait for optional answer slots to fill. Each test then checks both
 * the delivered response and what the server recorded. A process-wide initializer fixes preferred
 * languages and bundle info before any test runs, so the default headers are predictable. Tests
 * that need validations, a credential or a data stream in place before the task can finish turn
 * off immediate starting and resume the request by hand. The helper adapter and retrier types
 * count their calls and the errors they see.
 */
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/tests/HTTPTestSupport.h"

#include "platform/core/Json.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/TextConversions.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/net/URLError.h"

#include <atomic>
#include <set>

using namespace http;
using namespace http::testkit;

namespace {

// The default header fields are built once per process; each test binary process sees these.
const bool kProcessSetUp = [] {
    // Seven languages are set, but the Accept-Language check expects only the first six, with
    // qualities falling by 0.1 from 1.0 down to 0.5.
    core::ProcessInfo::setPreferredLanguagesForTesting(
        std::vector<std::string>{"en-US", "zh-Hans-CN", "fr", "de", "ja", "ko", "it"});
    // These bundle entries feed the User-Agent; kVersion is stored as a numeric Value rather than
    // a string, and that is what produces the build field the header check expects.
    core::Bundle::setInfoDictionaryForTesting(core::Dictionary{{core::Bundle::kExecutable, "Quillora"},
                                                               {core::Bundle::kIdentifier, "org.quillora.app"},
                                                               {core::Bundle::kShortVersion, "1.2"},
                                                               {core::Bundle::kVersion, core::Value(42)}});
    // The returned bool exists only so the lambda runs during static initialization, before any
    // test body.
    return true;
}();

using JSONResponse = DataResponse<core::Value>;

// A resource that wants Basic u:p in the realm "quillora".
Reply basicProtectedReply(const RecordedRequest& r) {
    // Only this exact Authorization value gets status 200; a missing or different header falls
    // through to a 401.
    if (r.headers.value("Authorization") == "Basic dTpw") return Reply::json(R"({"ok":1})");
    Reply reply = Reply::json(R"({"ok":0})", 401);
    // The realm in this challenge defines the protection space that the persistence test relies on
    // when a forSession credential is reused.
    reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"quillora\"");
    return reply;
}

} // namespace

// Covers the usual path in one request: form encoding of a parameter dictionary, merging of
// default and per-request headers, and JSON delivered to a handler on the main thread.
TEST_F(ManagerFixture, PostsAFormAndDeliversJSONOnTheMainQueue) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json(R"({"status":1,"data":{"n":2}})"); });
    std::optional<JSONResponse> answer;
    bool onMainThread = false;
    manager
        ->request(server.url("/index.php/AppApi/Index/index_tag_list"), HTTPMethod::post,
                  core::Dictionary{{"sign", "a b"}, {"pages", 1}}, URLEncoding::default_(), HTTPHeaders{{"version", "1.0"}})
        ->responseJSON([&](const JSONResponse& r) {
            // Recorded inside the handler, because the thread is only observable while the
            // completion is running.
            onMainThread = dispatch::RunLoop::isMainThread();
            answer = r;
        });
    const auto& r = await(answer);
    EXPECT_TRUE(onMainThread);
    ASSERT_TRUE(r.result().isSuccess()) << r.result().debugDescription();
    // description renders the JSON number as the text "1", so the check does not depend on how the
    // number is stored.
    EXPECT_EQ(core::description(*r.value()->find("status")), "1");
    EXPECT_EQ(r.response()->statusCode(), 200);

    ASSERT_EQ(server.requestCount(), 1u);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/index.php/AppApi/Index/index_tag_list");
    // The keys come out sorted (pages before sign) whatever order the dictionary literal used, and
    // the space in "a b" is percent-encoded as %20, not as a plus sign.
    EXPECT_EQ(seen.body, "pages=1&sign=a%20b");
    EXPECT_EQ(seen.headers.value("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // This default header is present even though the caller passed only "version", so per-request
    // headers are merged onto the defaults rather than replacing them.
    EXPECT_EQ(seen.headers.value("Accept-Encoding"), "gzip;q=1.0, compress;q=0.5");
    // Six languages at most, the qualities printed shortest with one fractional digit.
    EXPECT_EQ(seen.headers.value("Accept-Language"), "en-US;q=1.0, zh-Hans-CN;q=0.9, fr;q=0.8, de;q=0.7, ja;q=0.6, ko;q=0.5");
    // A build number that is not text reads as Unknown.
    EXPECT_EQ(seen.headers.value("User-Agent"), "Quillora/1.2 (org.quillora.app; build:Unknown; iOS 12.0.0) HTTPLayer/1.2");
    // The caller's own header reaches the server alongside the defaults.
    EXPECT_EQ(seen.headers.value("version"), "1.0");
}

// Plain TEST with no fixture: it goes through the process-wide default manager and the free
// request function.
TEST(SharedManager, IsOneManagerWhoseFreeFunctionsReachTheServer) {
    // Echoes the raw request body inside a JSON string, so the test can see how the free function
    // encoded its parameters.
    LoopbackServer server([](const RecordedRequest& r) { return Reply::json(R"({"echo":")" + r.body + "\"}"); });
    // Two calls return the same pointer, so default_() hands out one shared instance.
    EXPECT_EQ(SessionManager::default_(), SessionManager::default_());
    std::optional<JSONResponse> answer;
    http::request(server.url("/api"), HTTPMethod::post, core::Dictionary{{"k", "v"}})->responseJSON([&](const JSONResponse& r) {
        answer = r;
    });
    const auto& r = ManagerFixture::await(answer);
    ASSERT_TRUE(r.result().isSuccess()) << r.result().debugDescription();
    // "k=v" shows that the free function defaults to form encoding of the dictionary.
    EXPECT_EQ(core::description(*r.value()->find("echo")), "k=v");
    // The shared manager sends the same default headers as a fixture-made one.
    EXPECT_EQ(server.requests().at(0).headers.value("Accept-Encoding"), "gzip;q=1.0, compress;q=0.5");
}

TEST_F(ManagerFixture, EachManagerHasItsOwnLabelledQueue) {
    auto other = makeManager();
    const std::string prefix = "org.httplayer.session-manager.";
    EXPECT_EQ(manager->queue()->label().substr(0, prefix.size()), prefix);
    // The label is the prefix plus a fixed-length suffix, and the next check shows that two
    // managers get different suffixes.
    EXPECT_EQ(manager->queue()->label().size(), prefix.size() + 36);
    EXPECT_NE(manager->queue()->label(), other->queue()->label());
}

// Every kind of reply the service might give, through the JSON handler of the service road.
TEST_F(ManagerFixture, RepliesOfEveryKindReachTheJSONHandler) {
    // The server routes on the target path, and each branch yields one kind of reply that the
    // client must turn into either a JSON value or an error.
    LoopbackServer server([](const RecordedRequest& r) {
        const std::string& path = r.target;
        // Both redirects point at /target, which echoes the method and body it received, so the
        // cases can tell a 302 rewrite from a 307 replay.
        if (path == "/302" || path == "/307") {
            Reply reply = Reply::text(path == "/302" ? 302 : 307, "moved");
            reply.headers.emplace_back("Location", "/target");
            return reply;
        }
        // The body is pasted into the JSON unescaped; that is fine here because it is only ever
        // "a=1" or empty.
        if (path == "/target") return Reply::json("{\"method\":\"" + r.method + "\",\"body\":\"" + r.body + "\"}");
        if (path == "/gzip") {
            Reply reply = Reply::json(R"({"zipped":true})");
            // The server compresses this body; the expected plain JSON shows the client inflates
            // it before parsing.
            reply.gzip = true;
            return reply;
        }
        if (path == "/204") return Reply::text(204, "");
        if (path == "/500") return Reply::json(R"({"status":0})", 500);
        // JSON text cut off after the colon, so parsing must fail.
        if (path == "/malformed") return Reply::json(R"({"status":)");
        // A bare top-level number, which parses only because fragments are accepted.
        if (path == "/fragment") return Reply::json("1");
        Reply reply = Reply::json(R"({"status":1})");
        // drop and truncate still build a normal 200 reply; only the mode decides how the
        // connection ends.
        if (path == "/drop") reply.mode = Reply::Mode::closeWithoutReply;
        if (path == "/truncate") reply.mode = Reply::Mode::truncateBody;
        return reply;
    });
    struct Case {
        std::string path;
        std::string expected; // the JSON value's text, or "error <code>" / "serialization"
    };
    const Case cases[] = {
        {"/302", R"({"method":"GET","body":""})"},  // POST becomes GET without its body
        {"/307", R"({"method":"POST","body":"a=1"})"}, // method and body are kept
        {"/gzip", R"({"zipped":true})"},
        {"/204", "null"},
        {"/500", R"({"status":0})"}, // no validation: a 500 is still parsed
        {"/malformed", "serialization"},
        {"/fragment", "1"},
        {"/drop", "error -1005"},
        {"/truncate", "error -1005"},
    };
    // One slot per case, with i captured by value, so answers arriving in any order land in the
    // right place.
    std::vector<std::optional<JSONResponse>> answers(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Every case posts a=1, but only the redirect target reflects it back.
        manager->request(server.url(cases[i].path), HTTPMethod::post, core::Dictionary{{"a", 1}})
            ->responseJSON([&answers, i](const JSONResponse& r) { answers[i] = r; });
    }
    // Fails the test outright if every slot has not filled within the limit given as 20.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
    }, 20));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& r = *answers[i];
        std::string got;
        // Branch order matters: success is written back as JSON with fragments allowed so "1" and
        // "null" compare as text, system errors give their numeric code, HTTPError serialization
        // failures collapse to one word, and anything else falls back to its description.
        if (r.result().isSuccess()) {
            // "?" stands for a value that could not be written back, so it never matches an
            // expectation.
            got = core::json::write(*r.value(), core::json::FragmentsAllowed).valueOr("?");
        } else if (auto* e = r.error()->as<core::Error>()) {
            got = "error " + std::to_string(e->code);
        } else if (auto* h = r.error()->as<HTTPError>(); h && h->isResponseSerializationFailure()) {
            got = "serialization";
        } else {
            got = r.error()->description();
        }
        EXPECT_EQ(got, cases[i].expected) << cases[i].path;
        // The body is empty, not absent, when no bytes arrived.
        EXPECT_TRUE(r.data().has_value()) << cases[i].path;
    }
}

// A body that stops halfway must show partial progress and hold back the handler until the server
// continues.
TEST_F(ManagerFixture, StalledRepliesWaitUntilTheServerGoesOn) {
    LoopbackServer server([](const RecordedRequest&) {
        // 4000 bytes with a stall partway through; the test waits until at least 2000 have been
        // counted, so it does not depend on the exact stall point.
        Reply reply = Reply::text(200, std::string(4000, 'x'));
        reply.mode = Reply::Mode::stallMidBody;
        return reply;
    });
    std::optional<DataResponse<std::string>> answer;
    auto request = manager->request(server.url("/slow"))->responseString(nullptr, std::nullopt, [&](const auto& r) { answer = r; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return request->progress()->completedUnitCount() >= 2000; }, 20));
    // One more pump, so that a completion already queued would run before the check that none has.
    dispatch::RunLoop::main().pump();
    EXPECT_FALSE(answer);
    // The total is known from the reply's length even though only part of the body has arrived.
    EXPECT_EQ(request->progress()->totalUnitCount(), 4000);
    // Once released, the rest of the body arrives and the string equals all 4000 characters.
    server.releaseStalls();
    const auto& r = await(answer);
    EXPECT_EQ(r.value(), std::string(4000, 'x'));
}

TEST_F(ManagerFixture, HandlersRunInTheOrderTheyWereAttached) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("[1,2]"); });
    std::vector<std::string> order;
    std::optional<JSONResponse> json;
    std::optional<DataResponse<std::string>> string;
    std::optional<DefaultDataResponse> plain;
    auto request = manager->request(server.url("/"));
    // Each lambda uses the comma operator both to record its name in order and to keep its
    // response.
    request->responseJSON([&](const JSONResponse& r) { order.push_back("json"), json = r; })
        ->responseString(nullptr, std::nullopt, [&](const DataResponse<std::string>& r) { order.push_back("string"), string = r; })
        ->response(nullptr, [&](const DefaultDataResponse& r) { order.push_back("plain"), plain = r; });
    // Waiting only on plain is enough because it is attached last; the order check confirms the
    // earlier two already ran.
    await(plain);
    EXPECT_EQ(order, (std::vector<std::string>{"json", "string", "plain"}));
    EXPECT_EQ(text(json->data()), "[1,2]");
    EXPECT_EQ(string->value(), "[1,2]");
    EXPECT_EQ(json->response()->statusCode(), string->response()->statusCode());
    // JSON serialization finished no later than string serialization, which fits handlers running
    // one after another.
    EXPECT_LE(json->timeline().serializationCompletedTime(), string->timeline().serializationCompletedTime());

    // A handler attached after completion runs at once with the same outcome.
    std::optional<DataResponse<core::Bytes>> late;
    // Attached to a request that has already completed.
    request->responseData(nullptr, [&](const DataResponse<core::Bytes>& r) { late = r; });
    EXPECT_EQ(text(await(late).value()), "[1,2]");
}

// Serializers run on the task delegate's queue whether the handler was attached before the task
// completed (the queue is then released on the session's delegate queue) or after it.
TEST_F(ManagerFixture, SerializersRunOnTheTaskDelegatesQueue) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("[1]"); });
    // Runs the same checks twice; the second pass first waits on another handler so the task has
    // completed before the serializer is attached.
    for (const bool attachLate : {false, true}) {
        SCOPED_TRACE(attachLate ? "attached after completion" : "attached before completion");
        auto request = manager->request(server.url("/"));
        if (attachLate) {
            std::optional<DefaultDataResponse> first;
            request->response(nullptr, [&](const DefaultDataResponse& r) { first = r; });
            // Awaiting here guarantees the task finished before the custom serializer is added
            // below.
            await(first);
        }
        std::shared_ptr<dispatch::OperationQueue> ranOn;
        // The serializer records the queue it runs on; ranOn is declared inside the loop, so each
        // pass starts empty.
        DataResponseSerializer<std::string> serializer(
            [&](const std::optional<net::URLRequest>&, const std::optional<net::HTTPURLResponse>&,
                const std::optional<core::Bytes>& data, const std::optional<Error>&) -> Result<std::string> {
                ranOn = dispatch::OperationQueue::current();
                return text(data);
            });
        std::optional<DataResponse<std::string>> answer;
        request->response(nullptr, serializer, [&](const DataResponse<std::string>& r) { answer = r; });
        EXPECT_EQ(await(answer).value(), "[1]");
        // Pointer identity with the request's delegate queue, in both passes.
        EXPECT_EQ(ranOn, request->delegate()->queue());
    }
}

TEST_F(ManagerFixture, CompletionRunsOnTheNamedQueue) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("{}"); });
    auto queue = dispatch::Queue::serial("org.quillora.tests.completions");
    // Starts at zero, so wait blocks until the completion signals.
    dispatch::Semaphore done(0);
    // Atomic because it is written on the named queue and read on the test thread.
    std::atomic<bool> offMain{false};
    manager->request(server.url("/"))->responseJSON(queue, 0, [&](const JSONResponse&) {
        offMain = !dispatch::RunLoop::isMainThread();
        done.signal();
    });
    // The main loop is never pumped here, so the completion can only have run on the named queue.
    ASSERT_TRUE(done.wait(20));
    EXPECT_TRUE(offMain);
}

TEST_F(ManagerFixture, RecordsCarryTheTimelineAndTheMetrics) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json(R"({"a":1})"); });
    std::optional<JSONResponse> answer;
    auto request = manager->request(server.url("/"))->responseJSON([&](const JSONResponse& r) { answer = r; });
    const auto& r = await(answer);
    const Timeline& t = r.timeline();
    // The response's timeline takes its start and end straight from the request's own times.
    EXPECT_EQ(t.requestStartTime(), *request->startTime());
    EXPECT_EQ(t.requestCompletedTime(), *request->endTime());
    EXPECT_LE(t.requestStartTime(), t.initialResponseTime());
    EXPECT_LE(t.initialResponseTime(), t.requestCompletedTime());
    // The four instants are ordered start, first response, completion, serialization.
    EXPECT_LE(t.requestCompletedTime(), t.serializationCompletedTime());
    // totalDuration runs from request start to the end of serialization, not just to request
    // completion.
    EXPECT_DOUBLE_EQ(t.totalDuration(), t.serializationCompletedTime() - t.requestStartTime());
    ASSERT_TRUE(r.metrics());
    // A single request without redirects yields exactly one transaction.
    ASSERT_EQ(r.metrics()->transactionMetrics.size(), 1u);
    EXPECT_EQ(r.metrics()->transactionMetrics[0].request->url->absoluteString(), server.url("/"));

    // Below system version 10 the record keeps no metrics.
    core::ProcessInfo::setOperatingSystemVersionForTesting({9, 3, 0});
    std::optional<JSONResponse> older;
    manager->request(server.url("/"))->responseJSON([&](const JSONResponse& o) { older = o; });
    // With the override in place, the same kind of request yields a record with no metrics.
    EXPECT_FALSE(await(older).metrics());
    core::ProcessInfo::setOperatingSystemVersionForTesting({12, 0, 0});
}

TEST_F(ManagerFixture, ValidationByStatusCodeAndContentType) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/404") return Reply::json("{}", 404);
        if (r.target == "/204") return Reply::text(204, "");
        if (r.target == "/untyped") {
            Reply reply = Reply::text(200, "x");
            // Clearing the headers removes Content-Type, so the reply carries no content type at
            // all.
            reply.headers.clear();
            return reply;
        }
        return Reply::json("{}");
    });
    struct Case {
        std::string path;
        std::optional<std::string> accept;
        std::vector<std::string> types; // empty: validateDefaults()
        std::string expected;
    };
    const Case cases[] = {
        {"/json", "application/json", {}, "ok"},
        {"/json", std::nullopt, {}, "ok"}, // no Accept: */*
        {"/json", "text/html, application/json", {}, "ok"},
        {"/json", "text/*", {}, "Response Content-Type \"application/json\" does not match any acceptable types: text/*."},
        {"/404", "application/json", {}, "Response status code was unacceptable: 404."},
        {"/204", "text/html", {}, "ok"}, // no body, nothing to check
        {"/untyped", std::nullopt, {"application/json"},
         "Response Content-Type was missing and acceptable content types (application/json) do not match \"*/*\"."},
    };
    std::vector<std::optional<DefaultDataResponse>> answers(std::size(cases));
    // Validations run when the task completes, and only those added by then: each request starts
    // once it has its validation, or a quick answer could complete unvalidated.
    manager->setStartRequestsImmediately(false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HTTPHeaders headers;
        if (cases[i].accept) headers.set("Accept", *cases[i].accept);
        auto request = manager->request(server.url(cases[i].path), HTTPMethod::get, std::nullopt, URLEncoding::default_(), headers);
        // Validation is added before the handler and before resume, so it is in place when the
        // task completes.
        if (cases[i].types.empty()) request->validateDefaults(); else request->validateContentType(cases[i].types);
        request->response(nullptr, [&answers, i](const DefaultDataResponse& r) { answers[i] = r; });
        request->resume();
    }
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
    }, 20));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& error = answers[i]->error();
        // A response without an error prints as "ok", so the expectations can mix success and
        // exact error texts.
        EXPECT_EQ(error ? error->description() : "ok", cases[i].expected) << cases[i].path;
    }
}

TEST_F(ManagerFixture, ARequestsCredentialAnswersTheServersChallenge) {
    LoopbackServer server(basicProtectedReply);
    struct Case {
        std::optional<std::pair<std::string, std::string>> credential;
        std::size_t requests; // a refused credential is not sent twice
        std::string expected;
    };
    // With u:p the first request is challenged and the retry with the credential succeeds, so two
    // requests; with a wrong password the retry gets a 401 too, still two; with no credential the
    // first 401 is final, one request.
    const Case cases[] = {
        {std::pair<std::string, std::string>{"u", "p"}, 2, "ok"},
        {std::pair<std::string, std::string>{"u", "wrong"}, 2, "Response status code was unacceptable: 401."},
        {std::nullopt, 1, "Response status code was unacceptable: 401."},
    };
    // Each case answers into its own slot, kept to the end, and counts its answers: an answer that
    // came twice, or late, shows as such instead of landing in the next case.
    std::vector<std::optional<DefaultDataResponse>> answers(std::size(cases));
    std::vector<int> deliveries(std::size(cases), 0);
    // The credential is read when the challenge comes and the validations when the task completes,
    // both on the delegate queue: each request starts only once it has them. Started at once, a
    // request can be challenged (with no credential yet) and complete (with no validation yet)
    // before the next line runs, and its 401 then reads as ok after a single request.
    manager->setStartRequestsImmediately(false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A snapshot taken before the request, so the count and the Authorization list cover only
        // this case.
        const std::size_t sentBefore = server.requestCount();
        auto request = manager->request(server.url("/private"));
        if (c.credential) request->setCredential(c.credential->first, c.credential->second, net::URLCredentialPersistence::none);
        request->validateDefaults()->response(nullptr, [&answers, &deliveries, i](const DefaultDataResponse& r) {
            answers[i] = r;
            ++deliveries[i];
        });
        request->resume();
        // Waits on this case's own slot; a stray answer meant for another case cannot satisfy it.
        const auto& r = await(answers[i]);
        std::string sent;  // the Authorization of each request of this case, for the message
        const auto all = server.requests();
        // Builds one bracket per request of this case, "[none]" where no Authorization was sent.
        for (std::size_t k = sentBefore; k < all.size(); ++k) sent += "[" + all[k].headers.value("Authorization").value_or("none") + "]";
        EXPECT_EQ(r.error() ? r.error()->description() : "ok", c.expected) << "case " << i << ", sent " << sent;
        EXPECT_EQ(server.requestCount() - sentBefore, c.requests) << "case " << i << ", sent " << sent;
    }
    // Runs the loop a little longer, so that a second or late delivery would still be counted.
    dispatch::RunLoop::main().runFor(0.05);
    EXPECT_EQ(deliveries, std::vector<int>(std::size(cases), 1));
}

// A request's credential that is to persist for the session answers the session's later
// challenges of the same protection space; one with none answers only its own request.
TEST_F(ManagerFixture, ARequestsCredentialPersistsAsItSays) {
    LoopbackServer server(basicProtectedReply);
    struct Row {
        net::URLCredentialPersistence persistence;
        std::string later; // the outcome of a later request without a credential
    };
    const Row rows[] = {
        {net::URLCredentialPersistence::none, "Response status code was unacceptable: 401."},
        {net::URLCredentialPersistence::forSession, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.persistence));
        // A fresh manager for each row, so a credential persisted in one row cannot answer the
        // next row's request.
        manager = makeManager();
        manager->setStartRequestsImmediately(false);
        // Runs one request to completion and returns "ok" or the error description.
        const auto outcome = [&](bool withCredential) {
            std::optional<DefaultDataResponse> answer;
            auto request = manager->request(server.url("/private"));
            if (withCredential) request->setCredential("u", "p", row.persistence);
            request->validateDefaults()->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; });
            request->resume();
            const auto& r = await(answer);
            return r.error() ? r.error()->description() : std::string("ok");
        };
        EXPECT_EQ(outcome(true), "ok");
        // Only the later request without a credential differs between the rows: it succeeds only
        // when the earlier credential persists for the session.
        EXPECT_EQ(outcome(false), row.later);
    }
}

TEST_F(ManagerFixture, TheFirstFailingValidationWins) {
    // Every reply is a 500, so the status-code validation would fail too if it were the one
    // reported.
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("{}", 500); });
    std::vector<std::string> ran;
    std::optional<JSONResponse> answer;
    // Started once both validations are added, so that the task cannot complete before them.
    manager->setStartRequestsImmediately(false);
    manager->request(server.url("/"))
        ->addValidation([&](const auto&, const net::HTTPURLResponse&, const std::optional<core::Bytes>& data) {
            ran.push_back("own " + text(data));
            // Its error text differs from the status-code message, so the final description shows
            // which failure was kept.
            return Request::ValidationResult::failure(HTTPError::invalidURL("first"));
        })
        ->validateStatusCode({200})
        ->responseJSON([&](const JSONResponse& r) { answer = r; })
        ->resume();
    const auto& r = await(answer);
    // The custom validation ran once and saw the body "{}".
    EXPECT_EQ(ran, std::vector<std::string>{"own {}"});
    // The custom validation's error is reported, not the status-code failure added after it.
    EXPECT_EQ(r.error()->description(), "URL is not valid: first");
}

TEST_F(ManagerFixture, TaskNotificationsCarryTheirObjectsAndUserInfo) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("[]"); });
    std::vector<core::Notification> seen;
    std::mutex m;
    // Takes the lock because notifications may be posted off the main thread while the test reads
    // seen.
    auto record = [&](const core::Notification& n) {
        std::lock_guard lock(m);
        seen.push_back(n);
    };
    auto& center = core::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(std::string(Notification::Name::Task::DidResume), record);
    auto t2 = center.addObserver(std::string(Notification::Name::Task::DidComplete), record);
    // DidSuspend is observed too; the expected count of two shows that no suspend was posted for a
    // request that ran to completion.
    auto t3 = center.addObserver(std::string(Notification::Name::Task::DidSuspend), record);
    std::optional<DefaultDataResponse> answer;
    auto request = manager->request(server.url("/"))->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; });
    await(answer);
    // The handlers are released just before the completion is posted and the table entry dropped.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        std::lock_guard lock(m);
        // Waits both for the two notifications and for the delegate to forget the task, so nothing
        // arrives after the checks.
        return seen.size() == 2 && !manager->delegate()->requestForTask(*request->task());
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(seen[0].name, Notification::Name::Task::DidResume);
    // The resume notification's object is the request, while the completion's object is the
    // delegate.
    EXPECT_EQ(seen[0].object, request);
    ASSERT_EQ(seen[0].userInfo.size(), 1u);
    // Resume carries exactly one userInfo entry: the task.
    EXPECT_EQ(seen[0].userInfo.find(Notification::Key::Task)->asObject(), request->task());
    EXPECT_EQ(seen[1].name, Notification::Name::Task::DidComplete);
    EXPECT_EQ(seen[1].object, manager->delegate());
    EXPECT_EQ(seen[1].userInfo.find(Notification::Key::Task)->asObject(), request->task());
    // The completion also carries the received body bytes.
    EXPECT_EQ(text(seen[1].userInfo.find(Notification::Key::ResponseData)->asBytes()), "[]");
}

TEST_F(ManagerFixture, ARequestTimesOutOnTheAppClock) {
    auto clock = std::make_shared<dispatch::VirtualClock>();
    // Installs the virtual clock first, so the manager created next measures its 4-second timeout
    // on that clock.
    dispatch::Clock::setCurrent(clock);
    manager = makeManager(/*requestTimeout=*/4);
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::json("{}");
        // The server never sends a status line or headers, so only the timeout can end the
        // request.
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    std::optional<JSONResponse> answer;
    manager->request(server.url("/"), HTTPMethod::post)->responseJSON([&](const JSONResponse& r) { answer = r; });
    // Waits until the server has the request, so the clock is advanced only after sending.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }));
    // 3.9 is under the 4-second limit: after pumping, no answer may exist yet.
    clock->advance(3.9);
    dispatch::RunLoop::main().pump();
    EXPECT_FALSE(answer);
    // 3.9 plus 0.2 makes 4.1 seconds, past the limit, so the timeout now fires.
    clock->advance(0.2);
    const auto& r = await(answer);
    ASSERT_TRUE(r.error());
    EXPECT_TRUE(net::isURLError(*r.error()->as<core::Error>(), net::URLErrorCode::timedOut));
    // No response, because headers never arrived.
    EXPECT_FALSE(r.response());
    // Lets the server thread finish the stalled connection.
    server.releaseStalls();
}

TEST_F(ManagerFixture, CancellingARunningRequest) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::json("{}");
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    std::optional<core::Notification> cancelled;
    auto token = core::NotificationCenter::defaultCenter().addObserver(std::string(Notification::Name::Task::DidCancel),
                                                                       [&](const core::Notification& n) { cancelled = n; });
    std::optional<JSONResponse> answer;
    auto request = manager->request(server.url("/"))->responseJSON([&](const JSONResponse& r) { answer = r; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }));
    request->cancel();
    // Checked before any loop pumping, so the cancel notification was delivered during cancel
    // itself.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->object, request);
    const auto& r = await(answer);
    // The handler still runs, with a cancellation error.
    EXPECT_TRUE(net::isURLError(*r.error()->as<core::Error>(), net::URLErrorCode::cancelled));
    server.releaseStalls();
}

TEST_F(ManagerFixture, ManyConcurrentRequestsEachGetTheirOwnAnswer) {
    LoopbackServer server([](const RecordedRequest& r) { return Reply::json("\"" + r.body + "\""); });
    // 64 requests across 4 threads: thread t sends i = t, t+4, t+8, ..., so thread 1 sends 1, 5,
    // ..., 61 and each index is sent once.
    constexpr int kCount = 64;
    std::vector<std::optional<JSONResponse>> answers(kCount);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = t; i < kCount; i += 4) {
                manager->request(server.url("/"), HTTPMethod::post, core::Dictionary{{"i", i}})
                    ->responseJSON([&answers, i](const JSONResponse& r) { answers[static_cast<std::size_t>(i)] = r; });
            }
        });
    }
    // Joined before pumping, so every request exists before the loop runs.
    for (auto& c : callers) c.join();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
    }, 30));
    // Each echo must be "i=" plus its own index, which rules out crossed answers.
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)]->value(), core::Value("i=" + std::to_string(i)));
    // Exactly 64 requests reached the server: no duplicates or retries.
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kCount));
}

// ---- failures before a task exists, adapters and retriers ----

namespace {

struct FailingAdapter : RequestAdapter {
    std::atomic<int> calls{0};
    // With this default every call in these tests fails; tests lower it to let later calls
    // through.
    int failures = 1 << 30; // how many calls fail
    Result<net::URLRequest> adaptRequest(const net::URLRequest& r) override {
        // Post-increment: with failures = 1, call 0 fails and call 1 returns the request
        // unchanged.
        if (calls++ < failures) return Result<net::URLRequest>::failure(HTTPError::invalidURL("adapter"));
        return r;
    }
};

// Says yes `retries` times (with no delay), then no; records the errors it saw.
struct CountingRetrier : RequestRetrier {
    int retries = 1;
    std::mutex m;
    std::vector<std::string> errors;
    // Atomic because it is set on whatever thread asks the retrier and read by the test.
    std::atomic<bool> askedOnMain{false};
    void shouldRetryRequest(const std::shared_ptr<SessionManager>&, const std::shared_ptr<Request>& request, const Error& error,
                            RequestRetryCompletion completion) override {
        if (dispatch::RunLoop::isMainThread()) askedOnMain = true;
        {
            std::lock_guard lock(m);
            errors.push_back(error.description());
        }
        // Compares the request's retry count before this attempt with the limit; with retries = 3
        // it says yes at counts 0, 1 and 2 and no at 3, so four errors are recorded. The second
        // argument is the delay.
        completion(static_cast<int>(request->retryCount()) < retries, 0);
    }
};

} // namespace

TEST_F(ManagerFixture, FailuresBeforeATaskReachTheHandlers) {
    std::optional<DefaultDataResponse> invalid;
    // The space in the host makes the URL invalid, so no task is ever created.
    auto request = manager->request("http://exa mple.com/")->response(nullptr, [&](const DefaultDataResponse& r) { invalid = r; });
    EXPECT_FALSE(request->task());
    EXPECT_EQ(await(invalid).error()->description(), "URL is not valid: http://exa mple.com/");

    // Not started: the handler waits until the caller resumes the request.
    manager->setStartRequestsImmediately(false);
    std::optional<DefaultDataResponse> waiting;
    auto later = manager->request("http://exa mple.com/")->response(nullptr, [&](const DefaultDataResponse& r) { waiting = r; });
    // A single pump shows the stored failure is held back while the request is not resumed.
    dispatch::RunLoop::main().pump();
    EXPECT_FALSE(waiting);
    // Resuming releases the failure that was recorded when the request was built.
    later->resume();
    await(waiting);

    // An adapter's failure arrives as its own error, not wrapped.
    manager->setStartRequestsImmediately(true);
    // The default adapter fails every call, so the request never gets a task.
    manager->setAdapter(std::make_shared<FailingAdapter>());
    std::optional<DefaultDataResponse> adapted;
    auto failed = manager->request("http://127.0.0.1:9/x")->response(nullptr, [&](const DefaultDataResponse& r) { adapted = r; });
    EXPECT_EQ(await(adapted).error()->description(), "URL is not valid: adapter");
    // request() still reports the URL before adaptation.
    EXPECT_EQ(failed->request()->url->absoluteString(), "http://127.0.0.1:9/x");
}

TEST_F(ManagerFixture, AnAdapterFailureGoesToTheRetrierWhichMayRetry) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("{}"); });
    auto adapter = std::make_shared<FailingAdapter>();
    // Only the first adaptation fails; the retried attempt passes through.
    adapter->failures = 1;
    auto retrier = std::make_shared<CountingRetrier>();
    manager->setAdapter(adapter);
    manager->setRetrier(retrier);
    std::optional<JSONResponse> answer;
    auto request = manager->request(server.url("/"))->responseJSON([&](const JSONResponse& r) { answer = r; });
    const auto& r = await(answer);
    EXPECT_TRUE(r.result().isSuccess()) << r.result().debugDescription();
    // The retrier was asked off the main thread.
    EXPECT_FALSE(retrier->askedOnMain);
    EXPECT_EQ(retrier->errors, std::vector<std::string>{"URL is not valid: adapter"});
    EXPECT_EQ(request->retryCount(), 1u);
    // Two adapter calls: the failed first one and the one made for the retry.
    EXPECT_EQ(adapter->calls, 2);
}

TEST_F(ManagerFixture, ARetriedRequestThatFailsAtOnceStillCompletes) {
    // The retried task fails as soon as it starts (nothing listens); it must find its request.
    const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackServer::refusedPort()) + "/";
    // Three retries against a refused port: the initial attempt plus three retries all fail to
    // connect.
    auto retrier = std::make_shared<CountingRetrier>();
    retrier->retries = 3;
    manager->setRetrier(retrier);
    std::atomic<int> completions{0};
    std::optional<JSONResponse> answer;
    auto request = manager->request(url)->responseJSON([&](const JSONResponse& r) {
        ++completions;
        answer = r;
    });
    const auto& r = await(answer);
    EXPECT_TRUE(net::isURLError(*r.error()->as<core::Error>(), net::URLErrorCode::cannotConnectToHost));
    EXPECT_EQ(request->retryCount(), 3u);
    // Four errors: the initial failure plus one for each retry, the last of which gets no.
    EXPECT_EQ(retrier->errors.size(), 4u);
    // Pumps again, so that a second delivery of the handler would be counted.
    dispatch::RunLoop::main().pump();
    EXPECT_EQ(completions, 1);
    // The delegate's table eventually drops the last task of the retried request.
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !manager->delegate()->requestForTask(*request->task()); }));
}

TEST_F(ManagerFixture, AValidationFailureIsWhatTheRetrierSees) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::json("{}", 503); });
    auto retrier = std::make_shared<CountingRetrier>();
    // One retry, so the 503 is seen twice and the second answer is no.
    retrier->retries = 1;
    manager->setRetrier(retrier);
    std::optional<DefaultDataResponse> answer;
    // Started once validated: a first attempt completed before its validation is not retried.
    manager->setStartRequestsImmediately(false);
    manager->request(server.url("/"))
        ->validateDefaults()
        ->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; })
        ->resume();
    // The final error is the validation failure, not a transport error.
    EXPECT_EQ(await(answer).error()->description(), "Response status code was unacceptable: 503.");
    // The validations belong to the request, so they run again for the retried task.
    EXPECT_EQ(retrier->errors, std::vector<std::string>(2, "Response status code was unacceptable: 503."));
    // The original request and one retry.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ManagerFixture, ReleasingTheManagerCancelsItsTasks) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::json("{}");
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    std::optional<JSONResponse> answer;
    manager->request(server.url("/"))->responseJSON([&](const JSONResponse& r) { answer = r; });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }));
    // Drops the fixture's manager while the request is stalled; the pending task ends with a
    // cancellation error.
    manager.reset();
    EXPECT_TRUE(net::isURLError(*await(answer).error()->as<core::Error>(), net::URLErrorCode::cancelled));
    server.releaseStalls();
}

TEST_F(ManagerFixture, ADataStreamTakesTheBodyInsteadOfTheRecord) {
    // A 100000-byte body, all of which should go to the stream.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, std::string(100000, 'y')); });
    std::atomic<std::size_t> streamed{0};
    // An atomic shared_ptr, because the observer may run on another thread while the test polls
    // it.
    std::atomic<std::shared_ptr<core::Notification>> completed;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        std::string(Notification::Name::Task::DidComplete),
        [&](const core::Notification& n) { completed = std::make_shared<core::Notification>(n); });
    std::optional<DefaultDataResponse> answer;
    // Started once the stream is set: bytes that came before it would go to the record.
    manager->setStartRequestsImmediately(false);
    auto request = manager->request(server.url("/"));
    // The stream callback only sums chunk sizes; the record keeps no bytes.
    request->setDataStream([&](const core::Bytes& chunk) { streamed += chunk.size(); })
        ->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; });
    request->resume();
    // Data is absent, unlike the empty-but-present body in the reply table earlier, because the
    // stream took the bytes.
    EXPECT_FALSE(await(answer).data());
    EXPECT_EQ(streamed, 100000u);
    // Progress still counts the streamed bytes.
    EXPECT_EQ(request->progress()->completedUnitCount(), 100000);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return completed.load() != nullptr; }));
    // The completion notification has no body to attach, so the ResponseData key is left out.
    EXPECT_FALSE(completed.load()->userInfo.contains(Notification::Key::ResponseData));
}
