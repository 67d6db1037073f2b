/*
 * Drives MWNetwork, NXServer and Api against a LoopbackServer and checks what they send, what they
 * store and what the user sees. The fixture's server routes the switch path to switchAnswer, or to
 * a fixed success reply when that is empty, and routes every other path to answer. Tests may
 * replace either closure under the mutex while the server is answering. SetUp points both the
 * default and the switch address at this server and swaps the process exit for a recorder, so a
 * quit only sets exitStatus. Tests move the UI clock with host->advance and pump the main run loop
 * with runUntil; TearDown waits for the overlay count to fall back to zero.
 */
#include "network/Api.h"
#include "network/MWNetwork.h"
#include "network/MWUUID.h"
#include "network/NXServer.h"
#include "network/NXUserDefault.h"
#include "network/QNStorge.h"
#include "platform/core/UserDefaults.h"
#include "Tools/LoadingView/LoadingView.h"
#include "platform/core/Log.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "ui/HUDIndicator.h"
#include "ui/HUDProgressIndicator.h"
#include "ui/tests/KitTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace network;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

// Walks the view tree depth first and returns at the first Label whose text matches exactly and
// which is not itself hidden. A hidden ancestor does not stop the search below it, and a null view
// counts as no match.
bool showsText(const std::shared_ptr<ui::View>& view, const std::string& text) {
    if (!view) return false;
    if (auto* label = dynamic_cast<ui::Label*>(view.get()); label && label->text() == text && !view->isHidden()) return true;
    for (const auto& sub : view->subviews()) {
        if (showsText(sub, text)) return true;
    }
    return false;
}

// Looks only inside the shared HUD's background window, so the result is false both when no label
// matches and when the HUD has no window.
bool hudShows(const std::string& text) {
    auto window = kit::HUDProgressIndicator::sharedInstance()->backgroundWindow();
    return window && showsText(window, text);
}

// Answers the service's paths from a script the test sets; the switch answers with this server's
// own address unless told otherwise.
class ServiceClient : public kit::KitTest {
protected:
    // The server state is reset before both addresses are set, so each test starts with this
    // server as its only endpoint. Status 1 is also the value the switch tests restore after each
    // case.
    void SetUp() override {
        KitTest::SetUp();
        window->setRootViewController(core::make<ui::ViewController>());
        NXServer::resetForTesting();
        NXServer::setSwitchBaseUrlForTesting(server.url(""));
        NXServer::shared()->setDefaultUrl(server.url(""));
        NXServer::shared()->setServerStatus(1);
        NXUserDefault::shared().resetForTesting();
        // A quit only records its status here, so the refusal test can check it without ending the
        // test binary.
        MWNetwork::exitProcess() = [this](int status) { exitStatus = status; };
    }
    void TearDown() override {
        // Every test must leave the overlay count at zero. Waiting here catches a request that
        // raised the count but never lowered it.
        ASSERT_TRUE(runUntil([] { return MWNetwork::shared()->showTimes == 0; }));
        NXServer::setSwitchBaseUrlForTesting(std::nullopt);
        NXServer::resetForTesting();
        KitTest::TearDown();
    }

    // Pumps the main run loop until done holds or the bound of 20 passed to runUntil runs out.
    // Callers wrap the call in ASSERT_TRUE, so running out fails the test.
    bool runUntil(const std::function<bool()>& done) { return dispatch::RunLoop::main().runUntil(done, 20); }

    // Keeps, in recorded order, the requests whose target equals path exactly. Tests index the
    // result with at(0), which throws if nothing arrived.
    std::vector<RecordedRequest> requestsTo(const std::string& path) {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests()) {
            if (r.target == path) out.push_back(r);
        }
        return out;
    }

    // Held for the fixture's lifetime, so each test runs in its own temporary home.
    core::testkit::TempHome home;
    // Guards answer and switchAnswer, which the server's handler reads under the same lock. Tests
    // take it when they swap a closure after earlier exchanges may still be in progress.
    std::mutex mutex;
    // The default reply is a bare success with empty data, which is enough for tests that only
    // look at the request.
    std::function<Reply(const RecordedRequest&)> answer = [](const RecordedRequest&) {
        return Reply::json(R"({"status":1,"data":{}})");
    };
    // While this is empty, the handler answers the switch with its built-in reply.
    // EveryFailedRequestLogsOneLine clears it for that reason.
    std::function<Reply(const RecordedRequest&)> switchAnswer;
    // Declared after mutex, answer and switchAnswer, so they are built before the server can call
    // the handler and are destroyed only after the server is.
    LoopbackServer server{[this](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        if (r.target == "/index.php/Index/Index/index") {
            if (switchAnswer) return switchAnswer(r);
            return Reply::json(R"({"status":1,"data":{"status":1,"url":"http://127.0.0.1:1","message":""}})");
        }
        return answer(r);
    }};
    // Stays empty until the swapped-in exit closure runs.
    std::optional<int> exitStatus;
};

TEST_F(ServiceClient, ASignedFormPostWithTheServiceHeadersFillsTheModel) {
    answer = [](const RecordedRequest&) {
        // count arrives as a string and now_page as a number. The model must still read count as
        // 25 and hold the one list item.
        return Reply::json(R"({"status":"1","rbac_status":3,"data":{"count":"25","now_page":2,"list":[{"title":"q","content":"a"}]}})");
    };
    auto model = core::make<QUAnswerListModel>();
    bool succeeded = false;
    MWNetwork::shared()->request(Api::kContentListPath, core::Dictionary{{"pages", "1"}}, model, true, true,
                                 [&](const auto&, const core::Dictionary&) { succeeded = true; },
                                 [&](const auto&, const core::Dictionary&) { ADD_FAILURE() << "failure closure"; });
    ASSERT_TRUE(runUntil([&] { return succeeded; }));
    EXPECT_EQ(model->count, 25);
    ASSERT_EQ(model->list.size(), 1u);
    // rbac_status arrives as the number 3 but is stored under active_pas as the text "3".
    EXPECT_EQ(NXUserDefault::shared().value("active_pas"), core::Value("3"));

    // The signed request must be a URL-encoded form POST that carries the platform, channel,
    // device and version headers.
    auto sent = requestsTo(Api::kContentListPath).at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.headers.value("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(sent.headers.value("Accept"), "application/json");
    EXPECT_EQ(sent.headers.value("platformtype"), "2");
    EXPECT_EQ(sent.headers.value("channel"), "1000");
    EXPECT_EQ(sent.headers.value("deviceid"), MWUUID::getUUID());
    EXPECT_TRUE(sent.headers.contains("version"));
    // The body carries the parameters, the timestamp and the signature over both.
    std::string timestamp = MWUUID::GETCurrentTimestamp();
    std::string sign = MWUUID::CreateMD5SignForPayWithDict(core::Dictionary{{"pages", "1"}, {"random_time", timestamp}}, "");
    EXPECT_EQ(sent.body, "pages=1&random_time=" + timestamp + "&sign=" + sign);
}

// Two overlay requests raise showTimes to 2 but add only one overlay. Stalling both replies before
// their heads keeps both requests in flight until the release.
TEST_F(ServiceClient, TheOverlayShowsOnceForTwoRequestsAndGoesAfterBoth) {
    answer = [](const RecordedRequest&) {
        Reply reply = Reply::json(R"({"status":1,"data":{}})");
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    };
    auto network = MWNetwork::shared();
    int done = 0;
    auto count = [&](const auto&, const core::Dictionary&) { ++done; };
    network->request("/a", {}, nullptr, false, true, count, count);
    network->request("/b", {}, nullptr, false, true, count, count);
    // The count rises inside request itself, before any turn of the run loop.
    EXPECT_EQ(network->showTimes, 2);
    EXPECT_EQ(network->loadingView()->superview(), window);
    EXPECT_TRUE(network->loadingView()->loadingView()->isAnimating());
    // Waits until both requests have reached the server, so releaseStalls finds both of them
    // waiting.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));
    server.releaseStalls();
    ASSERT_TRUE(runUntil([&] { return done == 2; }));
    // Only after both closures have run does the count return to zero and the overlay leave the
    // window with its spinner stopped.
    EXPECT_EQ(network->showTimes, 0);
    EXPECT_EQ(network->loadingView()->superview(), nullptr);
    EXPECT_FALSE(network->loadingView()->loadingView()->isAnimating());
}

TEST_F(ServiceClient, AnswersThatAreNotSuccessesReachTheFailureClosure) {
    // showError decides whether a status-0 message reaches the HUD. message is what the envelope
    // must carry, and hud is whether that text is expected on screen.
    struct Case { const char* name; std::string body; bool showError; std::optional<std::string> message; bool hud; };
    const Case cases[] = {
        {"status 0 with showError", R"({"status":"0","message":"签名错误","errcode":40003})", true, "签名错误", true},
        {"status 0 without showError", R"({"status":0,"message":"签名错误"})", false, "签名错误", false},
        {"JSON that is not an object", R"([1,2])", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Dismissing the HUD and advancing a second keeps a message left over from the previous
        // case from counting for this one.
        kit::HUDIndicator::dismissProgress();
        host->advance(1);
        {
            std::lock_guard lock(mutex);
            // Swapped under the lock because the server may still be handling the previous case's
            // exchange.
            answer = [body = c.body](const RecordedRequest&) { return Reply::json(body); };
        }
        std::shared_ptr<MWModel> envelope;
        // Each request runs without the overlay and with the case's showError. The success closure
        // must never run.
        MWNetwork::shared()->request("/x", {}, nullptr, c.showError, false, [&](const auto&, const auto&) { ADD_FAILURE() << c.name; },
                                     [&](const std::shared_ptr<MWModel>& e, const core::Dictionary&) { envelope = e; });
        ASSERT_TRUE(runUntil([&] { return envelope != nullptr; })) << c.name;
        // The envelope's message is optional. Status 0 carries the service's text whether or not
        // it is shown, while a JSON array leaves it empty.
        EXPECT_EQ(envelope->message, c.message) << c.name;
        // Half a second gives the HUD time to appear before it is checked.
        host->advance(0.5);
        EXPECT_EQ(hudShows("签名错误"), c.hud) << c.name;
    }
    // Each of these replies parsed, so none of them counts as a transport failure that would start
    // a server switch.
    EXPECT_TRUE(requestsTo("/index.php/Index/Index/index").empty()); // none of these asks for a new server
}

TEST_F(ServiceClient, ATransportFailureReportsAnEmptyEnvelopeAndSwitchesServers) {
    // Connections to refusedPort are refused, so the request fails before any reply exists.
    NXServer::shared()->setDefaultUrl("http://127.0.0.1:" + std::to_string(LoopbackServer::refusedPort()));
    std::shared_ptr<MWModel> envelope;
    // Seeded with an entry so the check below proves that the failure closure received an empty
    // dictionary.
    core::Dictionary answerSeen{{"x", 1}};
    MWNetwork::shared()->request("/x", {}, nullptr, true, true, [&](const auto&, const auto&) { ADD_FAILURE(); },
                                 [&](const std::shared_ptr<MWModel>& e, const core::Dictionary& a) {
                                     envelope = e;
                                     answerSeen = a;
                                 });
    ASSERT_TRUE(runUntil([&] { return envelope != nullptr; }));
    // A transport failure delivers an envelope with no message.
    EXPECT_FALSE(envelope->message);
    EXPECT_TRUE(answerSeen.empty());
    // The switch request starts after the failure closure has run, so the test waits for it
    // separately.
    ASSERT_TRUE(runUntil([&] { return requestsTo("/index.php/Index/Index/index").size() == 1; }));
    auto switchRequest = requestsTo("/index.php/Index/Index/index").at(0);
    std::string timestamp = MWUUID::GETCurrentTimestamp();
    // The switch signs asname and random_time with kSwitchSalt, not with the empty salt used for
    // service requests.
    EXPECT_EQ(switchRequest.body, "asname=loc&random_time=" + timestamp + "&sign=" +
                                      MWUUID::CreateMD5SignForPayWithDict(
                                          core::Dictionary{{"asname", "loc"}, {"random_time", timestamp}}, MWNetwork::kSwitchSalt));
}

TEST_F(ServiceClient, TheServerSwitchStoresOnlyAUsableAddress) {
    struct Case { const char* name; std::string body; std::string stored; std::int64_t status; bool notice; };
    // Every case starts from this address and expects it back whenever the reply is rejected.
    const std::string before = server.url("");
    const auto switchReply = [](const std::string& url) {
        return R"({"status":1,"data":{"status":1,"url":")" + url + R"(","message":""}})";
    };
    const std::string head = "http://10.0.0.7:8080/";
    // With a limit L, atLimit is head's 21 characters followed by L−21 letters, so its size is
    // exactly L. atLimit + "b" is L+1 characters long.
    const std::string atLimit = head + std::string(MWNetwork::kMaxServerURLLength - head.size(), 'a');
    const Case cases[] = {
        {"a usable address", R"({"status":1,"data":{"status":1,"url":"http://10.0.0.7:8080","message":""}})", "http://10.0.0.7:8080", 1, false},
        {"an empty address keeps the old one", R"({"status":1,"data":{"status":1,"url":"","message":""}})", before, 1, false},
        {"not an http address", R"j({"status":1,"data":{"status":1,"url":"javascript:alert(1)","message":""}})j", before, 1, false},
        {"a success without data counts as a failure", R"({"status":1})", before, 1, true},
        {"a refusal of the service", R"({"status":0,"data":{"message":"x"}})", before, 1, true},
        // Every later request carries the address: one that no request could carry stays out.
        {"an address of 1 MiB", switchReply("http://10.0.0.7/" + std::string(1 << 20, 'a')), before, 1, false},
        {"an address at the length limit", switchReply(atLimit), atLimit, 1, false},
        {"an address one past it", switchReply(atLimit + "b"), before, 1, false},
        {"an address without a host", switchReply("http:///index"), before, 1, false},
        {"an ftp address", switchReply("ftp://10.0.0.7/"), before, 1, false},
    };
    // Each case restores the address, sets status -1 and clears the HUD, so the cases do not
    // depend on one another.
    for (const auto& c : cases) {
        NXServer::shared()->setDefaultUrl(before);
        NXServer::shared()->setServerStatus(-1);
        kit::HUDIndicator::dismissProgress();
        host->advance(1);
        {
            std::lock_guard lock(mutex);
            switchAnswer = [body = c.body](const RecordedRequest&) { return Reply::json(body); };
        }
        bool completed = false;
        MWNetwork::shared()->fetchServer([&] { completed = true; });
        ASSERT_TRUE(runUntil([&] { return completed; })) << c.name;
        // getUrl is read only after the status is back at 1, the state the fixture starts in.
        NXServer::shared()->setServerStatus(1);
        EXPECT_EQ(NXServer::shared()->getUrl(), c.stored) << c.name;
        host->advance(0.5);
        // Only a failed switch call, meaning one with no data or a refusal, shows the network
        // notice. A rejected address is dropped without any notice.
        EXPECT_EQ(hudShows(MWNetwork::kNetworkUnavailable), c.notice) << c.name;
    }
}

TEST_F(ServiceClient, ASwitchThatRefusesTheAppAsksAndQuitsOnConfirm) {
    switchAnswer = [](const RecordedRequest&) {
        return Reply::json(R"({"status":1,"data":{"status":0,"url":"","message":"请升级到新版本"}})");
    };
    bool completed = false;
    MWNetwork::shared()->fetchServer([&] { completed = true; });
    ASSERT_TRUE(runUntil([&] { return completed; }));
    // Status 0 is already set when the completion runs, before the alert is on screen.
    EXPECT_EQ(NXServer::shared()->getServerStatus(), 0); // the completion does not wait for the alert
    // The alert appears only after the clock has moved.
    host->advance(1);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "请升级到新版本");
    // Of the two actions, the second confirms. Calling its handler directly runs what a tap on
    // that action would.
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1]->title(), "确定");
    EXPECT_FALSE(exitStatus);
    alert->actions()[1]->handler()(*alert->actions()[1]);
    // The exit runs only after a further advance, not inside the handler.
    host->advance(1);
    EXPECT_EQ(exitStatus, 0);
}

// The quit message shows its first 2,000 UTF-16 units, cut before a character that would pass
// the bound (here a pair of surrogates), whatever the service sends. The figure is the one the
// client promises, written here rather than read from the code under test.
TEST_F(ServiceClient, TheQuitMessageShowsItsFirstTwoThousandUnits) {
    // head fills 1,999 UTF-16 units. The following emoji needs two units, the 2,000th and the
    // 2,001st, so it would pass the bound and the cut falls before it, leaving exactly head.
    const std::string head(1999, 'a');
    std::string tail;
    while (tail.size() < (std::size_t(1) << 20)) tail += "你好";
    // Captures head and tail by reference, which is safe here because the fetch completes before
    // the test returns.
    switchAnswer = [&](const RecordedRequest&) {
        return Reply::json(R"({"status":1,"data":{"status":0,"url":"","message":")" + head + "😀" + tail + R"("}})");
    };
    bool completed = false;
    MWNetwork::shared()->fetchServer([&] { completed = true; });
    ASSERT_TRUE(runUntil([&] { return completed; }));
    host->advance(1);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), head);
}

// A "rbac_status" that is no status (past its bound, or a list) is not stored, said once: the
// settings file stays one the next launch reads, so the history outlives the answer.
TEST_F(ServiceClient, AStatusPastItsBoundIsNotStoredAndTheHistorySurvivesARelaunch) {
    // An entry added before any answer is later read back after the simulated relaunch.
    QNStorge::addHistory("一");
    struct Row {
        const char* name;
        std::string rbac;
        std::string stored;
    };
    // longest is exactly kMaxActivePasLength characters long.
    const std::string longest(MWNetwork::kMaxActivePasLength, '7');
    // Each row's stored value is what active_pas must hold after that row. A rejected row leaves
    // the previous row's value, so the order of the rows matters: rows two and three keep "3", and
    // the last row keeps longest.
    const Row rows[] = {
        {"a status", "3", "3"},
        {"5 MiB of text", "\"" + std::string(5 << 20, 'x') + "\"", "3"},
        {"a list", "[1,2]", "3"},
        {"a text of the bound", "\"" + longest + "\"", longest},
        {"a byte past the bound", "\"" + longest + "7\"", longest},
    };
    // One capture spans all rows, so the count below covers every rejection together.
    core::LogCapture log;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer = [&](const RecordedRequest&) {
            return Reply::json(R"({"status":1,"rbac_status":)" + row.rbac + R"(,"data":{}})");
        };
        bool succeeded = false;
        // No overlay and no failure closure; each row only needs the success closure to run.
        MWNetwork::shared()->request("/a", {}, nullptr, false, false, [&](const auto&, const auto&) { succeeded = true; },
                                     nullptr);
        ASSERT_TRUE(runUntil([&] { return succeeded; }));
        EXPECT_EQ(NXUserDefault::shared().value("active_pas"), core::Value(row.stored));
    }
    int said = 0;
    // Three rows are rejected, yet at most one captured line may mention rbac_status.
    for (const auto& line : log.lines()) said += line.find("rbac_status") != std::string::npos;
    EXPECT_LE(said, 1);
    // The defaults are written to disk and then the in-memory copies are dropped, so the values
    // below are read from the file as a new launch would read them.
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    core::UserDefaults::resetStandardForTesting();
    NXUserDefault::shared().resetForTesting();
    EXPECT_EQ(QNStorge::history(), std::vector<std::string>{"一"});
    EXPECT_EQ(NXUserDefault::shared().value("active_pas"), core::Value(longest));
}

TEST_F(ServiceClient, ASwitchThatTimesOutAfterFourSecondsSaysTheNetworkIsUnavailable) {
    switchAnswer = [](const RecordedRequest&) {
        Reply reply = Reply::json("{}");
        reply.mode = Reply::Mode::stallBeforeHead;
        return reply;
    };
    // Status -1 before the fetch, so the check after the time-out shows that the failure path sets
    // it back to 1.
    NXServer::shared()->setServerStatus(-1);
    // The idle time-out counts from the last byte the session sent, which its network thread
    // notes after the server may have read it: the clock moves only once the session has.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    const auto& switchDelegate = serverSwitchManager()->delegate();
    switchDelegate->taskDidSendBodyData = [sent](const auto&, const auto&, std::int64_t, std::int64_t total,
                                                 std::int64_t expected) {
        // When the expected length is known, the flag is set once total reaches it. When it is
        // unknown (expected ≤ 0), any byte sent is enough.
        if (expected > 0 ? total >= expected : total > 0) *sent = true;
    };
    // The destructor clears the callback even when an ASSERT returns early, so the callback does
    // not outlive this test.
    struct Restore {
        std::shared_ptr<http::SessionDelegate> delegate;
        ~Restore() { delegate->taskDidSendBodyData = nullptr; }
    } restore{switchDelegate};
    bool completed = false;
    MWNetwork::shared()->fetchServer([&] { completed = true; });
    // The clock must not move until the server has the request and the session has noted its last
    // byte sent.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1 && *sent; }));
    // 3.9 s is still inside the 4 s idle time-out. The further 0.2 s brings the total to 4.1 s,
    // past it.
    host->advance(3.9);
    EXPECT_FALSE(completed);
    host->advance(0.2);
    ASSERT_TRUE(runUntil([&] { return completed; }));
    EXPECT_EQ(NXServer::shared()->getServerStatus(), 1);
    host->advance(0.5);
    EXPECT_TRUE(hudShows(MWNetwork::kNetworkUnavailable));
    // Frees the stalled reply so the server does not keep holding it after the test.
    server.releaseStalls();
}

TEST_F(ServiceClient, ContentListSendsOnlyTheParametersItIsGiven) {
    auto api = core::make<Api>();
    bool done = false;
    // No tag is passed (nullopt), and the caller's failure closure is left empty.
    api->contentList(1, std::string("abc"), std::nullopt, [&](const auto&, const auto&) { done = true; }, {});
    ASSERT_TRUE(runUntil([&] { return done; }));
    auto body = requestsTo(Api::kContentListPath).at(0).body;
    // The expected order is that of the keys sorted: pages, random_time, search_text, then sign.
    EXPECT_EQ(body.rfind("pages=1&random_time=", 0), 0u) << body;
    EXPECT_NE(body.find("&search_text=abc&sign="), std::string::npos) << body;
    EXPECT_EQ(body.find("search_tag"), std::string::npos) << body;
}

TEST_F(ServiceClient, ATagListIsRememberedBeforeThePageHearsOfIt) {
    answer = [](const RecordedRequest&) { return Reply::json(R"({"status":1,"data":{"about_url":"/about","list":[]}})"); };
    auto api = core::make<Api>();
    std::shared_ptr<MWMainListModel> seenCurrent;
    api->tagList(Api::kTagListPath, {},
                 [&](const std::shared_ptr<MWMainListModel>& model, const core::Dictionary& reply) {
                     // rememberMainList must store the model before it calls its closure, because
                     // the closure reads currentMainList and must find the model there.
                     Api::rememberMainList(model, reply, [&](const auto&, const auto&) { seenCurrent = Api::currentMainList(); });
                 },
                 {}, true);
    ASSERT_TRUE(runUntil([&] { return seenCurrent != nullptr; }));
    EXPECT_EQ(seenCurrent->about_url, "/about");
}

// An answer in UTF-16 or UTF-32 (told from its first bytes, with or without a byte-order mark)
// reads as the same answer in UTF-8 does.
TEST_F(ServiceClient, AnswersInUtf16OrUtf32AreRead) {
    // Starts with the byte-order mark U+FEFF, and every character lies in the first plane, so each
    // one fits in a single UTF-16 unit.
    const std::u32string text = U"\uFEFF{\"status\":1,\"data\":{\"about_url\":\"/about\",\"list\":[{\"color\":\"FF5B78\",\"title\":\"开场\"}]}}";
    struct Case {
        const char* what;
        std::size_t width;
        bool bigEndian;
        bool mark;
    };
    // The cases alternate the mark and the byte order, so each width is read both with and without
    // a mark.
    const Case cases[] = {
        {"UTF-16LE", 2, false, false}, {"UTF-16BE", 2, true, true}, {"UTF-32LE", 4, false, true}, {"UTF-32BE", 4, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body;
        for (char32_t u : c.mark ? text : text.substr(1)) // every character here is in the first plane
            for (std::size_t i = 0; i < c.width; ++i) body += static_cast<char>((u >> (8 * (c.bigEndian ? c.width - 1 - i : i))) & 0xFF);
        {
            std::lock_guard lock(mutex);
            answer = [body](const RecordedRequest&) { return Reply::json(body); };
        }
        std::shared_ptr<MWMainListModel> seen;
        auto api = core::make<Api>();
        api->tagList(Api::kTagListPath, {}, [&](const std::shared_ptr<MWMainListModel>& model, const core::Dictionary&) { seen = model; },
                     {}, true);
        ASSERT_TRUE(runUntil([&] { return seen != nullptr; }));
        EXPECT_EQ(seen->about_url, "/about");
        ASSERT_EQ(seen->list.size(), 1u);
        EXPECT_EQ(seen->list[0]->title, "开场");
    }
}

} // namespace

namespace {

TEST_F(ServiceClient, ASwitchReplyThatIsNotAnObjectTakesTheFailurePath) {
    // An array, a string, a number and null: valid JSON, but never an object.
    for (const char* body : {"[1,2]", R"("text")", "42", "null"}) {
        NXServer::shared()->setServerStatus(-1);
        kit::HUDIndicator::dismissProgress();
        host->advance(1);
        {
            std::lock_guard lock(mutex);
            switchAnswer = [body](const RecordedRequest&) { return Reply::json(body); };
        }
        bool completed = false;
        MWNetwork::shared()->fetchServer([&] { completed = true; });
        ASSERT_TRUE(runUntil([&] { return completed; })) << body;
        // Each one takes the failure path: the status returns to 1, the overlay is gone and the
        // network notice shows.
        EXPECT_EQ(NXServer::shared()->getServerStatus(), 1) << body;
        EXPECT_EQ(MWNetwork::shared()->showTimes, 0) << body;
        host->advance(0.5);
        EXPECT_TRUE(hudShows(MWNetwork::kNetworkUnavailable)) << body;
    }
}

// Every way a request can fail leaves exactly one line naming the path and the error's code.
TEST_F(ServiceClient, EveryFailedRequestLogsOneLine) {
    // code is a piece of text that the one logged line must contain.
    struct Case { const char* name; std::function<Reply()> reply; std::string code; };
    const Case cases[] = {
        {"server error page", [] { return Reply::text(502, "<html>bad gateway</html>", "text/html"); }, "(HTTP 502)"},
        {"server error with JSON", [] { return Reply::json(R"({"status":0})", 503); }, "503 server error"},
        {"reset mid-body", [] { Reply r = Reply::json(R"({"status":1,"data":{}})"); r.mode = Reply::Mode::truncateBody; return r; }, "-1005"},
        {"not JSON", [] { return Reply::text(200, "hello"); }, "failed: 3840"},
        {"too long a body", [] { return Reply::json(std::string(std::size_t(MWNetwork::kMaximumBodyLength) + 1, ' ')); }, "-1103"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            answer = [reply = c.reply](const RecordedRequest&) { return reply(); };
            // Cleared so that the switch following a transport failure gets the built-in reply.
            switchAnswer = {};
        }
        NXServer::shared()->setDefaultUrl(server.url("")); // the switch after a failure moves it
        NXServer::shared()->setServerStatus(1);
        // A fresh capture for each case, so each case counts only its own lines.
        core::LogCapture log;
        bool failed = false;
        // Both closures set failed, so the wait ends whichever one runs. The test checks the log,
        // not which closure ran.
        MWNetwork::shared()->request("/fails", {}, nullptr, false, false, [&](const auto&, const auto&) { failed = true; },
                                     [&](const auto&, const auto&) { failed = true; });
        // Also waits for showTimes to reach zero, so the overlay of any switch that follows has
        // gone before the log is read.
        ASSERT_TRUE(runUntil([&] { return failed && MWNetwork::shared()->showTimes == 0; })) << c.name;
        int lines = 0;
        for (const auto& line : log.lines()) {
            // Only lines that start with the prefix count, and each of them must carry the case's
            // code.
            if (line.rfind("request /fails failed: ", 0) == 0) {
                ++lines;
                EXPECT_NE(line.find(c.code), std::string::npos) << c.name << ": " << line;
            }
        }
        EXPECT_EQ(lines, 1) << c.name;
    }
}

// A reply that trickles is never idle; the deadlines end it and the overlay goes as for a refused
// connection.
TEST_F(ServiceClient, TricklingRepliesEndAtTheirDeadlines) {
    auto trickle = [](const RecordedRequest&) {
        // 100,000 spaces sent a little at a time every 20 ms keep the connection busy long past
        // every deadline.
        Reply reply = Reply::json(std::string(100000, ' ') + "{}");
        reply.mode = Reply::Mode::trickle;
        reply.trickleIntervalMs = 20;
        return reply;
    };
    answer = trickle;
    switchAnswer = trickle;
    auto network = MWNetwork::shared();
    // The switch's bytes are counted as its session hands them over (and dropped: the reply never
    // completes anyway).
    auto switchBytes = std::make_shared<std::atomic<std::size_t>>(0);
    const auto& switchDelegate = serverSwitchManager()->delegate();
    switchDelegate->dataTaskDidReceiveData = [switchBytes](const auto&, const auto&, const core::Bytes& data) {
        *switchBytes += data.size();
    };
    struct Restore {
        std::shared_ptr<http::SessionDelegate> delegate;
        // Cleared on scope exit, including an early ASSERT return, so the counter does not outlive
        // the test.
        ~Restore() { delegate->dataTaskDidReceiveData = nullptr; }
    } restore{switchDelegate};
    bool failed = false;
    network->request(Api::kTagListPath, {}, nullptr, true, true, [&](const auto&, const auto&) { ADD_FAILURE(); },
                     [&](const auto&, const auto&) { failed = true; });
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    // 29.9 s is short of the request's 30 s deadline, and the added 0.2 s passes it.
    host->advance(29.9);
    EXPECT_FALSE(failed);
    host->advance(0.2);
    ASSERT_TRUE(runUntil([&] { return failed; }));
    // The transport failure asks the switch, which trickles too and gives up after 10 s.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));
    // The overlay stays up while the switch runs.
    EXPECT_EQ(network->loadingView()->superview(), window);
    // Its bytes keep coming on the real clock, so the app's clock moves in half seconds, each
    // only after the session has taken another byte: the switch's 4 s idle time-out never comes
    // due, however slowly the machine runs, only its 10 s deadline. (One jump past 4 s would find
    // it idle.)
    for (int step = 0; step < 19; ++step) {
        host->advance(0.5);
        const std::size_t before = *switchBytes;
        ASSERT_TRUE(runUntil([&] { return *switchBytes > before; })) << "step " << step;
    }
    // The overlay is still counted at 9.5 s.
    EXPECT_EQ(network->showTimes, 1);
    host->advance(0.6);
    ASSERT_TRUE(runUntil([&] { return network->showTimes == 0; }));
    EXPECT_EQ(network->loadingView()->superview(), nullptr);
    server.releaseStalls();
}

} // namespace
