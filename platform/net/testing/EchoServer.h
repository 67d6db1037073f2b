#pragma once
// Test support: a TCP echo server on 127.0.0.1 with an ephemeral port.
//
// Each connection is served on its own thread: every byte received is sent back; when the client
// ends its side the server sends what is left and ends its own. Destroying the server drops every
// connection.

#include "platform/net/testing/LoopbackListener.h"

#include <atomic>
#include <cstddef>

namespace net::testkit {

class EchoServer {
public:
    EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int port() const { return listener_.port(); }
    std::size_t connectionCount() const { return listener_.connectionCount(); }
    // Bytes echoed so far, over all connections.
    std::size_t bytesEchoed() const { return echoed_; }

private:
    void serve(int fd);

    std::atomic<std::size_t> echoed_{0};
    LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

} // namespace net::testkit
