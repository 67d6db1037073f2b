// A long run of TLS connections: sessions that open and close connection after connection to a
// loopback server, and that start and end their network threads, must leave nothing of OpenSSL
// behind them.
//
// OpenSSL's allocations are counted from the first one (CRYPTO_set_mem_functions is taken only
// before any), so the count of its live blocks shows what a connection, a session or a thread
// leaves. Outside AddressSanitizer the resident memory must not grow either (under it, it
// does anyway: freed blocks wait in its quarantine).
#include "platform/core/testing/Sanitizers.h"
#include "platform/net/URLSession.h"
#include "platform/net/testing/DelegateRecorder.h"
#include "platform/net/testing/LoopbackServer.h"
#include "platform/net/testing/TrustEnvironment.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace net;
using net::testkit::DelegateRecorder;
using net::testkit::LoopbackServer;
using net::testkit::RecordedRequest;
using net::testkit::Reply;
using net::testkit::certs;

namespace {

std::atomic<long> liveOpenSSLBlocks{0};

void* countedMalloc(std::size_t size, const char*, int) {
    void* block = std::malloc(size);
    if (block) ++liveOpenSSLBlocks;
    return block;
}

void* countedRealloc(void* block, std::size_t size, const char* file, int line) {
    if (!block) return countedMalloc(size, file, line);
    if (size == 0) {
        std::free(block);
        --liveOpenSSLBlocks;
        return nullptr;
    }
    return std::realloc(block, size);
}

void countedFree(void* block, const char*, int) {
    if (!block) return;
    --liveOpenSSLBlocks;
    std::free(block);
}

// Before main, and so before anything of the program has asked OpenSSL for memory.
const bool counting = CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1;

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(TlsChurnTest, AThousandConnectionsLeaveNothingOfOpenSSLBehind) {
    ASSERT_TRUE(counting) << "OpenSSL had allocated before the test program started";
    // Every reply closes its connection, so each request makes a TLS connection of its own.
    LoopbackServer server(
        [](const RecordedRequest&) {
            Reply reply = Reply::text(200, "ok");
            reply.keepAlive = false;
            return reply;
        },
        {certs().localhost.certificatePEM, certs().localhost.keyPEM});
    const auto url = URL::parse(server.url("/"));
    ASSERT_TRUE(url);

    constexpr int kSessions = 50;
    constexpr int kConnectionsPerSession = 20;
    constexpr int kWarmUpSessions = 10; // caches OpenSSL and libcurl fill once
    long blocksAfterWarmUp = 0;
    long residentAfterWarmUp = 0;
    for (int s = 0; s < kSessions; ++s) {
        auto recorder = std::make_shared<DelegateRecorder>();
        auto session = URLSession::create(URLSessionConfiguration::ephemeralConfiguration(), recorder);
        for (int c = 0; c < kConnectionsPerSession; ++c) {
            session->dataTask(URLRequest(url))->resume();
            ASSERT_TRUE(recorder->waitForCompletions(static_cast<std::size_t>(c) + 1)) << "session " << s << ", request " << c;
            ASSERT_FALSE(recorder->lastError()) << "session " << s << ", request " << c << ": " << recorder->lastError()->description;
        }
        session->finishTasksAndInvalidate();
        session.reset();
        if (s + 1 == kWarmUpSessions) {
            blocksAfterWarmUp = liveOpenSSLBlocks.load();
            residentAfterWarmUp = residentBytes();
        }
    }
    EXPECT_EQ(server.connectionCount(), static_cast<std::size_t>(kSessions * kConnectionsPerSession));
    // The last session let go may still be ending on another thread, with its connection and its
    // thread's state (about 150 blocks): far less than what 40 sessions or 800 connections would
    // leave if each left a little (a thread's random generators alone are 55 blocks).
    const long grownBlocks = liveOpenSSLBlocks.load() - blocksAfterWarmUp;
    EXPECT_LT(grownBlocks, 400) << "OpenSSL blocks after the warm-up: " << blocksAfterWarmUp;
    if (!core::testing::kAddressSanitizer) {
        const long grownBytes = residentBytes() - residentAfterWarmUp;
        EXPECT_LT(grownBytes, 4L << 20) << "resident after the warm-up: " << residentAfterWarmUp;
    }
}
