// The downloader against a loopback server: shared transfers, cancelling, refused statuses, bodies
// that are no picture, progress, notifications and their operations, the progressive coder each
// download takes from the coders' list, progressive JPEGs, and the last-in-first-out order.

#include "image_cache/RIImageCoders.h"
#include "image_cache/RIImageDownloader.h"
#include "image_cache/tests/DownloaderTestSupport.h"

#include "platform/core/NotificationCenter.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/net/URLError.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace image_cache {
namespace {

using namespace testsupport;
using image_cache_Downloader = testsupport::DownloaderFixture;

// Two requests for one URL made while the downloader is suspended must join a single operation, so
// the server sees one request and both callers get the same image object.
TEST_F(image_cache_Downloader, TwoCallersShareOneTransfer) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    // Suspending first keeps the first operation queued, so the second request finds it still
    // unstarted and joins it instead of racing a running transfer.
    downloader->setSuspended(true);
    Answer a, b;
    auto url = net::URL::parse(server.url("/p.png"));
    auto first = downloader->downloadImageWithURL(url, 0, nullptr, into(a));
    auto second = downloader->downloadImageWithURL(url, 0, nullptr, into(b));
    // The tokens hold the operation weakly; locking both gives the same pointer only if the second
    // call reused the first operation.
    EXPECT_EQ(first->downloadOperation.lock(), second->downloadOperation.lock());
    // One operation for two callers: the count is per operation, not per token.
    EXPECT_EQ(downloader->currentDownloadCount(), 1u);
    downloader->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return a.calls && b.calls; }));
    ASSERT_TRUE(a.image);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.image->pixelWidth(), 3);
    // The answer carries the raw body as well as the decoded picture, byte for byte what the
    // server sent.
    EXPECT_EQ(*a.data, pngBytes());
    EXPECT_EQ(server.requestCount(), 1u);
    auto request = server.requests().front();
    // The downloader sets its own Accept header on every request.
    EXPECT_EQ(request.headers.value("Accept"), "image/*;q=0.8");

    // Starting at -1 makes an uncalled completion show up as a third value, distinct from both
    // outcomes the lambda can write.
    Answer none;
    none.calls = -1;
    // A missing URL starts nothing and returns no token, yet the completion still runs before the
    // call returns, with no image, no error and finished false; any of the three present would set
    // 2.
    EXPECT_EQ(downloader->downloadImageWithURL(std::nullopt, 0, nullptr, [&](ImagePtr i, Data, std::optional<core::Error> e, bool f) {
        none.calls = (i || e || f) ? 2 : 1;
    }), nullptr);
    EXPECT_EQ(none.calls, 1);
}

// Each caller's token holds a share of the operation; only when the last share is cancelled is the
// transfer itself cancelled.
TEST_F(image_cache_Downloader, TheLastTokenCancelsTheTransferAndACancelledOperationIsReplaced) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    downloader->setSuspended(true);
    auto url = net::URL::parse(server.url("/p.png"));
    Answer a, b;
    auto first = downloader->downloadImageWithURL(url, 0, nullptr, into(a));
    auto second = downloader->downloadImageWithURL(url, 0, nullptr, into(b));
    auto operation = first->downloadOperation.lock();
    // Cancelling one of two tokens only drops that caller: the operation keeps running for the
    // other.
    downloader->cancel(first);
    EXPECT_FALSE(operation->isCancelled());
    downloader->cancel(second);
    EXPECT_TRUE(operation->isCancelled());
    // A cancelled operation still waiting in the queue is not joined: a new request gets its own.
    downloader->cancelAllDownloads();
    Answer c;
    auto third = downloader->downloadImageWithURL(url, 0, nullptr, into(c));
    // The third request must not join the cancelled operation, which has not yet left the
    // suspended queue.
    EXPECT_NE(third->downloadOperation.lock(), operation);
    downloader->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return c.calls > 0; }));
    EXPECT_TRUE(c.image);
    // Pumping the main run loop delivers any completion already queued for the first two callers;
    // a cancelled caller must not be answered at all.
    dispatch::RunLoop::main().pump();
    EXPECT_EQ(a.calls + b.calls, 0);
}

// Each bad reply ends with an error and no image; refused statuses and bodies that are not
// pictures use different error domains.
TEST_F(image_cache_Downloader, RefusedAndUselessBodiesReportTheirErrors) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply;
        // The comma operator sets status and body in one branch without braces.
        if (r.target == "/404") reply.status = 404, reply.body = "missing";
        else if (r.target == "/503") reply.status = 503, reply.body = "busy";
        else if (r.target == "/304") reply.status = 304;
        else if (r.target == "/empty") reply.body = "";
        else reply.body = "not a picture at all";
        return reply;
    });
    // An empty description is not checked, and a zero status means no statusCode entry is expected
    // in the error's userInfo.
    struct Case {
        const char* path;
        std::string domain;
        long long code;
        std::string description;
        long long status;
    };
    // Every refused status, 304 included, maps to the same code in the URL error domain, with the
    // status carried in userInfo; empty and non-picture bodies fail in the image error domain
    // instead.
    const Case cases[] = {
        {"/404", std::string(net::kURLErrorDomain), -1011, "", 404},
        {"/503", std::string(net::kURLErrorDomain), -1011, "", 503},
        {"/304", std::string(net::kURLErrorDomain), -1011, "", 304},
        {"/empty", kRIImageErrorDomain, 0, "Image data is nil", 0},
        {"/text", kRIImageErrorDomain, 0, "Downloaded image has 0 pixels", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a;
        // The URL comes from the case's path, so each case gets its own fresh download rather than
        // joining the previous one.
        downloader->downloadImageWithURL(net::URL::parse(server.url(c.path)), 0, nullptr, into(a));
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->domain, c.domain);
        EXPECT_EQ(a.error->code, c.code);
        if (!c.description.empty()) {
            EXPECT_EQ(a.error->description, c.description);
        }
        if (c.status) {
            const core::Value* status = a.error->userInfo.find("statusCode");
            ASSERT_TRUE(status);
            EXPECT_EQ(status->asInt(), c.status);
        }
        EXPECT_FALSE(a.image);
    }
}

// The four notifications arrive in a fixed order, and progress runs from unknown length, to known
// length, to complete.
TEST_F(image_cache_Downloader, ProgressAndNotificationsInOrder) {
    LoopbackServer server([](const RecordedRequest&) { return pictureReply(); });
    std::vector<std::string> heard;
    auto& center = core::NotificationCenter::defaultCenter();
    // The observer tokens are kept in this vector for the whole test.
    std::vector<core::NotificationCenter::Token> tokens;
    for (const char* name : {kRIImageDownloadStartNotification, kRIImageDownloadReceiveResponseNotification,
                             kRIImageDownloadStopNotification, kRIImageDownloadFinishNotification})
        tokens.push_back(center.addObserver(name, [&](const core::Notification& n) { heard.push_back(n.name); }));
    // Progress may be reported off the test thread, so the vector is filled and read under this
    // mutex.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), 0,
                                     [&](std::int64_t received, std::int64_t expected, std::optional<net::URL> url) {
                                         std::lock_guard lock(mutex);
                                         EXPECT_TRUE(url);
                                         progress.emplace_back(received, expected);
                                     },
                                     into(a));
    ASSERT_TRUE(waitFor([&] { return a.calls > 0 && heard.size() >= 4; }));
    EXPECT_EQ(heard, (std::vector<std::string>{kRIImageDownloadStartNotification, kRIImageDownloadReceiveResponseNotification,
                                               kRIImageDownloadStopNotification, kRIImageDownloadFinishNotification}));
    std::lock_guard lock(mutex);
    const auto size = static_cast<std::int64_t>(pngBytes().size());
    ASSERT_GE(progress.size(), 3u);
    // The first progress call comes before any response, when the expected length is still
    // unknown, reported as -1.
    EXPECT_EQ(progress[0], std::make_pair(std::int64_t{0}, std::int64_t{-1}));
    // Once the response arrives, the expected length is the body size while nothing has been
    // received yet.
    EXPECT_EQ(progress[1], std::make_pair(std::int64_t{0}, size));
    // The last report has received equal to expected, both the full PNG size.
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
}

// The object of each notification is the download operation itself, whether the transfer succeeds,
// is refused, or is cancelled before any head arrives.
TEST_F(image_cache_Downloader, EveryNotificationCarriesItsOperation) {
    LoopbackServer server([](const RecordedRequest& r) {
        Reply reply = pictureReply();
        if (r.target == "/404") reply.status = 404;
        // stallBeforeHead keeps the reply from ever starting, so this case can only end by
        // cancelling.
        if (r.target == "/held") reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    });
    const std::string start = kRIImageDownloadStartNotification, response = kRIImageDownloadReceiveResponseNotification,
                      stop = kRIImageDownloadStopNotification, finish = kRIImageDownloadFinishNotification;
    const struct {
        const char* path;
        bool cancelWhileHeld;
        // A refused status still sends the response notification but no finish; a cancelled
        // stalled request sends only start and stop.
        std::vector<std::string> names;
    } cases[] = {
        {"/p.png", false, {start, response, stop, finish}},
        {"/404", false, {start, response, stop}},
        {"/held", true, {start, stop}},
    };
    // Each entry pairs the notification name with its sender, so both the order and the operation
    // can be checked.
    std::vector<std::pair<std::string, std::shared_ptr<core::Object>>> heard;
    auto& center = core::NotificationCenter::defaultCenter();
    std::vector<core::NotificationCenter::Token> tokens;
    for (const std::string& name : {start, response, stop, finish})
        tokens.push_back(center.addObserver(name, [&](const core::Notification& n) { heard.emplace_back(n.name, n.object); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // heard is shared by all cases through the observers, so it is emptied before each
        // download.
        heard.clear();
        Answer a;
        auto token = downloader->downloadImageWithURL(net::URL::parse(server.url(c.path)), 0, nullptr, into(a));
        std::shared_ptr<core::Object> operation = token->downloadOperation.lock();
        ASSERT_TRUE(operation);
        if (c.cancelWhileHeld) {
            // Waiting until the server has the request and start has been heard makes sure the
            // cancel lands on a running transfer, not a queued one.
            ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0 && !heard.empty(); }));
            token->cancel();
        }
        // The cancelled case is not required to produce an answer; the others must both notify and
        // complete.
        ASSERT_TRUE(waitFor([&] { return heard.size() >= c.names.size() && (c.cancelWhileHeld || a.calls > 0); }));
        // Pumping flushes notifications still queued on the main loop, so an extra late one would
        // show in the comparison below.
        dispatch::RunLoop::main().pump();
        std::vector<std::string> names;
        for (const auto& [name, object] : heard) {
            names.push_back(name);
            EXPECT_EQ(object, operation) << name;
        }
        EXPECT_EQ(names, c.names);
    }
    // The held reply is still stalled on the server; releasing it lets the server finish.
    server.releaseStalls();
}

// A progressive coder of the test's own: it records what each of its instances is asked, and
// draws every partial picture 5 x 4. It decodes nothing whole, so final answers come from the
// still-image coder.
struct CoderCall {
    // Instances the coder creates are numbered from one per log, so the first new instance of "a"
    // is "a #1".
    std::string coder;  // the instance: the added one by its name, new ones "<name> #<n>"
    std::string what;   // "can", "new" or "decode"
    // Byte count of the data passed in, zero when there is none.
    std::size_t size = 0;
    bool finished = false;
};

struct CoderLog {
    std::mutex mutex;
    std::vector<CoderCall> calls;
    // Counts instances made; it is raised under the same mutex that guards calls.
    int made = 0;
    void add(CoderCall call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy, so callers can scan the calls while coder threads keep adding.
    std::vector<CoderCall> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A coder that only decodes progressively: whole bytes are left to the still-image coder.
class ProgressiveOnlyCoder : public RIImageProgressiveCoder {
public:
    // Refusing whole data keeps the manager from choosing this coder for the final decode.
    bool canDecodeFromData(const Data&) const override { return false; }
    using RIImageCoder::decodedImageWithData;
    ImagePtr decodedImageWithData(const Data&) const override { return nullptr; }
    // The image is handed back unchanged: nothing is decompressed.
    ImagePtr decompressedImageWithImage(const ImagePtr& image, Data&, const RIImageCoderOptions&) const override { return image; }
    bool canEncodeToFormat(RIImageFormat) const override { return false; }
    Data encodedDataWithImage(const ImagePtr&, RIImageFormat) const override { return std::nullopt; }
};

class RecordingProgressiveCoder final : public ProgressiveOnlyCoder {
public:
    RecordingProgressiveCoder(std::shared_ptr<CoderLog> log, std::string name, bool accepts)
        : log_(std::move(log)), name_(std::move(name)), accepts_(accepts) {}
    // Logs each question with the size it saw; the answer is fixed at construction.
    bool canIncrementallyDecodeFromData(const Data& data) const override {
        log_->add({name_, "can", data ? data->size() : 0, false});
        return accepts_;
    }
    ImagePtr incrementallyDecodedImageWithData(const Data& data, bool finished) override {
        log_->add({name_, "decode", data ? data->size() : 0, finished});
        // Every partial picture is a new 5 x 4 image, 20 pixels all one colour, so callers can
        // tell it from the 3 x 2 test PNG.
        return std::make_shared<gfx::Image>(5, 4, 1, std::vector<uint32_t>(20, 0xff00ff00), false);
    }
    // The log records the question on the listed instance, then the copy gets the next number, so
    // decodes can be traced to the copy.
    std::shared_ptr<RIImageProgressiveCoder> newInstance() const override {
        log_->add({name_, "new", 0, false});
        int n;
        {
            std::lock_guard lock(log_->mutex);
            n = ++log_->made;
        }
        return std::make_shared<RecordingProgressiveCoder>(log_, name_ + " #" + std::to_string(n), accepts_);
    }

private:
    std::shared_ptr<CoderLog> log_;
    std::string name_;
    bool accepts_;
};

// A progressive download asks the listed coders in order for one that takes the bytes, makes one
// new instance of it, and feeds every partial decode to that instance.
TEST_F(image_cache_Downloader, TheProgressiveCoderIsANewOneOfTheFirstListedThatTakesTheBytes) {
    auto manager = RIImageCodersManager::sharedInstance();
    // The list runs newest first; reversing it gives the order in which setCoders rebuilds the
    // same list.
    const auto listed = manager->coders();  // last added first
    struct Restore {
        std::shared_ptr<RIImageCodersManager> manager;
        std::vector<std::shared_ptr<RIImageCoder>> coders;
        // The destructor puts the manager's list back even when an assertion leaves the test
        // early.
        ~Restore() { manager->setCoders(std::move(coders)); }
    } restore{manager, {listed.rbegin(), listed.rend()}};

    enum class Added { accepting, declining, acceptingThenPlain, twoAccepting };
    const struct {
        const char* name;
        Added added;
        // twoAccepting asks only "b": being added last it is listed first, and it accepts.
        std::vector<std::string> asked;  // the added coders asked "can", in order
        const char* used;                // the added coder whose new instance decodes; none: the still-image coder's
    } cases[] = {
        {"an added coder that takes the bytes", Added::accepting, {"a"}, "a"},
        {"an added coder that declines them", Added::declining, {"a"}, nullptr},
        {"a plain coder listed first is passed over", Added::acceptingThenPlain, {"a"}, "a"},
        {"of two, the one added last", Added::twoAccepting, {"b"}, "b"},
    };
    const std::size_t whole = pngBytes().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the saved list, so coders added by the previous case are gone.
        manager->setCoders({restore.coders});
        auto log = std::make_shared<CoderLog>();
        // Only the declining case makes "a" refuse.
        manager->addCoder(std::make_shared<RecordingProgressiveCoder>(log, "a", c.added != Added::declining));
        // The GIF coder, added after "a", is listed before it, but it is not progressive and so is
        // never asked.
        if (c.added == Added::acceptingThenPlain) manager->addCoder(RIImageGIFCoder::sharedCoder());
        if (c.added == Added::twoAccepting) manager->addCoder(std::make_shared<RecordingProgressiveCoder>(log, "b", true));

        LoopbackServer server([](const RecordedRequest&) {
            Reply reply = pictureReply();
            // The server sends half the body and then waits, so at least one partial decode
            // happens before the rest.
            reply.mode = Reply::Mode::stallMidBody;
            return reply;
        });
        std::mutex mutex;
        std::vector<std::pair<int, int>> partials;  // sizes of the partial pictures callers got
        Answer a;
        // Wraps the fixture's recorder so that each partial picture's size is kept before the
        // answer is filled in.
        auto into = [&, done = DownloaderFixture::into(a)](ImagePtr image, Data data, std::optional<core::Error> error, bool finished) {
            if (!finished && image) {
                std::lock_guard lock(mutex);
                partials.emplace_back(image->pixelWidth(), image->pixelHeight());
            }
            done(image, std::move(data), std::move(error), finished);
        };
        downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), RIImageDownloaderProgressiveLoad, nullptr, into);
        // The first half goes to the coder on its own before the rest is let go.
        ASSERT_TRUE(waitFor([&] {
            for (const auto& call : log->snapshot())
                if (c.used ? call.what == "decode" : call.what == "can") return true;
            return false;
        }));
        server.releaseStalls();
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        dispatch::RunLoop::main().pump();
        ASSERT_TRUE(a.image);
        // The final answer is the still-image coder's 3 x 2 decode, not the progressive coder's 5
        // x 4.
        EXPECT_EQ(a.image->pixelWidth(), 3);  // decoded whole by the still-image coder

        const auto calls = log->snapshot();
        std::vector<std::string> asked;
        std::vector<CoderCall> decodes;
        int made = 0;
        for (const auto& call : calls) {
            if (call.what == "can") asked.push_back(call.coder);
            if (call.what == "new") ++made;
            if (call.what == "decode") decodes.push_back(call);
        }
        // One question per download: the coder chosen for the first bytes is kept for the rest.
        EXPECT_EQ(asked, c.asked);  // asked once: the coder found is kept for the download
        std::lock_guard lock(mutex);
        if (!c.used) {
            EXPECT_EQ(made, 0);
            EXPECT_TRUE(decodes.empty());
            EXPECT_EQ(std::count(partials.begin(), partials.end(), std::pair{5, 4}), 0);
            // A declining coder leaves no instance, no decodes and no 5 x 4 partial pictures.
            continue;
        }
        EXPECT_EQ(made, 1);
        // At least one decode on the first half and one on the whole body.
        ASSERT_GE(decodes.size(), 2u);
        // The listed coder is only asked; all decoding happens on its first new instance.
        for (const auto& d : decodes) EXPECT_EQ(d.coder, std::string(c.used) + " #1");  // the new one, never the listed one
        EXPECT_LT(decodes.front().size, whole);
        EXPECT_FALSE(decodes.front().finished);
        EXPECT_EQ(decodes.back().size, whole);
        EXPECT_TRUE(decodes.back().finished);
        // Each decode's 5 x 4 picture reaches the caller as a partial, the last one included.
        EXPECT_EQ(partials.size(), decodes.size());
        EXPECT_EQ(std::count(partials.begin(), partials.end(), std::pair{5, 4}), static_cast<long>(partials.size()));
    }
}

// A progressive coder whose first decode tells it has begun and waits until the test lets it go.
struct HeldDecode {
    // Set by the first decode and read by the test to know the decode is under way.
    std::atomic<bool> begun{false};
    std::promise<void> release;
    // Shared so the waiting decode can wait on it while the test keeps the promise.
    std::shared_future<void> released = release.get_future().share();
};
class HeldProgressiveCoder final : public ProgressiveOnlyCoder {
public:
    explicit HeldProgressiveCoder(std::shared_ptr<HeldDecode> held) : held_(std::move(held)) {}
    // Accepts any bytes, so it is chosen for every progressive download while listed first.
    bool canIncrementallyDecodeFromData(const Data&) const override { return true; }
    ImagePtr incrementallyDecodedImageWithData(const Data&, bool) override {
        // exchange returns false only on the first call, so only that decode blocks; later decodes
        // return at once.
        if (!held_->begun.exchange(true)) held_->released.wait();
        // No partial picture is returned, so nothing partial reaches the caller.
        return nullptr;
    }
    // The new instance shares the held state, so the instance the download uses blocks on the same
    // promise.
    std::shared_ptr<RIImageProgressiveCoder> newInstance() const override { return std::make_shared<HeldProgressiveCoder>(held_); }

private:
    std::shared_ptr<HeldDecode> held_;
};

// An opaque RGB PNG of `width` x `height`, stored without compression: about three bytes a pixel,
// each row its own colours.
std::string storedPng(unsigned width, unsigned height) {
    // With colourType 2 each pixel has three samples; a 1500 x 1500 picture has rows of 4500
    // colour bytes, about 6.75 million in all.
    gfx::testkit::PngShape shape;
    shape.width = width;
    shape.height = height;
    shape.colourType = 2;
    shape.compression = 0;
    shape.row = [](unsigned y, std::vector<unsigned char>& row) {
        // Row y's byte i is i * 7 + y * 3 truncated to a byte: in row 0, byte 40 gives 280, stored
        // as 24.
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 7 + y * 3);
    };
    return gfx::testkit::makePng(shape);
}

// A partial decode has the body so far to itself; what arrives meanwhile joins it afterwards, so
// the answer carries every byte in order. A small body joins in the buffer lent to the decode; a
// body past the downloader's first room (6.8 MB: the half sent before the stall fits in the first
// room, the rest takes room for the whole) joins in the buffer of the bytes since, the lent ones
// moved in front.
TEST_F(image_cache_Downloader, BytesThatArriveDuringAPartialDecodeJoinTheBody) {
    auto manager = RIImageCodersManager::sharedInstance();
    const auto listed = manager->coders();
    struct Restore {
        std::shared_ptr<RIImageCodersManager> manager;
        std::vector<std::shared_ptr<RIImageCoder>> coders;
        ~Restore() { manager->setCoders(coders); }
    } restore{manager, {listed.rbegin(), listed.rend()}};
    struct Case {
        const char* name;
        std::string png;
        int width, height;
    };
    // The first case fits well within the first room; the second is large enough for the
    // two-buffer path.
    const Case cases[] = {{"3 x 2 pixels", pngBytes(), 3, 2}, {"1500 x 1500 pixels, 6.8 MB", storedPng(1500, 1500), 1500, 1500}};
    // Past the first room, and its half sent before the stall within it.
    ASSERT_GT(cases[1].png.size(), RIImageDownloaderOperation::kMaxInitialCapacity);
    ASSERT_LE(cases[1].png.size() / 2, RIImageDownloaderOperation::kMaxInitialCapacity);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets to the saved list, then adds a fresh held coder, so each case has its own
        // promise.
        manager->setCoders(restore.coders);
        auto held = std::make_shared<HeldDecode>();
        manager->addCoder(std::make_shared<HeldProgressiveCoder>(held));
        // The reply captures the case by reference; the case lives for the whole iteration, as the
        // server does.
        LoopbackServer server([&c](const RecordedRequest&) {
            Reply reply;
            reply.body = c.png;
            reply.headers.emplace_back("Content-Type", "image/png");
            reply.mode = Reply::Mode::stallMidBody;
            return reply;
        });
        const auto whole = static_cast<std::int64_t>(c.png.size());
        std::atomic<std::int64_t> received{0};
        Answer a;
        downloader->downloadImageWithURL(
            net::URL::parse(server.url("/p.png")), RIImageDownloaderProgressiveLoad,
            [&](std::int64_t size, std::int64_t, std::optional<net::URL>) { received = size; }, into(a));
        // The first decode has the first half and is blocked, so the rest arrives while the body
        // is lent to it.
        ASSERT_TRUE(waitFor([&] { return held->begun.load(); }));
        server.releaseStalls();  // the rest comes while the first decode is held
        // Progress must count the bytes lent to the decode as well as those arriving since.
        ASSERT_TRUE(waitFor([&] { return received == whole; })) << "counted with the lent bytes";
        // Releasing the decode lets the held bytes and the new bytes be joined and the download
        // finish.
        held->release.set_value();
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        EXPECT_FALSE(a.error) << a.error->description;
        ASSERT_TRUE(a.data);
        EXPECT_EQ(a.data->size(), c.png.size());
        // Comparing the whole body catches bytes dropped, doubled or out of order in the join.
        EXPECT_TRUE(*a.data == c.png) << "the bytes are not the body in order";
        ASSERT_TRUE(a.image);
        EXPECT_EQ(a.image->pixelWidth(), c.width);
        EXPECT_EQ(a.image->pixelHeight(), c.height);
    }
}

// A progressive JPEG loading progressively: whole pictures while its bytes arrive, and at the end
// the picture its plain decode gives (taken from the progressive decoder, not decoded again).
TEST_F(image_cache_Downloader, AProgressiveJpegShowsWholePicturesThenItsPlainDecode) {
    // The picture is opaque, with red x * 2 and green y * 3 (at most 190 and 189 for 96 x 64) and
    // blue (x ^ y) & 0x7f, so pixels differ across the image.
    const std::string jpeg = gfx::testkit::rgbJpeg(96, 64, [](int x, int y) { return 0xff000000u | static_cast<unsigned>(x * 2) << 16 | static_cast<unsigned>(y * 3) << 8 | static_cast<unsigned>((x ^ y) & 0x7f); }, true);
    LoopbackServer server([&jpeg](const RecordedRequest&) {
        Reply reply;
        reply.body = jpeg;
        reply.headers.emplace_back("Content-Type", "image/jpeg");
        reply.mode = Reply::Mode::stallMidBody;
        return reply;
    });
    std::mutex mutex;
    std::vector<ImagePtr> partials;
    Answer a;
    // Keeps every partial picture for the checks after the download ends.
    auto into = [&, done = DownloaderFixture::into(a)](ImagePtr image, Data data, std::optional<core::Error> error, bool finished) {
        if (!finished && image) {
            std::lock_guard lock(mutex);
            partials.push_back(image);
        }
        done(image, std::move(data), std::move(error), finished);
    };
    downloader->downloadImageWithURL(net::URL::parse(server.url("/p.jpg")), RIImageDownloaderProgressiveLoad, nullptr, into);
    // The first partial picture must come from the first half, before the stall is released.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return !partials.empty();
    }));
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    ASSERT_TRUE(a.image);
    // The final pixels equal a plain decode of the whole JPEG.
    EXPECT_EQ(a.image->pixels(), (*gfx::Image::decode(jpeg))->pixels());
    EXPECT_FALSE(a.image->hasAlpha());
    std::lock_guard lock(mutex);
    const ImagePtr first = partials.front();
    EXPECT_EQ(first->pixelWidth(), 96);
    // Pixel 48, 63 is in the bottom row; it is non-zero even in the first partial, so that partial
    // covers the whole picture.
    EXPECT_NE(first->pixel(48, 63), 0u) << "a whole picture, the bottom row too";
    EXPECT_NE(first->pixels(), a.image->pixels()) << "coarser than the end";
}

// One download at a time and a suspended queue make the start order depend only on the execution
// order.
TEST_F(image_cache_Downloader, TheNewestDownloadStartsFirstInLastInFirstOutOrder) {
    std::mutex mutex;
    std::vector<std::string> order;
    // The server records each path in arrival order, under a mutex since requests are served off
    // the test thread.
    LoopbackServer server([&](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        order.push_back(r.target);
        return pictureReply();
    });
    downloader->executionOrder = RIImageExecutionOrder::lastInFirstOut;
    downloader->setMaxConcurrentDownloads(1);
    // All three are queued while suspended, so none starts before the order can apply.
    downloader->setSuspended(true);
    Answer answers[3];
    for (int i = 0; i < 3; ++i)
        downloader->downloadImageWithURL(net::URL::parse(server.url("/" + std::to_string(i))), 0, nullptr, into(answers[i]));
    downloader->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return answers[0].calls && answers[1].calls && answers[2].calls; }));
    std::lock_guard lock(mutex);
    // Last in, first out: the newest request, /2, reaches the server first.
    EXPECT_EQ(order, (std::vector<std::string>{"/2", "/1", "/0"}));
}

// Read while the server holds the reply back: the operation lets its task go once done.
TEST_F(image_cache_Downloader, PriorityOptionsSetTheTransfersPriority) {
    // The data task's priority follows the options; with both flags set, high wins.
    const struct {
        std::uint64_t options;
        float priority;
    } cases[] = {
        {0, net::URLSessionTask::kPriorityDefault},
        {RIImageDownloaderLowPriority, net::URLSessionTask::kPriorityLow},
        {RIImageDownloaderHighPriority, net::URLSessionTask::kPriorityHigh},
        {RIImageDownloaderHighPriority | RIImageDownloaderLowPriority, net::URLSessionTask::kPriorityHigh},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        LoopbackServer server([](const RecordedRequest&) {
            Reply reply = pictureReply();
            // Stalling before the head keeps the operation running, so its task can still be read.
            reply.mode = Reply::Mode::stallBeforeHead;
            return reply;
        });
        Answer a;
        auto token = downloader->downloadImageWithURL(net::URL::parse(server.url("/p.png")), cases[i].options, nullptr, into(a));
        auto operation = token->downloadOperation.lock();
        // Waiting for the request to reach the server makes sure the task exists before it is
        // inspected.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
        ASSERT_TRUE(operation->dataTask());
        EXPECT_EQ(operation->dataTask()->priority(), cases[i].priority);
        // Released so the download can finish before the next case's server replaces this one.
        server.releaseStalls();
        ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
        EXPECT_TRUE(a.image);
    }
}

// An announced length of 10^12 bytes, far beyond kMaxInitialCapacity, must not stop the download
// from reaching its completion.
TEST_F(image_cache_Downloader, AHugeAnnouncedLengthReservesNothingUpFront) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = pictureReply();
        // truncateBody sends less than announced, so the transfer ends short and reports an error.
        reply.mode = Reply::Mode::truncateBody;
        reply.headers.emplace_back("Content-Length", "1000000000000");
        return reply;
    });
    Answer a;
    downloader->downloadImageWithURL(net::URL::parse(server.url("/huge.png")), 0, nullptr, into(a));
    ASSERT_TRUE(waitFor([&] { return a.calls > 0; }));
    EXPECT_TRUE(a.error);  // the body ends long before its announced length
}

} // namespace
} // namespace image_cache
