// Download, upload, stream and multipart requests of the session manager over loopback HTTP.
#include "Libs/HTTPLayer/HTTPError.h"
#include "Libs/HTTPLayer/tests/HTTPTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/TempHome.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/EchoServer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace http;
using namespace http::testkit;
using EncodingResult = SessionManager::MultipartFormDataEncodingResult;

namespace {

// Copies the characters of a string view into a byte buffer, one byte per char, so that text
// literals can serve as upload bodies and form parts.
core::Bytes bytes(std::string_view s) { return core::Bytes(s.begin(), s.end()); }

// A temporary folder of the test's own for multipart body files ($TMPDIR while it lives).
struct FactoriesFixture : ManagerFixture {
    // The folder holds the files that file() writes and is TMPDIR from SetUp until TearDown, so
    // anything the code under test puts in the temporary directory lands here.
    core::testkit::TempHome home;
    // The TMPDIR value from before SetUp; empty when there was none, and also when it was set but
    // empty.
    std::string oldTmp;
    void SetUp() override {
        ManagerFixture::SetUp();
        // The old value is saved before setenv overwrites it (the third argument 1 allows
        // overwriting), so that TearDown can put it back.
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        ::setenv("TMPDIR", home.path().c_str(), 1);
    }
    void TearDown() override {
        // An empty saved value comes back as an unset TMPDIR, not as an empty one; the base class
        // is torn down after the environment is restored.
        if (oldTmp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", oldTmp.c_str(), 1);
        ManagerFixture::TearDown();
    }
    // Writes the content atomically under the fixture's folder and returns the full path; a failed
    // write is a test failure, but the path is still returned.
    std::string file(const std::string& name, std::string_view content) {
        std::string path = home.path() + "/" + name;
        EXPECT_TRUE(core::files::writeAtomically(path, content));
        return path;
    }
    // Attaches a response handler with a null queue argument and waits in await() until the
    // handler has filled the optional, then returns a copy of that response.
    DefaultDataResponse finish(const std::shared_ptr<UploadRequest>& upload) {
        std::optional<DefaultDataResponse> answer;
        upload->response(nullptr, [&](const DefaultDataResponse& r) { answer = r; });
        return await(answer);
    }
};

} // namespace

// The data, file and stream factories each send the same 100000-byte body to their own target. The
// stream body has no length ahead of time, so only its request is expected to arrive chunked.
TEST_F(FactoriesFixture, UploadsOfDataFilesAndStreamsArriveByteExact) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    const std::string content(100000, 'u');
    const std::string path = file("body.bin", content);
    // The producer is written and finished before the upload is made, so the whole body and its
    // end are already waiting when the task reads the stream.
    auto producer = core::ProducerStream::create();
    producer->write(content);
    producer->finish();
    struct Row {
        const char* what;
        std::shared_ptr<UploadRequest> upload;
        bool chunked;
    };
    // Each factory runs while the vector is built, in the order data, file, stream, before any
    // response handler is attached.
    const std::vector<Row> rows = {
        {"data", manager->uploadData(bytes(content), server.url("/d"), HTTPMethod::post), false},
        {"file", manager->uploadFile(net::URL::fileURL(path), server.url("/f"), HTTPMethod::put, HTTPHeaders{{"X-K", "v"}}), false},
        {"stream", manager->uploadStream(producer, server.url("/s"), HTTPMethod::post), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each upload is awaited in turn; a 200 without an error only shows the exchange ended,
        // and the bodies are compared below.
        auto answer = finish(row.upload);
        EXPECT_FALSE(answer.error());
        EXPECT_EQ(answer.response()->statusCode(), 200);
    }
    // Keying by target makes the arrival order irrelevant; a second request to the same target
    // would overwrite the first, so a size of 3 also shows one request per target.
    std::map<std::string, RecordedRequest> byTarget;
    for (const auto& r : server.requests()) byTarget[r.target] = r;
    ASSERT_EQ(byTarget.size(), 3u);
    // Comparing with == inside EXPECT_TRUE means a failure prints the target, not two
    // 100000-character strings.
    for (const auto& [target, r] : byTarget) EXPECT_TRUE(r.body == content) << target;
    EXPECT_EQ(byTarget["/f"].method, "PUT");
    EXPECT_EQ(byTarget["/f"].headers.value("X-K"), "v");
    EXPECT_EQ(byTarget["/s"].headers.value("Transfer-Encoding"), "chunked");
    // The stream factory answers every body question with its stream.
    auto taskDelegate = rows[2].upload->delegate();
    ASSERT_TRUE(taskDelegate->taskNeedNewBodyStream);
    EXPECT_EQ(taskDelegate->taskNeedNewBodyStream(nullptr, nullptr), producer);
}

// For each of the four factories, a target string that does not parse as a URL gives back a
// request object that has no task and whose delegate holds the conversion error with the string
// quoted.
TEST_F(FactoriesFixture, AURLThatDoesNotConvertMakesARequestWithoutATask) {
    const std::vector<std::shared_ptr<Request>> requests = {
        manager->uploadFile(net::URL::fileURL("/tmp/x"), "not a url", HTTPMethod::post),
        manager->uploadData(bytes("x"), "not a url", HTTPMethod::post),
        manager->uploadStream(core::InputStream::withBytes(bytes("x")), "not a url", HTTPMethod::post),
        manager->download("not a url", HTTPMethod::get),
    };
    for (const auto& r : requests) {
        EXPECT_FALSE(r->task());
        ASSERT_TRUE(r->delegate()->error);
        EXPECT_EQ(r->delegate()->error->description(), "URL is not valid: not a url");
    }
}

// The destination sits two folders deep in folders that do not exist yet; createParentDirectories
// makes the download create them before it moves the file.
TEST_F(FactoriesFixture, ADownloadGoesToTheDestinationItsClosureChooses) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "downloaded body"); });
    const std::string destination = home.path() + "/made/here/file.txt";
    std::optional<DefaultDownloadResponse> answer;
    manager
        ->download(server.url("/file"), HTTPMethod::get, std::nullopt, URLEncoding::default_(), std::nullopt,
                   [&](const net::URL&, const net::HTTPURLResponse&) {
                       return std::make_pair(net::URL::fileURL(destination), DownloadOptions(DownloadOptions::createParentDirectories));
                   })
        ->response(nullptr, [&](const DefaultDownloadResponse& r) { answer = r; });
    const auto& r = await(answer);
    EXPECT_FALSE(r.error());
    EXPECT_EQ(r.destinationURL(), net::URL::fileURL(destination));
    // read() runs twice, once to check it and once to take the bytes; a failed read gives
    // text(nullopt), so a missing file shows up as a mismatch rather than a dereference.
    EXPECT_EQ(text(core::files::read(destination).ok() ? std::optional(*core::files::read(destination)) : std::nullopt),
              "downloaded body");
}

// A download takes the roads of a data request (Parts 2.140 and 2.141 apply to every task): a
// redirect is followed and the file is the final answer's body; a 401 is answered with the
// request's credential, which the task delegate hands over.
TEST_F(FactoriesFixture, ADownloadFollowsRedirectsAndAnswersChallengesWithItsCredential) {
    // /moved redirects to /real. /private challenges with Basic unless the request has the one
    // Authorization value it expects. Every other target gets 200 with the target in the body, so
    // the saved file shows which path was served last.
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/moved") {
            Reply reply = Reply::text(302, "see /real");
            reply.headers.emplace_back("Location", "/real");
            return reply;
        }
        if (r.target == "/private" && r.headers.value("Authorization") != "Basic dnU6dnA=") { // vu:vp
            Reply reply = Reply::text(401, "who are you?");
            reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"files\"");
            return reply;
        }
        return Reply::text(200, "the body of " + r.target);
    });
    // requests is how many server hits a case adds: 2 for the redirect (302, then /real); 2 for
    // the right credential (401, then the retry with it); 2 for a wrong credential (its retry is
    // refused too, with no third try); 1 with no credential.
    struct Case {
        const char* path;
        std::optional<std::pair<std::string, std::string>> credential;
        int status;
        std::string file;
        std::size_t requests;
    };
    const Case cases[] = {
        {"/moved", std::nullopt, 200, "the body of /real", 2},
        {"/private", std::pair{std::string("vu"), std::string("vp")}, 200, "the body of /private", 2},
        {"/private", std::pair{std::string("vu"), std::string("wrong")}, 401, "who are you?", 2},
        {"/private", std::nullopt, 401, "who are you?", 1},
    };
    // Requests no longer start on creation, so setCredential and the response handler are in place
    // before resume() sends the first request.
    manager->setStartRequestsImmediately(false);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.credential ? " " + c.credential->second : ""));
        // The server is shared by all cases, so the count taken before each case turns the running
        // total into that case's own number of requests.
        const std::size_t before = server.requestCount();
        // Each case gets its own numbered destination, 0 to 3, so a file left by an earlier case
        // cannot satisfy a later one.
        const std::string destination = home.path() + "/roads/" + std::to_string(n++);
        auto download = manager->download(server.url(c.path), HTTPMethod::get, std::nullopt, URLEncoding::default_(), std::nullopt,
                                          [&](const net::URL&, const net::HTTPURLResponse&) {
                                              return std::make_pair(net::URL::fileURL(destination),
                                                                    DownloadOptions(DownloadOptions::createParentDirectories));
                                          });
        if (c.credential) download->setCredential(c.credential->first, c.credential->second, net::URLCredentialPersistence::none);
        std::optional<DefaultDownloadResponse> answer;
        download->response(nullptr, [&](const DefaultDownloadResponse& r) { answer = r; });
        download->resume();
        const auto& r = await(answer);
        // A final 401 is not an error of the response: the error stays empty, the status is 401
        // and the file holds the challenge's body.
        EXPECT_FALSE(r.error());
        ASSERT_TRUE(r.response());
        EXPECT_EQ(r.response()->statusCode(), c.status);
        EXPECT_EQ(server.requestCount() - before, c.requests);
        auto written = core::files::read(destination);
        EXPECT_EQ(text(written.ok() ? std::optional(*written) : std::nullopt), c.file);
    }
}

// A finished download never overwrites a file at its destination unless asked to, also when the
// move has to copy across file systems; a refused move is the response's error.
TEST_F(FactoriesFixture, ADownloadReplacesAnExistingFileOnlyWhenAskedTo) {
    // The server always sends the same body, so what the destination holds afterwards tells
    // whether the move replaced the file, left the old bytes or wrote a new file.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "downloaded body"); });
    struct Row {
        const char* what;
        bool taken;
        DownloadOptions options;
        bool acrossFileSystems;
        const char* left; // the destination's content afterwards
        bool fails;
    };
    const Row rows[] = {
        {"free", false, {}, false, "downloaded body", false},
        {"taken", true, {}, false, "old bytes", true},
        {"taken, replace", true, DownloadOptions::replaceExistingFile, false, "downloaded body", false},
        {"free, across file systems", false, {}, true, "downloaded body", false},
        {"taken, across file systems", true, {}, true, "old bytes", true},
        {"taken, replace, across file systems", true, DownloadOptions::replaceExistingFile, true, "downloaded body", false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // ++n numbers the rows from 1, and file() below uses the same n, so a taken row's "old
        // bytes" sit at exactly the path the closure names.
        const std::string destination = home.path() + "/downloaded-" + std::to_string(++n) + ".txt";
        if (row.taken) file("downloaded-" + std::to_string(n) + ".txt", "old bytes");
        // Switched on only for the across-file-systems rows, which makes the move take its copying
        // road; it is switched off right after the await so later rows and tests rename normally.
        core::files::moveAcrossFileSystemsForTesting(row.acrossFileSystems);
        std::optional<DefaultDownloadResponse> answer;
        manager
            ->download(server.url("/file"), HTTPMethod::get, std::nullopt, URLEncoding::default_(), std::nullopt,
                       [&](const net::URL&, const net::HTTPURLResponse&) {
                           return std::make_pair(net::URL::fileURL(destination), row.options);
                       })
            ->response(nullptr, [&](const DefaultDownloadResponse& r) { answer = r; });
        const auto& r = await(answer);
        core::files::moveAcrossFileSystemsForTesting(false);
        // The destination is reported even when the move was refused and the old file stayed.
        EXPECT_EQ(r.destinationURL(), net::URL::fileURL(destination));
        auto stored = core::files::read(destination);
        EXPECT_EQ(stored ? std::string(stored->begin(), stored->end()) : "(none)", row.left);
        // A refused move is the response's error, a core::Error from the files domain with code
        // EEXIST, and the old bytes stay untouched.
        if (row.fails) {
            ASSERT_TRUE(r.error());
            const auto* error = r.error()->as<core::Error>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, core::files::kErrorDomain);
            EXPECT_EQ(error->code, EEXIST);
        } else {
            EXPECT_FALSE(r.error());
        }
        // The session's temporary file is gone either way.
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            EXPECT_EQ(entry.path().filename().string().find("quillora-download-"), std::string::npos) << entry.path();
    }
}

// A download cut short keeps resume data, and a second download started from that data asks only
// for the rest and completes the file.
TEST_F(FactoriesFixture, ADownloadCutOffKeepsResumeDataAndGoesOnFromIt) {
    std::string content(300000, '\0');
    // The 300000 bytes cycle through 23 letters, 'a' to 'w', so an offset error changes the bytes:
    // byte 23 is 'a' again and byte 24 is 'b'.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    LoopbackServer server([&](const RecordedRequest& r) {
        // A header "bytes=N-" has six characters before N, so substr(6) and stoul read N. The
        // reply is 206 with the content from N and "Content-Range: bytes N-299999/300000".
        if (auto range = r.headers.value("Range")) {
            const std::size_t from = std::stoul(range->substr(6));
            Reply rest = Reply::text(206, content.substr(from), "application/octet-stream");
            rest.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/" +
                                                           std::to_string(content.size()));
            return rest;
        }
        // Without a Range header the full 200 answer is announced with an ETag and sent in
        // truncateBody mode; the Range check below, bytes=150000-, shows that the cut falls at
        // half of 300000.
        Reply cut = Reply::text(200, content, "application/octet-stream");
        cut.headers.emplace_back("ETag", "\"whole\"");
        cut.mode = Reply::Mode::truncateBody;
        return cut;
    });
    const std::string destination = home.path() + "/resumed.bin";
    // Both downloads use this closure, so both aim at the same path, and replaceExistingFile lets
    // the second one write over anything the first left there.
    auto to = [&](const net::URL&, const net::HTTPURLResponse&) {
        return std::make_pair(net::URL::fileURL(destination), DownloadOptions(DownloadOptions::replaceExistingFile));
    };
    std::optional<DefaultDownloadResponse> failed;
    auto first = manager->download(server.url("/cut"), HTTPMethod::get, std::nullopt, URLEncoding::default_(), std::nullopt, to);
    first->response(nullptr, [&](const DefaultDownloadResponse& r) { failed = r; });
    // The first download must fail, and the resume data of its response must be the same as the
    // data the request itself keeps.
    ASSERT_TRUE(await(failed).error());
    ASSERT_TRUE(failed->resumeData());
    EXPECT_EQ(first->resumeData(), failed->resumeData());

    std::optional<DefaultDownloadResponse> resumed;
    // The resumed download asks from where the first one stopped, and the saved file must equal
    // the whole content, so the two pieces are joined in the right order with nothing missing or
    // doubled.
    manager->download(*failed->resumeData(), to)->response(nullptr, [&](const DefaultDownloadResponse& r) { resumed = r; });
    EXPECT_FALSE(await(resumed).error());
    EXPECT_EQ(server.requests().back().headers.value("Range"), "bytes=" + std::to_string(content.size() / 2) + "-");
    auto stored = core::files::read(destination);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::string(stored->begin(), stored->end()) == content);
}

// Which road a form takes: in memory below the threshold on a session without an identifier,
// else through a file that is removed once the upload is done.
TEST_F(FactoriesFixture, MultipartFormsTakeTheMemoryOrTheFileRoad) {
    // The form "hello" declares a length of 5. A form stays in memory only when its length is
    // below the threshold on a session without an identifier: 6 stays in memory, 5 and 0 go to
    // disk, the empty form (0 < 1) stays in memory, and the session with an identifier goes to
    // disk even at 1000.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    struct Row {
        const char* what;
        std::uint64_t threshold;
        bool empty;
        bool background;
        bool fromDisk;
    };
    const std::vector<Row> rows = {
        {"threshold - 1", 6, false, false, false}, // declared length 5

        {"equal", 5, false, false, true},
        {"zero", 0, false, false, true},
        {"empty form", 1, true, false, false},
        {"background session", 1000, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Most rows use the fixture's manager; the background row makes its own manager whose
        // configuration has an identifier, which alone sends the form to disk.
        auto owner = manager;
        if (row.background) {
            auto configuration = net::URLSessionConfiguration::ephemeralConfiguration();
            configuration.identifier = "org.quillora.background";
            owner = SessionManager::create(std::move(configuration));
        }
        std::optional<EncodingResult> result;
        bool onMain = false;
        owner->uploadMultipartFormData(
            [&](MultipartFormData& form) {
                if (!row.empty) form.appendData(bytes("hello"), "greeting");
            },
            row.threshold, server.url("/multipart"), HTTPMethod::post, HTTPHeaders{{"Content-Type", "text/plain"}},
            [&](const EncodingResult& r) {
                // Records where the encoding handler ran; it is checked to be the main thread.
                onMain = dispatch::RunLoop::isMainThread();
                result = r;
            });
        const auto& r = await(result);
        EXPECT_TRUE(onMain);
        ASSERT_TRUE(r.isSuccess());
        EXPECT_EQ(r.streamingFromDisk, row.fromDisk);
        EXPECT_EQ(r.streamFileURL.has_value(), row.fromDisk);
        auto answer = finish(r.request);
        EXPECT_FALSE(answer.error());
        auto seen = server.requests().back();
        // rfind with position 0 is a prefix check. The caller's text/plain Content-Type is
        // replaced by the form's multipart type and boundary.
        EXPECT_EQ(seen.headers.value("Content-Type").value_or("").rfind("multipart/form-data; boundary=httplayer.boundary.", 0), 0u);
        EXPECT_EQ(seen.body.find("hello") != std::string::npos, !row.empty);
        if (row.fromDisk) {
            // Removed after the task completed (on the task delegate's queue, which the handler also ran on).
            EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !core::files::exists(r.streamFileURL->path()); }, 20));
            // The body file lies inside the multipart temporary folder. lstat does not follow
            // links, so the folder itself must be a real directory with mode 0700.
            EXPECT_EQ(r.streamFileURL->path().rfind(SessionManager::multipartTemporaryFolder() + "/", 0), 0u);
            struct stat info{};
            ASSERT_EQ(::lstat(SessionManager::multipartTemporaryFolder().c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

// A temporary directory that does not exist yet is made, with its missing parents, before the
// body file goes into it; a regular file where it should be fails the encoding instead.
TEST_F(FactoriesFixture, TheFileRoadMakesAMissingTemporaryDirectory) {
    // Directory creation under the second row's TMPDIR must fail, because a regular file stands
    // where a parent directory would have to be.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    ASSERT_TRUE(core::files::writeAtomically(home.path() + "/plain", std::string_view("x")));
    struct Row {
        const char* what;
        std::string tmp;
        bool succeeds;
    };
    const std::vector<Row> rows = {
        {"missing parents", home.path() + "/not/yet/made", true},
        {"regular file in the way", home.path() + "/plain/tmp", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ::setenv("TMPDIR", row.tmp.c_str(), 1);
        std::optional<EncodingResult> result;
        // A threshold of 0 sends even this five-byte form to disk, so every row goes down the file
        // road.
        manager->uploadMultipartFormData([](MultipartFormData& f) { f.appendData(bytes("hello"), "x"); }, 0,
                                         server.url("/up"), HTTPMethod::post, std::nullopt,
                                         [&](const EncodingResult& r) { result = r; });
        const auto& r = await(result);
        // Where the directory cannot be made, the encoding fails and gives no request.
        ASSERT_EQ(r.isSuccess(), row.succeeds);
        if (!row.succeeds) {
            EXPECT_FALSE(r.request);
            continue;
        }
        EXPECT_FALSE(finish(r.request).error());
        struct stat info{};
        ASSERT_EQ(::lstat(SessionManager::multipartTemporaryFolder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The TMPDIR made with its missing parents also gets mode 0700, like the multipart folder
        // inside it.
        ASSERT_EQ(::lstat(row.tmp.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    ::setenv("TMPDIR", home.path().c_str(), 1);
}

// A link to another folder sits where the multipart folder should be. Three rows must each fail
// without a request: a bad URL, a disk-road form meeting the link, and a form that recorded an
// error when a file it could not use was appended. Nothing may be written through the link.
TEST_F(FactoriesFixture, AMultipartFailureReachesTheCallerWithoutARequest) {
    const std::string folder = SessionManager::multipartTemporaryFolder();
    // Only the parent of the multipart folder is created; the folder's own path becomes the
    // symbolic link below.
    ASSERT_TRUE(core::files::createDirectories(folder.substr(0, folder.rfind('/')), 0700));
    const std::string elsewhere = home.path() + "/elsewhere";
    ASSERT_TRUE(core::files::createDirectories(elsewhere, 0755));
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);

    struct Row {
        const char* what;
        std::string url;
        std::function<void(MultipartFormData&)> build;
    };
    const std::vector<Row> rows = {
        {"bad URL", "not a url", [](MultipartFormData& f) { f.appendData(bytes("x"), "x"); }},
        {"planted link", "http://127.0.0.1:9/", [](MultipartFormData& f) { f.appendData(bytes("x"), "x"); }},
        {"recorded form error", "http://127.0.0.1:9/", [](MultipartFormData& f) { f.appendFile(net::URL::fileURL("/no-ext"), "x"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<EncodingResult> result;
        manager->uploadMultipartFormData(row.build, 0, row.url, HTTPMethod::post, std::nullopt,
                                         [&](const EncodingResult& r) { result = r; });
        const auto& r = await(result);
        EXPECT_FALSE(r.isSuccess());
        EXPECT_FALSE(r.request);
    }
    // The linked folder is still empty, so no row wrote its body file through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A part that declares far more than it holds is encoded from what its stream yields, with room
// made only for what is known; a builder that throws (memory running out) ends in a failure. Each
// caller hears back exactly once.
TEST_F(FactoriesFixture, MisdeclaredPartsAndThrowingBuildersStillCompleteOnce) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    // 2^36 is 68719476736 bytes, declared for a part that holds only 13, "thirteen byte".
    const std::uint64_t declared = std::uint64_t(1) << 36;
    struct Row {
        const char* what;
        std::function<void(MultipartFormData&)> build;
        // ENOMEM is the code expected for std::bad_alloc and 1 for any other exception, both in
        // kExceptionErrorDomain.
        std::optional<long long> errorCode;  // none: the upload goes through
    };
    const std::vector<Row> rows = {
        {"bytes that declare 2^36", [&](MultipartFormData& f) {
             f.appendStream(core::InputStream::withBytes(bytes("thirteen byte")), declared, "p", "p.bin", "application/octet-stream");
         }, std::nullopt},
        {"a caller's stream that declares 2^36", [&](MultipartFormData& f) {
             auto producer = core::ProducerStream::create();
             producer->write(bytes("thirteen byte"));
             producer->finish();
             f.appendStream(producer, declared, "p", "p.bin", "application/octet-stream");
         }, std::nullopt},
        {"a builder out of memory", [](MultipartFormData&) { throw std::bad_alloc(); }, ENOMEM},
        {"a builder that throws", [](MultipartFormData&) { throw std::runtime_error("no form today"); }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> calls{0};
        std::optional<EncodingResult> result;
        // ~0 is the largest possible threshold, so even a part declaring 2^36 bytes stays in
        // memory, as the streamingFromDisk check shows.
        manager->uploadMultipartFormData(row.build, ~std::uint64_t(0), server.url("/m"), HTTPMethod::post, std::nullopt,
                                         [&](const EncodingResult& r) {
                                             ++calls;
                                             result = r;
                                         });
        const auto& r = await(result);
        if (row.errorCode) {
            ASSERT_FALSE(r.isSuccess());
            const auto* error = r.error->as<core::Error>();
            ASSERT_TRUE(error) << r.error->description();
            EXPECT_EQ(error->domain, kExceptionErrorDomain);
            EXPECT_EQ(error->code, *row.errorCode);
        } else {
            ASSERT_TRUE(r.isSuccess());
            EXPECT_FALSE(r.streamingFromDisk);
            EXPECT_FALSE(finish(r.request).error());
            // The part holds exactly the 13 bytes the stream yielded, between the blank line after
            // its headers and the next CRLF, with nothing added up to the declared length.
            EXPECT_NE(server.requests().back().body.find("\r\n\r\nthirteen byte\r\n"), std::string::npos);
        }
        // Five short runs of the main loop, each with a predicate that is never true, give any
        // second call of the handler time to arrive before the count is checked.
        for (int i = 0; i < 5; ++i) dispatch::RunLoop::main().runUntil([] { return false; }, 0.01);
        EXPECT_EQ(calls.load(), 1);
    }
}

// A response serializer that throws still completes its request, with the failure.
TEST_F(FactoriesFixture, AThrowingSerializerStillCompletesItsRequest) {
    // The serializer throws std::bad_alloc; the request must still complete, with a failed result
    // carrying ENOMEM, and call its handler exactly once.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    struct Throwing {
        using SerializedObject = int;
        Result<int> serializeResponse(const std::optional<net::URLRequest>&, const std::optional<net::HTTPURLResponse>&,
                                      const std::optional<core::Bytes>&, const std::optional<Error>&) const {
            throw std::bad_alloc();
        }
    };
    std::atomic<int> calls{0};
    std::optional<DataResponse<int>> answer;
    manager->request(server.url("/s"))->response(nullptr, Throwing{}, [&](const DataResponse<int>& r) {
        ++calls;
        answer = r;
    });
    const auto& r = await(answer);
    ASSERT_TRUE(r.result().isFailure());
    const auto* error = r.result().failureError().as<core::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOMEM);
    EXPECT_EQ(calls.load(), 1);
}

namespace {

// The first `failures` calls fail with an invalid-URL error naming "adapter", and later calls
// return the request unchanged. calls++ is atomic, so with one failure only the very first call
// fails.
struct FailOnceAdapter : RequestAdapter {
    std::atomic<int> calls{0};
    int failures = 1;
    Result<net::URLRequest> adaptRequest(const net::URLRequest& r) override {
        if (calls++ < failures) return Result<net::URLRequest>::failure(HTTPError::invalidURL("adapter"));
        return r;
    }
};

struct RetryOnce : RequestRetrier {
    std::mutex m;
    // Error descriptions in the order the retrier was asked, kept under m because the test reads
    // them from its own thread.
    std::vector<std::string> errors;
    void shouldRetryRequest(const std::shared_ptr<SessionManager>&, const std::shared_ptr<Request>& request, const Error& error,
                            RequestRetryCompletion completion) override {
        {
            std::lock_guard lock(m);
            errors.push_back(error.description());
        }
        // Asks for a retry, with a delay of 0, only while retryCount() is below 1, so each request
        // is retried at most once.
        completion(request->retryCount() < 1, 0);
    }
};

} // namespace

// A download or upload whose adapter fails goes to the retrier with the adapter's own error, keeps
// its description and, retried, reaches the server.
TEST_F(FactoriesFixture, AdapterFailuresOfDownloadsAndUploadsGoToTheRetrier) {
    // For each kind of request, the adapter fails the first task; the retrier must get that error
    // and retry, and the retry must reach the server exactly once.
    LoopbackServer server([](const RecordedRequest&) { return Reply::text(200, "ok"); });
    const std::string path = file("retry.bin", "file body");
    using Make = std::function<std::shared_ptr<Request>()>;
    const std::vector<std::pair<const char*, Make>> rows = {
        {"download", [&] { return manager->download(server.url("/d"), HTTPMethod::get); }},
        {"data", [&] { return manager->uploadData(bytes("data body"), server.url("/u"), HTTPMethod::post); }},
        {"file", [&] { return manager->uploadFile(net::URL::fileURL(path), server.url("/f"), HTTPMethod::post); }},
    };
    for (const auto& [what, make] : rows) {
        SCOPED_TRACE(what);
        // A fresh adapter and retrier each row, so every row starts with the adapter's first,
        // failing call.
        auto adapter = std::make_shared<FailOnceAdapter>();
        auto retrier = std::make_shared<RetryOnce>();
        manager->setAdapter(adapter);
        manager->setRetrier(retrier);
        const std::size_t before = server.requestCount();
        auto request = make();
        // The request keeps an original task even though the adapter failed its first request.
        EXPECT_TRUE(request->originalTask());
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return server.requestCount() == before + 1; }, 20));
        // The lock is held until the end of the row, while the recorded errors are compared.
        std::lock_guard lock(retrier->m);
        EXPECT_EQ(retrier->errors, std::vector<std::string>{"URL is not valid: adapter"});
    }

    // Inside a multipart upload the same failure is a success carrying the failed request.
    manager->setRetrier(nullptr);
    // With no retrier, the adapter's failure inside a multipart upload stays with the returned
    // request, which has no task, and the encoding itself succeeds.
    manager->setAdapter(std::make_shared<FailOnceAdapter>());
    std::optional<EncodingResult> result;
    manager->uploadMultipartFormData([](MultipartFormData& f) { f.appendData(bytes("x"), "x"); }, 100, server.url("/m"),
                                     HTTPMethod::post, std::nullopt, [&](const EncodingResult& r) { result = r; });
    const auto& r = await(result);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_FALSE(r.request->task());
    EXPECT_EQ(r.request->delegate()->error->description(), "URL is not valid: adapter");
}

// A data upload's bytes live in its first task; retried after that task failed, the upload sends
// them again whole.
TEST_F(FactoriesFixture, ARetriedDataUploadSendsItsBytesAgain) {
    // The first arrival is answered by closing the connection without a reply, which fails the
    // task and calls the retrier; the second gets 200.
    std::atomic<int> seen{0};
    LoopbackServer server([&](const RecordedRequest&) {
        Reply reply = Reply::text(200, "ok");
        if (seen++ == 0) reply.mode = Reply::Mode::closeWithoutReply;
        return reply;
    });
    manager->setRetrier(std::make_shared<RetryOnce>());
    const std::string content(300000, 'r');
    auto upload = manager->uploadData(bytes(content), server.url("/again"), HTTPMethod::post);
    auto answer = finish(upload);
    EXPECT_FALSE(answer.error());
    EXPECT_EQ(upload->retryCount(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests carry all 300000 bytes, so the bytes the first task held were sent whole again
    // by the retry.
    for (const auto& r : requests) EXPECT_TRUE(r.body == content);
}

// A search-path destination puts the file in the user's folder under its suggested name; with no
// folder for the domain the file stays at its temporary URL, and stays there after the task.
TEST_F(FactoriesFixture, SearchPathDestinationsMoveOrKeepTheFile) {
    LoopbackServer server([](const RecordedRequest&) {
        // The Content-Disposition file name, report.txt, is the name the search-path destination
        // uses.
        return Reply{200, "OK", {{"Content-Disposition", "attachment; filename=\"report.txt\""}}, "report body"};
    });
    ASSERT_TRUE(core::files::createDirectories(core::paths::documents()));
    struct Row {
        unsigned domain;
        bool inDocuments;
    };
    // In the user domain the file moves to documents/report.txt. The system domain gives no
    // folder, so the destination equals the temporary URL, and the file must still be readable
    // there after completion.
    for (const Row& row : {Row{core::paths::userDomainMask, true}, Row{core::paths::systemDomainMask, false}}) {
        SCOPED_TRACE(row.domain);
        std::optional<DefaultDownloadResponse> answer;
        manager
            ->download(server.url("/r"), HTTPMethod::get, std::nullopt, URLEncoding::default_(), std::nullopt,
                       DownloadRequest::searchPathDestination(core::paths::SearchPathDirectory::documentDirectory, row.domain))
            ->response(nullptr, [&](const DefaultDownloadResponse& r) { answer = r; });
        const auto& r = await(answer);
        EXPECT_FALSE(r.error());
        ASSERT_TRUE(r.destinationURL());
        if (row.inDocuments) EXPECT_EQ(r.destinationURL()->path(), core::paths::documents() + "/report.txt");
        else EXPECT_EQ(r.destinationURL(), r.temporaryURL());
        auto kept = core::files::read(r.destinationURL()->path());
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(std::string(kept->begin(), kept->end()), "report body");
    }
}

namespace {
// Finds the one service the stream test names, at the echo server.
class EchoResolver : public net::NetServiceResolver {
public:
    // Stores the echo server's port for the one service it resolves.
    explicit EchoResolver(int port) : port_(port) {}
    std::optional<net::NetServiceAddress> resolve(const net::NetService& service) override {
        // Only a service named "echo" resolves; any other name gives no address, which the
        // unknown-service row sees as error -1003.
        if (service.name() != "echo") return std::nullopt;
        return net::NetServiceAddress{"127.0.0.1", port_};
    }

private:
    int port_;
};
} // namespace

TEST_F(FactoriesFixture, StreamRequestsTalkToAHostOrAServiceThroughTheDelegatesClosures) {
    net::testkit::EchoServer echo;
    // The resolver is set for the whole process and cleared at the end of the test.
    net::NetServiceResolver::setCurrent(std::make_shared<EchoResolver>(echo.port()));
    // The closures' events, in order.
    auto log = std::make_shared<net::testkit::DelegateRecorder>();
    // The closure copies the shared recorder, so the delegate closures below log into it through
    // add.
    const auto add = [log](std::string event) { log->add(std::move(event)); };
    auto delegate = manager->delegate();
    // The manager's delegate closures turn stream and task events into named log entries, so every
    // row's order can be compared as a list of names.
    delegate->streamTaskReadClosed = [&](auto&, auto&) { add("readClosed"); };
    delegate->streamTaskWriteClosed = [&](auto&, auto&) { add("writeClosed"); };
    delegate->streamTaskDidBecomeInputStream = [&](auto&, auto&, auto input, auto output) {
        add(input && output ? "streams" : "no streams");
    };
    delegate->taskDidComplete = [&](auto&, auto&, const auto& error) { add(error ? "failed" : "complete"); };

    struct Row {
        const char* what;
        std::function<std::shared_ptr<StreamRequest>()> make; // made when its row runs
        bool capture;
        std::vector<std::string> expected;
    };
    // Host row: "hi" is echoed, closing the write side makes the peer end, so an empty read at EOF
    // logs "read  eof" with two spaces. Captured row: handing the streams over ends the task.
    // Unknown row: resolution fails, and the read reports -1003.
    const std::vector<Row> rows = {
        {"host, closed", [&] { return manager->stream("127.0.0.1", echo.port()); }, false, {"read hi", "writeClosed", "read  eof", "readClosed", "complete"}},
        {"service, captured", [&] { return manager->stream(std::make_shared<net::NetService>("local.", "_echo._tcp.", "echo")); }, true,
         {"read hi", "streams", "complete"}},
        {"unknown service", [&] { return manager->stream(std::make_shared<net::NetService>("local.", "_echo._tcp.", "none")); }, false,
         {"failed", "read error -1003"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        log->forgetEvents();
        // Each row's request is made only when the row runs, after the log was cleared; its task
        // must be a stream task.
        auto task = std::dynamic_pointer_cast<net::URLSessionStreamTask>(row.make()->task());
        ASSERT_TRUE(task);
        // Writes "hi" with a timeout of 0 and ignores the completion; the echo comes back through
        // the read below.
        task->writeData(bytes("hi"), 0, [](const auto&) {});
        const auto read = [&](std::size_t n) {
            // Reads exactly n bytes (minimum and maximum both n) with a timeout of 0, logging the
            // data with " eof" appended at the end, or the error code.
            task->readData(n, n, 0, [&](const core::Bytes& data, bool atEOF, const auto& error) {
                add(error ? "read error " + std::to_string(error->code)
                          : "read " + std::string(data.begin(), data.end()) + (atEOF ? " eof" : ""));
            });
        };
        read(2);
        if (row.expected.front() == "read hi") {
            ASSERT_TRUE(log->waitForEvent("read hi"));
            if (row.capture) {
                task->captureStreams();
            } else {
                read(1); // waits for the peer's end, which answers the close
                task->closeWrite();
            }
        }
        // Waits for each expected event in turn, failing on the first that does not arrive.
        for (const auto& event : row.expected) ASSERT_TRUE(log->waitForEvent(event)) << event;
        auto events = log->events();
        // A failed task may have ended before the read was asked for.
        if (row.expected.front() == "failed") std::sort(events.begin(), events.end());
        // Apart from the sorted failure row, the events must match in exact order, with no extra
        // event.
        EXPECT_EQ(events, row.expected);
    }
    net::NetServiceResolver::setCurrent(nullptr);
}
