/*
 * Serves each accepted connection as an HTTP proxy. serve() reads one request head at a time, logs
 * it under the mutex, and checks its Proxy-Authorization against the Basic field built once in the
 * constructor. It then answers 407, answers 200 itself, or, for an allowed CONNECT, opens a tunnel
 * to the loopback port. The tunnel replays any bytes already read past the head, then relay()
 * copies both ways. Every way out of serve() ends at the done label, which shuts down and closes
 * the client socket.
 */
#include "platform/net/testing/ConnectProxy.h"

#include "platform/core/Ascii.h"
#include "platform/net/testing/LoopbackServer.h"

#include <openssl/evp.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace net::testkit {

namespace {

std::string basicField(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    // EVP_EncodeBlock writes 4 bytes for each 3 input bytes (rounding up) plus a terminating NUL:
    // "pu:pp" (5 bytes) needs 4*((5+2)/3)+1 = 9.
    std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), reinterpret_cast<const unsigned char*>(pair.data()),
                                  static_cast<int>(pair.size()));
    // n counts the encoded bytes without the NUL, so this drops it: 8 for "pu:pp".
    encoded.resize(static_cast<std::size_t>(n));
    return "Basic " + encoded;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes sending to a closed peer fail with an error instead of raising
        // SIGPIPE; a partial send loops on the rest.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

ConnectProxy::ConnectProxy(Demand demand, int tunnelPort, std::string user, std::string password)
    : demand_(demand), tunnelPort_(tunnelPort), expected_(basicField(user, password)) {}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> ConnectProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ConnectProxy::serve(int fd) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
        std::size_t headEnd;
        // Keeps reading until a whole head is buffered; bytes past the blank line stay in buffer
        // for the next request or the tunnel.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) goto done;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        {
            // Requests through a proxy carry no body here: CONNECT and plain GETs.
            const std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);
            const std::string requestLine = head.substr(0, head.find("\r\n"));
            // The method runs up to the first space and the target lies between the first and last
            // spaces, so the version is dropped: "CONNECT h:443 HTTP/1.1" gives "CONNECT" and
            // "h:443".
            const auto s1 = requestLine.find(' ');
            const auto s2 = requestLine.rfind(' ');
            const std::string method = requestLine.substr(0, s1);
            const std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            std::string authorization;
            // Walks the header lines after the request line; names match case-insensitively, the
            // value is trimmed, and a later Proxy-Authorization line overrides an earlier one.
            for (std::size_t pos = head.find("\r\n"); pos != std::string::npos && pos + 2 < head.size();) {
                const std::size_t start = pos + 2;
                pos = head.find("\r\n", start);
                const std::string line = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
                const auto colon = line.find(':');
                if (colon != std::string::npos && core::ascii::equalsIgnoringCase(line.substr(0, colon), "Proxy-Authorization"))
                    authorization = std::string(core::ascii::trimmed(std::string_view(line).substr(colon + 1)));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(method + " " + target + " " + (authorization.empty() ? "-" : authorization));
            }
            // always never allows a request; once needs the field to equal expected_ exactly, so a
            // differently cased scheme or different spacing is refused.
            const bool allowed = demand_ == Demand::never || (demand_ == Demand::once && authorization == expected_);
            if (!allowed) {
                const std::string body = "proxy authentication required";
                if (!sendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"tunnel\"\r\n"
                                 "Content-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body))
                    goto done;
                // The head has been consumed, so the loop reads the next request on the same
                // connection.
                continue;
            }
            if (method != "CONNECT") {
                const std::string body = "via proxy " + target;
                if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body))
                    goto done;
                continue;
            }
            const int upstream = LoopbackServer::connectLoopback(tunnelPort_);
            if (upstream < 0) {
                sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                goto done;
            }
            // If the listener does not take the upstream socket, it is closed here and the client
            // is dropped.
            if (!listener_.track(upstream)) {
                ::close(upstream);
                goto done;
            }
            ++tunnels_;
            // Bytes the client sent after the CONNECT head are already in buffer and would be lost
            // unless forwarded before relaying; tunnels_ counts the tunnel even if this handshake
            // fails.
            if (sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n") && (buffer.empty() || sendAll(upstream, buffer))) relay(fd, upstream);
            ::shutdown(upstream, SHUT_RDWR);
            listener_.close(upstream);
            goto done;
        }
    }
done:
    ::shutdown(fd, SHUT_RDWR);
    listener_.close(fd);
}

// Copies bytes each way until either side closes.
void ConnectProxy::relay(int client, int upstream) {
    char chunk[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (;;) {
        // A timeout of -1 waits without limit.
        if (::poll(fds, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to recv, which then returns 0 or an error and ends the
            // relay.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
            // A close or error on either side ends both directions; serve() then shuts down both
            // sockets.
            if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(n)))) return;
        }
    }
}

} // namespace net::testkit
