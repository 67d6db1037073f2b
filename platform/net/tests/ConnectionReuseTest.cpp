// A kept-alive connection that has bytes waiting before a request is written on it (an answer
// nobody asked for, sent after the last one) is closed, never reused: the request goes out on a
// new connection and gets its own answer, whenever the stray bytes came and however they were
// split. Without them, the connection is reused as before.
//
// No case races the clock: the server writes the stray bytes (waiting until the client's end has
// them) and then says so, and only then does the test send the next request.
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace net;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

namespace {

class BodyRecorder : public net::testkit::DelegateRecorder {
public:
    void didReceiveData(const Session&, const DataTask& task, const core::Bytes& data) override {
        record([&] { bodies_[task->taskIdentifier()].append(data.begin(), data.end()); });
    }
    void didFinishCollectingMetrics(const Session&, const Task& task, std::shared_ptr<URLSessionTaskMetrics> metrics) override {
        record([&] { metrics_[task->taskIdentifier()] = std::move(metrics); });
    }
    std::string body(std::uint64_t id) const {
        return read([&] { return bodies_.count(id) ? bodies_.at(id) : std::string(); });
    }
    std::shared_ptr<URLSessionTaskMetrics> metrics(std::uint64_t id) const {
        return read([&] { return metrics_.count(id) ? metrics_.at(id) : nullptr; });
    }

private:
    std::map<std::uint64_t, std::string> bodies_;
    std::map<std::uint64_t, std::shared_ptr<URLSessionTaskMetrics>> metrics_;
};

// Set by the server's connection thread once the stray bytes are out; the test waits for it.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
    void raise() {
        {
            std::lock_guard lock(mutex);
            raised = true;
        }
        changed.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, net::testkit::DelegateRecorder::kWaitBound, [this] { return raised; });
    }
};

const std::string kForged = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nFORGED";

// Over http and over https (where the stray answer is a TLS record of its own). A scheme prints
// as its name, which CTest takes as the test's name.
enum class Scheme { http, https };
void PrintTo(Scheme scheme, std::ostream* out) { *out << (scheme == Scheme::https ? "https" : "http"); }

} // namespace

class ConnectionReuse : public ::testing::TestWithParam<Scheme> {};
INSTANTIATE_TEST_SUITE_P(Schemes, ConnectionReuse, ::testing::Values(Scheme::http, Scheme::https));

TEST_P(ConnectionReuse, BytesWaitingOnAKeptConnectionCloseItAndTheRequestGetsItsOwnAnswer) {
    using namespace std::chrono_literals;
    const bool tls = GetParam() == Scheme::https;
    struct Case {
        const char* name;
        bool inFirstWrite;                   // the stray answer goes out with the first answer's body
        std::vector<std::chrono::milliseconds> pauses; // after the first answer: a pause, then a piece of the stray answer
        bool reused;                         // the second request goes on the first one's connection
    };
    const Case cases[] = {
        {"none: the connection is reused", false, {}, true},
        {"0 s, within the first answer's write", true, {}, false},
        {"0 s, a write of its own", false, {0ms}, false},
        {"0.3 s later", false, {300ms}, false},
        {"1.5 s later", false, {1500ms}, false},
        {"split over two writes, 0.3 s and 0.5 s later", false, {300ms, 200ms}, false},
        {"split over two writes, the second at once", false, {0ms, 0ms}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Signal strayOut;
        LoopbackServer::Handler handler = [&](const RecordedRequest& r) {
            Reply reply = Reply::text(200, "own answer to " + r.target);
            if (r.target != "/first") return reply;
            if (c.inFirstWrite) reply.strayInSameWrite = kForged;
            reply.afterReply = [&](const std::function<bool(std::string_view)>& write) {
                const std::size_t piece = c.pauses.empty() ? 0 : (kForged.size() + c.pauses.size() - 1) / c.pauses.size();
                for (std::size_t i = 0; i < c.pauses.size(); ++i) {
                    std::this_thread::sleep_for(c.pauses[i]);
                    write(std::string_view(kForged).substr(i * piece, piece));
                }
                strayOut.raise();
            };
            return reply;
        };
        const auto& identity = net::testkit::certs().localhost;
        std::unique_ptr<LoopbackServer> served =
            tls ? std::make_unique<LoopbackServer>(handler, net::testkit::TlsIdentity{identity.certificatePEM, identity.keyPEM})
                : std::make_unique<LoopbackServer>(handler);
        LoopbackServer& server = *served;
        auto recorder = std::make_shared<BodyRecorder>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
        auto first = session->dataTask(URLRequest(URL::parse(server.url("/first"))));
        first->resume();
        ASSERT_TRUE(recorder->waitForCompletions(1));
        EXPECT_EQ(recorder->body(first->taskIdentifier()), "own answer to /first");
        ASSERT_TRUE(strayOut.wait());

        for (const char* path : {"/second", "/third"}) {
            SCOPED_TRACE(path);
            auto next = session->dataTask(URLRequest(URL::parse(server.url(path))));
            next->resume();
            ASSERT_TRUE(recorder->waitForCompletions(path == std::string("/second") ? 2 : 3));
            EXPECT_FALSE(recorder->error(next->taskIdentifier()));
            EXPECT_EQ(recorder->body(next->taskIdentifier()), std::string("own answer to ") + path);
            auto metrics = recorder->metrics(next->taskIdentifier());
            ASSERT_TRUE(metrics);
            ASSERT_EQ(metrics->transactionMetrics.size(), 1u) << "one leg, whatever happened beneath it";
            EXPECT_EQ(metrics->transactionMetrics[0].reusedConnection, c.reused || path != std::string("/second"));
        }
        EXPECT_EQ(server.requestCount(), 3u);
        EXPECT_EQ(server.connectionCount(), c.reused ? 1u : 2u);
        session->invalidateAndCancel();
    }
}
