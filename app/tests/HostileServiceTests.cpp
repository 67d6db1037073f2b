// The app against a service that misbehaves: each scenario answers the app's real requests badly
// and the headless app goes through launch, the home page and (where the scenario is about
// answers) the answer list. Nothing may crash, the loading overlay must be gone within the
// request's deadline plus a slack (on the virtual clock, which stands still while the app works
// on a reply that has come), the process may not need more than
// twice the memory of a normal run (or the factor its row gives and says why), and the page
// shows what it has or its empty state.
//
// Each scenario is a test of its own, run in a process of its own by CTest: it has its own
// time-out, the scenarios spread over the cores, and each measures its peak against a normal run
// made first in the same process.

#include "app/AppDelegate.h"
#include "app/QUSwitchBaseController.h"
#include "app/SnapshotTour.h"
#include "Libs/HTTPLayer/MultipartFormData.h"
#include "Libs/HTTPLayer/Notifications.h"
#include "Libs/HTTPLayer/SessionManager.h"
#include "Modules/Main/QUMainItemSeg.h"
#include "Tools/LoadingView/LoadingView.h"
#include "image_cache/RIImageViewWebCache.h"
#include "network/Api.h"
#include "network/MWNetwork.h"
#include "network/NXServer.h"
#include "network/NXUserDefault.h"
#include "network/QNStorge.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/Utf16.h"
#include "platform/core/testing/PeakMemory.h"
#include "platform/core/testing/Sanitizers.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/gfx/testing/LargePictures.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLSessionTask.h"
#include "platform/net/testing/GzipBomb.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "ui/c.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <set>

namespace app {
namespace {

using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

constexpr const char* kSwitchPath = "/index.php/Index/Index/index";
constexpr const char* kTagList = R"({"status":1,"data":{"about_url":"/about","list":[
  {"color":"FF5B78","title":"开场","content":[{"title":"打招呼"},{"title":"破冰"}]}]}})";

// AddressSanitizer keeps freed memory in quarantine, so peaks under it say nothing about the app.
constexpr bool kMemoryIsMeaningful = !core::testing::kAddressSanitizer;

// The overlay must be gone within a scenario's deadline plus this. The app's clock moves a few
// milliseconds at each turn of the loop while the bad request's transfer runs, so the real time
// the transfer takes (a body of the limit's size through the loopback, a gzip bomb inflated up
// to the limit) shows as clock time: about two and a half seconds of it per real second. What
// the app does with the reply once the transfer ended takes no clock time (see run()): the
// deadline promises the wait for the network, and the cost of the work is the benchmarks'
// business. A wait for a later time-out still exceeds the slack.
constexpr double kOverlaySlack = 10.0;

// The real-time cap on each wait for the app: only a safety net against a hang. Busy machines
// stretch a scenario's turns of the loop (the virtual clock moves a step a turn), never the
// deadlines it checks.
constexpr double kWaitCap = 90 * core::testing::kSlowdown;

using core::testing::peakMemoryMiB;
using core::testing::resetPeakMemory;

// `characters` characters of chat text.
std::string chatText(std::size_t characters) {
    std::string text;
    const std::string pattern = "你好，很高兴认识你。今天天气不错 ";  // 17 characters
    while (text.size() / 3 < characters) text += pattern;
    return text;
}

std::string answerList(std::size_t characters) {
    return R"({"status":1,"data":{"count":1,"now_page":1,"list":[{"title":"问题","content":")" + chatText(characters) +
           R"("}]}})";
}

// What the bad reply answers: a request of the app's own pages, or, once the home page shows, a
// picture loaded through the image manager into a view on it or a multipart upload through the
// HTTP layer's upload road.
enum class Target { none, tagList, switchAtLaunch, answers, picture, upload };
constexpr const char* kPicturePath = "/icons/tag.png";
constexpr const char* kUploadPath = "/upload";

// What a scenario looks at once its page is up: the app's window, its headless host and the home
// page's view.
struct Shown {
    ui::Window& window;
    ui::HeadlessHost& host;
    std::shared_ptr<ui::View> home;
};

struct Scenario {
    std::string name;
    Target target;
    std::function<Reply()> reply;
    double deadline;  // seconds from the bad request to the end of its overlay
    bool homeShowsTags;
    std::function<void(const Shown&)> look = {};  // checks of its own, before the peak is read
    // The peak allowed, in normal runs. The tag flood stays within it because the grid builds only
    // the tags near the screen (and those scrolled past), not a view per tag.
    double memoryFactor = 2;
    // The tag list the app gets when the scenario is about another request.
    std::function<std::string()> tags = [] { return std::string(kTagList); };
    // Whether the answer page shows an answer (for a scenario about the answer list).
    bool answerShown = true;
    // Whether every request after the bad one fails too (the connection reset mid-body), the
    // switch that a transport failure asks included: nothing later takes the overlay away for it.
    bool laterRequestsFail = false;
};

// The UTF-8 text in UTF-16 (`width` 2) or UTF-32 (4), in the given byte order, after a
// byte-order mark when asked for one.
std::string encodedText(std::string_view utf8, std::size_t width, bool bigEndian, bool mark) {
    std::string out;
    const auto put = [&](char32_t unit) {
        for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((unit >> (8 * (bigEndian ? width - 1 - i : i))) & 0xFF);
    };
    if (mark) put(0xFEFF);
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = core::utf16::decode(utf8, at);
        if (width == 2 && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// A tag list of one group holding `count` tags named 标签0, 标签1, ...
std::string tagFlood(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? R"(,{"title":"标签)" : R"({"title":"标签)") + std::to_string(i) + R"("})";
    return R"({"status":1,"data":{"about_url":"/about","list":[{"color":"FF5B78","title":"开场","content":[)" + list +
           "]}]}}";
}

// How many layers under `layer` hold contents they drew.
int drawnLayers(const ca::Layer& layer) {
    int n = layer.hasDrawnContents() ? 1 : 0;
    for (const auto& child : layer.sublayers()) n += drawnLayers(*child);
    return n;
}

// How many colours a part of a picture (in points) shows, every other pixel looked at.
std::size_t colours(const gfx::Image& picture, gfx::Rect r) {
    const double scale = ui::Screen::main().scale();
    std::set<std::uint32_t> seen;
    for (int y = int(r.minY() * scale); y < int(r.maxY() * scale) && y < picture.pixelHeight(); y += 2)
        for (int x = int(r.minX() * scale); x < int(r.maxX() * scale) && x < picture.pixelWidth(); x += 2)
            seen.insert(picture.pixel(x, y));
    return seen.size();
}

// A tag list of `groups` groups of `tags` tags each.
std::string groupFlood(std::size_t groups, std::size_t tags) {
    std::string list;
    for (std::size_t g = 0; g < groups; ++g) {
        list += (g ? R"(,{"color":"FF5B78","title":"组)" : R"({"color":"FF5B78","title":"组)") + std::to_string(g) +
                R"(","content":[)";
        for (std::size_t t = 0; t < tags; ++t) list += (t ? R"(,{"title":")" : R"({"title":")") + std::to_string(t) + R"("})";
        list += "]}";
    }
    return R"({"status":1,"data":{"about_url":"/about","list":[)" + list + "]}}";
}

// The first group shows, drawn, and the page holds views for a few screens' worth of groups.
void lookAtGroupFlood(const Shown& shown) {
    auto picture = shown.host.snapshot();
    auto group = std::dynamic_pointer_cast<kit::QUMainItemSeg>(findView(shown.home, "QUMainItemSeg"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->titleLabel()->text(), "组0");
    EXPECT_TRUE(group->titleLabel()->layer()->hasDrawnContents());
    gfx::Rect frame = group->titleLabel()->convertRect(group->titleLabel()->bounds(), nullptr);
    EXPECT_GT(colours(*picture, frame), 2u) << "the title shows blank";
    const auto& column = group->superview()->superview();
    ASSERT_TRUE(column);
    EXPECT_LT(column->subviews().size(), 40u) << "groups built";
}

// The tag labels of the home page's first group whose frames lie in the window.
std::vector<std::shared_ptr<ui::View>> tagLabelsOnScreen(const Shown& shown) {
    std::vector<std::shared_ptr<ui::View>> labels;
    auto group = findView(shown.home, "QUMainItemSeg");
    if (!group) return labels;
    auto grid = findView(group, "SegmentView");
    if (!grid) return labels;
    for (const auto& item : grid->subviews()) {
        if (item->subviews().empty()) continue;
        auto label = item->subviews().back();
        if (label->convertRect(label->bounds(), nullptr).intersects(shown.window.bounds())) labels.push_back(label);
    }
    return labels;
}

// The tag flood is drawn where it shows, at the top and after scrolling into the middle, and
// the labels that left the screen let go of their pictures.
void lookAtTagFlood(const Shown& shown) {
    auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(findView(shown.home, "MWScrollView"));
    ASSERT_TRUE(scroll);
    const gfx::Rect window = shown.window.bounds();
    auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        auto picture = shown.host.snapshot();
        auto labels = tagLabelsOnScreen(shown);
        EXPECT_GE(labels.size(), 9u) << "a screen shows rows of tags";
        // Below the bar the page shows under, a whole tag shows its border and title.
        const gfx::Rect open{0, 100, window.width(), window.height() - 100};
        for (const auto& label : labels) {
            EXPECT_TRUE(label->layer()->hasDrawnContents()) << "a tag on screen is drawn";
            gfx::Rect frame = label->convertRect(label->bounds(), nullptr);
            if (frame.intersection(open) == frame) {
                EXPECT_GT(colours(*picture, frame), 2u) << "a tag shows blank";
            }
        }
        // A few screens' worth of pictures, not one per tag.
        const int drawn = drawnLayers(*shown.window.layer());
        EXPECT_LT(drawn, 400) << "layers holding pictures";
        std::cout << "[ figures  ] tag flood, " << where << ": " << drawn << " layers hold pictures\n";
        return labels;
    };
    auto top = check("at the top");
    // The wheel moves the page, then a fling's worth of offset takes it to the middle.
    for (int i = 0; i < 10; ++i) shown.host.scrollWheel(window.center(), {0, 120});
    EXPECT_GT(scroll->contentOffset().y, 0) << "the page scrolls";
    scroll->setContentOffset({0, scroll->contentSize().height / 2});
    check("in the middle");
    for (const auto& label : top) EXPECT_FALSE(label->layer()->hasDrawnContents()) << "a tag far off screen keeps its picture";
}

// A tag list whose group title and first tag title are `characters` long.
std::string longTitles(std::size_t characters) {
    const std::string title = chatText(characters);
    return R"({"status":1,"data":{"about_url":"/about","list":[{"color":"FF5B78","title":")" + title +
           R"(","content":[{"title":")" + title + R"("},{"title":"破冰"}]}]}})";
}

// A label drawn as `label` is, with another text (and line break mode).
std::shared_ptr<const gfx::Image> drawnWith(const ui::Label& label, const std::string& text,
                                            std::optional<ui::LineBreakMode> mode = std::nullopt) {
    auto copy = core::make<ui::Label>(label.frame());
    copy->setFont(label.font());
    copy->setTextColor(label.textColor());
    copy->setTextAlignment(label.textAlignment());
    copy->setLineBreakMode(mode.value_or(label.lineBreakMode()));
    copy->setText(text);
    copy->layer()->displayIfNeeded();
    return copy->layer()->contents();
}

// The long group and tag titles show as their first characters and an ellipsis, exactly as a
// title of a few thousand characters does.
void lookAtLongTitles(const Shown& shown) {
    auto picture = shown.host.snapshot();
    auto group = std::dynamic_pointer_cast<kit::QUMainItemSeg>(findView(shown.home, "QUMainItemSeg"));
    ASSERT_TRUE(group);
    auto labels = tagLabelsOnScreen(shown);
    ASSERT_FALSE(labels.empty());
    const std::string shortTitle = chatText(2000);
    for (const auto& label : {group->titleLabel(), std::static_pointer_cast<ui::Label>(labels.front())}) {
        ASSERT_TRUE(label->layer()->contents()) << "the title is drawn";
        EXPECT_EQ(label->layer()->contents()->pixels(), drawnWith(*label, shortTitle)->pixels());
        // The ellipsis: the title is not merely cut off at the edge.
        EXPECT_NE(label->layer()->contents()->pixels(),
                  drawnWith(*label, shortTitle, ui::LineBreakMode::clip)->pixels());
        gfx::Rect frame = label->convertRect(label->bounds(), nullptr);
        EXPECT_GT(colours(*picture, frame), 2u) << "the title shows blank";
    }
}

// The request to `path` among `sent` is a multipart form of one part, named as the upload road
// appends it, that holds `content` and nothing else.
void expectOnePart(const std::vector<RecordedRequest>& sent, const std::string& path, const std::string& content) {
    const auto request = std::find_if(sent.begin(), sent.end(), [&](const RecordedRequest& r) { return r.target == path; });
    ASSERT_NE(request, sent.end()) << "the upload never reached the server";
    const std::string contentType = request->headers.value("Content-Type").value_or("");
    const std::size_t boundaryAt = contentType.find("boundary=");
    ASSERT_NE(boundaryAt, std::string::npos) << contentType;
    const std::string boundary = "--" + contentType.substr(boundaryAt + 9);
    const std::string& body = request->body;
    ASSERT_TRUE(body.starts_with(boundary + "\r\n")) << body;
    ASSERT_TRUE(body.ends_with("\r\n" + boundary + "--\r\n")) << body;
    const std::string part = body.substr(boundary.size() + 2, body.size() - 2 * boundary.size() - 8);
    const std::size_t headEnd = part.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << part;
    const std::string head = part.substr(0, headEnd);
    EXPECT_NE(head.find(R"(name="part"; filename="part.bin")"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/octet-stream"), std::string::npos) << head;
    EXPECT_EQ(part.substr(headEnd + 4), content);
}

Reply trickle(std::string body) {
    Reply reply = Reply::json(std::move(body));
    reply.mode = Reply::Mode::trickle;
    reply.trickleIntervalMs = 20;
    return reply;
}

class HostileService : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        ui::Screen::main().setProfile(ui::DeviceProfile::phone());
        core::Bundle::setResourcePathForTesting(QUILLORA_RESOURCES_DIR);
        net::NetworkReachability::setFlagSourceForTesting(
            [](net::NetworkReachability::TargetKind, const std::string&) { return net::kReachabilityReachable; });
        network::MWNetwork::exitProcess() = [](int) {};
    }
    void TearDown() override {
        dispatch::Clock::setCurrent(nullptr);
        network::NXServer::setSwitchBaseUrlForTesting(std::nullopt);
        network::NXServer::resetForTesting();
        core::Bundle::setResourcePathForTesting(std::nullopt);
    }

    // Runs one scenario; gives the peak memory it needed.
    double run(const Scenario& s) {
        SCOPED_TRACE(s.name);
        core::testkit::TempHome tempHome;
        kit::c::resetForTesting();
        network::NXServer::resetForTesting();
        network::NXUserDefault::shared().resetForTesting();
        std::mutex mutex;
        // The virtual clock moves a little each turn of the loop; faster once a reply trickles,
        // so that its deadline comes within a few real seconds.
        const bool trickles = s.deadline > 1;
        std::atomic<double> step{0.005};
        std::optional<double> badRequestAt;
        // The first moment after the bad request with no request in flight and the overlay off the
        // window: the count of requests alone says nothing about what the user sees.
        std::optional<double> overlayGoneAt;
        // When the app had all of the bad reply it would take, or gave up on it: the end of the
        // wait for the network. The session posts it on its own thread.
        struct TransferEnd {
            std::mutex mutex;
            std::string path;  // the bad request's, once it came
            std::optional<double> at;
        };
        auto transferEnd = std::make_shared<TransferEnd>();
        auto transferEnded = core::NotificationCenter::defaultCenter().addObserver(
            std::string(http::Notification::Name::Task::DidComplete), [transferEnd](const core::Notification& n) {
                const core::Value* held = n.userInfo.find(std::string(http::Notification::Key::Task));
                auto task = held ? std::dynamic_pointer_cast<net::URLSessionTask>(held->asObject()) : nullptr;
                const auto request = task ? task->originalRequest() : std::nullopt;
                std::lock_guard lock(transferEnd->mutex);
                if (!transferEnd->at && !transferEnd->path.empty() && request && request->url &&
                    request->url->path() == transferEnd->path)
                    transferEnd->at = dispatch::Clock::current().monotonicTime();
            });
        LoopbackServer server([&](const RecordedRequest& r) {
            Target target = r.target == kSwitchPath                           ? Target::switchAtLaunch
                            : r.target.ends_with(network::Api::kTagListPath) ? Target::tagList
                            : r.target == kPicturePath                         ? Target::picture
                            : r.target == kUploadPath                          ? Target::upload
                                                                              : Target::answers;
            {
                std::lock_guard lock(mutex);
                if (target == s.target && !badRequestAt) {
                    badRequestAt = dispatch::Clock::current().monotonicTime();
                    if (trickles) step = 0.05;
                    std::lock_guard ended(transferEnd->mutex);
                    transferEnd->path = r.target.substr(0, r.target.find('?'));
                    return s.reply();
                }
                if (badRequestAt && s.laterRequestsFail) {
                    Reply cut = Reply::json(kTagList);
                    cut.mode = Reply::Mode::truncateBody;
                    return cut;
                }
            }
            if (target == Target::switchAtLaunch)
                return Reply::json(R"({"status":1,"data":{"status":1,"url":")" + server.url("/") + R"(","message":""}})");
            if (target == Target::tagList) return Reply::json(s.tags());
            return Reply::json(answerList(40));
        });
        // What the server keeps of a request counts in the process's peak, not the app's: a
        // request of megabytes is recorded cut.
        server.setRecordLimit(64 * 1024);
        network::NXServer::setSwitchBaseUrlForTesting(server.url(""));
        resetPeakMemory();
        // Launch queues timers and requests; they and the host share one virtual timeline.
        dispatch::Clock::setCurrent(std::make_shared<dispatch::VirtualClock>());

        auto delegate = core::make<AppDelegate>();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions());
        // Where a failed switch leaves the app, its compiled-in service address, is a port that
        // refuses: what a scenario sees never depends on what listens on that address (the sample
        // service that run.sh leaves running, or a server that never answers).
        struct Socket {
            int port = 0;
            const int fd = LoopbackServer::bindLoopback(port, /*listen=*/false);
            ~Socket() { ::close(fd); }
        } refusing;
        network::NXServer::shared()->setDefaultUrl("http://127.0.0.1:" + std::to_string(refusing.port) + "/");
        auto host = std::make_unique<ui::HeadlessHost>(delegate->window);
        auto root = std::dynamic_pointer_cast<QUSwitchBaseController>(delegate->window->rootViewController());
        auto network = network::MWNetwork::shared();
        auto overlayShown = [&] { return network->loadingView()->superview() != nullptr; };
        auto runUntil = [&](const std::function<bool()>& done) {
            return dispatch::RunLoop::main().runUntil(
                [&] {
                    // The deadline is a promise about the wait for the network: from the end of
                    // the bad request's transfer until its overlay goes, the app only works on
                    // what came (inflates, parses, lays out), so the clock stands still, however
                    // long a busy machine takes for that. A wait on the clock there (a later
                    // time-out, a delayed removal of the overlay) never ends and runs into the cap.
                    bool working = false;
                    {
                        std::scoped_lock lock(mutex, transferEnd->mutex);
                        working = transferEnd->at && !overlayGoneAt;
                    }
                    host->advance(working ? 0 : step.load());
                    std::lock_guard lock(mutex);
                    if (badRequestAt) {
                        const double now = dispatch::Clock::current().monotonicTime();
                        // Back to small steps once the bad request must have ended: what follows
                        // answers in real time.
                        if (now - *badRequestAt > s.deadline) step = 0.005;
                        if (!overlayGoneAt && network->showTimes == 0 && !overlayShown()) overlayGoneAt = now;
                    }
                    return done();
                },
                kWaitCap);
        };
        auto home = root->mainController()->view();

        // Launch: the switch, then the tag list.
        EXPECT_TRUE(runUntil([&] { return server.requestCount() >= 2 && network->showTimes == 0; }));
        if (s.target == Target::answers) {
            EXPECT_TRUE(runUntil([&] { return findView(home, "QUMainItemSeg") != nullptr; }));
            auto tag = findView(findView(home, "QUMainItemSeg"), "SegmentItemView");
            EXPECT_TRUE(tag);
            if (!tag) return 0;
            gfx::Point p = tag->convertPointToWindow({tag->bounds().width() / 2, tag->bounds().height() / 2});
            delegate->window->sendTouch(ui::TouchPhase::began, p);
            host->advance(0.05);
            delegate->window->sendTouch(ui::TouchPhase::ended, p);
            EXPECT_TRUE(runUntil([&] { return badRequestAt.has_value() && network->showTimes == 0; }));
        }
        if (s.target == Target::picture) {
            // The picture is refused (an error) or comes within the decoders' pixel budget.
            auto view = core::make<ui::ImageView>(gfx::Rect{0, 100, 60, 60});
            home->addSubview(view);
            std::atomic<int> answers{0};
            std::optional<core::Error> error;
            gfx::ImagePtr image;
            image_cache::ri_setImageWithURL(*view, net::URL::parse(server.url(kPicturePath)),
                                            [&](gfx::ImagePtr i, std::optional<core::Error> e, image_cache::RIImageCacheKind, std::optional<net::URL>) {
                                                ++answers;
                                                image = std::move(i);
                                                error = std::move(e);
                                            });
            EXPECT_TRUE(runUntil([&] { return answers > 0; }));
            EXPECT_TRUE(error || (image && image->pixels().size() <= gfx::Image::kDecodePixelBudget));
            if (error) std::cout << "[ figures  ] " << s.name << ": refused: " << error->description << "\n";
            view->removeFromSuperview();
        }
        if (s.target == Target::upload) {
            // A part that declares 2^36 bytes and holds 13: the upload goes out with what the part
            // holds, and the caller hears back once.
            std::atomic<int> answers{0};
            std::shared_ptr<http::UploadRequest> upload;
            network::serviceManager()->uploadMultipartFormData(
                [](http::MultipartFormData& form) {
                    auto stream = core::ProducerStream::create();
                    const std::string held = "thirteen byte";
                    stream->write(core::Bytes(held.begin(), held.end()));
                    stream->finish();
                    form.appendStream(stream, std::uint64_t(1) << 36, "part", "part.bin", "application/octet-stream");
                },
                ~std::uint64_t(0), server.url(kUploadPath), http::HTTPMethod::post, std::nullopt,
                [&](const http::SessionManager::MultipartFormDataEncodingResult& r) {
                    ++answers;
                    upload = r.request;
                });
            EXPECT_TRUE(runUntil([&] { return answers > 0; }));
            EXPECT_TRUE(upload) << "the form was not encoded into a request";
            if (!upload) return 0;
            std::atomic<int> ends{0};
            std::optional<int> status;
            upload->response(nullptr, [&](const http::DefaultDataResponse& r) {
                if (r.response()) status = r.response()->statusCode();
                ++ends;
            });
            EXPECT_TRUE(runUntil([&] { return ends > 0; }));
            for (int i = 0; i < 10; ++i) host->advance(0.01);
            EXPECT_EQ(answers.load(), 1);
            EXPECT_EQ(ends.load(), 1);
            EXPECT_EQ(status, 200);
            expectOnePart(server.requests(), kUploadPath, "thirteen byte");
        }
        {
            std::lock_guard lock(mutex);
            if (s.target != Target::none) {
                EXPECT_TRUE(badRequestAt) << "the scenario's request was never sent";
                EXPECT_TRUE(overlayGoneAt);
                if (badRequestAt && overlayGoneAt) {
                    const double took = *overlayGoneAt - *badRequestAt;
                    EXPECT_LE(took, s.deadline + kOverlaySlack);
                    std::cout << "[ figures  ] " << s.name << ": overlay gone after " << took << " s\n";
                }
            }
        }
        EXPECT_FALSE(overlayShown());
        for (int i = 0; i < 20; ++i) host->advance(0.05); // toasts and animations settle
        delegate->window->layoutIfNeeded();
        if (s.target == Target::answers) {
            auto stack = root->mainController()->navigationController();
            auto page = stack->topViewController()->view();
            auto cell = findView(page, "QUMainAnswerCell");
            EXPECT_EQ(cell != nullptr, s.answerShown) << "an answer is shown";
            // The page is drawn: its navigation bar and the answer both show more than one colour.
            auto picture = host->snapshot();
            const double width = delegate->window->bounds().width();
            EXPECT_GT(colours(*picture, {0, 20, width, 44}), 1u) << "the navigation bar is blank";
            if (cell && s.answerShown) {
                gfx::Rect shown = cell->convertRect(cell->bounds(), nullptr).intersection(delegate->window->bounds());
                EXPECT_GT(colours(*picture, shown), 1u) << "the answer is blank";
            }
        } else {
            EXPECT_EQ(findView(home, "QUMainItemSeg") != nullptr, s.homeShowsTags);
            EXPECT_EQ(root->selectedIndex(), 0);
            EXPECT_TRUE(home->window()) << "the home page is on screen";
        }
        if (s.look) s.look({*delegate->window, *host, home});
        const double peak = peakMemoryMiB();
        std::cout << "[ figures  ] " << s.name << ": peak resident memory " << peak << " MiB\n";

        delegate->reach->stopNotifier();
        host.reset();
        return peak;
    }

};

// A gzip body of 1 MiB that inflates to 1 GiB of zeros, made once per process.
const std::string& gzipBomb() {
    static const std::string bomb = net::testkit::gzipOfZeros(std::size_t(1) << 30);
    return bomb;
}

// An answer of the body limit's size whose `list` is one element written again and again: on
// the answer list, a page of answers; on the tag list, the list of groups.
std::string flatList(Target target, std::string_view element, std::size_t count = SIZE_MAX) {
    const std::string head = target == Target::tagList ? R"({"status":1,"data":{"about_url":"/about","list":[)"
                                                       : R"({"status":1,"data":{"count":1,"now_page":1,"list":[)";
    const std::string tail = "]}}";
    std::string body = head;
    const std::size_t room = std::size_t(network::MWNetwork::kMaximumBodyLength) - head.size() - tail.size();
    body.reserve(head.size() + room + tail.size());
    for (std::size_t n = 0; n < count && body.size() - head.size() + element.size() + 1 <= room; ++n) {
        if (body.size() > head.size()) body += ',';
        body += element;
    }
    return body + tail;
}

// An answer list whose `data` holds, beside its one answer, `count` keys no model knows.
std::string unknownKeys(std::size_t count) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys += R"("k)" + std::to_string(i) + R"(":0,)";
    return R"({"status":1,"data":{)" + keys + R"("count":1,"now_page":1,"list":[{"title":"问题","content":"回答"}]}})";
}

// The settings written after the scenario are read back by the next launch, the search history
// with them.
void lookAtSettingsAfterRelaunch(const Shown&) {
    network::QNStorge::addHistory("一");
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    core::UserDefaults::resetStandardForTesting();
    network::NXUserDefault::shared().resetForTesting();
    EXPECT_EQ(network::QNStorge::history(), std::vector<std::string>{"一"});
}

// The switch's quit message shows in the alert as its first characters.
void lookAtQuitMessage(const Shown& shown) {
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(shown.window.rootViewController()->presentedViewController());
    ASSERT_TRUE(alert);
    // The first 2,000 UTF-16 units, as the service client promises (docs/service.md); written here
    // rather than read from the code under test, so that a changed bound shows.
    EXPECT_EQ(core::utf16::length(alert->message()), 2000u);
}

const Scenario kNormalRun{"a normal run", Target::answers, [] { return Reply::json(answerList(40)); }, 1, true};

const Scenario kScenarios[] = {
    kNormalRun,
    // The tapped tag's title goes out as the request's tag and shows above the first question.
    {"answers: a tag of 1,000,000 characters", Target::answers, [] { return Reply::json(answerList(40)); }, 1, true,
     {}, 2, [] { return longTitles(1000000); }},
    {"tag list: 30,000 tags", Target::tagList, [] { return Reply::json(tagFlood(30000)); }, 1, true, lookAtTagFlood},
    {"tag list: 100 groups of 300 tags", Target::tagList, [] { return Reply::json(groupFlood(100, 300)); }, 1, true,
     lookAtGroupFlood},
    {"tag list: titles of 1,000,000 characters", Target::tagList, [] { return Reply::json(longTitles(1000000)); },
     1, true, lookAtLongTitles},
    {"answers: 20,000 rows", Target::answers, [] {
         std::string rows;
         for (int i = 0; i < 20000; ++i) rows += std::string(i ? "," : "") + R"({"title":"问题)" + std::to_string(i) + R"(","content":"回答"})";
         return Reply::json(R"({"status":1,"data":{"count":20000,"now_page":1,"list":[)" + rows + "]}}");
     }, 1, true},
    {"answers: 20,000 characters", Target::answers, [] { return Reply::json(answerList(20000)); }, 1, true},
    {"answers: 1,000,000 characters", Target::answers, [] { return Reply::json(answerList(1000000)); }, 1, true},
    {"tag list: 200 MiB plain body", Target::tagList, [] {
         Reply r = Reply::text(200, std::string(std::size_t(1) << 20, ' '), "application/json");
         r.repeat = 200;
         return r;
     }, 1, false},
    {"tag list: 1 GiB of gzip from 1 MiB", Target::tagList, [] {
         Reply r = Reply::text(200, gzipBomb(), "application/json");
         r.headers.emplace_back("Content-Encoding", "gzip");
         return r;
     }, 1, false},
    {"tag list: trickles one byte at a time", Target::tagList, [] { return trickle(std::string(100000, ' ')); },
     network::MWNetwork::kRequestDeadline, false},
    {"switch: trickles one byte at a time", Target::switchAtLaunch, [] { return trickle(std::string(100000, ' ')); },
     network::MWNetwork::kSwitchDeadline, false},
    {"switch: an array", Target::switchAtLaunch, [] { return Reply::json("[1,2]"); }, 1, false},
    {"switch: a text", Target::switchAtLaunch, [] { return Reply::json(R"("text")"); }, 1, false},
    {"switch: a number", Target::switchAtLaunch, [] { return Reply::json("42"); }, 1, false},
    {"switch: null", Target::switchAtLaunch, [] { return Reply::json("null"); }, 1, false},
    {"tag list: HTTP 502", Target::tagList, [] { return Reply::text(502, "<html>bad gateway</html>", "text/html"); }, 1, false},
    {"tag list: reset mid-body", Target::tagList, [] {
         Reply r = Reply::json(kTagList);
         r.mode = Reply::Mode::truncateBody;
         return r;
     }, 1, false},
    // The switch that the failure asks fails as well: the overlay must go with the last request,
    // with no good answer to take it away.
    {.name = "tag list: reset mid-body, and every request after it", .target = Target::tagList, .reply = [] {
         Reply r = Reply::json(kTagList);
         r.mode = Reply::Mode::truncateBody;
         return r;
     }, .deadline = 1, .homeShowsTags = false, .laterRequestsFail = true},
    // 287 KB of head, within libcurl's 300 KB.
    {"tag list: 42,000 headers", Target::tagList, [] {
         Reply r = Reply::json(kTagList);
         r.addShortFields(42000);
         return r;
     }, 1, true},
    {"picture: 16384 x 16384 PNG of 261 KB", Target::picture, [] { return Reply::text(200, gfx::testkit::giantPng(), "image/png"); }, 1, true},
    {"picture: PNG cut after 322 bytes of header", Target::picture,
     [] { return Reply::text(200, gfx::testkit::giantPng().substr(0, 322), "image/png"); }, 1, true},
    {"tag list: UTF-16LE", Target::tagList, [] { return Reply::json(encodedText(kTagList, 2, false, false)); }, 1, true},
    {"tag list: UTF-32BE with a byte-order mark", Target::tagList, [] { return Reply::json(encodedText(kTagList, 4, true, true)); },
     1, true},
    {"upload: a part that declares 2^36 bytes and holds 13", Target::upload,
     [] { return Reply::text(200, "ok"); }, 1, true},
    // The groups' views are built near the screen only (1.15 GB when every group was built);
    // what stays is the answer's bytes, its JSON values and its models, all alive while the
    // models are filled: 6, 54 and 23 MB, about 550, 230 and 60 bytes a group.
    {"tag list: 100,000 groups", Target::tagList, [] { return Reply::json(groupFlood(100000, 1)); }, 1, true,
     lookAtGroupFlood, 3.1},
    // Flat lists of the body limit's size pass the JSON reader's 800,000 values and are refused
    // while read: the reader holds at most that many values of 40 bytes (32 MB) beside the body
    // (8 MiB, held by the transfer and the reader), about 1.05 normal runs more. They took 17 to
    // 27 normal runs when every element was read and made a model.
    {.name = "answers: 2.8 million empty objects", .target = Target::answers,
     .reply = [] { return Reply::json(flatList(Target::answers, "{}")); }, .deadline = 1, .homeShowsTags = true,
     .memoryFactor = 2.5, .answerShown = false},
    {"tag list: 2.8 million empty objects", Target::tagList, [] { return Reply::json(flatList(Target::tagList, "{}")); },
     1, false, {}, 2.5},
    {.name = "answers: 4.2 million zeros", .target = Target::answers,
     .reply = [] { return Reply::json(flatList(Target::answers, "0")); }, .deadline = 1, .homeShowsTags = true,
     .memoryFactor = 2.5, .answerShown = false},
    {"tag list: 4.2 million zeros", Target::tagList, [] { return Reply::json(flatList(Target::tagList, "0")); }, 1, false,
     {}, 2.5},
    // Lists within the reader's bound. Zeros make no model, so the page shows no answer; empty
    // objects share one parsed value (32 MB for all) and make their first 250,000 models (about
    // 225 bytes each with the page's rows: 56 MB).
    {.name = "answers: 799,990 zeros", .target = Target::answers,
     .reply = [] { return Reply::json(flatList(Target::answers, "0", 799990)); }, .deadline = 1, .homeShowsTags = true,
     .answerShown = false},
    {"answers: 799,990 empty objects", Target::answers,
     [] { return Reply::json(flatList(Target::answers, "{}", 799990)); }, 1, true, {}, 3.2},
    // The dearest shape within the bounds: objects of one key take two values and 184 bytes each
    // read (74 MB for 400,000) and make the 250,000 models (56 MB): 3.75 normal runs.
    {"answers: 399,990 answers of a title", Target::answers,
     [] { return Reply::json(flatList(Target::answers, R"({"title":"问"})", 399990)); }, 1, true, {}, 4},
    // 8.3 MB of keys no model knows: their entries (72 bytes each, 50 MB) and the index of their
    // positions (4 bytes a slot, 8 MB). 690,000 log lines became 21.
    {"answers: 690,000 unknown keys", Target::answers, [] { return Reply::json(unknownKeys(690000)); }, 1, true, {}, 3},
    // A status is stored only when it is one: the settings stay a file the next launch reads.
    {"answers: a status of 5 MiB", Target::answers, [] {
         return Reply::json(R"({"status":1,"rbac_status":")" + std::string(5 << 20, '1') +
                            R"(","data":{"count":1,"now_page":1,"list":[{"title":"问题","content":"回答"}]}})");
     }, 1, true, lookAtSettingsAfterRelaunch},
    // The alert shows the message's first 2,000 characters (2.45 normal runs when it laid out
    // the whole message).
    {"switch: a quit message of 1 MiB", Target::switchAtLaunch, [] {
         std::string message;
         while (message.size() < (std::size_t(1) << 20)) message += "请升级到新版本";
         return Reply::json(R"({"status":1,"data":{"status":0,"url":"","message":")" + message + R"("}})");
     }, 1, false, lookAtQuitMessage},
};

// A scenario prints as its name made a word ("switch: an array" -> "switch_an_array"), which
// CTest takes as the test's name: each scenario can be run and read by its name.
void PrintTo(const Scenario& s, std::ostream* out) {
    std::string name;
    for (char c : s.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    *out << name;
}

TEST_P(HostileService, TheAppHoldsUp) {
    const Scenario& s = GetParam();
    // What the reply is made of (the gzip bomb, the giant picture) is made before anything is
    // measured.
    (void)s.reply();
    const double normal = run(kNormalRun);
    if (s.name == kNormalRun.name) return;
    const double peak = run(s);
    if (kMemoryIsMeaningful) {
        EXPECT_LT(peak, s.memoryFactor * normal) << s.name << " needed " << peak << " MiB against " << normal << " MiB";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileService, ::testing::ValuesIn(kScenarios));

} // namespace
} // namespace app
