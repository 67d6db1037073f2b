#pragma once
// Test support: an HTTP/1.1 server on 127.0.0.1 with an ephemeral port, driven by a reply script.
//
// Every request is recorded with its exact bytes. The handler decides each reply: status, header
// fields and body, optionally gzip-compressed, or a misbehaviour (close without replying, cut the
// body short, stall before or after the head until the test releases it). Connections are kept
// alive unless the reply says otherwise. Each connection is served on its own thread. A chunked
// request body is recorded decoded in `body` (and as it came in `raw`).
//
// With a TLS identity the server speaks HTTPS: a connection whose handshake fails is counted
// among the connections and records no request.

#include "platform/net/HTTPHeaders.h"
#include "platform/net/testing/LoopbackListener.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ssl_ctx_st;

namespace net::testkit {

struct RecordedRequest {
    std::string method;
    std::string target; // as on the request line: path and query
    std::string httpVersion;
    HTTPHeaders headers;
    std::string body;
    std::string raw; // the whole request as it arrived
};

struct Reply {
    enum class Mode {
        normal,
        closeWithoutReply,  // drop the connection instead of answering
        truncateBody,       // announce the whole body, send half of it, close
        stallBeforeHead,    // send nothing until released
        stallAfterHead,     // send the head, then nothing until released, then the body
        stallMidBody,       // send the head and half the body, then the rest once released
        trickle,            // send the head, then the body one byte per trickleInterval until released
    };

    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::normal;
    bool gzip = false;      // compress the body and say so in Content-Encoding
    bool keepAlive = true;
    int trickleIntervalMs = 1000;
    std::size_t repeat = 1; // a normal reply sends its body this many times (large bodies, little memory)
    // No Content-Length (unless the headers name one): the body ends where the server closes the
    // connection, right after it.
    bool lengthByClose = false;
    // Bytes that follow a normal reply's body in the same write: an answer nobody asked for.
    std::string strayInSameWrite{};
    // Runs on the connection's thread once a normal reply has gone out, before the server reads
    // the next request, with a function that writes bytes on the connection and returns once the
    // client's end has them (its kernel acknowledged them; false when the connection is gone):
    // for a test that sends something nobody asked for, when it likes, and then says so.
    std::function<void(const std::function<bool(std::string_view)>& write)> afterReply{};
    // A normal reply's body of this many bytes made as it is sent, a piece at a time
    // (generatedByte() at each offset), in place of `body`: a body of gigabytes costs the server
    // one piece of memory, and a client can check every byte and its place.
    std::uint64_t generatedLength = 0;
    static char generatedByte(std::uint64_t offset);

    static Reply text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Reply json(std::string body, int status = 200) { return text(status, std::move(body), "application/json"); }
    // Adds `count` header fields named by one to three letters or digits, each with `valueSize`
    // bytes of value: 42,000 empty ones make a head of 287 KB, within libcurl's 300 KB.
    void addShortFields(int count, std::size_t valueSize = 0);
};

// A certificate chain (leaf first) and its key, both PEM.
struct TlsIdentity {
    std::string certificatePEM;
    std::string keyPEM;
};

class LoopbackServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit LoopbackServer(Handler handler);
    LoopbackServer(Handler handler, const TlsIdentity& tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>" (https with a TLS identity) followed by the path.
    std::string url(const std::string& path = "/") const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t connectionCount() const { return listener_.connectionCount(); }
    // Lets every stalled reply go on.
    void releaseStalls();
    // Keeps at most `bytes` of each request's body, and of its raw form, in what is recorded and
    // handed to the handler: for tests that measure the process's memory while the app sends
    // bodies of megabytes. No limit unless set.
    void setRecordLimit(std::size_t bytes) { recordLimit_ = bytes; }
    // Bytes of generated bodies (Reply::generatedLength) the server has written so far, over all
    // connections: where a client stopped reading or closed the connection.
    std::uint64_t generatedBytesSent() const { return generatedSent_.load(); }

    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static int refusedPort();
    // A TCP socket bound to an ephemeral port of 127.0.0.1 (written to `port`), listening unless
    // `listen` is false: then connections to the port are refused for as long as the socket is
    // open, and no other program can take the port meanwhile. Throws when it cannot.
    static int bindLoopback(int& port, bool listen = true);
    // A TCP connection to `port` of 127.0.0.1: its socket, or -1 when it cannot be made.
    static int connectLoopback(int port);

private:
    struct TlsContextFree {
        void operator()(::ssl_ctx_st* context) const;
    };
    static ::ssl_ctx_st* tlsContext(const TlsIdentity& tls);

    void serve(int fd);
    bool waitForRelease();

    Handler handler_;
    const std::unique_ptr<::ssl_ctx_st, TlsContextFree> tls_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releaseAll_ = false;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::atomic<std::size_t> recordLimit_{SIZE_MAX};
    std::atomic<std::uint64_t> generatedSent_{0};
    bool sendGenerated(const std::function<bool(std::string_view)>& send, std::uint64_t length);
    // Last, so that it goes first: its connections end before what they use.
    LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

} // namespace net::testkit
