// Online revocation checks of server trusts, for leaves of an authority no bundle CRL speaks
// for: OCSP answers and a CRL from a loopback server, the revocation policy's flags, and answers
// kept for as long as they hold, on the virtual clock.
#include "platform/dispatch/Clock.h"
#include "platform/net/Revocation.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <map>
#include <mutex>

using namespace net;
using net::testkit::certificate;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;
using net::testkit::RevocationAuthority;
using net::testkit::TestIdentity;

namespace {

using Answer = RevocationAuthority::Answer;
constexpr unsigned long kOCSP = TrustPolicy::kRevocationOCSPMethod;
constexpr unsigned long kCRL = TrustPolicy::kRevocationCRLMethod;
constexpr unsigned long kAny = TrustPolicy::kRevocationUseAnyAvailableMethod;
constexpr unsigned long kPreferCRL = TrustPolicy::kRevocationPreferCRL;
constexpr unsigned long kPositive = TrustPolicy::kRevocationRequirePositiveResponse;
constexpr unsigned long kOffline = TrustPolicy::kRevocationNetworkAccessDisabled;

struct RevocationFixture : ::testing::Test {
    RevocationAuthority authority;
    RevocationAuthority stranger; // signs a CRL that is not the authority's
    std::shared_ptr<dispatch::VirtualClock> clock = std::make_shared<dispatch::VirtualClock>(static_cast<double>(std::time(nullptr)));
    std::mutex mutex;
    std::map<long, Answer> answers; // the responder's, by serial; good when not listed
    std::vector<long> listed;        // serials the CRL lists
    std::atomic<int> ocspRequests{0};
    std::atomic<int> crlRequests{0};
    LoopbackServer server{[this](const RecordedRequest& r) {
        Reply reply;
        std::lock_guard lock(mutex);
        if (r.target == "/ocsp") {
            ++ocspRequests;
            reply.headers = {{"Content-Type", "application/ocsp-response"}};
            reply.body = authority.ocspResponse(r.body, [this](long serial) {
                auto it = answers.find(serial);
                return it == answers.end() ? Answer::good : it->second;
            });
        } else if (r.target == "/crl" || r.target == "/stranger.crl") {
            ++crlRequests;
            reply.headers = {{"Content-Type", "application/pkix-crl"}};
            reply.body = (r.target == "/crl" ? authority : stranger).crl(listed);
        } else {
            reply.status = 404;
        }
        return reply;
    }};
    const std::string ocspURL = server.url("/ocsp");
    const std::string crlURL = server.url("/crl");
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(LoopbackServer::refusedPort());

    void SetUp() override {
        dispatch::Clock::setCurrent(clock);
        revocation::forgetAnswers();
    }
    void TearDown() override {
        dispatch::Clock::setCurrent(nullptr);
        revocation::forgetAnswers();
    }

    void answer(long serial, Answer said) {
        std::lock_guard lock(mutex);
        answers[serial] = said;
    }
    void list(long serial) {
        std::lock_guard lock(mutex);
        listed.push_back(serial);
    }

    // Whether the leaf's chain to the authority is good under the revocation flags.
    bool valid(const TestIdentity& leaf, unsigned long flags) {
        auto trust = ServerTrust::create({certificate(leaf), certificate(authority.authority)},
                                         {TrustPolicy::ssl(true, "127.0.0.1"), TrustPolicy::revocation(flags)});
        trust->setAnchorCertificates({certificate(authority.authority)});
        const auto evaluation = trust->evaluate();
        return evaluation.status == 0 && evaluation.result == ServerTrust::Result::unspecified;
    }
};

using Revocation = RevocationFixture;

TEST_F(Revocation, OCSPAnswersWithAndWithoutAPositiveOneRequired) {
    enum class Source { responder, refused, none };
    struct Case {
        const char* name;
        Source source;
        Answer said;
        bool valid;         // without a positive answer required
        bool validPositive; // with one required
        int requests;       // to the responder, over both checks
    };
    const Case cases[] = {
        {"good", Source::responder, Answer::good, true, true, 1},
        {"revoked", Source::responder, Answer::revoked, false, false, 1},
        {"unknown to the responder", Source::responder, Answer::unknown, true, false, 1},
        {"responder unreachable", Source::refused, Answer::good, true, false, 0},
        {"no responder named", Source::none, Answer::good, true, false, 0},
    };
    long serial = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(++serial, c.said);
        const std::string url = c.source == Source::responder ? ocspURL : c.source == Source::refused ? unreachable + "/ocsp" : "";
        const TestIdentity leaf = authority.issue(serial, url, "");
        const int before = ocspRequests;
        EXPECT_EQ(valid(leaf, kOCSP), c.valid);
        EXPECT_EQ(valid(leaf, kOCSP | kPositive), c.validPositive);
        // An answer is kept: the second check asks nothing.
        EXPECT_EQ(ocspRequests - before, c.requests);
    }
    // The bundle's CRL still decides for what it covers, without asking anyone.
    const auto& certs = net::testkit::certs();
    auto revoked = ServerTrust::create({certificate(certs.revoked), certificate(certs.authority)},
                                       {TrustPolicy::ssl(true, "127.0.0.1"), TrustPolicy::revocation(kAny | kPositive)});
    EXPECT_EQ(revoked->evaluate().result, ServerTrust::Result::recoverableTrustFailure);
    EXPECT_EQ(revoked->evaluate().verifyError, X509_V_ERR_CERT_REVOKED);
}

TEST_F(Revocation, CRLsFromTheDistributionPoint) {
    struct Case {
        const char* name;
        std::string url;
        bool listed;
        bool valid;
        bool validPositive;
    };
    const Case cases[] = {
        {"not listed", crlURL, false, true, true},
        {"listed", crlURL, true, false, false},
        {"unreachable", unreachable + "/crl", false, true, false},
        {"signed by another authority", server.url("/stranger.crl"), true, true, false},
        {"not found", server.url("/missing.crl"), true, true, false},
    };
    // The list is fixed before the first fetch: a fetched one is kept.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].listed) list(static_cast<long>(201 + i));
    }
    long serial = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestIdentity leaf = authority.issue(++serial, "", c.url);
        EXPECT_EQ(valid(leaf, kCRL), c.valid);
        EXPECT_EQ(valid(leaf, kCRL | kPositive), c.validPositive);
    }
    // One fetch of the authority's CRL served every check of it; the stranger's, which does not
    // verify, is not kept.
    EXPECT_EQ(crlRequests, 1 + 2);
}

TEST_F(Revocation, TheFlagsChooseTheMethodsAndTheirOrder) {
    // The responder says good, the CRL lists the leaf: whichever is asked first decides.
    struct Case {
        const char* name;
        unsigned long flags;
        std::string ocsp;
        bool valid;
        int ocspRequests;
        int crlRequests;
    };
    const Case cases[] = {
        {"any: OCSP first", kAny, ocspURL, true, 1, 0},
        {"neither named: as any", 0, ocspURL, true, 1, 0},
        {"prefer CRL", kAny | kPreferCRL, ocspURL, false, 0, 1},
        {"OCSP only", kOCSP, ocspURL, true, 1, 0},
        {"CRL only", kCRL, ocspURL, false, 0, 1},
        {"OCSP unreachable: the CRL next", kAny, unreachable + "/ocsp", false, 0, 1},
    };
    long serial = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        revocation::forgetAnswers();
        list(++serial);
        const TestIdentity leaf = authority.issue(serial, c.ocsp, crlURL);
        const int ocspBefore = ocspRequests;
        const int crlBefore = crlRequests;
        EXPECT_EQ(valid(leaf, c.flags), c.valid);
        EXPECT_EQ(ocspRequests - ocspBefore, c.ocspRequests);
        EXPECT_EQ(crlRequests - crlBefore, c.crlRequests);
    }
}

TEST_F(Revocation, KeptAnswersServeUntilTheyRunOutAndWithoutTheNetwork) {
    const TestIdentity checked = authority.issue(401, ocspURL, "");
    const TestIdentity unchecked = authority.issue(402, ocspURL, "");
    const TestIdentity listedLeaf = authority.issue(403, "", crlURL);
    list(403);
    EXPECT_TRUE(valid(checked, kOCSP | kPositive));
    EXPECT_FALSE(valid(listedLeaf, kCRL));
    EXPECT_EQ(ocspRequests, 1);
    EXPECT_EQ(crlRequests, 1);
    // Without the network only kept answers count, and nothing is sent.
    EXPECT_TRUE(valid(checked, kOCSP | kPositive | kOffline));
    EXPECT_FALSE(valid(listedLeaf, kCRL | kPositive | kOffline));
    EXPECT_FALSE(valid(unchecked, kOCSP | kPositive | kOffline));
    EXPECT_TRUE(valid(unchecked, kOCSP | kOffline));
    EXPECT_EQ(ocspRequests, 1);
    EXPECT_EQ(crlRequests, 1);
    // Within the answer's hour it is kept; past it the responder is asked again (its new answer,
    // made on the real clock, is out of date on the test's, so no positive answer comes).
    clock->advance(3000);
    EXPECT_TRUE(valid(checked, kOCSP | kPositive));
    EXPECT_EQ(ocspRequests, 1);
    clock->advance(2 * 3600);
    EXPECT_FALSE(valid(checked, kOCSP | kPositive));
    EXPECT_EQ(ocspRequests, 2);
    // The CRL holds for a day.
    EXPECT_FALSE(valid(listedLeaf, kCRL));
    EXPECT_EQ(crlRequests, 1);
}

} // namespace
