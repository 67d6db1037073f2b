// The downloader's requests and sessions against loopback servers: credentials for Basic and
// Digest challenges, the header filter, operation classes, replacing and invalidating the
// session, time-outs longer than 15 s, server-trust answers and the activity indicator hook.

#include "image_cache/RIImageDownloader.h"
#include "image_cache/tests/DownloaderTestSupport.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/testing/Sanitizers.h"
#include "platform/dispatch/Clock.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/net/URLError.h"
#include "platform/net/testing/DigestAuthorization.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace image_cache {
namespace {

using namespace testsupport;
using image_cache_DownloaderSession = testsupport::DownloaderFixture;

// "/basic" wants Basic u:p, "/digest" the MD5 Digest answer for u:p; both offer their scheme
// on every refusal.
Reply authenticatingReply(const RecordedRequest& r) {
    // A request without an Authorization header compares as the empty string, so the first request
    // of every load falls through to the 401 below.
    const std::string authorization = r.headers.value("Authorization").value_or("");
    const bool basic = r.target == "/basic";
    // Basic is a literal comparison, while Digest is checked by the test kit against the fixed
    // nonce. Any other user or password is refused again, which lets the cases count how often the
    // client retries.
    if (basic ? authorization == "Basic dTpw" : net::testkit::digestAnswerMatches(r, "u", "p", "n0nce")) return pictureReply();
    // Each refusal carries the matching challenge, so the client always has a scheme to answer on
    // its next attempt.
    Reply reply = Reply::text(401, "denied");
    reply.headers.emplace_back("WWW-Authenticate", basic ? "Basic realm=\"pictures\""
                                                         : "Digest realm=\"pictures\", nonce=\"n0nce\", qop=\"auth\", algorithm=MD5");
    return reply;
}

// Each row builds a fresh downloader, makes one load and counts the requests the server saw. For
// example, "basic, wrong credential" expects 2 requests: the unauthenticated refusal, then the
// refused answer, after which the load ends cancelled rather than retrying forever.
TEST_F(image_cache_DownloaderSession, CredentialsAnswerBasicAndDigestChallengesOnce) {
    LoopbackServer server(authenticatingReply);
    struct Case {
        const char* name;
        const char* path;
        // Set as the downloader's own credential; the third row shows it is used even when a name
        // and password are also set.
        std::optional<net::URLCredential> urlCredential;
        // Set as the downloader's username and password.
        std::optional<std::pair<std::string, std::string>> namePair;
        std::optional<net::URLCredential> storedDefault;  // the session's default for the space
        bool loads;
        // How many requests the server receives for this row's load, counted from `before`,
        // because one server serves every row.
        std::size_t requests;
        long long errorCode;  // when it does not load
    };
    // Converted once so it compares directly with the error's code, which the rows store as long
    // long.
    const long long cancelled = static_cast<long long>(net::URLErrorCode::cancelled);
    const Case cases[] = {
        {"basic, credential", "/basic", net::URLCredential{"u", "p"}, {}, {}, true, 2, 0},
        {"basic, name and password", "/basic", {}, std::pair{"u", "p"}, {}, true, 2, 0},
        {"basic, the credential wins over the pair", "/basic", net::URLCredential{"u", "p"}, std::pair{"u", "x"}, {}, true, 2, 0},
        {"basic, wrong credential: asked once more, then cancelled", "/basic", net::URLCredential{"u", "x"}, {}, {}, false, 2, cancelled},
        {"basic, wrong credential, right stored default: still cancelled", "/basic", net::URLCredential{"u", "x"}, {},
         net::URLCredential{"u", "p"}, false, 2, cancelled},
        {"digest, credential", "/digest", net::URLCredential{"u", "p"}, {}, {}, true, 3, 0},
        {"digest, name and password", "/digest", {}, std::pair{"u", "p"}, {}, true, 3, 0},
        {"digest, wrong password", "/digest", {}, std::pair{"u", "x"}, {}, false, 3, cancelled},
        {"basic, no credential: cancelled", "/basic", {}, {}, {}, false, 1, cancelled},
        {"basic, no credential, right stored default: cancelled, never sent", "/basic", {}, {}, net::URLCredential{"u", "p"}, false, 1,
         cancelled},
        {"digest, no credential: cancelled", "/digest", {}, {}, {}, false, 1, cancelled},
    };
    // The port is needed to build a protection space that matches the server's challenge: host,
    // port, scheme, realm and method.
    const auto port = *net::URL::parse(server.url("/"))->port();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
        // The stored default goes into the configuration's credential storage before the
        // downloader is made. Rows that store a correct default still expect cancellation, so the
        // downloader's loads do not fall back on it.
        if (c.storedDefault) {
            const bool basic = std::string_view(c.path) == "/basic";
            // The realm must be the "pictures" realm named in the WWW-Authenticate header, or the
            // stored default would belong to a different space.
            net::URLProtectionSpace space{"127.0.0.1", port, "http", "pictures",
                                          basic ? net::kAuthenticationMethodHTTPBasic : net::kAuthenticationMethodHTTPDigest};
            configuration.urlCredentialStorage->setCredential(*c.storedDefault, space, /*asDefault=*/true);
        }
        downloader = RIImageDownloader::create(std::move(configuration));
        downloader->urlCredential = c.urlCredential;
        // Both fields are set together by the comma operator, only when the row has a pair.
        if (c.namePair) downloader->username = c.namePair->first, downloader->password = c.namePair->second;
        const std::size_t before = server.requestCount();
        Answer a;
        downloader->downloadImageWithURL(net::URL::parse(server.url(c.path)), 0, nullptr, into(a));
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        // Exactly one completion, even when the server challenges more than once.
        EXPECT_EQ(a.calls, 1);
        // Digest rows expect one request more than the matching Basic rows, as the table states.
        EXPECT_EQ(server.requestCount() - before, c.requests);
        if (c.loads) {
            EXPECT_TRUE(a.image);
            EXPECT_FALSE(a.error);
        } else {
            EXPECT_FALSE(a.image);
            ASSERT_TRUE(a.error);
            // The failure must come from the URL error domain, not just carry a matching number.
            EXPECT_EQ(a.error->domain, std::string(net::kURLErrorDomain));
            EXPECT_EQ(a.error->code, c.errorCode);
        }
    }
}

// The name-and-password credential, once it has worked, is kept by the session's credential
// storage until the session is replaced. The downloader's own loads still answer only with the
// operation's credential: one without any is cancelled, and the kept one is never sent for it.
TEST_F(image_cache_DownloaderSession, TheNameAndPasswordCredentialLastsForTheSession) {
    LoopbackServer server(authenticatingReply);
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration(); // one credential storage throughout
    // The storage is kept so it can be inspected after the downloader's session is replaced.
    const auto storage = configuration.urlCredentialStorage;
    const net::URLProtectionSpace space{"127.0.0.1", *net::URL::parse(server.url("/"))->port(), "http", "pictures",
                                        net::kAuthenticationMethodHTTPBasic};
    downloader = RIImageDownloader::create(configuration);
    // Returns 0 on success or the error's code, so each step compares against a code directly.
    const auto load = [&] {
        Answer a;
        downloader->downloadImageWithURL(net::URL::parse(server.url("/basic")), 0, nullptr, into(a));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a lambda that
        // returns a value.
        EXPECT_TRUE(waitFor([&] { return a.calls > 0; }));
        return a.error ? a.error->code : 0;
    };
    downloader->username = "u";
    downloader->password = "p";
    EXPECT_EQ(load(), 0);
    // After the first successful load, the session's storage holds the name and password as the
    // space's default, with session persistence.
    const auto kept = storage->defaultCredential(space);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->user, "u");
    EXPECT_EQ(kept->persistence, net::URLCredentialPersistence::forSession);
    // Clearing both leaves the downloader nothing of its own to answer with, although the storage
    // still holds the kept credential.
    downloader->username.reset();
    downloader->password.reset();
    const std::size_t before = server.requestCount();
    EXPECT_EQ(load(), static_cast<long long>(net::URLErrorCode::cancelled));
    // One request only: the 401 ends the load, and the kept credential is never sent.
    EXPECT_EQ(server.requestCount(), before + 1) << "the kept credential is not sent";
    // The same configuration, and so the same storage, is given to the new session. The kept
    // credential is removed, which may happen later, so the check below polls.
    downloader->createNewSessionWithConfiguration(configuration);
    EXPECT_TRUE(waitFor([&] { return !storage->defaultCredential(space); })) << "forgotten with the session";
}

// The filter sees the headers the downloader would send for a request and returns the ones that
// actually go out; the downloader's own header fields stay untouched.
TEST_F(image_cache_DownloaderSession, TheHeaderFilterDecidesEachRequestsFields) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    std::vector<std::string> seen;
    // The value comes first and the field name second.
    downloader->setValue("kept", "X-Kept");
    // Records the URL and two headers on each call, so the test can check the filter ran exactly
    // once and saw the downloader's default Accept.
    downloader->headersFilter = [&seen](const net::URL& url, const std::map<std::string, std::string>& headers) {
        seen.push_back(url.absoluteString() + " " + headers.at("Accept") + " " + headers.at("X-Kept"));
        // The input is const, so changes are made on a copy and returned.
        auto out = headers;
        out.erase("Accept");
        out["X-Path"] = url.path();
        return out;
    };
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), 0, nullptr, into(a));
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    EXPECT_TRUE(a.image);
    // Exactly one call, seeing the default Accept and the custom field set above.
    EXPECT_EQ(seen, std::vector<std::string>{server.url("/p.png") + " image/*;q=0.8 kept"});
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.headers.value("X-Path"), "/p.png");
    EXPECT_EQ(request.headers.value("X-Kept"), "kept");
    EXPECT_NE(request.headers.value("Accept"), "image/*;q=0.8");  // libcurl's own, if any
    // The downloader's own fields are unchanged.
    EXPECT_EQ(downloader->valueForHTTPHeaderField("Accept"), "image/*;q=0.8");
}

// An operation class of the test's own: the default operation that records what it was given.
class RecordingOperation : public RIImageDownloaderOperation {
public:
    // Counts each construction in a static counter, which the test resets before each load.
    RecordingOperation(net::URLRequest request, std::shared_ptr<net::URLSession> session, std::uint64_t options)
        : RIImageDownloaderOperation(std::move(request), std::move(session), options) {
        ++made;
    }
    // Both counters are shared by every instance and read from the test after the load.
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> responses{0};
    // Counts the response, then forwards to the base class with the same completion, so the load
    // proceeds exactly as with the default operation.
    void didReceiveResponse(const Session& session, const DataTask& task, std::shared_ptr<const net::HTTPURLResponse> response,
                            std::function<void(net::ResponseDisposition)> completion) override {
        ++responses;
        RIImageDownloaderOperation::didReceiveResponse(session, task, std::move(response), std::move(completion));
    }
};

// An operation that does not adopt the downloader's operation interface.
class PlainOperation : public dispatch::Operation {
public:
    // Takes the same constructor arguments and ignores them, so the only difference from a usable
    // class is the missing operation interface.
    PlainOperation(net::URLRequest, std::shared_ptr<net::URLSession>, std::uint64_t) {}
};

// A class that is not a subclass of the default operation is refused. The downloader then keeps a
// working default, shown by a non-empty factory and a successful load in every row.
TEST_F(image_cache_DownloaderSession, OnlyConformingOperationClassesAreTaken) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    struct Case {
        const char* name;
        std::optional<RIImageDownloaderOperationClass> operationClass;
        bool recording;
    };
    const Case cases[] = {
        {"a subclass of the default operation", RIImageDownloaderOperationClass::of<RecordingOperation>(), true},
        {"an operation without the interface", RIImageDownloaderOperationClass::of<PlainOperation>(), false},
        {"not an operation at all", RIImageDownloaderOperationClass::of<std::string>(), false},
        {"none", std::nullopt, false},
    };
    // Gives every row its own URL.
    int path = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the recording class, so a refused class visibly goes back to the default.
        downloader->setOperationClass(RIImageDownloaderOperationClass::of<RecordingOperation>());
        // Applies the row's class over the recording class set just before. Only an accepted class
        // keeps recording; the others, and none at all, must fall back to the default.
        downloader->setOperationClass(c.operationClass);
        // The factory is set in every row, including the one that passes no class.
        EXPECT_TRUE(downloader->operationClass().make);
        RecordingOperation::made = 0;
        RecordingOperation::responses = 0;
        Answer a;
        auto token = downloader->downloadImageWithURL(net::URL::parse(server.url("/" + std::to_string(path++))), 0, nullptr, into(a));
        // The token holds the operation weakly, so it is locked before waiting for the answer,
        // while the operation is still running.
        const bool recording = std::dynamic_pointer_cast<RecordingOperation>(token->downloadOperation.lock()) != nullptr;
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        EXPECT_TRUE(a.image);
        EXPECT_EQ(recording, c.recording);
        // A refused class builds no RecordingOperation, even though one was set the line before
        // it.
        EXPECT_EQ(RecordingOperation::made.load(), c.recording ? 1 : 0);
        EXPECT_EQ(RecordingOperation::responses.load(), c.recording ? 1 : 0);
    }
}

TEST_F(image_cache_DownloaderSession, ANewSessionCancelsTheRunningLoadAndCarriesTheDownloadTimeout) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = pictureReply();
        // The first load never receives a head, so it is still running when the session is
        // replaced.
        if (r.target == "/slow") reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    Answer running;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/slow")), 0, nullptr, into(running));
    // Waiting until the server has the request ensures the cancellation hits a load in flight.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    // Set before the new session is created; the new session's configuration takes this time-out,
    // as checked below.
    downloader->downloadTimeout = 25;
    downloader->createNewSessionWithConfiguration(net::URLSessionConfiguration::ephemeralConfiguration());
    ASSERT_TRUE(waitFor([&] { return running.calls > 0; }));
    ASSERT_TRUE(running.error);
    // The running load ends cancelled, not timed out or loaded.
    EXPECT_TRUE(net::isURLError(*running.error, net::URLErrorCode::cancelled));
    EXPECT_EQ(downloader->sessionConfiguration().timeoutIntervalForRequest, 25);

    Answer next;
    // The replacement session serves new loads normally.
    auto token = downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), 0, nullptr, into(next));
    ASSERT_TRUE(waitFor([&] { return next.calls > 0; }));
    EXPECT_TRUE(next.image);
    // Lets the stalled reply go, so the server's handler is not left waiting.
    server.releaseStalls();
}

TEST_F(image_cache_DownloaderSession, WithoutItsSessionAnOperationMakesItsOwn) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    // Covers both ways of invalidating: cancelling at once, and letting running tasks finish.
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "invalidated and cancelled" : "invalidated when done");
        downloader = RIImageDownloader::create(net::URLSessionConfiguration::ephemeralConfiguration());
        // The session is invalidated before any load is made. The operation builds its own
        // session, so the load still succeeds without error.
        downloader->invalidateSessionAndCancel(cancel);
        Answer a;
        auto token = downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), 0, nullptr, into(a));
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        EXPECT_TRUE(a.image);
        EXPECT_FALSE(a.error);
    }
}

TEST_F(image_cache_DownloaderSession, TheSharedDownloaderKeepsItsSession) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = pictureReply();
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    // The process-wide downloader, unlike the fixture's own instance.
    auto shared = RIImageDownloader::sharedDownloader();
    Answer a;
    shared->downloadImageWithURL(net::URL::parse(server.url("/shared.png")), 0, nullptr, into(a));
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    // For the shared downloader, invalidating with cancel leaves its session in place, so the
    // stalled load finishes with the image once released.
    shared->invalidateSessionAndCancel(true);
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    EXPECT_TRUE(a.image);
    EXPECT_FALSE(a.error);
}

// The session times a request out after the smaller of its own time-out and the session's. A
// time-out above 15 s holds; a zero one stands for 15 s in the requests and in a session made for
// it, so a download neither fails at once nor waits past 15 s.
TEST_F(image_cache_DownloaderSession, ADownloadTimeoutHoldsInTheRequestsAndInASessionMadeForIt) {
    // A virtual clock lets the test jump past the time-outs without waiting; it is reset to
    // nullptr at the end.
    auto clock = std::make_shared<dispatch::VirtualClock>();
    dispatch::Clock::setCurrent(clock);
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = pictureReply();
        if (r.target == "/stalled.png") reply.mode = Reply::Mode::stallAfterHead;
        return reply;
    });
    struct Row {
        const char* what;
        double downloadTimeout;
        bool newSession;
        double quietFor;       // seconds after the head the stalled load still runs
        double timedOutAfter;  // seconds more by which it has timed out
        double sessionTimeout; // of a session made for it
    };
    // With 25 s, the load still runs 15.5 s after the head, so the 15 s floor is not what applies.
    // Another 10 s brings it to 25.5 s, past 25. With 0, it runs at 14.5 s and has timed out by
    // 15.5 s.
    const Row rows[] = {
        {"25 s, the first session", 25, false, 15.5, 10, 0},
        {"25 s, a session made for it", 25, true, 15.5, 10, 25},
        {"0, the first session", 0, false, 14.5, 1, 0},
        {"0, a session made for it", 0, true, 14.5, 1, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh downloader per row, so one row's time-out or session cannot carry into the next.
        downloader = RIImageDownloader::create(net::URLSessionConfiguration::ephemeralConfiguration());
        downloader->downloadTimeout = row.downloadTimeout;
        if (row.newSession) {
            downloader->createNewSessionWithConfiguration(net::URLSessionConfiguration::ephemeralConfiguration());
            // A session made after a zero time-out holds 15, and one made after 25 holds 25.
            EXPECT_EQ(downloader->sessionConfiguration().timeoutIntervalForRequest, row.sessionTimeout);
        }
        // Three ordinary loads first show that the time-out, even a zero one, does not fail
        // requests at once.
        for (int i = 0; i < 3; ++i) {
            Answer loaded;
            downloader->downloadImageWithURL(net::URL::parse(server.url("/p" + std::to_string(i) + ".png")), 0, nullptr,
                                             into(loaded));
            ASSERT_TRUE(waitFor([&] { return loaded.calls > 0; }));
            EXPECT_FALSE(loaded.error) << loaded.error->description;
            EXPECT_TRUE(loaded.image);
        }
        // Time is advanced only once the head has come, so both intervals count from the head.
        std::atomic<bool> responded{false};
        Answer a;
        downloader->downloadImageWithURL(net::URL::parse(server.url("/stalled.png")), 0,
                                         [&](std::int64_t, std::int64_t expected, std::optional<net::URL>) {
                                             // Progress reported before the head's expected length
                                             // is known is ignored.
                                             if (expected >= 0) responded = true;
                                         },
                                         into(a));
        ASSERT_TRUE(waitFor([&] { return responded.load(); }));
        clock->advance(row.quietFor);
        // Runs the main loop briefly, so any timer already due would fire before checking that
        // none has.
        dispatch::RunLoop::main().runFor(0.2);
        EXPECT_EQ(a.calls, 0);
        // Crossing the time-out ends the load with timedOut.
        clock->advance(row.timedOutAfter);
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(net::isURLError(*a.error, net::URLErrorCode::timedOut));
    }
    server.releaseStalls();
    // Restores the real clock for later tests.
    dispatch::Clock::setCurrent(nullptr);
}

TEST_F(image_cache_DownloaderSession, ASelfSignedServerLoadsOnlyWithAllowInvalidCertificates) {
    // The same self-signed certificate and key serve every row.
    const auto& self = net::testkit::certs().selfSigned;
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); },
                          net::testkit::TlsIdentity{self.certificatePEM, self.keyPEM});
    // The order matters: a chain accepted for one load must not pass for a later one without the option.
    const std::pair<std::uint64_t, bool> rows[] = {
        {0, false}, {RIImageDownloaderAllowInvalidCertificates, true}, {0, false}, {RIImageDownloaderAllowInvalidCertificates, true}};
    // Each row loads its own URL.
    int path = 0;
    for (const auto& [options, loads] : rows) {
        SCOPED_TRACE(path);
        Answer a;
        downloader->downloadImageWithURL(net::URL::parse(server.url("/" + std::to_string(path++))), options, nullptr, into(a));
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        // An image comes exactly when the option is given, and an error exactly when it is not.
        EXPECT_EQ(static_cast<bool>(a.image), loads);
        EXPECT_EQ(static_cast<bool>(a.error), !loads);
        if (a.error) {
            // A refused certificate surfaces as a URL-domain error.
            EXPECT_EQ(a.error->domain, net::kURLErrorDomain);
        }
    }
}

TEST_F(image_cache_DownloaderSession, ABodyPastTheSessionsLimitEndsTheLoad) {
    // Ten times the picture's bytes: not a picture, and longer than the limit below.
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = pictureReply();
        // The body is the picture's bytes ten times over.
        reply.repeat = 10;
        return reply;
    });
    // The fixture's default downloader carries the downloader's default limit.
    EXPECT_EQ(downloader->sessionConfiguration().maximumBodyLength, RIImageDownloader::kDefaultMaximumBodyLength);
    auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
    // With a picture of N bytes, the limit is 2N and the body is 10N, well past it.
    configuration.maximumBodyLength = static_cast<std::int64_t>(testsupport::pngBytes().size()) * 2;
    downloader = RIImageDownloader::create(configuration);
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/long")), 0, nullptr, into(a));
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    EXPECT_FALSE(a.image);
    ASSERT_TRUE(a.error);
    // The load ends on the length limit, not on a failed decode.
    EXPECT_TRUE(net::isURLError(*a.error, net::URLErrorCode::dataLengthExceedsMaximum));
}

// The body limit follows the decoder's pixel limit: a picture the decoder takes can arrive. A
// camera-size PNG (48 megapixels, interlaced, 8-bit RGBA stored without compression: about
// 192 MB, the most such a picture takes) arrives and decodes whole; a body past the bound still
// ends the load with -1103.
TEST_F(image_cache_DownloaderSession, TheBodyLimitLetsEveryPictureTheDecoderTakesArrive) {
    constexpr std::int64_t bound = RIImageDownloader::kDefaultMaximumBodyLength;
    // The default limit is derived from the decoder's pixel limit by this function.
    EXPECT_EQ(bound, maximumBodyLengthForPixelLimit(gfx::Image::kDecodePixelLimit));
    // The limit exceeds four bytes for every allowed pixel, so uncompressed RGBA data for any
    // picture the decoder takes fits, with room for the container around it.
    EXPECT_GT(bound, static_cast<std::int64_t>(gfx::Image::kDecodePixelLimit * 4));
    downloader = RIImageDownloader::create(); // the default configuration, which sets no limit
    EXPECT_EQ(downloader->sessionConfiguration().maximumBodyLength, bound);

    gfx::testkit::PngShape shape;
    // 8000 × 6000 is 48,000,000 pixels, times 4 bytes is 192,000,000 bytes of pixel data, before
    // the PNG's own overhead.
    shape.width = 8000;
    shape.height = 6000;
    shape.colourType = 6; // RGBA
    shape.interlaced = true;
    shape.compression = 0;
    // Red holds x, green holds y and blue holds x + y, each taken mod 256 by the cast, with alpha
    // opaque. The checks below rebuild these values.
    shape.row = [](unsigned y, std::vector<unsigned char>& row) {
        for (std::size_t x = 0; x < row.size() / 4; ++x) {
            row[x * 4] = static_cast<unsigned char>(x);
            row[x * 4 + 1] = static_cast<unsigned char>(y);
            row[x * 4 + 2] = static_cast<unsigned char>(x + y);
            row[x * 4 + 3] = 0xff;
        }
    };
    const std::string camera = gfx::testkit::makePng(shape);
    // The encoded file lies between 190 MB and the limit, so it tests the limit close to its worst
    // case.
    EXPECT_GT(camera.size(), 190'000'000u);
    EXPECT_LT(static_cast<std::int64_t>(camera.size()), bound);
    LoopbackServer server([&](const RecordedRequest& r) {
        // Every other target gets the oversized body.
        if (r.target == "/camera.png") return Reply::text(200, camera, "image/png");
        // Past the bound, a mebibyte at a time.
        Reply reply = Reply::text(200, std::string(1 << 20, 'x'), "image/png");
        // bound >> 20 whole mebibytes plus one more, so the body is larger than the limit by up to
        // one mebibyte.
        reply.repeat = static_cast<std::size_t>(bound >> 20) + 1;
        return reply;
    });
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/camera.png")), 0, nullptr, into(a));
    // 192 MB over loopback and a 48-megapixel decode: 10 s alone, up to 26 s on two cores shared
    // with other work; under the sanitizers, with eight tests on two busy cores, the whole test
    // took up to 114 s, about half of it this wait. The cap is only a safety net.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return a.calls > 0; }, 90 * core::testing::kSlowdown));
    ASSERT_FALSE(a.error) << a.error->description;
    ASSERT_TRUE(a.image);
    EXPECT_EQ(a.image->pixelWidth(), 8000);
    EXPECT_EQ(a.image->pixelHeight(), 6000);
    // Two corners and two inner points of the decoded picture.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7999, 5999}, std::pair{1234, 4321}, std::pair{4001, 3}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        // The expected value is ARGB. For (1234, 4321), x & 0xff is 0xd2, y & 0xff is 0xe1 and
        // 5555 & 0xff is 0xb3, giving 0xffd2e1b3.
        const std::uint32_t expected = 0xff000000u | (static_cast<std::uint32_t>(x & 0xff) << 16) |
                                       (static_cast<std::uint32_t>(y & 0xff) << 8) | static_cast<std::uint32_t>((x + y) & 0xff);
        EXPECT_EQ(a.image->pixel(x, y), expected);
    }
    // Empties the first answer, so it no longer holds the decoded picture and its body during the
    // second load.
    a = Answer{};

    Answer past;
    // Any target other than /camera.png gets the oversized body.
    downloader->downloadImageWithURL(net::URL::parse(server.url("/past.png")), 0, nullptr, into(past));
    ASSERT_TRUE(waitFor([&] { return past.calls > 0; }));
    EXPECT_FALSE(past.image);
    ASSERT_TRUE(past.error);
    EXPECT_TRUE(net::isURLError(*past.error, net::URLErrorCode::dataLengthExceedsMaximum));
}

// The indicator a program registers with the object runtime.
class TestActivityIndicator : public core::Object, public RINetworkActivityIndicatorInterface {
    QUILLORA_CLASS(RINetworkActivityIndicator)
    void startActivity() override { ++starts; }
    void stopActivity() override { ++stops; }
    // Read by the test after a load to count the hook's calls.
    int starts = 0;
    int stops = 0;
};

TEST_F(image_cache_DownloaderSession, TheActivityIndicatorHearsStartsAndStopsWhenItsClassExists) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    // The class must not be registered yet, or the first load could not show the case without a
    // listener.
    ASSERT_FALSE(core::ClassRegistry::exists(kRINetworkActivityIndicatorClassName));
    // Without the class nothing listens: a download goes as usual.
    RIImageDownloader::initialize();
    // The first load runs after initialize has been called without the class.
    Answer before;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/0")), 0, nullptr, into(before));
    ASSERT_TRUE(waitFor([&] { return before.calls > 0; }));

    // The factory always returns this one instance, so the test reads the counts from the object
    // the downloader talks to.
    auto shared = core::make<TestActivityIndicator>();
    core::ClassRegistry::registerClass(kRINetworkActivityIndicatorClassName, [shared] { return shared; });
    // Running the hook again registers once, not twice.
    RIImageDownloader::initialize();
    // A second call in a row must not add a second listener; the single start and stop below prove
    // it.
    RIImageDownloader::initialize();
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/1")), 0, nullptr, into(a));
    // The stop may come after the completion, so the wait covers both.
    ASSERT_TRUE(waitFor([&] { return a.calls > 0 && shared->stops > 0; }));
    // Exactly one start and one stop for one load.
    EXPECT_EQ(shared->starts, 1);
    EXPECT_EQ(shared->stops, 1);
}

} // namespace
} // namespace image_cache
