// Requests, task delegates and the session delegate's routing, without a network: what they
// print, what a request without a task does, and how challenges and events are routed.

#include "Libs/HTTPLayer/DownloadRequest.h"
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/MediaRange.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/SessionManager.h"
#include "Libs/HTTPLayer/UploadRequest.h"

#include "platform/core/NotificationCenter.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"

#include <gtest/gtest.h>

using namespace http;
using Callback = net::URLSessionDelegate::Callback;
using D = net::AuthChallengeDisposition;

namespace {

struct RequestFixture : ::testing::Test {
    std::shared_ptr<SessionManager> manager;

    std::vector<std::shared_ptr<Request>> made;

    void SetUp() override { manager = makeManager(net::URLSessionConfiguration::ephemeralConfiguration()); }
    // The session cancels only tasks that were started, so the never-started tasks made here are
    // cancelled one by one; their requests then leave the session delegate's table.
    void TearDown() override {
        for (const auto& r : made) r->cancel();
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] {
            return std::none_of(made.begin(), made.end(), [&](const auto& r) {
                return r->task() && manager->delegate()->requestForTask(*r->task());
            });
        }));
    }

    template <class Argument>
    std::shared_ptr<DataRequest> request(const Argument& argument) {
        auto r = manager->request(argument);
        made.push_back(r);
        return r;
    }

    static std::shared_ptr<SessionManager> makeManager(net::URLSessionConfiguration configuration) {
        auto m = SessionManager::create(std::move(configuration));
        m->setStartRequestsImmediately(false);
        return m;
    }
    // A request whose task is made but never started.
    std::shared_ptr<DataRequest> post(const std::string& url, std::string body, HTTPHeaders headers = {}) {
        net::URLRequest r(net::URL::parse(url));
        r.httpMethod = "POST";
        r.allHTTPHeaderFields = std::move(headers);
        r.httpBody = core::Bytes(body.begin(), body.end());
        return request(URLRequestConvertible(r));
    }
};

} // namespace

TEST_F(RequestFixture, DebugDescriptionIsACurlCommand) {
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    configuration.httpAdditionalHeaders = HTTPHeaders{{"X-Session", "s"}, {"Cookie", "never=1"}};
    configuration.httpCookieStorage->setCookie({"sid", "42", "127.0.0.1", "/", false});
    configuration.httpCookieStorage->setCookie({"lang", "zh", "127.0.0.1", "/", false});
    manager = makeManager(configuration);
    auto request = post("http://127.0.0.1:8080/api?x=1", R"(a="b"&c=\"d)",
                        HTTPHeaders{{"Content-Type", "text/plain"}, {"X-Session", "r\"q"}, {"Cookie", "no=1"}});
    request->setCredential("user", "secret", net::URLCredentialPersistence::none);
    EXPECT_EQ(request->debugDescription(),
              "$ curl -v \\\n\t"
              "-X POST \\\n\t"
              "-u user:secret \\\n\t"
              "-b \"sid=42;lang=zh\" \\\n\t"
              "-H \"X-Session: r\\\"q\" \\\n\t"
              "-H \"Content-Type: text/plain\" \\\n\t"
              "-d \"a=\\\"b\\\"&c=\\\\\\\"d\" \\\n\t"
              "\"http://127.0.0.1:8080/api?x=1\"");
    EXPECT_EQ(request->description(), "POST http://127.0.0.1:8080/api?x=1");
}

TEST_F(RequestFixture, DebugDescriptionLeavesOutWhatDoesNotApply) {
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    configuration.urlCredentialStorage = nullptr; // then not even the request's own credential is printed
    configuration.httpCookieStorage = nullptr;
    manager = makeManager(configuration);
    auto get = request("http://h/p");
    get->setCredential("u", "p", net::URLCredentialPersistence::none);
    EXPECT_EQ(get->debugDescription(), "$ curl -v \\\n\t\"http://h/p\"");

    net::URLRequest lower(net::URL::parse("http://h/p"));
    lower.httpMethod = "get";
    lower.httpBody = core::Bytes{0xff, 0xfe}; // not UTF-8: no -d part
    EXPECT_EQ(request(URLRequestConvertible(lower))->debugDescription(), "$ curl -v \\\n\t-X get \\\n\t\"http://h/p\"");

    EXPECT_EQ(request("/relative/path")->debugDescription(), "$ curl command could not be created");
    EXPECT_EQ(request("http://bad url")->debugDescription(), "$ curl command could not be created");
}

TEST_F(RequestFixture, ARequestWithoutATaskPostsNothingAndReleasesItsHandlersOnResume) {
    std::vector<std::string> posted;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        "", [&](const core::Notification& n) { if (n.name.rfind("org.httplayer", 0) == 0) posted.push_back(n.name); });
    auto request = this->request("http://bad url");
    std::optional<DefaultDataResponse> answer;
    request->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; });
    request->suspend();
    request->cancel();
    request->resume();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(request->startTime());
    EXPECT_FALSE(answer->request());
    // Its timeline starts when it is stamped, after the end stamp: the differences come out negative.
    EXPECT_LT(answer->timeline().requestDuration(), 0.000001);
}

TEST_F(RequestFixture, ResumingTwiceKeepsTheFirstStartTimeAndPostsTwice) {
    int resumes = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(std::string(Notification::Name::Task::DidResume),
                                                                       [&](const core::Notification&) { ++resumes; });
    auto request = this->request("http://127.0.0.1:9/");
    request->resume();
    auto first = request->startTime();
    request->resume();
    EXPECT_EQ(request->startTime(), first);
    EXPECT_EQ(resumes, 2);
    request->cancel();
}

TEST_F(RequestFixture, RequestsFallBackToTheirTaskDescription) {
    auto url = *net::URL::parse("http://h/x");
    auto session = manager->session();
    auto data = Request::create<DataRequest>(
        session, Request::RequestTask::data(std::make_shared<const DataRequest::Requestable>(net::URLRequest(url)), nullptr));
    EXPECT_EQ(data->request()->url, url);
    auto upload = Request::create<UploadRequest>(
        session, Request::RequestTask::upload(UploadRequest::Uploadable::file(net::URL::fileURL("/tmp/f"), net::URLRequest(url)), nullptr));
    EXPECT_EQ(upload->request()->url, url);
    EXPECT_TRUE(upload->uploadProgress());
    auto resumed = Request::create<DownloadRequest>(
        session, Request::RequestTask::download(DownloadRequest::Downloadable::resumeData(core::Bytes{1}), nullptr));
    EXPECT_FALSE(resumed->request());
    EXPECT_EQ(resumed->setProgressHandler(nullptr, nullptr), resumed);
    EXPECT_EQ(Request::basicAuthorizationHeader("Aladdin", "open sesame"),
              (std::pair<std::string, std::string>{"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
}

TEST_F(RequestFixture, ANewTaskResetsThePerAttemptStateOnly) {
    auto request = post("http://127.0.0.1:9/", "x");
    auto delegate = std::dynamic_pointer_cast<DataTaskDelegate>(request->delegate());
    ASSERT_TRUE(delegate);
    auto stream = [](const core::Bytes&) {};
    request->setDataStream(stream)->setCredential("u", "p", net::URLCredentialPersistence::none);
    delegate->error = Error(HTTPError::invalidURL("first"));
    delegate->mutableData = {1, 2};
    delegate->totalBytesReceived = 2;
    auto oldProgress = request->progress();
    delegate->setTask(manager->session()->dataTask(net::URLRequest(net::URL::parse("http://127.0.0.1:9/"))));
    EXPECT_FALSE(delegate->error);
    EXPECT_TRUE(delegate->mutableData.empty());
    EXPECT_EQ(delegate->totalBytesReceived, 0);
    EXPECT_NE(request->progress(), oldProgress);
    EXPECT_TRUE(delegate->credential());
    EXPECT_TRUE(delegate->dataStream);
    request->setDataStream(nullptr);
    EXPECT_EQ(delegate->data(), core::Bytes{}); // collecting again: empty, not absent
}

TEST_F(RequestFixture, TheFirstCompletionErrorWinsAndDownloadsKeepResumeData) {
    auto download = Request::create<DownloadRequest>(
        manager->session(), Request::RequestTask::download(nullptr, nullptr), Error(HTTPError::invalidURL("first")));
    auto delegate = std::static_pointer_cast<DownloadTaskDelegate>(download->delegate());
    core::Error cancelled{"URLErrorDomain", -999, "cancelled", core::Dictionary{{net::kDownloadTaskResumeDataKey, core::Bytes{7}}}};
    delegate->didCompleteWithError(manager->session(), nullptr, Error(cancelled));
    EXPECT_EQ(delegate->error->description(), "URL is not valid: first");
    EXPECT_EQ(download->resumeData(), core::Bytes{7});
    EXPECT_FALSE(delegate->queue()->isSuspended());
}

TEST_F(RequestFixture, SessionDelegateRespondsOnlyToWhatItHandles) {
    auto delegate = SessionDelegate::create();
    const Callback unanswered[] = {Callback::sessionDidFinishEventsForBackgroundURLSession, Callback::sessionDidBecomeInvalid,
                                   Callback::sessionDidReceiveChallenge, Callback::taskWillPerformHTTPRedirection,
                                   Callback::dataTaskDidReceiveResponse, Callback::streamTaskReadClosed,
                                   Callback::streamTaskWriteClosed, Callback::streamTaskBetterRouteDiscovered,
                                   Callback::streamTaskDidBecomeStreams};
    for (auto c : unanswered) EXPECT_FALSE(delegate->respondsTo(c)) << static_cast<int>(c);
    const Callback answered[] = {Callback::taskDidComplete, Callback::taskDidReceiveChallenge, Callback::dataTaskDidReceiveData,
                                 Callback::taskDidFinishCollectingMetrics, Callback::downloadTaskDidFinishDownloading};
    for (auto c : answered) EXPECT_TRUE(delegate->respondsTo(c)) << static_cast<int>(c);

    delegate->taskWillPerformHTTPRedirection = [](auto&, auto&, auto, const net::URLRequest&) { return std::nullopt; };
    delegate->dataTaskDidReceiveResponseWithCompletion = [](auto&, auto&, auto, auto done) { done(net::ResponseDisposition::allow); };
    delegate->streamTaskReadClosed = [](auto&, auto&) {};
    delegate->streamTaskDidBecomeInputStream = [](auto&, auto&, auto, auto) {};
    EXPECT_TRUE(delegate->respondsTo(Callback::streamTaskDidBecomeStreams));
    EXPECT_TRUE(delegate->respondsTo(Callback::taskWillPerformHTTPRedirection));
    EXPECT_TRUE(delegate->respondsTo(Callback::dataTaskDidReceiveResponse));
    EXPECT_TRUE(delegate->respondsTo(Callback::streamTaskReadClosed));
}

// The session never raises challenges itself (its transport checks certificates), so the routing
// is driven by calling the delegate directly.
TEST_F(RequestFixture, ChallengesAreRoutedByTheirOrderOfRules) {
    auto request = post("http://127.0.0.1:9/", "x");
    auto task = request->task();
    const auto& session = manager->session();
    auto delegate = manager->delegate();
    net::URLProtectionSpace basic{"127.0.0.1", 9, "http", "r", "basic"};
    session->configuration().urlCredentialStorage->setCredential({"stored", "pw"}, basic, /*asDefault=*/true);

    struct Case {
        std::string name;
        net::URLAuthenticationChallenge challenge;
        bool useRequestCredential;
        bool registered;
        D disposition;
        std::string user;
    };
    net::URLProtectionSpace trust{"127.0.0.1", 9, "https", std::nullopt, net::kAuthenticationMethodServerTrust};
    const Case cases[] = {
        {"server trust", {trust, 0, nullptr, nullptr}, true, true, D::performDefaultHandling, ""},
        {"failed before", {basic, 1, nullptr, nullptr}, true, true, D::rejectProtectionSpace, ""},
        {"request credential", {basic, 0, nullptr, nullptr}, true, true, D::useCredential, "u"},
        {"stored credential", {basic, 0, nullptr, nullptr}, false, true, D::useCredential, "stored"},
        {"unregistered", {basic, 0, nullptr, nullptr}, true, false, D::performDefaultHandling, ""},
    };
    for (const auto& c : cases) {
        if (c.useRequestCredential) request->setCredential("u", "p", net::URLCredentialPersistence::none); else request->delegate()->clearCredential();
        delegate->setRequestForTask(*task, c.registered ? request : nullptr);
        std::optional<D> disposition;
        std::string user;
        delegate->didReceiveChallenge(session, task, c.challenge, [&](D d, std::optional<net::URLChallengeCredential> cred) {
            disposition = d;
            if (cred && cred->userCredential) user = cred->userCredential->user;
        });
        EXPECT_EQ(disposition, c.disposition) << c.name;
        EXPECT_EQ(user, c.user) << c.name;
    }

    // An override with a completion wins over the plain one and alone answers.
    delegate->taskDidReceiveChallenge = [](auto&, auto&, auto&) { return SessionDelegate::ChallengeAnswer{D::rejectProtectionSpace, {}}; };
    delegate->taskDidReceiveChallengeWithCompletion = [](auto&, auto&, auto&, net::ChallengeCompletion done) {
        done(D::cancelAuthenticationChallenge, std::nullopt);
    };
    std::optional<D> disposition;
    delegate->didReceiveChallenge(session, task, cases[2].challenge, [&](D d, auto) { disposition = d; });
    EXPECT_EQ(disposition, D::cancelAuthenticationChallenge);
    delegate->setRequestForTask(*task, nullptr);
}

TEST_F(RequestFixture, EventsForTheWrongKindOfDelegateAreDropped) {
    auto request = post("http://127.0.0.1:9/", "x");
    auto task = std::static_pointer_cast<net::URLSessionDataTask>(request->task());
    auto delegate = manager->delegate();
    delegate->setRequestForTask(*task, request);
    // Upload progress for a plain data delegate: nothing happens.
    delegate->didSendBodyData(manager->session(), task, 1, 1, 1);
    EXPECT_FALSE(request->delegate()->initialResponseTime);
    // Bytes before a response: progress of unknown total.
    delegate->didReceiveData(manager->session(), task, core::Bytes{1, 2, 3});
    EXPECT_EQ(request->progress()->totalUnitCount(), -1);
    EXPECT_EQ(request->progress()->completedUnitCount(), 3);
    EXPECT_TRUE(request->delegate()->initialResponseTime);
    // A data task that became a download gets a download delegate, looked up by the new task.
    auto download = manager->session()->downloadTask(net::URLRequest(net::URL::parse("http://127.0.0.1:9/")));
    delegate->setRequestForTask(*download, request);
    delegate->didBecomeDownloadTask(manager->session(), task, download);
    EXPECT_TRUE(std::dynamic_pointer_cast<DownloadTaskDelegate>(request->delegate()));
    EXPECT_FALSE(request->progress()); // no data progress any more, and no failure either
    delegate->setRequestForTask(*task, nullptr);
    delegate->setRequestForTask(*download, nullptr);
    delegate->setRequestForTask(*download, nullptr); // removing what is not there changes nothing
}

TEST(MediaRange, ParsesTheFirstAndLastPieceAndMatchesWithWildcards) {
    struct Case {
        std::string text, type, subtype;
    };
    const Case parses[] = {
        {" application/json; charset=utf-8\n", "application", "json"},
        {"text", "text", "text"},
        {"a/b/c", "a", "c"},
        {"*/*", "*", "*"},
    };
    for (const auto& c : parses) {
        MediaRange range(c.text);
        EXPECT_EQ(range.type(), c.type) << c.text;
        EXPECT_EQ(range.subtype(), c.subtype) << c.text;
    }
    EXPECT_TRUE(MediaRange("*/*").isWildcard());
    EXPECT_TRUE(MediaRange("text/*").matches(MediaRange("text/plain")));
    EXPECT_TRUE(MediaRange("*/json").matches(MediaRange("application/json")));
    EXPECT_FALSE(MediaRange("Text/plain").matches(MediaRange("text/plain")));
    EXPECT_FALSE(MediaRange("text/*").matches(MediaRange("application/json")));
}
