#pragma once
// Test support: an HTTP proxy on 127.0.0.1 with an ephemeral port that demands Basic
// Proxy-Authorization as it is told. A CONNECT it lets through, to any host, opens a tunnel to
// one port of 127.0.0.1 (bytes relayed both ways until either side closes), so a test may name
// a host no resolver knows; a plain request through it (its target a whole URL) it answers
// itself with 200 and "via proxy <target>". A request it does
// not let through gets 407 with `Proxy-Authenticate: Basic realm="tunnel"`, and the connection
// stays open for the next request. Each connection is served on its own thread.

#include "platform/net/testing/LoopbackListener.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace net::testkit {

class ConnectProxy {
public:
    enum class Demand {
        never,  // lets every request through
        once,   // asks until the request carries the credential it knows
        always, // refuses every request, with any credential
    };

    // Tunnels go to `tunnelPort`; the credential it knows is `user` and `password`.
    ConnectProxy(Demand demand, int tunnelPort, std::string user = "pu", std::string password = "pp");
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>".
    std::string url() const;
    // Each request as "<method> <target> <Proxy-Authorization or ->", in the order they came.
    std::vector<std::string> requests() const;
    std::size_t tunnels() const { return tunnels_; }

private:
    void serve(int fd);
    void relay(int client, int upstream);

    const Demand demand_;
    const int tunnelPort_;
    const std::string expected_; // the Proxy-Authorization field of the credential it knows
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::atomic<std::size_t> tunnels_{0};
    LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

} // namespace net::testkit
