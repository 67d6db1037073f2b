// A proxy that asks for credentials, over loopback: its 407 to a plain request and to an https
// tunnel's CONNECT is raised as a challenge for the proxy's protection space; a credential sends
// the request again, and a second refusal or no credential ends the task.
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/ConnectProxy.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>

using namespace net;
using net::testkit::certs;
using net::testkit::ConnectProxy;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

using D = AuthChallengeDisposition;

// Answers the first challenge as it is told and refuses the space after a failure; keeps the
// challenges and the body.
class ProxyDelegate : public net::testkit::DelegateRecorder {
public:
    // first_ decides only the first challenge of a task, the one whose previousFailureCount is 0;
    // every later challenge is refused whatever first_ holds.
    explicit ProxyDelegate(D first) : first_(first) {}
    using DelegateRecorder::didReceiveChallenge;

    // Each challenge is recorded before it is answered, so the test can count them. Take
    // Demand::always with useCredential: the first challenge (count 0) sends pu:pp, the proxy
    // refuses that too, and the second challenge (count 1) gets rejectProtectionSpace, which gives
    // two challenges and two requests. performDefaultHandling and cancelAuthenticationChallenge go
    // out with no credential of the delegate's own.
    void didReceiveChallenge(const Session&, const Task&, const URLAuthenticationChallenge& challenge,
                             ChallengeCompletion completion) override {
        record([&] { challenges_.push_back(challenge); });
        if (challenge.previousFailureCount > 0) return completion(D::rejectProtectionSpace, std::nullopt);
        if (first_ == D::useCredential) return completion(D::useCredential, URLChallengeCredential{URLCredential{"pu", "pp"}, nullptr});
        completion(first_, std::nullopt);
    }
    // Pieces are appended in the order they arrive. Each session here runs one task, so body() is
    // that task's whole body, or the downloaded file's answer is compared elsewhere.
    void didReceiveData(const Session&, const DataTask&, const core::Bytes& data) override {
        record([&] { body_.append(data.begin(), data.end()); });
    }

    // Both getters copy under read(), so the test gets a snapshot taken under the same guard that
    // record() writes under.
    std::vector<URLAuthenticationChallenge> challenges() const { return read([&] { return challenges_; }); }
    std::string body() const { return read([&] { return body_; }); }

private:
    const D first_;
    std::vector<URLAuthenticationChallenge> challenges_;
    std::string body_;
};

// What the proxy was asked, a line a request as the proxy records it, without the target between
// the method and what follows ("CONNECT -" for a request without Proxy-Authorization).
std::vector<std::string> sentWithoutTargets(const ConnectProxy& proxy) {
    std::vector<std::string> sent;
    for (const auto& request : proxy.requests()) {
        const auto afterTarget = request.find(' ', request.find(' ') + 1);
        sent.push_back(request.substr(0, request.find(' ')) + request.substr(afterTarget));
    }
    return sent;
}

// Each row runs against a fresh proxy and session and is checked on five things: what the proxy
// was sent, the challenges raised, the task's error, its response and the body it received.
TEST(ProxyAuthentication, AProxysRefusalIsAChallengeForPlainRequestsAndTunnels) {
    // The https server is named other.test, which only the proxy's tunnel reaches.
    LoopbackServer server([](const RecordedRequest& r) { return Reply::text(200, "secure " + r.target); },
                          net::testkit::TlsIdentity{certs().otherHost.certificatePEM, certs().otherHost.keyPEM});
    const std::string tunnelled = "https://other.test/page";
    const std::string plain = "http://service.invalid/page";
    const std::string refusal = "proxy authentication required";
    const std::string pu = "Basic cHU6cHA="; // pu:pp
    constexpr long long kRequired = static_cast<long long>(URLErrorCode::userAuthenticationRequired);
    constexpr long long kCancelled = static_cast<long long>(URLErrorCode::cancelled);
    // Here error 0 means the task ended without an error, and status 0 means the task is expected
    // to have no response at all.
    struct Case {
        const char* name;
        std::string url;
        ConnectProxy::Demand demand;
        D answer;      // to the first challenge; later ones are refused
        bool storedDefault; // the session's credential storage holds pu:pp for the proxy's space
        std::size_t challenges;
        std::vector<std::string> sent; // the proxy's requests: method and Proxy-Authorization
        long long error;
        int status;
        std::string body;
    };
    // A plain request that is refused ends as an ordinary answer, the proxy's 407 with its body. A
    // refused tunnel never reaches the server, so it ends with userAuthenticationRequired and no
    // response. The stored-default row answers with performDefaultHandling and still sends pu:pp,
    // which has to come from the credential storage.
    const Case cases[] = {
        {"plain, never asked", plain, ConnectProxy::Demand::never, D::useCredential, false, 0, {"GET -"}, 0, 200,
         "via proxy " + plain},
        {"plain, asked once", plain, ConnectProxy::Demand::once, D::useCredential, false, 1, {"GET -", "GET " + pu}, 0, 200,
         "via proxy " + plain},
        {"plain, always refused", plain, ConnectProxy::Demand::always, D::useCredential, false, 2, {"GET -", "GET " + pu}, 0, 407,
         refusal},
        {"plain, no credential", plain, ConnectProxy::Demand::once, D::performDefaultHandling, false, 1, {"GET -"}, 0, 407, refusal},
        {"tunnel, never asked", tunnelled, ConnectProxy::Demand::never, D::useCredential, false, 0, {"CONNECT -"}, 0, 200,
         "secure /page"},
        {"tunnel, asked once", tunnelled, ConnectProxy::Demand::once, D::useCredential, false, 1, {"CONNECT -", "CONNECT " + pu}, 0,
         200, "secure /page"},
        {"tunnel, always refused", tunnelled, ConnectProxy::Demand::always, D::useCredential, false, 2,
         {"CONNECT -", "CONNECT " + pu}, kRequired, 0, ""},
        {"tunnel, no credential", tunnelled, ConnectProxy::Demand::once, D::performDefaultHandling, false, 1, {"CONNECT -"}, kRequired,
         0, ""},
        {"tunnel, the stored default", tunnelled, ConnectProxy::Demand::once, D::performDefaultHandling, true, 1,
         {"CONNECT -", "CONNECT " + pu}, 0, 200, "secure /page"},
        {"tunnel, cancelled", tunnelled, ConnectProxy::Demand::once, D::cancelAuthenticationChallenge, false, 1, {"CONNECT -"},
         kCancelled, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new proxy for each case keeps requests() and tunnels() limited to that case's traffic.
        ConnectProxy proxy(c.demand, server.port());
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.proxy = URL::parse(proxy.url());
        // This is the space each challenge must carry: the proxy's loopback host and port, realm
        // "tunnel", Basic, with an http proxy type.
        const URLProtectionSpace proxySpace{"127.0.0.1", proxy.port(), "http", "tunnel", kAuthenticationMethodHTTPBasic, "http"};
        // The credential is stored as the default for the proxy's space. This row relies on
        // default handling finding it there, since the delegate itself gives no credential.
        if (c.storedDefault) configuration.urlCredentialStorage->setCredential(URLCredential{"pu", "pp"}, proxySpace, /*asDefault=*/true);
        auto delegate = std::make_shared<ProxyDelegate>(c.answer);
        auto session = URLSession::create(configuration, delegate);
        auto task = session->dataTask(URLRequest(URL::parse(c.url)));
        task->resume();
        // The proxy's records are read only after the single task has completed, so every request
        // of the exchange has been logged.
        ASSERT_TRUE(delegate->waitForCompletions(1));

        EXPECT_EQ(sentWithoutTargets(proxy), c.sent);
        const auto challenges = delegate->challenges();
        ASSERT_EQ(challenges.size(), c.challenges);
        // Each challenge follows one more refusal, so the i-th challenge must report i earlier
        // failures. Every one carries the proxy's 407 and its Basic realm.
        for (std::size_t i = 0; i < challenges.size(); ++i) {
            const URLProtectionSpace& space = challenges[i].protectionSpace;
            EXPECT_EQ(challenges[i].previousFailureCount, static_cast<int>(i));
            EXPECT_EQ(space.host, proxySpace.host);
            EXPECT_EQ(space.port, proxySpace.port);
            EXPECT_EQ(space.protocol, proxySpace.protocol);
            EXPECT_EQ(space.proxyType, proxySpace.proxyType);
            EXPECT_EQ(space.realm, proxySpace.realm);
            EXPECT_EQ(space.authenticationMethod, proxySpace.authenticationMethod);
            ASSERT_TRUE(challenges[i].failureResponse);
            EXPECT_EQ(challenges[i].failureResponse->statusCode(), 407);
            EXPECT_EQ(challenges[i].failureResponse->value("Proxy-Authenticate"), "Basic realm=\"tunnel\"");
        }
        const auto error = delegate->error(task->taskIdentifier());
        EXPECT_EQ(error ? error->code : 0, c.error);
        // The failing URL is the one the task asked for, not the proxy's.
        if (c.error == kRequired) {
            EXPECT_EQ(error->description, "user authentication required");
            const core::Value* failing = error->userInfo.find(kFailingURLStringErrorKey);
            ASSERT_TRUE(failing);
            EXPECT_EQ(failing->asString(), c.url);
        }
        // Rows expecting no error or a plain 407 must leave a response on the task. The refused or
        // cancelled tunnel rows expect none.
        if (c.status) {
            ASSERT_TRUE(task->response());
            EXPECT_EQ(task->response()->statusCode(), c.status);
        } else {
            EXPECT_FALSE(task->response());
        }
        EXPECT_EQ(delegate->body(), c.body);
        // A tunnel is counted only for the tunnelled URL when the task succeeded; every failing
        // tunnel row expects none.
        EXPECT_EQ(proxy.tunnels(), c.url == tunnelled && !c.error ? 1u : 0u);
        // The session is invalidated before the next case's proxy and session are built.
        session->invalidateAndCancel();
    }
}

// A download meets the proxy's refusal as a data task does (challenges are answered for every
// kind of task): a challenge for the proxy's space, the request again with the credential, and the
// file holds the final answer; a tunnel refused for want of a credential fails with -1013.
TEST(ProxyAuthentication, ADownloadAnswersTheProxysChallengeToo) {
    // The same server as the test above, reached directly for plain requests or through the tunnel
    // as other.test.
    LoopbackServer server([](const RecordedRequest& r) { return Reply::text(200, "secure " + r.target); },
                          net::testkit::TlsIdentity{certs().otherHost.certificatePEM, certs().otherHost.keyPEM});
    const std::string tunnelled = "https://other.test/page";
    const std::string plain = "http://service.invalid/page";
    const std::string pu = "Basic cHU6cHA="; // pu:pp
    constexpr long long kRequired = static_cast<long long>(URLErrorCode::userAuthenticationRequired);
    struct Case {
        const char* name;
        std::string url;
        ConnectProxy::Demand demand;
        D answer;
        std::size_t challenges;
        std::vector<std::string> sent;
        long long error;
        int status;
        std::string file;
    };
    const Case cases[] = {
        {"tunnel, asked once", tunnelled, ConnectProxy::Demand::once, D::useCredential, 1, {"CONNECT -", "CONNECT " + pu}, 0, 200,
         "secure /page"},
        {"tunnel, always refused", tunnelled, ConnectProxy::Demand::always, D::useCredential, 2, {"CONNECT -", "CONNECT " + pu},
         kRequired, 0, ""},
        {"tunnel, no credential", tunnelled, ConnectProxy::Demand::once, D::performDefaultHandling, 1, {"CONNECT -"}, kRequired, 0, ""},
        {"plain, asked once", plain, ConnectProxy::Demand::once, D::useCredential, 1, {"GET -", "GET " + pu}, 0, 200,
         "via proxy " + plain},
        {"plain, no credential", plain, ConnectProxy::Demand::once, D::performDefaultHandling, 1, {"GET -"}, 0, 407,
         "proxy authentication required"},
    };
    // The rows mirror the data-task table without a stored credential. The file stands in for the
    // body, and a plain refusal leaves the proxy's 407 text in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxy proxy(c.demand, server.port());
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        configuration.proxy = URL::parse(proxy.url());
        auto delegate = std::make_shared<ProxyDelegate>(c.answer);
        auto session = URLSession::create(configuration, delegate);
        auto task = session->downloadTask(URLRequest(URL::parse(c.url)));
        task->resume();
        ASSERT_TRUE(delegate->waitForCompletions(1));
        EXPECT_EQ(sentWithoutTargets(proxy), c.sent);
        const auto challenges = delegate->challenges();
        ASSERT_EQ(challenges.size(), c.challenges);
        // For downloads only the proxy nature and port of each space are checked; the full space
        // is covered by the data-task test.
        for (const auto& challenge : challenges) {
            EXPECT_TRUE(challenge.protectionSpace.isProxy());
            EXPECT_EQ(challenge.protectionSpace.port, proxy.port());
        }
        const auto error = delegate->error(task->taskIdentifier());
        EXPECT_EQ(error ? error->code : 0, c.error);
        if (c.status) {
            ASSERT_TRUE(task->response());
            EXPECT_EQ(task->response()->statusCode(), c.status);
            // The file is compared only where a response exists. For "plain, no credential" it
            // holds the 407's body.
            EXPECT_EQ(delegate->downloaded(), c.file);
        } else {
            EXPECT_FALSE(task->response());
        }
        session->invalidateAndCancel();
    }
}

} // namespace
