// Connections per host of a URL session, and the check of a kept connection before a request
// is written on it.
//
// At most httpMaximumConnectionsPerHost transfers of one host are in libcurl at a time (a
// value below 1 means no limit); the others wait here in the order they started, and a free
// connection goes to the waiting one of highest task priority, the earliest among equals. Each
// transfer in libcurl has a connection of its own, and one that ends hands its connection to
// the next, which libcurl then reuses.

#include "platform/net/URLSessionEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace net {

void SessionEngine::attach(Transfer& t) {
    HostSlots& slots = hosts_[t.hostKey];
    const int limit = configuration_.httpMaximumConnectionsPerHost;
    if (limit > 0 && slots.active >= limit) {
        slots.waiting.push_back(&t);
        return;
    }
    ++slots.active;
    t.inMulti = true;
    curl_multi_add_handle(multi_, t.easy);
}

// Takes a transfer out of libcurl, or out of the line, and lets the next one of its host in.
void SessionEngine::detach(Transfer& t) {
    auto it = hosts_.find(t.hostKey);
    if (t.inMulti) {
        curl_multi_remove_handle(multi_, t.easy);
        t.inMulti = false;
        if (it != hosts_.end()) --it->second.active;
    } else if (it != hosts_.end()) {
        std::erase(it->second.waiting, &t);
    }
    if (it != hosts_.end()) attachWaiting(t.hostKey);
}

// Takes a finished transfer out of libcurl and out of the table; the caller keeps what is
// returned for as long as it still reads the transfer.
std::unique_ptr<SessionEngine::Transfer> SessionEngine::takeOut(Transfer& t) {
    auto it = transfers_.find(t.easy);
    detach(t);
    cleanup(t);
    auto out = std::move(it->second);
    transfers_.erase(it);
    return out;
}

// Lets waiting transfers of `host` into libcurl while the host has connections to spare.
void SessionEngine::attachWaiting(const std::string& host) {
    auto it = hosts_.find(host);
    if (it == hosts_.end()) return;
    HostSlots& slots = it->second;
    const int limit = configuration_.httpMaximumConnectionsPerHost;
    while (limit <= 0 || slots.active < limit) {
        // Priorities may change while waiting, so the line is searched rather than kept sorted.
        auto best = slots.waiting.end();
        for (auto w = slots.waiting.begin(); w != slots.waiting.end(); ++w) {
            if (!(*w)->suspended && (best == slots.waiting.end() || (*w)->task->priority() > (*best)->task->priority())) best = w;
        }
        if (best == slots.waiting.end()) break;
        Transfer* next = *best;
        slots.waiting.erase(best);
        ++slots.active;
        next->inMulti = true;
        curl_multi_add_handle(multi_, next->easy);
    }
    if (slots.active == 0 && slots.waiting.empty()) hosts_.erase(it);
}

// ---- the check before a request goes out on a kept connection ----
//
// An HTTP/1.1 connection carries one exchange at a time: once an answer is complete, nothing
// should come until the next request is written. Bytes that are there before it (a second
// answer nobody asked for, written after the first) would be read as the next request's answer,
// so whoever can write to the connection would choose what the app sees next. libcurl 7.88
// reuses such a connection (its liveness check only looks for the peer's close), and calls
// CURLOPT_PREREQFUNCTION after choosing a connection and before writing on it; there the
// engine polls the connection's socket without waiting, and over TLS asks OpenSSL whether it
// holds bytes already read from it (libcurl reads no further than an answer's length, so the
// rest of the answer's last record stays there). Bytes waiting (or the peer's end, or an
// error): the callback aborts the transfer, which makes libcurl close that connection, and the
// leg is added again with CURLOPT_FRESH_CONNECT, so its request goes out on a new connection.
// Nothing of the request has been sent, so nothing is sent twice.
//
// libcurl does not say which socket a pre-request callback's connection has, only its ends: the
// engine learns each socket at its making (CURLOPT_SOCKOPTFUNCTION) and its closing
// (CURLOPT_CLOSESOCKETFUNCTION, which closes it), and the ends of a new connection at its first
// request. A connection that negotiated HTTP/2 is not checked: its frames (pings, settings,
// other streams) may come at any time and name their streams.

int SessionEngine::onSocketMade(void* engine, curl_socket_t fd, curlsocktype purpose) {
    auto* self = static_cast<SessionEngine*>(engine);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        self->sockets_[fd] = ConnectionSocket{};
        self->socketsWithoutEnds_.push_back(fd);
    }
    return CURL_SOCKOPT_OK;
}

int SessionEngine::onSocketClosed(void* engine, curl_socket_t fd) {
    auto* self = static_cast<SessionEngine*>(engine);
    self->sockets_.erase(fd);
    std::erase(self->socketsWithoutEnds_, fd);
    return ::close(fd);
}

int SessionEngine::onBeforeRequest(void* transfer, char* peerIp, char* localIp, int peerPort, int localPort) {
    auto& t = *static_cast<Transfer*>(transfer);
    SessionEngine& engine = *t.engine;
    long connects = 0;
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
    if (connects > 0) {
        // A new connection: its socket is the one just made whose local port is this one.
        for (curl_socket_t fd : engine.socketsWithoutEnds_) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
            const int port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                             : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
            if (port != localPort) continue;
            ConnectionSocket& socket = engine.sockets_[fd];
            socket.known = true;
            socket.localPort = localPort;
            socket.peerPort = peerPort;
            socket.localIp = localIp;
            socket.peerIp = peerIp;
            curl_tlssessioninfo* tls = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls && tls->backend == CURLSSLBACKEND_OPENSSL &&
                tls->internals) {
                const unsigned char* protocol = nullptr;
                unsigned int protocolLength = 0;
                SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &protocolLength);
                socket.multiplexed = protocolLength == 2 && std::memcmp(protocol, "h2", 2) == 0;
            }
            std::erase(engine.socketsWithoutEnds_, fd);
            break;
        }
        return CURL_PREREQFUNC_OK;
    }
    for (const auto& [fd, socket] : engine.sockets_) {
        if (!socket.known || socket.localPort != localPort || socket.peerPort != peerPort || socket.peerIp != peerIp ||
            socket.localIp != localIp)
            continue;
        if (socket.multiplexed) return CURL_PREREQFUNC_OK;
        pollfd waiting{fd, POLLIN, 0};
        bool stray = ::poll(&waiting, 1, 0) != 0;
        if (!stray) {
            // Over TLS the bytes may have come in the answer's last record: libcurl reads no
            // further than the answer's length, so OpenSSL holds the rest, decrypted or not.
            curl_tlssessioninfo* tls = nullptr;
            stray = curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
                    tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals && SSL_has_pending(static_cast<SSL*>(tls->internals));
        }
        if (!stray) return CURL_PREREQFUNC_OK;
        t.strayBytes = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// The leg whose kept connection had bytes waiting: libcurl has closed that connection; the leg
// goes again, as it was, on a new one. True when it took the end of the transfer over.
bool SessionEngine::retryOnNewConnection(Transfer& t) {
    if (!t.strayBytes) return false;
    t.strayBytes = false;
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_multi_add_handle(multi_, t.easy);
    return true;
}

} // namespace net
