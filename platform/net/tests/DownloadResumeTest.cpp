// Resume data names the partial file a download goes on appending to: only the session's own
// partial file is taken, and the rest is asked for only if the resource is unchanged (If-Range).
#include "platform/core/Digest.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/testing/TempHome.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

// Each test gets its own temporary home, a delegate recorder and an ephemeral session that reports
// to that recorder, so completions, errors and downloaded bytes are counted per test.
struct ResumeFixture : ::testing::Test {
    core::testkit::TempHome home;
    std::string content;
    std::shared_ptr<net::testkit::DelegateRecorder> recorder = std::make_shared<net::testkit::DelegateRecorder>();
    std::shared_ptr<URLSession> session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
    ResumeFixture() {
        // Byte i is 'a' + i % 26, which gives 40000 bytes that repeat every 26. A continuation
        // that starts at the wrong offset (not a multiple of 26 away) or drops bytes no longer
        // compares equal to `content`.
        for (int i = 0; i < 40000; ++i) content += static_cast<char>('a' + i % 26);
    }
    // Cancelling the session stops any task a failed assertion left running, so it cannot report
    // into the next test's recorder.
    void TearDown() override { session->invalidateAndCancel(); }

    // Stands in for a server that honours ranges. For "bytes=20000-", `substr(6)` skips "bytes="
    // and `stoul` stops at the '-', giving 20000. The reply is then a 206 of bytes 20000 to the
    // end, with Content-Range "bytes 20000-39999/40000".
    Reply answer(const RecordedRequest& r) {
        if (auto range = r.headers.value("Range")) {
            std::size_t from = std::stoul(range->substr(6));
            Reply reply = Reply::text(206, content.substr(from), "application/octet-stream");
            reply.reason = "Partial Content";
            reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) +
                                                            "/" + std::to_string(content.size()));
            return reply;
        }
        // A whole reply carries the strong ETag "v1", which is the validator a continuation later
        // sends in If-Range. Only "/slow" stalls partway through its body; "/whole" and the other
        // paths send everything.
        Reply reply = Reply::text(200, content, "application/octet-stream");
        reply.headers.emplace_back("ETag", "\"v1\"");
        if (r.target == "/slow") reply.mode = Reply::Mode::stallMidBody;
        return reply;
    }
};

} // namespace

TEST_F(ResumeFixture, AResumedDownloadAsksForTheRestOnlyIfTheResourceIsUnchanged) {
    LoopbackServer server([&](const RecordedRequest& r) { return answer(r); });
    auto slow = session->downloadTask(URLRequest(URL::parse(server.url("/slow"))));
    slow->resume();
    // The run loop is spun until at least 20000 bytes have arrived. The Range asserted below shows
    // that exactly 20000 are expected in the partial file when the stall holds the body there.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return slow->countOfBytesReceived() >= 20000; }));
    std::optional<core::Bytes> resumeData;
    // The flag is atomic so that the run-loop predicate can read it safely whichever thread the
    // resume-data callback runs on.
    std::atomic<bool> produced{false};
    slow->cancelByProducingResumeData([&](std::optional<core::Bytes> data) {
        resumeData = std::move(data);
        produced = true;
    });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return produced.load(); }));
    ASSERT_TRUE(resumeData);
    // The stalled first reply is let go before the second request is sent.
    server.releaseStalls();

    session->downloadTask(*resumeData)->resume();
    // The cancelled task counts as the first completion and the continuation as the second.
    ASSERT_TRUE(recorder->waitForCompletions(2));
    auto last = server.requests().back();
    EXPECT_EQ(last.headers.value("Range"), "bytes=20000-");
    // If-Range repeats the first reply's ETag, so a server whose resource changed would answer 200
    // with the whole body instead of a 206.
    EXPECT_EQ(last.headers.value("If-Range"), "\"v1\"");
    // The file is the 20000 bytes kept in the partial file followed by the 206's rest, and it must
    // equal the whole body.
    EXPECT_TRUE(recorder->downloaded() == content);
}

// Each row forges resume data naming a file that is not this session's own partial file. The
// session must drop its path and offset, ask without Range, fetch the whole body, and leave the
// victim's 8 bytes as they were.
TEST_F(ResumeFixture, ResumeDataNamingAnyOtherFileStartsOver) {
    LoopbackServer server([&](const RecordedRequest& r) { return answer(r); });
    const std::string victim = home.path() + "/precious.txt";
    ASSERT_TRUE(core::files::writeAtomically(victim, std::string_view("precious")));
    const std::string folder = core::paths::temporary();
    // The link sits in the session's temporary folder under a name shaped like a partial download
    // but points at the victim, so the name and the folder alone must not be enough to be
    // accepted.
    const std::string linked = folder + "/quillora-download-" + core::makeUuidString() + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
    struct Row {
        const char* what;
        std::string path;
        long long offset;
    };
    const std::vector<Row> rows = {
        {"a file elsewhere", victim, 8},
        {"a link with the session's name", linked, 8},
        {"a path that climbs out", folder + "/quillora-download-../../" + victim, 8},
    };
    // The recorder is shared across rows, so the expected completion count grows by one per row.
    int completions = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The dictionary uses the same "url", "path" and "offset" keys that the session's own
        // resume data carries (the later tests read them back). An offset of 8 matches the
        // victim's length, so appending to it would look plausible.
        auto data = core::plist::write(core::Value(core::Dictionary{{"url", server.url("/whole")}, {"path", row.path}, {"offset", row.offset}}),
                                       core::plist::Format::Binary);
        ASSERT_TRUE(data);
        session->downloadTask(*data)->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        EXPECT_FALSE(server.requests().back().headers.contains("Range"));
        EXPECT_TRUE(recorder->downloaded() == content);
        // The victim still reads "precious": it was not appended to, truncated or replaced through
        // the link or the climbing path.
        EXPECT_EQ(*core::files::read(victim), core::Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    }
    ::unlink(linked.c_str());
}

// Resume data after a cut-off body is expected only with a strong validator (a strong ETag or a
// Last-Modified) and ranges not refused. A weak ETag cannot be sent in If-Range, and
// "Accept-Ranges: none" says no range will be served.
TEST_F(ResumeFixture, ADownloadTheServerCutsOffKeepsResumeDataWhenTheRestCanBeAskedFor) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        bool resumable;
    };
    const std::vector<Row> rows = {
        {"strong ETag", {{"ETag", "\"v1\""}}, true},
        {"Last-Modified", {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, true},
        {"weak ETag only", {{"ETag", "W/\"v1\""}}, false},
        {"ranges refused", {{"ETag", "\"v1\""}, {"Accept-Ranges", "none"}}, false},
        {"no validator", {}, false},
    };
    int completions = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new server for each row sends only that row's fields, and `truncateBody` ends the body
        // early.
        LoopbackServer server([&](const RecordedRequest&) {
            Reply reply = Reply::text(200, content, "application/octet-stream");
            reply.headers = row.fields;
            reply.mode = Reply::Mode::truncateBody;
            return reply;
        });
        session->downloadTask(URLRequest(URL::parse(server.url("/cut"))))->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        auto error = recorder->lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(isURLError(*error, URLErrorCode::networkConnectionLost));
        const core::Value* data = error->userInfo.find(kDownloadTaskResumeDataKey);
        EXPECT_EQ(data != nullptr, row.resumable);
        if (!data) continue;
        auto parsed = core::plist::read(data->asBytes());
        ASSERT_TRUE(parsed);
        // The test expects the cut at half the body: 40000 / 2 = 20000 bytes kept.
        EXPECT_EQ(parsed->value.find("offset")->asInt(), static_cast<long long>(content.size() / 2));
        // The partial file stays for the continuation; nothing is left once it is used.
        const std::string partial = parsed->value.find("path")->asString();
        // The test removes the partial file itself, since no continuation runs here to consume it.
        EXPECT_TRUE(core::files::exists(partial));
        ::unlink(partial.c_str());
    }
}

TEST_F(ResumeFixture, ADownloadCutAtTenMegabytesGoesOnFromWhereItStopped) {
    // A 20 MiB body is used so the cut lands at 10 MiB, the 10485760 asserted in the Range below.
    content.assign(20 * 1024 * 1024, '\0');
    // Byte i is the low byte of (i * 131) >> 7. For example, i = 1 gives 1 and i = 128 gives 131,
    // so the bytes vary with position and a shifted or repeated chunk would not match.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
    LoopbackServer server([&](const RecordedRequest& r) {
        Reply reply = answer(r);
        // Only the first, unranged request is cut. The continuation goes through `answer`, which
        // returns the 206 of the rest.
        if (!r.headers.contains("Range")) reply.mode = Reply::Mode::truncateBody;
        return reply;
    });
    session->downloadTask(URLRequest(URL::parse(server.url("/big"))))->resume();
    ASSERT_TRUE(recorder->waitForCompletions(1));
    auto error = recorder->lastError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The network connection was lost.");
    const core::Value* data = error->userInfo.find(kDownloadTaskResumeDataKey);
    ASSERT_TRUE(data);

    session->downloadTask(data->asBytes())->resume();
    ASSERT_TRUE(recorder->waitForCompletions(2));
    EXPECT_FALSE(recorder->lastError());
    EXPECT_EQ(server.requests().back().headers.value("Range"), "bytes=10485760-");
    // Exactly two requests reach the server: the cut one and one continuation, with no retry in
    // between.
    EXPECT_EQ(server.requestCount(), 2u);
    const std::string downloaded = recorder->downloaded();
    EXPECT_EQ(downloaded.size(), content.size());
    EXPECT_TRUE(downloaded == content);
}

// A continued download asks for the rest: a 206 of that range goes on, a 200 (the resource
// changed, or ranges are ignored) starts the file over with the whole body, and any other answer
// fails saying why, keeping the resume data and partial file it had for a later try.
TEST_F(ResumeFixture, AContinuedDownloadTakesTheRestStartsOverOrFailsKeepingWhatItHad) {
    // The changed resource differs from `content` in both length (30000 against 40000) and bytes,
    // so a download that mixed the two would show.
    const std::string changed(30000, 'z');
    // The first reply is cut at half, so resume data and every request for the rest start at
    // 20000.
    const std::size_t offset = content.size() / 2;
    struct Row {
        const char* what;
        int status;
        std::string contentRange; // of the answer to the request for the rest
        const std::string* body;  // the answer's body; nothing: the rest of `content`
        // The file expected at the end, or null when the continuation must fail.
        const std::string* whole; // the file it ends with; nothing: it fails
    };
    const std::string total = "/" + std::to_string(content.size());
    const std::vector<Row> rows = {
        {"206", 206, "bytes " + std::to_string(offset) + "-" + std::to_string(content.size() - 1) + total, nullptr, &content},
        {"200 with a changed resource", 200, "", &changed, &changed},
        {"416", 416, "bytes */" + std::to_string(content.size()), &changed, nullptr},
        {"206 of another range", 206, "bytes 0-" + std::to_string(content.size() - 1) + total, &content, nullptr},
    };
    std::size_t completions = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // `std::exchange` hands back true once and stores false, so only the first ranged request
        // gets the row's reply. The later retry from the kept resume data gets the ordinary 206
        // from `answer`.
        bool refuse = true; // the first answer to a request for the rest is the row's
        LoopbackServer server([&](const RecordedRequest& r) {
            // Every unranged request gets a cut 200 carrying ETag "v1", which is what produces the
            // resume data below.
            if (!r.headers.contains("Range")) {
                Reply cut = Reply::text(200, content, "application/octet-stream");
                cut.headers.emplace_back("ETag", "\"v1\"");
                cut.mode = Reply::Mode::truncateBody;
                return cut;
            }
            if (!std::exchange(refuse, false)) return answer(r);
            Reply reply = Reply::text(row.status, row.body ? *row.body : content.substr(offset), "application/octet-stream");
            if (!row.contentRange.empty()) reply.headers.emplace_back("Content-Range", row.contentRange);
            // The row's reply carries a different ETag, "v2", so that reply is distinguishable
            // from the original resource.
            reply.headers.emplace_back("ETag", "\"v2\"");
            return reply;
        });
        session->downloadTask(URLRequest(URL::parse(server.url("/file"))))->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        const auto cutError = recorder->lastError();
        ASSERT_TRUE(cutError);
        const core::Value* cut = cutError->userInfo.find(kDownloadTaskResumeDataKey);
        ASSERT_TRUE(cut);
        const core::Bytes resumeData = cut->asBytes();

        session->downloadTask(resumeData)->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        // Every row's continuation asks for "bytes=20000-", whatever the answer turns out to be.
        EXPECT_EQ(server.requests().back().headers.value("Range"), "bytes=" + std::to_string(offset) + "-");
        auto error = recorder->lastError();
        if (row.whole) {
            EXPECT_FALSE(error) << error->description;
            EXPECT_TRUE(recorder->downloaded() == *row.whole);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(isURLError(*error, URLErrorCode::badServerResponse));
        // The description names the refused status, for example "status 416" or "status 206".
        EXPECT_NE(error->description.find("status " + std::to_string(row.status)), std::string::npos) << error->description;
        const core::Value* kept = error->userInfo.find(kDownloadTaskResumeDataKey);
        ASSERT_TRUE(kept);
        // The kept resume data is byte for byte what the failed continuation was given, so the
        // partial file it names was not consumed or truncated.
        EXPECT_TRUE(kept->asBytes() == resumeData);
        // What it had is still there to go on from.
        session->downloadTask(kept->asBytes())->resume();
        ASSERT_TRUE(recorder->waitForCompletions(++completions));
        EXPECT_FALSE(recorder->lastError());
        // The retry, answered by the ordinary 206, joins the kept 20000 bytes and the rest into
        // the whole body.
        EXPECT_TRUE(recorder->downloaded() == content);
    }
}
