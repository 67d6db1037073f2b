/*
 * Echoes one connection for its listener thread: each read of up to 16 KiB is written back whole
 * before the next read, and echoed_ counts what went out. At end of input or on any failure it
 * ends its sending side and has the listener close the socket.
 */
#include "platform/net/testing/EchoServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace net::testkit {

EchoServer::EchoServer() = default;

void EchoServer::serve(int fd) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the client's end (or a reset)
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m = ::send(fd, buffer + sent, std::size_t(n - sent), MSG_NOSIGNAL);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) {
                sent = n;
                break;
            }
            sent += m;
            echoed_ += std::size_t(m);
        }
    }
    ::shutdown(fd, SHUT_WR);
    listener_.close(fd);
}

} // namespace net::testkit
