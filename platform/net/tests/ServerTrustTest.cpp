// Server trusts over certificates made when the tests run, and the URL session's server-trust
// challenges against a TLS loopback server.
#include "platform/net/ServerTrust.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;
using net::testkit::TestIdentity;
using net::testkit::certificate;
using net::testkit::certs;

namespace {

// The chain a server with this identity presents: its certificate, then its issuer's.
CertificateList chainOf(const TestIdentity& id) {
    // Compares by address against the shared identity in certs(), so only that exact object is
    // sent alone. For example, localhost gives [localhost, authority] and selfSigned gives
    // [selfSigned].
    CertificateList chain{certificate(id)};
    if (&id != &certs().selfSigned) chain.push_back(certificate(certs().authority));
    return chain;
}

// A trust counts as good only when the status is zero and the result is unspecified or proceed.
// Any failure result, such as recoverableTrustFailure, or a nonzero status makes it invalid.
bool valid(ServerTrust& trust) {
    auto evaluation = trust.evaluate();
    return evaluation.status == 0 &&
           (evaluation.result == ServerTrust::Result::unspecified || evaluation.result == ServerTrust::Result::proceed);
}

// Each case builds a trust from the identity's presented chain and the case's policies. When an
// anchor is set, it becomes the only anchor. The test then compares the evaluation with the
// expected verdict.
TEST(ServerTrustTest, EvaluatesChainsUnderPolicies) {
    // The first argument is always true here. A nullopt host skips the host-name check, as the
    // "another host, no host check" case relies on.
    const auto ssl = [](std::optional<std::string> host) { return TrustPolicy::ssl(true, std::move(host)); };
    const auto revocation = TrustPolicy::revocation;
    struct Case {
        const char* name;
        const TestIdentity* server;
        std::vector<TrustPolicy> policies;
        const TestIdentity* anchor; // replaces the default anchors when set
        bool valid;
    };
    const auto& c = certs();
    // Revocation is checked only under a revocation policy, so the revoked leaf passes without one
    // and fails with any-available-method. A self-signed anchor with no CRL passes unless a
    // positive response is required. basicX509 ignores the host name but still rejects an expired
    // leaf.
    const std::vector<Case> cases = {
        {"leaf for the host", &c.localhost, {ssl("127.0.0.1")}, nullptr, true},
        {"leaf for another host", &c.otherHost, {ssl("127.0.0.1")}, nullptr, false},
        {"another host, no host check", &c.otherHost, {ssl(std::nullopt)}, nullptr, true},
        {"named host", &c.otherHost, {ssl("other.test")}, nullptr, true},
        {"expired", &c.expired, {ssl("127.0.0.1")}, nullptr, false},
        {"self-signed", &c.selfSigned, {ssl("127.0.0.1")}, nullptr, false},
        {"self-signed as its own anchor", &c.selfSigned, {ssl("127.0.0.1")}, &c.selfSigned, true},
        {"pinned leaf as the only anchor", &c.localhost, {ssl("127.0.0.1")}, &c.localhost, true},
        {"anchor of another chain only", &c.localhost, {ssl("127.0.0.1")}, &c.otherHost, false},
        {"revoked, no revocation policy", &c.revoked, {ssl("127.0.0.1")}, nullptr, true},
        {"revoked", &c.revoked, {ssl("127.0.0.1"), revocation(TrustPolicy::kRevocationUseAnyAvailableMethod)}, nullptr, false},
        {"not revoked", &c.localhost, {ssl("127.0.0.1"), revocation(TrustPolicy::kRevocationUseAnyAvailableMethod)}, nullptr, true},
        {"no CRL for the issuer", &c.selfSigned, {ssl("127.0.0.1"), revocation(TrustPolicy::kRevocationUseAnyAvailableMethod)},
         &c.selfSigned, true},
        {"no CRL, positive answer required", &c.selfSigned,
         {ssl("127.0.0.1"), revocation(TrustPolicy::kRevocationRequirePositiveResponse)}, &c.selfSigned, false},
        {"basic X.509 of an expired leaf", &c.expired, {TrustPolicy::basicX509()}, nullptr, false},
        {"basic X.509 of another host's leaf", &c.otherHost, {TrustPolicy::basicX509()}, nullptr, true},
    };
    for (const auto& k : cases) {
        auto trust = ServerTrust::create(chainOf(*k.server), k.policies);
        // The case name goes into the failure message because the loop has no SCOPED_TRACE.
        ASSERT_TRUE(trust) << k.name;
        // Replacing the anchors must happen before evaluate for the case's anchor to count.
        if (k.anchor) trust->setAnchorCertificates({certificate(*k.anchor)});
        EXPECT_EQ(valid(*trust), k.valid) << k.name;
    }
}

// The trust is created from the leaf alone. Before evaluation it holds just the presented
// certificate. Evaluation replaces what certificateAtIndex sees with the built chain, leaf then
// authority, while presentedChainDigest keeps describing what the server sent.
TEST(ServerTrustTest, ChainsKeysAndDER) {
    const auto& c = certs();
    // The server sends only its leaf; the evaluation builds the chain up to the anchor.
    auto trust = ServerTrust::create({certificate(c.localhost)}, {TrustPolicy::ssl(true, "127.0.0.1")});
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->certificateCount(), 1u);
    const std::string digest = trust->presentedChainDigest();
    ASSERT_TRUE(valid(*trust));
    ASSERT_EQ(trust->certificateCount(), 2u);
    EXPECT_EQ(trust->certificateAtIndex(0)->der(), c.localhost.der);
    EXPECT_EQ(trust->certificateAtIndex(1)->der(), c.authority.der);
    // An index past the end of the built chain gives nullptr rather than failing.
    EXPECT_EQ(trust->certificateAtIndex(2), nullptr);
    EXPECT_EQ(trust->presentedChainDigest(), digest); // the presented chain is unchanged
    // A trust presented with both the leaf and the authority, and no policies, yields a different
    // digest than the leaf-only one.
    EXPECT_NE(ServerTrust::create(chainOf(c.localhost), {})->presentedChainDigest(), digest);

    // Keys: equal for the same certificate, different across certificates.
    EXPECT_TRUE(*trust->publicKey() == *certificate(c.localhost)->publicKey());
    EXPECT_FALSE(*trust->publicKey() == *certificate(c.authority)->publicKey());

    // DER only: PEM text, junk, trailing bytes and nothing are not certificates.
    const auto& pem = c.localhost.certificatePEM;
    // fromDER accepts only a complete DER encoding. Each of these inputs must give nullptr.
    EXPECT_EQ(Certificate::fromDER(core::Bytes(pem.begin(), pem.end())), nullptr);
    EXPECT_EQ(Certificate::fromDER(core::Bytes{0x30, 0x03, 0x01, 0x01, 0xff}), nullptr);
    core::Bytes trailing = c.localhost.der;
    // One extra zero byte after a valid certificate is enough for rejection, so the parser must
    // consume the whole input.
    trailing.push_back(0);
    EXPECT_EQ(Certificate::fromDER(trailing), nullptr);
    EXPECT_EQ(Certificate::fromDER({}), nullptr);
    // A trust cannot be created from an empty chain.
    EXPECT_EQ(ServerTrust::create({}, {}), nullptr);
}

} // namespace

namespace {

// A delegate that may want server-trust challenges and answers them as told; tests wait on it.
class TrustDelegate : public net::testkit::DelegateRecorder {
public:
    // By default every host asks for a server-trust challenge. Tests replace this to turn
    // challenges off per host or per leg.
    std::function<bool(const std::string& host)> wants = [](const std::string&) { return true; };
    // By default the delegate answers with the challenge's own trust, which accepts the presented
    // chain even when the default check would reject it.
    std::function<void(const URLAuthenticationChallenge&, ChallengeCompletion)> answer = [](const URLAuthenticationChallenge& c,
                                                                                             ChallengeCompletion done) {
        done(AuthChallengeDisposition::useCredential, URLChallengeCredential{std::nullopt, c.serverTrust});
    };

    using URLSessionDelegate::didReceiveChallenge;
    // Returning false leaves the decision to the library's own check, with no challenge delivered.
    bool wantsServerTrustChallenge(const Session&, const Task&, const std::string& host) override { return wants(host); }
    void didReceiveChallenge(const Session&, const Task&, const URLAuthenticationChallenge& challenge,
                             ChallengeCompletion completion) override {
        // The challenge is recorded under the recorder's lock before answering, so it is visible
        // by the time the task can complete.
        record([&] { challenges_.push_back(challenge); });
        answer(challenge, std::move(completion));
    }

    // The error of the next task to complete (nothing for success).
    std::optional<core::Error> run(const std::shared_ptr<URLSession>& session, const std::string& url) {
        const std::size_t before = completions();
        session->dataTask(URLRequest(*URL::parse(url)))->resume();
        EXPECT_TRUE(waitForCompletions(before + 1));
        return completions() > before ? completionError(before) : makeURLError(URLErrorCode::timedOut);
    }
    // Returns a copy taken under the recorder's lock, so callers can read it while tasks are still
    // running.
    std::vector<URLAuthenticationChallenge> challenges() const {
        return read([&] { return challenges_; });
    }

private:
    std::vector<URLAuthenticationChallenge> challenges_;
};

// Every request gets a 200 with body "ok", so any failure comes from the trust handling.
Reply ok(const RecordedRequest&) { return Reply::text(200, "ok"); }

// Maps success to 0 so expectations can compare plain codes.
long codeOf(const std::optional<core::Error>& error) { return error ? error->code : 0; }

// The server uses the self-signed identity, which the default check rejects, so success here
// depends on answering with the challenge's own trust.
TEST(ServerTrustChallengeTest, AnAcceptedChainIsAskedForOnceBeforeAnyRequestByte) {
    LoopbackServer server(ok, {certs().selfSigned.certificatePEM, certs().selfSigned.keyPEM});
    auto delegate = std::make_shared<TrustDelegate>();
    // Starts at 99 so that an answer that never runs cannot pass as 0.
    std::size_t requestsWhenAsked = 99;
    delegate->answer = [&](const URLAuthenticationChallenge& c, ChallengeCompletion done) {
        requestsWhenAsked = server.requestCount();
        done(AuthChallengeDisposition::useCredential, URLChallengeCredential{std::nullopt, c.serverTrust});
    };
    auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), delegate);

    EXPECT_EQ(codeOf(delegate->run(session, server.url("/one"))), 0);
    auto challenges = delegate->challenges();
    ASSERT_EQ(challenges.size(), 1u);
    // Zero requests at answer time shows the challenge comes before any request byte is sent.
    EXPECT_EQ(requestsWhenAsked, 0u);
    const auto& space = challenges[0].protectionSpace;
    EXPECT_EQ(space.authenticationMethod, kAuthenticationMethodServerTrust);
    EXPECT_EQ(space.protocol, "https");
    EXPECT_EQ(space.host, "127.0.0.1");
    EXPECT_EQ(space.port, server.port());
    ASSERT_TRUE(challenges[0].serverTrust);
    // The challenge's trust holds only what the server presented: the single self-signed
    // certificate.
    ASSERT_EQ(challenges[0].serverTrust->certificateCount(), 1u);
    EXPECT_EQ(challenges[0].serverTrust->certificateAtIndex(0)->der(), certs().selfSigned.der);
    EXPECT_EQ(server.requestCount(), 1u);

    // The answer holds for the session: no second challenge.
    EXPECT_EQ(codeOf(delegate->run(session, server.url("/two"))), 0);
    EXPECT_EQ(delegate->challenges().size(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);
    session->invalidateAndCancel();
}

// Only an answer carrying the challenge's own trust accepts the chain. Another chain's trust, no
// trust, default handling and a rejected space all fall back to the default check. That check
// fails the self-signed chain with unknownRoot, the other host's with untrusted and the expired
// one with a bad date. Cancel ends the task with cancelled.
TEST(ServerTrustChallengeTest, AnswersOtherThanTheSameTrustGetTheDefaultCheck) {
    using D = AuthChallengeDisposition;
    // Built from the localhost chain with no policies, so it is a valid trust object, just not the
    // challenge's.
    const auto otherTrust = ServerTrust::create(chainOf(certs().localhost), {});
    struct Case {
        const char* name;
        const TestIdentity* server;
        D disposition;
        std::shared_ptr<ServerTrust> trust; // answered; the challenge's own when `own`
        bool own;
        long code;
    };
    const auto& c = certs();
    const long unknownRoot = static_cast<long>(URLErrorCode::serverCertificateHasUnknownRoot);
    const long cancelled = static_cast<long>(URLErrorCode::cancelled);
    const std::vector<Case> cases = {
        {"own trust", &c.selfSigned, D::useCredential, nullptr, true, 0},
        {"trust of another chain", &c.selfSigned, D::useCredential, otherTrust, false, unknownRoot},
        {"no trust", &c.selfSigned, D::useCredential, nullptr, false, unknownRoot},
        {"default handling", &c.selfSigned, D::performDefaultHandling, nullptr, false, unknownRoot},
        {"rejected space", &c.selfSigned, D::rejectProtectionSpace, nullptr, false, unknownRoot},
        {"cancel", &c.localhost, D::cancelAuthenticationChallenge, nullptr, false, cancelled},
        {"default handling of a good chain", &c.localhost, D::performDefaultHandling, nullptr, false, 0},
        {"default handling of another host's chain", &c.otherHost, D::performDefaultHandling, nullptr, false,
         static_cast<long>(URLErrorCode::serverCertificateUntrusted)},
        {"default handling of an expired chain", &c.expired, D::performDefaultHandling, nullptr, false,
         static_cast<long>(URLErrorCode::serverCertificateHasBadDate)},
    };
    for (const auto& k : cases) {
        LoopbackServer server(ok, {k.server->certificatePEM, k.server->keyPEM});
        auto delegate = std::make_shared<TrustDelegate>();
        // Capturing k by reference holds because the session is invalidated before the loop moves
        // on.
        delegate->answer = [&k](const URLAuthenticationChallenge& challenge, ChallengeCompletion done) {
            done(k.disposition, URLChallengeCredential{std::nullopt, k.own ? challenge.serverTrust : k.trust});
        };
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), delegate);
        EXPECT_EQ(codeOf(delegate->run(session, server.url())), k.code) << k.name;
        EXPECT_EQ(delegate->challenges().size(), 1u) << k.name;
        // A failed check or a cancel sends no request at all, so the count is 1 only on success.
        EXPECT_EQ(server.requestCount(), k.code == 0 ? 1u : 0u) << k.name;
        session->invalidateAndCancel();
    }
}

// With no wish for challenges, libcurl's check alone decides. The localhost chain passes and the
// self-signed one fails with unknownRoot before any request. Exactly one connection shows no
// second attempt is made.
TEST(ServerTrustChallengeTest, WithoutAWishLibcurlChecksAloneOnOneConnection) {
    for (const auto* identity : {&certs().localhost, &certs().selfSigned}) {
        LoopbackServer server(ok, {identity->certificatePEM, identity->keyPEM});
        auto delegate = std::make_shared<TrustDelegate>();
        delegate->wants = [](const std::string&) { return false; };
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), delegate);
        const bool good = identity == &certs().localhost;
        EXPECT_EQ(codeOf(delegate->run(session, server.url())),
                  good ? 0 : static_cast<long>(URLErrorCode::serverCertificateHasUnknownRoot));
        EXPECT_TRUE(delegate->challenges().empty());
        EXPECT_EQ(server.connectionCount(), 1u);
        EXPECT_EQ(server.requestCount(), good ? 1u : 0u);
        session->invalidateAndCancel();
    }
}

// The first leg runs without a challenge on a good chain and succeeds. After wanted flips, the
// second leg gets a challenge that is cancelled. One challenge and one request in total show the
// second leg did not go over the first leg's connection.
TEST(ServerTrustChallengeTest, ALegThatWantsAChallengeNeverReusesAConnectionCheckedWithout) {
    LoopbackServer server(ok, {certs().localhost.certificatePEM, certs().localhost.keyPEM});
    auto delegate = std::make_shared<TrustDelegate>();
    bool wanted = false;
    delegate->wants = [&wanted](const std::string&) { return wanted; };
    delegate->answer = [](const URLAuthenticationChallenge&, ChallengeCompletion done) {
        done(AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
    };
    auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), delegate);
    EXPECT_EQ(codeOf(delegate->run(session, server.url())), 0);
    wanted = true;
    EXPECT_EQ(codeOf(delegate->run(session, server.url())), static_cast<long>(URLErrorCode::cancelled));
    EXPECT_EQ(delegate->challenges().size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
    session->invalidateAndCancel();
}

} // namespace
