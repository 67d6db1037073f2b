// Download tasks take the same roads as data tasks (Parts 2.140 step 4 and 2.141 apply to every
// task): a redirect is followed with the usual method rules and asked of the delegate, which may
// refuse it; a server's 401 raises a challenge answered with a credential, the default handling
// or nothing; the file holds the final answer's body, and a leg that is not the answer leaves no
// file behind.
#include "platform/core/Paths.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <set>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

using D = AuthChallengeDisposition;

// Keeps the redirects and challenges a download raises, and answers them as the test says.
class RoadsRecorder : public net::testkit::DelegateRecorder {
public:
    using DelegateRecorder::didReceiveChallenge;
    // When true, each redirect is answered with nullopt, so the redirect response itself becomes
    // the download's answer and its body goes to the file; when false, the proposed request is
    // passed on unchanged.
    bool refuseRedirects = false;
    // The answer to the n-th challenge of a task (from 0); past the list, reject the space.
    std::vector<std::pair<D, std::optional<URLChallengeCredential>>> answers;
    // When false, respondsTo reports the challenge callback as not taken, so the session handles
    // the 401 as it does for a delegate without that event.
    bool takesChallenges = true;

    // Every other callback is reported as taken; only the task challenge callback depends on
    // takesChallenges.
    bool respondsTo(Callback c) const override { return takesChallenges || c != Callback::taskDidReceiveChallenge; }
    void willPerformHTTPRedirection(const Session&, const Task&, std::shared_ptr<const HTTPURLResponse> response, URLRequest next,
                                    std::function<void(std::optional<URLRequest>)> completion) override {
        // Records the status and the next request's method and path. For example, a POST moved by
        // 303 is logged as "redirect 303 GET /real", which the tests compare with events().
        add("redirect " + std::to_string(response->statusCode()) + " " + next.method() + " " + next.url->path());
        if (refuseRedirects) completion(std::nullopt);
        else completion(std::move(next));
    }
    void didReceiveChallenge(const Session&, const Task&, const URLAuthenticationChallenge& challenge,
                             ChallengeCompletion completion) override {
        // Records the prior failure count, the method and the failing status (0 when there is no
        // failure response), e.g. "challenge 1 basic 401" for the retry after a wrong credential.
        add("challenge " + std::to_string(challenge.previousFailureCount) + " " + challenge.protectionSpace.authenticationMethod + " " +
            std::to_string(challenge.failureResponse ? challenge.failureResponse->statusCode() : 0));
        const auto n = static_cast<std::size_t>(challenge.previousFailureCount);
        // With one answer, a second challenge falls past the list and rejects the space. The "a
        // wrong one, then given up" case expects the task to end without error, with the 401 as
        // its answer.
        if (n < answers.size()) completion(answers[n].first, answers[n].second);
        else completion(D::rejectProtectionSpace, std::nullopt);
    }
    void didWriteData(const Session&, const DownloadTask&, std::int64_t, std::int64_t total, std::int64_t) override {
        // Keeps only the running total, so written() is the last total reported. For the refused
        // redirect it is 9, the length of "see /real".
        record([&] { written_ = total; });
    }
    std::int64_t written() const {
        return read([&] { return written_; });
    }

private:
    std::int64_t written_ = 0;
};

// A temporary folder of the test's own (TMPDIR, set before any session exists), so that the
// downloads of tests running beside it never show in it.
struct PrivateTemporaryFolder : ::testing::Test {
    std::string folder;
    std::optional<std::string> old;
    PrivateTemporaryFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // rather than a string literal.
        char name[] = "/tmp/download-roads-XXXXXX";
        folder = ::mkdtemp(name);
        // The previous TMPDIR is saved so the destructor can restore it, or unset it if there was
        // none.
        if (const char* tmp = std::getenv("TMPDIR")) old = tmp;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~PrivateTemporaryFolder() override {
        if (old) ::setenv("TMPDIR", old->c_str(), 1);
        else ::unsetenv("TMPDIR");
        // Runs after TMPDIR is restored and removes whatever the test's downloads left in the
        // folder.
        std::filesystem::remove_all(folder);
    }
};
using DownloadRoads = PrivateTemporaryFolder;

// The session's partial files in the temporary folder: none may be left once a download ends.
std::set<std::string> downloadFiles() {
    std::set<std::string> names;
    // If the folder cannot be opened, the set is empty.
    if (DIR* folder = ::opendir(core::paths::temporary().c_str())) {
        while (dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            // rfind with position 0 is a prefix test, so only the session's download files are
            // collected, whatever else the folder holds.
            if (name.rfind("quillora-download-", 0) == 0) names.insert(name);
        }
        ::closedir(folder);
    }
    return names;
}

URLRequest request(const std::string& url, const std::string& method = "GET", const std::string& body = {}) {
    // The body is attached only when non-empty, so the GET cases send none.
    URLRequest r(URL::parse(url));
    r.httpMethod = method;
    if (!body.empty()) r.httpBody = core::Bytes(body.begin(), body.end());
    return r;
}

URLChallengeCredential user(std::string name, std::string password) {
    return URLChallengeCredential{URLCredential{std::move(name), std::move(password)}, nullptr};
}

} // namespace

TEST_F(DownloadRoads, RedirectsAreFollowedWithTheMethodRulesAndTheFileIsTheFinalBody) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target.starts_with("/moved/")) {
            // For a target like "/moved/307", substr(7) is "307", which becomes the reply's
            // status; every such reply points to /real.
            const int status = std::stoi(r.target.substr(7));
            Reply reply = Reply::text(status, "see /real");
            reply.reason = "Moved";
            reply.headers.emplace_back("Location", "/real");
            return reply;
        }
        // The final answer echoes the method and body it got, so the file shows what the redirect
        // kept: "real POST a=1" after a 307 or 308 POST, "real GET " with an empty body otherwise.
        return Reply::text(200, "real " + r.method + " " + r.body, "application/octet-stream");
    });
    struct Case {
        int status;
        std::string method; // of the first request, which carries a body when POST
        std::string file;
    };
    const Case cases[] = {
        {301, "GET", "real GET "},   {302, "GET", "real GET "},   {303, "GET", "real GET "},
        {307, "GET", "real GET "},   {308, "GET", "real GET "},   {301, "POST", "real GET "},
        {302, "POST", "real GET "},  {303, "POST", "real GET "},  {307, "POST", "real POST a=1"},
        {308, "POST", "real POST a=1"}, {303, "PUT", "real GET "},
    };
    // A snapshot taken before any case, so only files this test leaves behind would make the final
    // comparison fail.
    const auto before = downloadFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        auto recorder = std::make_shared<RoadsRecorder>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
        // The server's count is shared across cases, so the difference gives this case's requests:
        // 2, the redirect and /real.
        const std::size_t sent = server.requestCount();
        auto task = session->downloadTask(request(server.url("/moved/" + std::to_string(c.status)), c.method, c.method == "GET" ? "" : "a=1"));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        EXPECT_FALSE(recorder->lastError());
        EXPECT_EQ(server.requestCount() - sent, 2u);
        ASSERT_TRUE(task->response());
        EXPECT_EQ(task->response()->statusCode(), 200);
        EXPECT_EQ(recorder->downloaded(), c.file);
        // Takes the method out of the expected file text: "real POST a=1" from index 5 up to the
        // next space gives "POST".
        const std::string nextMethod = c.file.substr(5, c.file.find(' ', 5) - 5);
        EXPECT_EQ(recorder->events(), (std::vector<std::string>{"redirect " + std::to_string(c.status) + " " + nextMethod + " /real",
                                                                "downloaded", "complete"}));
        EXPECT_EQ(task->countOfBytesReceived(), static_cast<std::int64_t>(c.file.size()));
        EXPECT_EQ(task->currentRequest()->url->path(), "/real");
        session->finishTasksAndInvalidate();
    }
    EXPECT_EQ(downloadFiles(), before) << "every leg's file is gone";
}

TEST_F(DownloadRoads, ARefusedRedirectIsTheAnswerAsForADataTask) {
    LoopbackServer server([](const RecordedRequest&) {
        Reply reply = Reply::text(302, "see /real");
        reply.reason = "Found";
        reply.headers.emplace_back("Location", "/real");
        return reply;
    });
    const auto before = downloadFiles();
    auto recorder = std::make_shared<RoadsRecorder>();
    recorder->refuseRedirects = true;
    auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
    auto task = session->downloadTask(request(server.url("/moved")));
    task->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    EXPECT_FALSE(recorder->lastError());
    // The refused redirect is not followed, so /real is never asked for.
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_TRUE(task->response());
    EXPECT_EQ(task->response()->statusCode(), 302);
    EXPECT_EQ(recorder->downloaded(), "see /real");
    EXPECT_EQ(recorder->written(), 9);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"redirect 302 GET /real", "downloaded", "complete"}));
    session->finishTasksAndInvalidate();
    EXPECT_EQ(downloadFiles(), before);
}

TEST_F(DownloadRoads, AChallengeIsAnsweredWithTheTasksCredentialOrEndsWithThe401) {
    LoopbackServer server([](const RecordedRequest& r) {
        // Only that one Authorization value gets the 200; anything else, including no header, gets
        // a 401 with a Basic challenge for realm "files".
        if (r.headers.value("Authorization") == "Basic dnU6dnA=") return Reply::text(200, "the file", "application/octet-stream"); // vu:vp
        Reply reply = Reply::text(401, "who are you?");
        reply.reason = "Unauthorized";
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"files\"");
        return reply;
    });
    // Stored as long long to compare with error->code; 0 in a case means no error.
    constexpr long long kCancelled = static_cast<long long>(URLErrorCode::cancelled);
    struct Case {
        const char* name;
        std::vector<std::pair<D, std::optional<URLChallengeCredential>>> answers;
        bool takesChallenges;
        bool storedDefault; // the session's storage holds vu:vp for the space
        std::vector<std::string> events;
        // Requests the case sends. For example, "a wrong one, then the right one" sends 3: the
        // bare request, the wrong credential and the right one.
        std::size_t requests;
        int status;
        std::string file;
        long long error;
    };
    const Case cases[] = {
        {"the right credential", {{D::useCredential, user("vu", "vp")}}, true, false,
         {"challenge 0 basic 401", "downloaded", "complete"}, 2, 200, "the file", 0},
        {"a wrong one, then given up", {{D::useCredential, user("vu", "wrong")}}, true, false,
         {"challenge 0 basic 401", "challenge 1 basic 401", "downloaded", "complete"}, 2, 401, "who are you?", 0},
        {"a wrong one, then the right one", {{D::useCredential, user("vu", "x")}, {D::useCredential, user("vu", "vp")}}, true, false,
         {"challenge 0 basic 401", "challenge 1 basic 401", "downloaded", "complete"}, 3, 200, "the file", 0},
        {"none: default handling with nothing stored", {{D::performDefaultHandling, std::nullopt}}, true, false,
         {"challenge 0 basic 401", "downloaded", "complete"}, 1, 401, "who are you?", 0},
        {"none: default handling takes the stored default", {{D::performDefaultHandling, std::nullopt}}, true, true,
         {"challenge 0 basic 401", "downloaded", "complete"}, 2, 200, "the file", 0},
        {"a delegate without the event, nothing stored", {}, false, false, {"downloaded", "complete"}, 1, 401, "who are you?", 0},
        {"cancelled", {{D::cancelAuthenticationChallenge, std::nullopt}}, true, false,
         {"challenge 0 basic 401", "complete " + std::to_string(kCancelled)}, 1, 0, "", kCancelled},
    };
    const auto before = downloadFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<RoadsRecorder>();
        recorder->answers = c.answers;
        recorder->takesChallenges = c.takesChallenges;
        auto configuration = URLSessionConfiguration::ephemeralConfiguration();
        if (c.storedDefault) {
            // The space must match the challenge's host, port, scheme, realm and method for
            // default handling to find vu:vp and retry with it, as the storedDefault case expects.
            const URLProtectionSpace space{"127.0.0.1", server.port(), "http", "files", kAuthenticationMethodHTTPBasic};
            configuration.urlCredentialStorage->setCredential(URLCredential{"vu", "vp"}, space, /*asDefault=*/true);
        }
        auto session = URLSession::create(configuration, recorder);
        // Counted before the task, as in the redirect test, because one server serves every case.
        const std::size_t sent = server.requestCount();
        auto task = session->downloadTask(request(server.url("/private")));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        EXPECT_EQ(recorder->events(), c.events);
        EXPECT_EQ(server.requestCount() - sent, c.requests);
        const auto error = recorder->lastError();
        EXPECT_EQ(error ? error->code : 0, c.error);
        // The cancelled case has status 0 and skips these checks, since it ends with an error and
        // no file.
        if (c.status) {
            ASSERT_TRUE(task->response());
            EXPECT_EQ(task->response()->statusCode(), c.status);
            EXPECT_EQ(recorder->downloaded(), c.file);
        }
        session->finishTasksAndInvalidate();
    }
    EXPECT_EQ(downloadFiles(), before) << "every leg's file is gone";
}

// A redirect's body waits unread while the delegate decides whether to follow it. Followed, it is
// left however long it is, and the file is the final answer's body; refused, the body is the
// file's, as any answer's, however long.
TEST_F(DownloadRoads, AHeldBodyIsLeftWhenFollowedAndIsTheFileWhenRefused) {
    const std::string mebibyte(1 << 20, 'x');
    // Two MiB plus one byte, so a refused redirect's file differs in size and content from the
    // final answer.
    const std::string held = mebibyte + mebibyte + "y";
    LoopbackServer server([&](const RecordedRequest& r) {
        if (r.target == "/real") {
            Reply reply = Reply::text(200, mebibyte, "application/octet-stream");
            // The followed case expects a file of 3 MiB, three times this mebibyte, which also
            // differs from held's size.
            reply.repeat = 3;
            return reply;
        }
        Reply reply = Reply::text(302, held, "application/octet-stream");
        reply.headers.emplace_back("Location", "/real");
        return reply;
    });
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "followed");
        auto recorder = std::make_shared<RoadsRecorder>();
        // The same server serves both passes; only the delegate's answer to the 302 changes.
        recorder->refuseRedirects = refused;
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
        auto task = session->downloadTask(request(server.url("/moved")));
        task->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        EXPECT_FALSE(recorder->lastError()) << recorder->lastError()->code;
        const std::string file = recorder->downloaded();
        if (refused) {
            // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure prints the size and not
            // megabytes of text.
            EXPECT_TRUE(file == held) << file.size() << " bytes";
        } else {
            // The held 302 body is left unread, so only /real's 3 MiB reaches the file.
            EXPECT_EQ(file.size(), 3u << 20);
        }
        session->finishTasksAndInvalidate();
    }
}
