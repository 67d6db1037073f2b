// The test kit's servers end with their threads: once one is destroyed none of its threads runs,
// even with connections open, a client still sending, and a connection's thread blocked reading,
// writing or waiting. The test's own thread is the client, and keeps sending while the server is
// destroyed; the process's threads are counted in /proc/self/task.
#include "platform/net/testing/ConnectProxy.h"
#include "platform/net/testing/EchoServer.h"
#include "platform/net/testing/Eventually.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TestCertificates.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using net::testkit::eventually;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;

// The process's threads that are not ending. A thread that has let its joiner go is marked as
// exiting (PF_EXITING in the flags of its stat) before that, though it stays listed a moment
// longer: so this is exact as soon as a join returns.
std::size_t runningThreads() {
    constexpr unsigned long kExiting = 0x4;
    std::size_t count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        std::string stat;
        std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/stat"), stat);
        if (stat.rfind(')') == std::string::npos) continue; // gone meanwhile
        // After the name: state, ppid, pgrp, session, tty_nr, tpgid, then the flags.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        for (int i = 0; i < 6; ++i) fields >> field;
        unsigned long flags = 0;
        if (fields >> flags && !(flags & kExiting)) ++count;
    }
    if (tasks) ::closedir(tasks);
    return count;
}

// A server of the test kit, running; letting go of `server` destroys it.
struct Running {
    std::shared_ptr<void> server;
    int port = 0;
    // Whether the busy connection's thread is doing what the case leaves it doing, given the bytes
    // the client has sent so far.
    std::function<bool(std::uint64_t sent)> engaged;
};

struct Case {
    const char* name;
    std::function<Running()> start;
    std::string opening; // the busy connection's first bytes
    bool keepsSending;   // then more, for as long as the connection takes them
};

// More than loopback's socket buffers hold (a few MB each way): once the client has sent this
// much, the server's thread has been reading. The client sends at most four times as much, so
// that a server that never lets go holds little.
constexpr std::uint64_t kPastTheBuffers = 32u << 20;

// A loopback server that answers every request with `reply`.
Running loopback(const Reply& reply, std::function<bool(const LoopbackServer&, std::uint64_t sent)> engaged,
                 const net::testkit::TlsIdentity* tls = nullptr) {
    const auto handler = [reply](const RecordedRequest&) { return reply; };
    auto made = tls ? std::make_shared<LoopbackServer>(handler, *tls) : std::make_shared<LoopbackServer>(handler);
    return {made, made->port(), [s = made.get(), engaged](std::uint64_t sent) { return engaged(*s, sent); }};
}

const Case kCases[] = {
    {"ReadingABodyThatNeverEnds",
     [] { return loopback(Reply::text(200, "never"), [](const LoopbackServer&, std::uint64_t sent) { return sent > kPastTheBuffers; }); },
     "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n", true},
    {"WritingABodyNobodyReads",
     [] {
         Reply reply;
         reply.generatedLength = std::uint64_t(1) << 40;
         return loopback(reply, [](const LoopbackServer& s, std::uint64_t) { return s.generatedBytesSent() > 0; });
     },
     "GET /huge HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
    {"StallingBeforeTheHead",
     [] {
         Reply reply = Reply::text(200, "late");
         reply.mode = Reply::Mode::stallBeforeHead;
         return loopback(reply, [](const LoopbackServer& s, std::uint64_t) { return s.requestCount() == 1; });
     },
     "GET /stalled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
    {"WaitingForATlsHandshake",
     [] {
         const net::testkit::TestCertificates certificates;
         const net::testkit::TlsIdentity tls{certificates.localhost.certificatePEM, certificates.localhost.keyPEM};
         return loopback(Reply::text(200, "secure"), [](const LoopbackServer& s, std::uint64_t) { return s.connectionCount() == 2; }, &tls);
     },
     "", false},
    {"EchoingToAClientThatNeverReads",
     [] {
         auto echo = std::make_shared<net::testkit::EchoServer>();
         return Running{echo, echo->port(), [s = echo.get()](std::uint64_t) { return s->bytesEchoed() > 0; }};
     },
     "", true},
    {"RelayingIntoATunnelNobodyReads",
     [] {
         // The tunnel's far end: a port whose connections wait in the backlog, never read.
         int port = 0;
         const int far = LoopbackServer::bindLoopback(port);
         auto proxy = std::make_shared<net::testkit::ConnectProxy>(net::testkit::ConnectProxy::Demand::never, port);
         std::shared_ptr<void> both(proxy.get(), [proxy, far](void*) mutable {
             proxy.reset();
             ::close(far);
         });
         return Running{both, proxy->port(), [s = proxy.get()](std::uint64_t) { return s->tunnels() == 1; }};
     },
     "CONNECT far.test:443 HTTP/1.1\r\nHost: far.test:443\r\n\r\n", true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TestServerEnd : public ::testing::TestWithParam<Case> {};

TEST_P(TestServerEnd, LeavesNoThreadRunning) {
    const Case& c = GetParam();
    const std::size_t before = runningThreads();
    Running running = c.start();
    // One connection that says nothing, one kept busy.
    const int idle = LoopbackServer::connectLoopback(running.port);
    const int busy = LoopbackServer::connectLoopback(running.port);
    ASSERT_TRUE(idle >= 0 && busy >= 0);
    ASSERT_EQ(::send(busy, c.opening.data(), c.opening.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.opening.size()));
    std::uint64_t sent = 0;
    const std::string filler(64 * 1024, 'f');
    const auto sendMore = [&] { // what the socket takes now, up to 1 MiB
        for (int piece = 0; c.keepsSending && piece < 16 && sent < 4 * kPastTheBuffers; ++piece) {
            const ssize_t n = ::send(busy, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) return;
            sent += static_cast<std::uint64_t>(n);
        }
    };
    ASSERT_TRUE(eventually([&] {
        sendMore();
        return running.engaged(sent);
    })) << "the server never got busy";

    // Destroyed on a thread of its own, so that a destructor that waits for ever fails the test
    // instead of hanging it; meanwhile the client sends on. The wait ends as soon as the
    // destructor returns, so that a thread it left behind is still at work when counted.
    std::promise<void> destroying;
    std::future<void> destroyed = destroying.get_future();
    std::thread destroyer([&] {
        running.server.reset();
        destroying.set_value();
    });
    const bool returned = eventually([&] {
        sendMore();
        return destroyed.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }, std::chrono::milliseconds(0));
    EXPECT_TRUE(returned) << "the destructor still waits for a connection";
    if (!returned) {
        ::shutdown(busy, SHUT_RDWR); // the client's end, which lets the connections' threads go
        ::shutdown(idle, SHUT_RDWR);
    }
    destroyer.join();
    // At once, with the client's sockets still open: a thread of the server still waiting on them,
    // or still on its way out, counts.
    EXPECT_EQ(runningThreads(), before) << "threads of the server still run";
    ::close(busy);
    ::close(idle);
}

INSTANTIATE_TEST_SUITE_P(TestServers, TestServerEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

} // namespace
