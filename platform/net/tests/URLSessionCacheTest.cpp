// A URL session with a URL cache, over loopback and on the virtual clock: fresh answers come from
// the cache without a request, stale ones are revalidated (in the background within
// stale-while-revalidate), the four cache policies, what the delegate answers when asked to
// cache, what invalidates a stored answer, statuses other than 200, the Age field and ranges.
#include "platform/dispatch/Clock.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/Eventually.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <set>
#include <thread>

using namespace net;
using net::testkit::eventually;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

// What one task told its delegate.
struct TaskReport {
    std::vector<std::string> events;
    std::string body;
    std::shared_ptr<const HTTPURLResponse> response;
    std::optional<core::Error> error;
    std::shared_ptr<URLSessionTaskMetrics> metrics;
};

class CacheRecorder : public net::testkit::DelegateRecorder {
public:
    // The answer to an offer to cache; by default the proposal.
    std::function<std::shared_ptr<const CachedURLResponse>(std::shared_ptr<const CachedURLResponse>)> answerCaching;
    // When set, the offer's completion is handed here instead of being called.
    std::function<void(std::function<void(std::shared_ptr<const CachedURLResponse>)>, std::shared_ptr<const CachedURLResponse>)>
        holdCaching;
    bool asksAboutCaching = true;
    // Redirects are refused (the redirect is the answer) rather than followed.
    bool refusesRedirects = false;

    bool respondsTo(Callback c) const override { return c != Callback::dataTaskWillCacheResponse || asksAboutCaching; }

    void didReceiveResponse(const Session&, const DataTask& task, std::shared_ptr<const HTTPURLResponse> response,
                            std::function<void(ResponseDisposition)> completion) override {
        record([&] {
            auto& report = reports_[task->taskIdentifier()];
            report.events.push_back("response " + std::to_string(response->statusCode()));
            report.response = response;
        });
        completion(ResponseDisposition::allow);
    }
    void didReceiveData(const Session&, const DataTask& task, const core::Bytes& data) override {
        record([&] {
            auto& report = reports_[task->taskIdentifier()];
            if (report.events.empty() || report.events.back() != "data") report.events.push_back("data");
            report.body.append(data.begin(), data.end());
        });
    }
    void willPerformHTTPRedirection(const Session&, const Task& task, std::shared_ptr<const HTTPURLResponse> response,
                                    URLRequest next, std::function<void(std::optional<URLRequest>)> completion) override {
        record([&] { reports_[task->taskIdentifier()].events.push_back("redirect " + std::to_string(response->statusCode())); });
        if (refusesRedirects) completion(std::nullopt);
        else completion(std::move(next));
    }
    void willCacheResponse(const Session&, const DataTask& task, std::shared_ptr<const CachedURLResponse> proposed,
                           std::function<void(std::shared_ptr<const CachedURLResponse>)> completion) override {
        record([&] {
            reports_[task->taskIdentifier()].events.push_back("cache " + std::string(proposed->data.begin(), proposed->data.end()));
        });
        if (holdCaching) return holdCaching(std::move(completion), std::move(proposed));
        completion(answerCaching ? answerCaching(proposed) : proposed);
    }
    void didFinishCollectingMetrics(const Session&, const Task& task, std::shared_ptr<URLSessionTaskMetrics> metrics) override {
        record([&] {
            reports_[task->taskIdentifier()].metrics = std::move(metrics);
            reports_[task->taskIdentifier()].events.push_back("metrics");
        });
    }
    void didCompleteWithError(const Session&, const Task& task, const std::optional<core::Error>& error) override {
        record([&] {
            auto& report = reports_[task->taskIdentifier()];
            report.events.push_back(error ? "complete " + std::to_string(error->code) : "complete");
            report.error = error;
            done_.insert(task->taskIdentifier());
        });
    }

    TaskReport waitFor(const std::shared_ptr<URLSessionTask>& task) {
        const std::uint64_t id = task->taskIdentifier();
        EXPECT_TRUE(waitUntil([&] { return done_.count(id) > 0; })) << "task " << id << " never ended";
        return read([&] {
            auto it = reports_.find(id);
            return it == reports_.end() ? TaskReport{} : it->second;
        });
    }

private:
    std::map<std::uint64_t, TaskReport> reports_;
    std::set<std::uint64_t> done_;
};

struct SessionCacheFixture : ::testing::Test {
    std::shared_ptr<dispatch::VirtualClock> clock = std::make_shared<dispatch::VirtualClock>();
    // Room for an entry of 100 KiB (an entry may take a twentieth of the cache).
    std::shared_ptr<URLCache> cache = URLCache::create(4 << 20, 0);
    std::shared_ptr<CacheRecorder> recorder = std::make_shared<CacheRecorder>();
    std::shared_ptr<URLSession> session;
    // The server's answer to each request; by default a fresh-for-a-minute "v1".
    std::function<Reply(const RecordedRequest&)> answer = [](const RecordedRequest&) {
        Reply r = Reply::text(200, "v1");
        r.headers.push_back({"Cache-Control", "max-age=60"});
        return r;
    };
    LoopbackServer server{[this](const RecordedRequest& r) { return answer(r); }};

    SessionCacheFixture() {
        dispatch::Clock::setCurrent(clock);
        URLSessionConfiguration configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.urlCache = cache;
        session = URLSession::create(configuration, recorder);
    }
    ~SessionCacheFixture() override {
        session->invalidateAndCancel();
        dispatch::Clock::setCurrent(nullptr);
    }

    TaskReport run(const std::string& path, CachePolicy policy = CachePolicy::useProtocolCachePolicy, std::string method = "GET",
                   HTTPHeaders fields = {}) {
        URLRequest request(URL::parse(server.url(path)), policy);
        request.httpMethod = method;
        request.allHTTPHeaderFields = std::move(fields);
        auto task = session->dataTask(request);
        task->resume();
        return recorder->waitFor(task);
    }
};

using URLSessionCache = SessionCacheFixture;

std::string storedBody(URLCache& cache, const std::string& url) {
    auto stored = cache.cachedResponse(URLRequest(URL::parse(url)));
    return stored ? std::string(stored->data.begin(), stored->data.end()) : std::string();
}

TEST_F(URLSessionCache, AFreshAnswerComesFromTheCacheWithoutARequest) {
    auto first = run("/a");
    EXPECT_EQ(first.events, (std::vector<std::string>{"response 200", "data", "cache v1", "metrics", "complete"}));
    auto second = run("/a");
    EXPECT_EQ(second.events, (std::vector<std::string>{"response 200", "data", "metrics", "complete"}));
    EXPECT_EQ(second.body, "v1");
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_TRUE(second.metrics);
    ASSERT_EQ(second.metrics->transactionMetrics.size(), 1u);
    EXPECT_EQ(second.metrics->transactionMetrics[0].resourceFetchType, ResourceFetchType::localCache);
    EXPECT_EQ(first.metrics->transactionMetrics[0].resourceFetchType, ResourceFetchType::networkLoad);
    // Past max-age, with no validator, the request goes out again.
    clock->advance(61);
    EXPECT_EQ(run("/a").body, "v1");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(URLSessionCache, AStaleAnswerIsRevalidatedAndA304GivesTheStoredBody) {
    answer = [](const RecordedRequest& r) {
        if (r.headers.value("If-None-Match") == "\"e1\"") {
            Reply notModified = Reply::text(304, "");
            notModified.reason = "Not Modified";
            notModified.headers = {{"Cache-Control", "max-age=60"}, {"X-Refreshed", "yes"}, {"ETag", "\"e1\""}};
            return notModified;
        }
        Reply r200 = Reply::text(200, "picture");
        r200.headers.push_back({"Cache-Control", "max-age=10"});
        r200.headers.push_back({"ETag", "\"e1\""});
        return r200;
    };
    EXPECT_EQ(run("/p").body, "picture");
    clock->advance(20);
    auto revalidated = run("/p");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].headers.value("If-None-Match"), "\"e1\"");
    EXPECT_EQ(revalidated.events, (std::vector<std::string>{"response 200", "data", "cache picture", "metrics", "complete"}));
    EXPECT_EQ(revalidated.body, "picture");
    EXPECT_EQ(revalidated.response->value("X-Refreshed"), "yes");
    EXPECT_EQ(revalidated.response->value("Content-Type"), "text/plain; charset=utf-8");
    // The 304 refreshed the stored freshness: a minute from now on.
    clock->advance(50);
    EXPECT_EQ(run("/p").body, "picture");
    EXPECT_EQ(server.requestCount(), 2u);
    // A request with validators of its own gets the server's 304 itself.
    auto own = run("/p", CachePolicy::useProtocolCachePolicy, "GET", {{"If-None-Match", "\"e1\""}});
    EXPECT_EQ(own.response->statusCode(), 304);
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(URLSessionCache, TheFourPolicies) {
    answer = [](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "n" + r.target);
        reply.headers.push_back({"Cache-Control", "max-age=5"});
        return reply;
    };
    struct Case {
        CachePolicy policy;
        bool stored;     // a stale answer is in the cache
        std::size_t sent; // requests the task makes
        std::string body;
        long long error;
    };
    const Case cases[] = {
        {CachePolicy::useProtocolCachePolicy, true, 1, "n/s0", 0},
        {CachePolicy::reloadIgnoringLocalCacheData, true, 1, "n/s1", 0},
        {CachePolicy::returnCacheDataElseLoad, true, 0, "n/s2", 0},
        {CachePolicy::returnCacheDataDontLoad, true, 0, "n/s3", 0},
        {CachePolicy::returnCacheDataElseLoad, false, 1, "n/m2", 0},
        {CachePolicy::returnCacheDataDontLoad, false, 0, "", static_cast<long long>(URLErrorCode::resourceUnavailable)},
    };
    for (const auto& c : cases) {
        const std::string path = (c.stored ? "/s" : "/m") + std::to_string(static_cast<int>(c.policy));
        SCOPED_TRACE(path);
        if (c.stored) {
            run(path);
            clock->advance(10);
        }
        const std::size_t before = server.requestCount();
        auto report = run(path, c.policy);
        EXPECT_EQ(server.requestCount() - before, c.sent);
        EXPECT_EQ(report.body, c.body);
        EXPECT_EQ(report.error ? report.error->code : 0, c.error);
        if (c.error) {
            EXPECT_EQ(report.error->description, "resource unavailable");
        }
    }
}

TEST_F(URLSessionCache, WhatTheDelegateAnswersIsStored) {
    struct Case {
        const char* name;
        bool asks;
        std::function<std::shared_ptr<const CachedURLResponse>(std::shared_ptr<const CachedURLResponse>)> answer;
        std::string next; // the body of the next request, "" when it goes to the server
    };
    const Case cases[] = {
        {"not asked: stored as proposed", false, nullptr, "v1"},
        {"proposed", true, nullptr, "v1"},
        {"replaced", true,
         [](std::shared_ptr<const CachedURLResponse> proposed) {
             auto replaced = std::make_shared<CachedURLResponse>(*proposed);
             replaced->data = {'m', 'i', 'n', 'e'};
             return std::shared_ptr<const CachedURLResponse>(replaced);
         },
         "mine"},
        {"nothing", true, [](std::shared_ptr<const CachedURLResponse>) { return std::shared_ptr<const CachedURLResponse>(); }, ""},
        {"a replacement HTTP forbids keeping", true,
         [](std::shared_ptr<const CachedURLResponse> proposed) {
             auto replaced = std::make_shared<CachedURLResponse>(*proposed);
             replaced->response = std::make_shared<HTTPURLResponse>(proposed->response->url(), 200, "HTTP/1.1",
                                                                    HTTPHeaders{{"Cache-Control", "no-store"}});
             return std::shared_ptr<const CachedURLResponse>(replaced);
         },
         ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->asksAboutCaching = c.asks;
        recorder->answerCaching = c.answer;
        const std::string path = "/d" + std::to_string(n++);
        run(path);
        const std::size_t before = server.requestCount();
        auto next = run(path);
        EXPECT_EQ(server.requestCount() - before, c.next.empty() ? 1u : 0u);
        EXPECT_EQ(next.body, c.next.empty() ? "v1" : c.next);
    }
}

TEST_F(URLSessionCache, ATaskWaitsForTheCachingAnswerAndACancelMeanwhileStoresNothing) {
    std::mutex mutex;
    std::condition_variable offered;
    std::function<void(std::shared_ptr<const CachedURLResponse>)> held;
    std::shared_ptr<const CachedURLResponse> proposal;
    recorder->holdCaching = [&](auto completion, auto proposed) {
        std::lock_guard lock(mutex);
        held = std::move(completion);
        proposal = std::move(proposed);
        offered.notify_all();
    };
    auto task = session->dataTask(URLRequest(URL::parse(server.url("/held"))));
    task->resume();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(offered.wait_for(lock, std::chrono::seconds(20), [&] { return held != nullptr; }));
    }
    // Not complete while the delegate has not answered.
    EXPECT_NE(task->state(), URLSessionTask::State::completed);
    task->cancel();
    auto report = recorder->waitFor(task);
    EXPECT_EQ(report.events.back(), "complete -999");
    held(proposal); // too late: nothing is stored
    recorder->holdCaching = nullptr;
    EXPECT_EQ(run("/held").body, "v1");
    EXPECT_EQ(server.requestCount(), 2u);
    // A late answer given from another thread completes the task and stores.
    recorder->holdCaching = [&](auto completion, auto proposed) { std::thread([=] { completion(proposed); }).detach(); };
    run("/late");
    recorder->holdCaching = nullptr;
    run("/late");
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(URLSessionCache, WhatIsNeverStoredAndWhatInvalidates) {
    answer = [](const RecordedRequest& r) {
        Reply reply = Reply::text(200, r.method + " " + r.target);
        if (r.target == "/nostore") reply.headers.push_back({"Cache-Control", "no-store, max-age=60"});
        else if (r.target == "/public") reply.headers.push_back({"Cache-Control", "public, max-age=60"});
        else reply.headers.push_back({"Cache-Control", "max-age=60"});
        if (r.target == "/vary") reply.headers.push_back({"Vary", "Accept-Language"});
        return reply;
    };
    run("/nostore");
    run("/nostore");
    EXPECT_EQ(server.requestCount(), 2u);
    // An answer to a request with credentials is kept only when it says it may be.
    run("/auth", CachePolicy::useProtocolCachePolicy, "GET", {{"Authorization", "Basic dTpw"}});
    run("/auth", CachePolicy::useProtocolCachePolicy, "GET", {{"Authorization", "Basic dTpw"}});
    EXPECT_EQ(server.requestCount(), 4u);
    run("/public", CachePolicy::useProtocolCachePolicy, "GET", {{"Authorization", "Basic dTpw"}});
    run("/public", CachePolicy::useProtocolCachePolicy, "GET", {{"Authorization", "Basic dTpw"}});
    EXPECT_EQ(server.requestCount(), 5u);
    // Vary: another language is another answer.
    run("/vary", CachePolicy::useProtocolCachePolicy, "GET", {{"Accept-Language", "zh"}});
    run("/vary", CachePolicy::useProtocolCachePolicy, "GET", {{"Accept-Language", "zh"}});
    EXPECT_EQ(server.requestCount(), 6u);
    run("/vary", CachePolicy::useProtocolCachePolicy, "GET", {{"Accept-Language", "en"}});
    EXPECT_EQ(server.requestCount(), 7u);
    // A successful POST to the URL drops its stored answer.
    run("/item");
    run("/item", CachePolicy::useProtocolCachePolicy, "POST");
    EXPECT_EQ(server.requestCount(), 9u);
    EXPECT_EQ(run("/item").body, "GET /item");
    EXPECT_EQ(server.requestCount(), 10u);
}

TEST_F(URLSessionCache, StaleWhileRevalidateAnswersAtOnceAndRevalidatesOnceInTheBackground) {
    std::atomic<int> version{1};
    answer = [&](const RecordedRequest& r) {
        const std::string etag = "\"" + std::to_string(version.load()) + "\"";
        Reply reply = Reply::text(200, "v" + std::to_string(version.load()));
        if (r.headers.value("If-None-Match") == etag) {
            reply = Reply::text(304, "");
            reply.reason = "Not Modified";
        }
        reply.headers.push_back({"Cache-Control", "max-age=10, stale-while-revalidate=60"});
        reply.headers.push_back({"ETag", etag});
        // The background request waits until the test lets it go.
        if (r.headers.value("Cache-Control") == "max-age=0") reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    };
    EXPECT_EQ(run("/swr").body, "v1");
    version = 2;
    clock->advance(30); // twenty seconds stale, within the window
    // Answered from the cache at once, twice, while one background request waits at the server.
    for (int i = 0; i < 2; ++i) {
        auto stale = run("/swr");
        EXPECT_EQ(stale.body, "v1");
        ASSERT_TRUE(stale.metrics);
        EXPECT_EQ(stale.metrics->transactionMetrics[0].resourceFetchType, ResourceFetchType::localCache);
    }
    ASSERT_TRUE(eventually([&] { return server.requestCount() == 2; }));
    const RecordedRequest background = server.requests()[1];
    EXPECT_EQ(background.headers.value("If-None-Match"), "\"1\"");
    server.releaseStalls();
    // The changed resource replaces the stored one, fresh again; the task's delegate heard of
    // none of it.
    ASSERT_TRUE(eventually([&] { return storedBody(*cache, server.url("/swr")) == "v2"; }));
    EXPECT_EQ(run("/swr").body, "v2");
    EXPECT_EQ(server.requestCount(), 2u);

    // A 304 in the background refreshes the stored response; past the window the request waits
    // for the server. The revalidation before has stored its answer, but its task's end reaches
    // the engine's revalidator only through the delegate queue, and until then a stale hit starts
    // no other: on a busy machine the clock's jump can come first, so hits go on (each answered
    // from the cache) until one has started the next revalidation.
    clock->advance(30);
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(run("/swr").body, "v2");
        return server.requestCount() == 3;
    }));
    server.releaseStalls();
    ASSERT_TRUE(eventually([&] {
        auto stored = cache->cachedResponse(URLRequest(URL::parse(server.url("/swr"))));
        return stored && stored->responseDate == clock->wallTime();
    }));
    EXPECT_EQ(run("/swr").body, "v2");
    EXPECT_EQ(server.requestCount(), 3u);
    clock->advance(100);
    auto late = run("/swr");
    EXPECT_EQ(late.body, "v2");
    EXPECT_EQ(late.metrics->transactionMetrics[0].resourceFetchType, ResourceFetchType::networkLoad);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(URLSessionCache, StatusesCacheableByDefaultAreStoredAndReused) {
    answer = [](const RecordedRequest& r) {
        const int status = std::stoi(r.target.substr(1, 3));
        Reply reply = Reply::text(status, status == 204 ? "" : "s" + r.target); // a 204 has no body
        reply.reason = "Whatever";
        if (r.target.ends_with("heuristic")) {
            reply.headers.push_back({"Date", "Sun, 06 Nov 1994 08:49:37 GMT"});
            reply.headers.push_back({"Last-Modified", "Sun, 06 Nov 1994 06:49:37 GMT"}); // twelve minutes fresh
        } else if (r.target.ends_with("explicit")) {
            reply.headers.push_back({"Cache-Control", "max-age=60"});
        }
        return reply;
    };
    clock->setWallTime(784111777); // the replies' Date
    struct Case {
        int status;
        const char* freshness; // "heuristic", "explicit" or "none"
        bool reused;
    };
    const Case cases[] = {
        {200, "heuristic", true}, {203, "heuristic", true}, {204, "heuristic", true},  {300, "heuristic", true},
        {404, "heuristic", true}, {405, "heuristic", true}, {410, "heuristic", true},  {414, "heuristic", true},
        {501, "heuristic", true}, {203, "explicit", true},  {404, "explicit", true},   {410, "explicit", true},
        {500, "explicit", true},  {404, "none", false},     {500, "heuristic", false}, {403, "heuristic", false},
        {201, "heuristic", false},
    };
    for (const auto& c : cases) {
        const std::string path = "/" + std::to_string(c.status) + "/" + c.freshness;
        SCOPED_TRACE(path);
        const std::size_t before = server.requestCount();
        auto first = run(path);
        auto second = run(path);
        EXPECT_EQ(server.requestCount() - before, c.reused ? 1u : 2u);
        ASSERT_TRUE(second.response);
        EXPECT_EQ(second.response->statusCode(), c.status);
        EXPECT_EQ(second.body, c.status == 204 ? "" : "s" + path);
        EXPECT_FALSE(second.error);
    }
    // Past the heuristic freshness (a tenth of the two hours since Last-Modified) the request goes out.
    const std::size_t before = server.requestCount();
    clock->advance(721);
    run("/404/heuristic");
    EXPECT_EQ(server.requestCount() - before, 1u);
}

// A stored redirect is followed from the cache. One whose body was not read whole as it is sent
// (a coded body is left undecoded, a long one unread past its first pieces) is not stored: a
// later answer that is the redirect itself never shows such bytes.
TEST_F(URLSessionCache, AStoredRedirectIsFollowedFromTheCache) {
    const std::string longBody(100 * 1024, 'm');
    answer = [&longBody](const RecordedRequest& r) {
        if (r.target == "/target") {
            Reply reply = Reply::text(200, "arrived");
            reply.headers.push_back({"Cache-Control", "no-cache"});
            return reply;
        }
        const int status = std::stoi(r.target.substr(1, 3));
        Reply reply = Reply::text(status, "moved");
        reply.reason = "Moved";
        reply.headers.push_back({"Location", "/target"});
        if (r.target.ends_with("fresh")) reply.headers.push_back({"Cache-Control", "max-age=60"});
        if (r.target.find("/gzip/") != std::string::npos) {
            reply.body = testkit::encodedBody(testkit::BodyCoding::gzip, "moved");
            reply.headers.push_back({"Content-Encoding", "gzip"});
        } else if (r.target.find("/long/") != std::string::npos) {
            reply.body = longBody;
        }
        return reply;
    };
    struct Case {
        const char* path;
        bool kept;          // the redirect comes from the cache the second time
        std::string moved;  // else "": the second time the redirect is refused, and this is its body
    };
    const Case cases[] = {
        {"/301/fresh", true, ""},  {"/308/fresh", true, ""},   {"/302/fresh", true, ""},
        {"/307/fresh", true, ""},  {"/302/plain", false, ""},  {"/301/plain", false, ""},
        {"/301/gzip/fresh", false, "moved"},
        {"/301/long/fresh", false, longBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = server.requestCount();
        recorder->refusesRedirects = false;
        EXPECT_EQ(run(c.path).body, "arrived");
        recorder->refusesRedirects = !c.moved.empty();
        auto second = run(c.path);
        ASSERT_TRUE(second.response);
        ASSERT_TRUE(second.metrics);
        ASSERT_FALSE(second.metrics->transactionMetrics.empty());
        EXPECT_EQ(second.metrics->transactionMetrics[0].resourceFetchType,
                  c.kept ? ResourceFetchType::localCache : ResourceFetchType::networkLoad);
        if (!c.moved.empty()) {
            EXPECT_EQ(second.response->statusCode(), 301);
            EXPECT_EQ(second.body.size(), c.moved.size());
            EXPECT_TRUE(second.body == c.moved) << "the redirect's body as sent, decoded and whole";
            EXPECT_EQ(server.requestCount() - before, 3u);
            continue;
        }
        EXPECT_EQ(second.body, "arrived");
        EXPECT_EQ(second.response->url().path(), "/target");
        EXPECT_EQ(server.requestCount() - before, c.kept ? 3u : 4u);
        ASSERT_EQ(second.metrics->transactionMetrics.size(), 2u);
        EXPECT_EQ(second.metrics->redirectCount, 1);
    }
}

// A stale stored redirect is revalidated as any stale answer. Confirmed with 304, it is the stored
// redirect with the fields the 304 refreshed: the delegate follows or refuses it as a redirect from
// the server (refused, its stored body is the answer), and the next request within its new
// freshness follows it from the cache. A revalidation answered otherwise is the server's answer
// as it stands. The next resource is never asked for with the stored redirect's conditions.
// Download tasks do not read the cache: theirs ask the server and follow what it says.
TEST_F(URLSessionCache, AStaleStoredRedirectIsRevalidatedAndA304OneIsFollowed) {
    constexpr std::uint64_t kTargetLength = 300000;
    std::string target;
    for (std::uint64_t i = 0; i < kTargetLength; ++i) target += Reply::generatedByte(i);
    // The redirects are /<status>/<validator>/<answer to the condition>/<row>; a plain request
    // gets the redirect to /tgt.
    answer = [](const RecordedRequest& r) {
        if (r.target == "/tgt") {
            Reply reply = Reply::text(200, "", "application/octet-stream");
            reply.generatedLength = kTargetLength;
            return reply;
        }
        if (r.target == "/other") return Reply::text(200, "elsewhere");
        const int status = std::stoi(r.target.substr(1, 3));
        const bool etag = r.target.find("/etag/") != std::string::npos;
        const bool conditional = etag ? r.headers.value("If-None-Match") == "\"r1\"" : r.headers.contains("If-Modified-Since");
        Reply reply = Reply::text(status, "moved");
        reply.reason = "Moved";
        if (conditional && r.target.find("/304/") != std::string::npos) {
            reply = Reply::text(304, "");
            reply.reason = "Not Modified";
        } else if (conditional && r.target.find("/200/") != std::string::npos) {
            reply = Reply::text(200, "renewed");
        } else {
            reply.headers.push_back({"Location", conditional ? "/other" : "/tgt"});
        }
        reply.headers.push_back({"Cache-Control", "max-age=1"});
        reply.headers.push_back(etag ? std::pair<std::string, std::string>{"ETag", "\"r1\""}
                                     : std::pair<std::string, std::string>{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"});
        return reply;
    };
    enum class Kind { data, download };
    struct Case {
        int status;
        const char* validator; // "etag" or "date" (Last-Modified)
        const char* confirm;   // the server's answer to the condition: "304", "200", or "elsewhere" (a new redirect)
        bool follows;
        Kind kind;
    };
    const Case cases[] = {
        {301, "etag", "304", true, Kind::data},       {302, "etag", "304", true, Kind::data},
        {307, "etag", "304", true, Kind::data},       {308, "etag", "304", true, Kind::data},
        {301, "date", "304", true, Kind::data},       {302, "date", "304", true, Kind::data},
        {307, "date", "304", true, Kind::data},       {308, "date", "304", true, Kind::data},
        {301, "etag", "304", false, Kind::data},      {302, "date", "304", false, Kind::data},
        {307, "etag", "304", false, Kind::data},      {308, "date", "304", false, Kind::data},
        {301, "etag", "200", true, Kind::data},       {308, "date", "200", false, Kind::data},
        {301, "etag", "elsewhere", true, Kind::data}, {307, "date", "elsewhere", true, Kind::data},
        {302, "etag", "elsewhere", false, Kind::data},
        {301, "etag", "304", true, Kind::download},   {308, "date", "304", false, Kind::download},
    };
    int row = 0;
    for (const Case& c : cases) {
        const std::string path = "/" + std::to_string(c.status) + "/" + c.validator + "/" + c.confirm + "/" + std::to_string(row++);
        SCOPED_TRACE(path + (c.follows ? " followed" : " refused") + (c.kind == Kind::download ? " by a download" : ""));
        recorder->refusesRedirects = false;
        ASSERT_TRUE(run(path).body == target) << "the first request follows the redirect";
        ASSERT_TRUE(cache->cachedResponse(URLRequest(URL::parse(server.url(path)))));
        clock->advance(2.2);
        const std::size_t before = server.requestCount();
        recorder->refusesRedirects = !c.follows;
        const bool confirmed = c.kind == Kind::data && std::string(c.confirm) == "304";
        const bool elsewhere = c.kind == Kind::data && std::string(c.confirm) == "elsewhere";
        const std::string arrival = confirmed || c.kind == Kind::download ? target : elsewhere ? "elsewhere" : "renewed";

        std::string body;
        std::vector<std::string> events;
        std::shared_ptr<const HTTPURLResponse> response;
        if (c.kind == Kind::download) {
            auto task = session->downloadTask(URLRequest(URL::parse(server.url(path))));
            task->resume();
            auto report = recorder->waitFor(task);
            EXPECT_FALSE(report.error);
            events = report.events;
            body = recorder->downloaded();
            response = std::dynamic_pointer_cast<const HTTPURLResponse>(task->response());
        } else {
            auto report = run(path);
            EXPECT_FALSE(report.error) << report.error->description;
            body = report.body;
            events = report.events;
            response = report.response;
            ASSERT_TRUE(report.metrics);
            EXPECT_EQ(report.metrics->redirectCount, c.follows && std::string(c.confirm) != "200" ? 1 : 0);
        }
        ASSERT_TRUE(response);
        EXPECT_EQ(std::count(events.begin(), events.end(), "redirect " + std::to_string(c.status)),
                  std::string(c.confirm) == "200" ? 0 : 1)
            << "the delegate decides about the redirect";
        const auto requests = server.requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before].target, path);
        EXPECT_EQ(requests[before].headers.contains(std::string(c.validator) == "etag" ? "If-None-Match" : "If-Modified-Since"),
                  c.kind == Kind::data)
            << "the stale redirect is asked about";
        for (std::size_t i = before + 1; i < requests.size(); ++i) {
            EXPECT_FALSE(requests[i].headers.contains("If-None-Match") || requests[i].headers.contains("If-Modified-Since"))
                << requests[i].target << " asked for with the stored redirect's condition";
        }
        if (!c.follows && std::string(c.confirm) != "200") {
            EXPECT_EQ(response->statusCode(), c.status);
            EXPECT_EQ(body, "moved") << "the redirect's body, whole";
            EXPECT_EQ(server.requestCount() - before, 1u);
        } else {
            EXPECT_EQ(response->statusCode(), 200);
            EXPECT_EQ(body.size(), arrival.size());
            EXPECT_TRUE(body == arrival) << "the answer at the end of the road, whole";
            EXPECT_EQ(server.requestCount() - before, std::string(c.confirm) == "200" ? 1u : 2u);
        }
        if (!confirmed) continue;
        // Refreshed by the 304: followed (or refused) from the cache without asking the server.
        auto again = run(path);
        ASSERT_TRUE(again.metrics);
        ASSERT_FALSE(again.metrics->transactionMetrics.empty());
        EXPECT_EQ(again.metrics->transactionMetrics[0].resourceFetchType, ResourceFetchType::localCache);
        EXPECT_TRUE(again.body == (c.follows ? target : "moved"));
        EXPECT_EQ(server.requestCount() - before, c.follows ? 3u : 1u);
    }
}

// A chain of stale stored redirects, each confirmed with 304, ends at the redirect limit as a
// chain of the server's own does.
TEST_F(URLSessionCache, AChainOfConfirmedStaleRedirectsEndsAtTheLimit) {
    answer = [](const RecordedRequest& r) {
        Reply reply = Reply::text(301, "moved");
        if (r.headers.value("If-None-Match") == "\"r1\"") {
            reply = Reply::text(304, "");
            reply.reason = "Not Modified";
        } else {
            reply.headers.push_back({"Location", "/chain/" + std::to_string(std::stoi(r.target.substr(7)) + 1)});
        }
        reply.headers.push_back({"Cache-Control", "max-age=1"});
        reply.headers.push_back({"ETag", "\"r1\""});
        return reply;
    };
    constexpr long long kTooMany = static_cast<long long>(URLErrorCode::httpTooManyRedirects);
    auto first = run("/chain/0");
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->code, kTooMany);
    const std::size_t hops = server.requestCount();
    clock->advance(2.2);
    auto second = run("/chain/0");
    ASSERT_TRUE(second.error) << "ended with " << (second.response ? second.response->statusCode() : 0);
    EXPECT_EQ(second.error->code, kTooMany);
    ASSERT_EQ(server.requestCount(), 2 * hops) << "each hop asked for once";
    // The last hop's redirect was never followed, so never kept: the others are asked about.
    const auto requests = server.requests();
    for (std::size_t i = hops; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i].headers.value("If-None-Match"), "\"r1\"");
}

// RFC 9111, 5.1: the first member of an Age list counts (two lines make one list), and an invalid
// Age is ignored, as browsers do (the public caching suite's age-parse tests).
TEST_F(URLSessionCache, AnAgeListOrRepeatedAgeCountsItsFirstValueAndAnInvalidOneIsIgnored) {
    struct Case {
        const char* path;
        std::vector<std::string> ages; // Age lines as sent
        bool fresh;                    // with max-age=3600: the second request comes from the cache
    };
    const Case cases[] = {
        {"/list", {"7200, 0"}, false},          // age-parse-suffix
        {"/lines", {"7200", "0"}, false},       // age-parse-suffix-twoline
        {"/young", {"60, 9000"}, true},
        {"/old", {"7200"}, false},
        {"/nonnumeric", {"abc"}, true},         // age-parse-nonnumeric
        {"/negative", {"-7200"}, true},         // age-parse-negative
        {"/float", {"7200.0"}, true},           // age-parse-float
        {"/word", {"recently"}, true},
        {"/quoted", {"\"7200\""}, true},
        {"/invalid-first", {"abc", "7200"}, true},
    };
    answer = [&cases](const RecordedRequest& r) {
        Reply reply = Reply::text(200, r.target);
        reply.headers.push_back({"Cache-Control", "max-age=3600"});
        for (const Case& c : cases)
            if (r.target == c.path)
                for (const std::string& age : c.ages) reply.headers.push_back({"Age", age});
        return reply;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = server.requestCount();
        run(c.path);
        EXPECT_EQ(run(c.path).body, c.path);
        EXPECT_EQ(server.requestCount() - before, c.fresh ? 1u : 2u);
    }
}

// A transfer coding the session does not know is read to the connection's close when chunked
// is not last (RFC 9112, 6.3), as browsers read it, and the body comes as it was sent; one it
// knows is undone. Such an answer is stored like any other (the public caching suite's
// headers-store-Transfer-Encoding).
TEST_F(URLSessionCache, AnUnknownTransferCodingIsReadToTheConnectionsCloseAndStored) {
    const std::string body = "This body is 36 bytes long, exactly."; // as in the suite
    ASSERT_EQ(body.size(), 36u);
    const auto chunked = [](const std::string& bytes) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", bytes.size());
        return std::string(size) + "\r\n" + bytes + "\r\n0\r\n\r\n";
    };
    struct Case {
        const char* path;
        const char* transferEncoding;
        std::string sent; // the bytes after the head, up to the close
    };
    const Case cases[] = {
        {"/unknown", "arizqhypgxofwne", body},
        {"/unknown-upper", "ARIZQHYPGXOFWNE", body},
        {"/two-unknown", "foo, bar", body},
        {"/unknown-then-chunked", "arizqhypgxofwne, chunked", chunked(body)},
        {"/identity", "identity", body},
        {"/chunked", "chunked", chunked(body)},
        {"/gzip-then-chunked", "gzip, chunked", chunked(testkit::encodedBody(testkit::BodyCoding::gzip, body))},
    };
    answer = [&cases](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "");
        reply.headers.push_back({"Cache-Control", "max-age=3600"});
        for (const Case& c : cases) {
            if (r.target != c.path) continue;
            reply.headers.push_back({"Transfer-Encoding", c.transferEncoding});
            reply.body = c.sent;
        }
        reply.lengthByClose = true;
        return reply;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = server.requestCount();
        auto first = run(c.path);
        EXPECT_FALSE(first.error) << (first.error ? first.error->description : "");
        EXPECT_EQ(first.body, body);
        ASSERT_TRUE(first.response);
        EXPECT_EQ(first.response->value("Transfer-Encoding"), c.transferEncoding);
        auto second = run(c.path);
        EXPECT_FALSE(second.error);
        EXPECT_EQ(second.body, body);
        EXPECT_EQ(server.requestCount() - before, 1u) << "the second answer comes from the cache";
    }
}

// The fields of the connection an answer came over are not kept with it: neither the cache's own
// look-up nor a later answer from it carries them, nor an answer a 304 refreshed. The 304's own
// connection fields do not join the stored ones either.
TEST_F(URLSessionCache, TheConnectionsOwnFieldsAreNotStored) {
    const std::vector<std::pair<std::string, std::string>> connectionFields = {
        {"Connection", "keep-alive, X-Hop"}, {"Keep-Alive", "timeout=5"}, {"X-Hop", "1"},
        {"Proxy-Connection", "keep-alive"},  {"TE", "trailers"},          {"Upgrade", "h2c"}};
    answer = [connectionFields](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "");
        if (r.headers.value("If-None-Match") == "\"e1\"") {
            reply = Reply::text(304, "");
            reply.reason = "Not Modified";
            reply.headers = {{"Cache-Control", "max-age=10"}, {"ETag", "\"e1\""}, {"X-Refreshed", "yes"}};
        } else {
            reply.headers.push_back({"Cache-Control", "max-age=10"});
            reply.headers.push_back({"ETag", "\"e1\""});
            reply.headers.push_back({"Transfer-Encoding", "chunked"});
            reply.body = "4\r\nbody\r\n0\r\n\r\n";
            reply.lengthByClose = true;
        }
        for (const auto& field : connectionFields) reply.headers.push_back(field);
        return reply;
    };
    const std::string url = server.url("/hop");
    const auto expectEndToEndOnly = [&](const HTTPURLResponse& response) {
        for (const char* name : {"Connection", "Keep-Alive", "X-Hop", "Proxy-Connection", "TE", "Transfer-Encoding", "Upgrade"})
            EXPECT_FALSE(response.allHeaderFields().contains(name)) << name;
        EXPECT_EQ(response.value("ETag"), "\"e1\"");
        EXPECT_EQ(response.value("Content-Type"), "text/plain; charset=utf-8");
    };
    auto first = run("/hop");
    ASSERT_FALSE(first.error);
    EXPECT_EQ(first.body, "body");
    EXPECT_EQ(first.response->value("X-Hop"), "1") << "the network's answer keeps what came with it";
    const auto expectStoredAndServed = [&](const char* when) {
        SCOPED_TRACE(when);
        auto stored = cache->cachedResponse(URLRequest(URL::parse(url)));
        ASSERT_TRUE(stored && stored->response);
        expectEndToEndOnly(*stored->response);
        auto fromCache = run("/hop");
        ASSERT_TRUE(fromCache.response);
        EXPECT_EQ(fromCache.body, "body");
        expectEndToEndOnly(*fromCache.response);
    };
    expectStoredAndServed("stored from the network");
    ASSERT_EQ(server.requestCount(), 1u);
    clock->advance(20);
    auto revalidated = run("/hop");
    ASSERT_EQ(server.requestCount(), 2u);
    ASSERT_TRUE(revalidated.response);
    EXPECT_EQ(revalidated.response->value("X-Refreshed"), "yes");
    expectEndToEndOnly(*revalidated.response);
    expectStoredAndServed("refreshed by a 304");
    EXPECT_EQ(server.requestCount(), 2u);
}

// An answer stale at once with nothing to revalidate it by is stored as browsers store it:
// under the protocol's rules a request loads anew (and the new answer replaces it); the policies
// that take stored data whatever its age find it.
TEST_F(URLSessionCache, AnAnswerStaleAtOnceIsStoredForThePoliciesThatTakeStaleData) {
    answer = [](const RecordedRequest& r) {
        const std::string target = r.target.substr(0, r.target.find('?'));
        const int status = target.starts_with("/404") ? 404 : 200;
        Reply reply = Reply::text(status, (r.headers.value("X-Round") == "1" ? "n1" : "n0") + r.target);
        if (target.ends_with("/max-age-0")) reply.headers.push_back({"Cache-Control", "max-age=0"});
        if (target.ends_with("/expired")) reply.headers.push_back({"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"});
        if (target.ends_with("/no-store")) reply.headers.push_back({"Cache-Control", "no-store"});
        return reply;
    };
    using P = CachePolicy;
    struct Case {
        const char* path;
        P policy;                // of the second request
        bool stored;             // the first answer is in the cache
        std::size_t sent;        // requests of the second task
        std::string body;        // its body ("n1" came from the server the second time)
        long long error;
    };
    constexpr long long kUnavailable = static_cast<long long>(URLErrorCode::resourceUnavailable);
    const Case cases[] = {
        {"/plain", P::useProtocolCachePolicy, true, 1, "n1/plain", 0},
        {"/plain", P::reloadIgnoringLocalCacheData, true, 1, "n1/plain", 0},
        {"/plain", P::returnCacheDataElseLoad, true, 0, "n0/plain", 0},
        {"/plain", P::returnCacheDataDontLoad, true, 0, "n0/plain", 0},
        {"/max-age-0", P::returnCacheDataElseLoad, true, 0, "n0/max-age-0", 0},
        {"/max-age-0", P::useProtocolCachePolicy, true, 1, "n1/max-age-0", 0},
        {"/expired", P::returnCacheDataDontLoad, true, 0, "n0/expired", 0},
        {"/404/plain", P::returnCacheDataDontLoad, true, 0, "n0/404/plain", 0},
        {"/no-store", P::returnCacheDataElseLoad, false, 1, "n1/no-store", 0},
        {"/no-store", P::returnCacheDataDontLoad, false, 0, "", kUnavailable},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each case on a URL of its own: the path, then a query naming the round.
        const std::string path = std::string(c.path) + "?" + std::to_string(round++);
        SCOPED_TRACE(path);
        auto first = run(path, P::useProtocolCachePolicy, "GET", {{"X-Round", "0"}});
        EXPECT_EQ(first.body, "n0" + path);
        const bool offered = std::find(first.events.begin(), first.events.end(), "cache n0" + path) != first.events.end();
        EXPECT_EQ(offered, c.stored);
        EXPECT_EQ(storedBody(*cache, server.url(path)), c.stored ? "n0" + path : "");
        const std::size_t before = server.requestCount();
        auto second = run(path, c.policy, "GET", {{"X-Round", "1"}});
        EXPECT_EQ(server.requestCount() - before, c.sent);
        const std::string expected = c.body.empty() ? "" : c.body.substr(0, 2) + path;
        EXPECT_EQ(second.body, expected);
        EXPECT_EQ(second.error ? second.error->code : 0, c.error);
        // A new answer from the server replaces the stored one.
        if (c.stored && c.sent == 1) {
            EXPECT_EQ(storedBody(*cache, server.url(path)), "n1" + path);
        }
    }
}

TEST_F(URLSessionCache, ARangeComesFromAStoredResponseThatHoldsItOrFromTheServer) {
    answer = [](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "0123456789");
        reply.headers.push_back({"Cache-Control", "max-age=60"});
        reply.headers.push_back({"ETag", "\"a\""});
        if (auto range = r.headers.value("Range")) {
            // The server's own parts, marked so that the test tells them from the cache's.
            reply = Reply::text(206, r.target == "/part" ? "klmnopqrst" : "S" + *range);
            reply.reason = "Partial Content";
            reply.headers.push_back({"Cache-Control", "max-age=60"});
            reply.headers.push_back({"ETag", "\"a\""});
            reply.headers.push_back({"Content-Range", r.target == "/part" ? "bytes 10-19/100" : "bytes 0-9/100"});
        }
        return reply;
    };
    auto ranged = [&](const std::string& path, std::string range, HTTPHeaders more = {}) {
        more.set("Range", std::move(range));
        return run(path, CachePolicy::useProtocolCachePolicy, "GET", std::move(more));
    };
    // From a stored whole response.
    run("/whole");
    struct Case {
        const char* range;
        HTTPHeaders more;
        bool fromCache;
        std::string body;
        std::string contentRange;
    };
    const Case cases[] = {
        {"bytes=2-4", {}, true, "234", "bytes 2-4/10"},
        {"bytes=-2", {}, true, "89", "bytes 8-9/10"},
        {"bytes=7-", {}, true, "789", "bytes 7-9/10"},
        {"bytes=10-", {}, false, "Sbytes=10-", "bytes 0-9/100"},        // past the end: the server judges
        {"bytes=0-1,4-5", {}, false, "Sbytes=0-1,4-5", "bytes 0-9/100"}, // several ranges
        {"bytes=2-4", {{"If-Range", "\"a\""}}, false, "Sbytes=2-4", "bytes 0-9/100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const std::size_t before = server.requestCount();
        auto report = ranged("/whole", c.range, c.more);
        EXPECT_EQ(server.requestCount() - before, c.fromCache ? 0u : 1u);
        EXPECT_EQ(report.response->statusCode(), 206);
        EXPECT_EQ(report.body, c.body);
        EXPECT_EQ(report.response->value("Content-Range"), c.contentRange);
    }
    // The parts the server sent did not replace the whole response of the same representation.
    EXPECT_EQ(run("/whole").body, "0123456789");
    EXPECT_EQ(storedBody(*cache, server.url("/whole")), "0123456789");

    // A stored part: it answers ranges it holds, never a request for the whole.
    EXPECT_EQ(ranged("/part", "bytes=10-19").body, "klmnopqrst");
    std::size_t before = server.requestCount();
    auto within = ranged("/part", "bytes=12-13");
    EXPECT_EQ(within.body, "mn");
    EXPECT_EQ(within.response->value("Content-Range"), "bytes 12-13/100");
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(ranged("/part", "bytes=15-25").body, "klmnopqrst");
    EXPECT_EQ(server.requestCount(), before + 1);
    auto whole = run("/part");
    EXPECT_EQ(whole.response->statusCode(), 200);
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(server.requestCount(), before + 2);
    // Nothing to load from, and the stored part lacks the bytes: unavailable.
    cache->removeAllCachedResponses();
    ranged("/part", "bytes=10-19");
    auto unavailable = run("/part", CachePolicy::returnCacheDataDontLoad);
    ASSERT_TRUE(unavailable.error);
    EXPECT_EQ(unavailable.error->code, static_cast<long long>(URLErrorCode::resourceUnavailable));
    // A stale stored response: the range goes to the server.
    run("/whole");
    clock->advance(61);
    before = server.requestCount();
    EXPECT_EQ(ranged("/whole", "bytes=2-4").body, "Sbytes=2-4");
    EXPECT_EQ(server.requestCount(), before + 1);
}

TEST(URLSessionSharedCache, TwoSessionsShareOneCache) {
    auto cache = URLCache::create(1 << 20, 0);
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, r.target);
        reply.headers.push_back({"Cache-Control", "max-age=600"});
        return reply;
    });
    URLSessionConfiguration configuration = URLSessionConfiguration::ephemeralConfiguration();
    configuration.urlCache = cache;
    auto recorderA = std::make_shared<CacheRecorder>();
    auto recorderB = std::make_shared<CacheRecorder>();
    auto a = URLSession::create(configuration, recorderA);
    auto b = URLSession::create(configuration, recorderB);
    std::vector<std::pair<std::shared_ptr<CacheRecorder>, std::shared_ptr<URLSessionDataTask>>> tasks;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 8; ++i) {
            for (auto& [recorder, session] : {std::pair{recorderA, a}, std::pair{recorderB, b}}) {
                auto task = session->dataTask(URLRequest(URL::parse(server.url("/" + std::to_string(i)))));
                task->resume();
                tasks.emplace_back(recorder, task);
            }
        }
        for (auto& [recorder, task] : tasks) {
            auto report = recorder->waitFor(task);
            EXPECT_EQ(report.body, task->originalRequest()->url->path());
        }
        tasks.clear();
    }
    // Every URL went to the server at least once, and later rounds came from the cache.
    EXPECT_GE(server.requestCount(), 8u);
    EXPECT_LE(server.requestCount(), 16u);
    a->invalidateAndCancel();
    b->invalidateAndCancel();
}

} // namespace
