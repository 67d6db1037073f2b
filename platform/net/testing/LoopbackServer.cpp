/*
 * Serves HTTP/1.1 on each connection the listener hands it, one request after another. It reads
 * until a blank line, parses the request line and fields, and reads a body by Content-Length or by
 * chunks. It records the request under mutex_, asks the handler for a Reply and writes it as the
 * reply's mode says. Stalls wait on released_, which releaseStalls() and the destructor signal.
 * Every end of a connection runs through the done label, which ends TLS and hands the socket back
 * to the listener.
 */
#include "platform/net/testing/LoopbackServer.h"

#include "platform/core/Ascii.h"
#include "platform/net/testing/GzipBomb.h"

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <thread>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net::testkit {

namespace {

// Keeps writing until every byte is out, since one write may take only part; any result of zero or
// less counts as the client gone, and MSG_NOSIGNAL turns a closed peer into an error instead of
// SIGPIPE.
bool sendAll(int fd, SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                        : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

void Reply::addShortFields(int count, std::size_t valueSize) {
    for (int i = 0; i < count; ++i) {
        std::string name;
        // Names are the index in base 36, most significant digit first, so each is distinct: 0
        // gives "0", 37 gives "11"; the empty() test gives index 0 its one digit.
        for (int n = i; name.empty() || n > 0; n /= 36) name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        headers.emplace_back(std::move(name), std::string(valueSize, 'v'));
    }
}

// Each 256-byte run of a piece is shifted by 7 from the one before and each 64 KiB piece by 131,
// so a run dropped, repeated or moved (libcurl hands a body over in 16 KiB pieces) reads wrong.
char Reply::generatedByte(std::uint64_t offset) {
    // The byte depends only on the offset: offset 256 gives 263 & 0xff = 7, and offset 65536 gives
    // 65536 + 1792 + 131, whose low byte is 131.
    return static_cast<char>((offset + 7 * (offset >> 8) + 131 * (offset >> 16)) & 0xff);
}

// Writes a generated body a 64 KiB piece at a time; false when the client has gone.
bool LoopbackServer::sendGenerated(const std::function<bool(std::string_view)>& send, std::uint64_t length) {
    constexpr std::uint64_t kPiece = 64 * 1024;
    std::string piece(kPiece, '\0');
    for (std::uint64_t at = 0; at < length; at += kPiece) {
        const std::size_t n = static_cast<std::size_t>(std::min(kPiece, length - at));
        for (std::size_t i = 0; i < n; ++i) piece[i] = Reply::generatedByte(at + i);
        if (!send(std::string_view(piece.data(), n))) return false;
        // Counted only once the piece is written, so the total stops near where the client stopped
        // reading.
        generatedSent_ += n;
    }
    return true;
}

Reply Reply::text(int status, std::string body, std::string contentType) {
    Reply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Status";
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
}

void LoopbackServer::TlsContextFree::operator()(::ssl_ctx_st* context) const { SSL_CTX_free(context); }

::ssl_ctx_st* LoopbackServer::tlsContext(const TlsIdentity& tls) {
    std::unique_ptr<::ssl_ctx_st, TlsContextFree> context(SSL_CTX_new(TLS_server_method()));
    BIO* bio = BIO_new_mem_buf(tls.certificatePEM.data(), static_cast<int>(tls.certificatePEM.size()));
    X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    bool ok = context && leaf && SSL_CTX_use_certificate(context.get(), leaf) == 1;
    X509_free(leaf);
    while (X509* more = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // Each certificate after the leaf is added to the chain; on success the context owns it,
        // so it is freed here only when adding fails.
        if (!context || SSL_CTX_add_extra_chain_cert(context.get(), more) != 1) X509_free(more); // the context takes it
    }
    // The loop ends on a failed read, which leaves an error queued on this thread; clearing it
    // keeps it from surfacing in a later OpenSSL call.
    ERR_clear_error(); // the end of the PEM text
    BIO_free(bio);
    bio = BIO_new_mem_buf(tls.keyPEM.data(), static_cast<int>(tls.keyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    ok = ok && key && SSL_CTX_use_PrivateKey(context.get(), key) == 1;
    EVP_PKEY_free(key);
    BIO_free(bio);
    // A failure of the context, the leaf or the key throws, and the unique_ptr frees the context
    // on the way out; on success ownership passes to tls_.
    if (!ok) throw std::runtime_error("loopback server: bad TLS identity");
    return context.release();
}

// tls_ is built in the initializer list, before listener_, which is declared last, so a bad
// identity throws before any connection is accepted.
LoopbackServer::LoopbackServer(Handler handler, const TlsIdentity& tls) : handler_(std::move(handler)), tls_(tlsContext(tls)) {}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {}

int LoopbackServer::bindLoopback(int& port, bool listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // The address keeps port 0, so the kernel picks a free one, read back below with getsockname.
    if (listen) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(fd, 64) != 0)) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int LoopbackServer::connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

LoopbackServer::~LoopbackServer() {
    // Stalled replies end; the listener then shuts every connection down and waits for them.
    {
        std::lock_guard lock(mutex_);
        // This body runs before listener_ is destroyed: stopping_ makes waitForRelease() return
        // false and ends trickles, so every serving thread reaches done and the listener's joins
        // can finish.
        stopping_ = true;
    }
    released_.notify_all();
}

std::string LoopbackServer::url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port()) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::releaseStalls() {
    {
        std::lock_guard lock(mutex_);
        // Nothing resets this flag, so every stall that comes later passes at once as well.
        releaseAll_ = true;
    }
    released_.notify_all();
}

int LoopbackServer::refusedPort() {
    int port = 0;
    ::close(bindLoopback(port, /*listen=*/false)); // bound but never listening: the port refuses connections
    return port;
}

bool LoopbackServer::waitForRelease() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return releaseAll_ || stopping_; });
    // True once released, false when the server is stopping, which wins if both are set.
    return !stopping_;
}

void LoopbackServer::serve(int fd) {
    std::string buffer;
    char chunk[16384];
    SSL* ssl = nullptr;
    if (tls_) {
        // OpenSSL writes with write(): a client gone would raise SIGPIPE, here left pending on
        // this thread instead of ending the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        ssl = SSL_new(tls_.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) goto done;
    }
    {
    auto send = [fd, ssl](std::string_view data) { return sendAll(fd, ssl, data); };
    auto readMore = [&]() {
        // readMore appends what arrives to buffer and returns false on end of stream or error,
        // ending the connection wherever a read is pending.
        ssize_t n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    for (;;) {
        std::size_t headEnd;
        // The buffer may already hold the start of a pipelined request left over from the previous
        // one, so it is searched before reading.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore()) goto done;
        }
        {
            RecordedRequest request;
            std::string head = buffer.substr(0, headEnd);
            std::size_t lineEnd = head.find("\r\n");
            std::string requestLine = head.substr(0, lineEnd);
            auto s1 = requestLine.find(' ');
            // The request line splits at its first and last spaces: "GET /a b HTTP/1.1" gives the
            // target "/a b".
            auto s2 = requestLine.rfind(' ');
            request.method = requestLine.substr(0, s1);
            request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            request.httpVersion = requestLine.substr(s2 + 1);
            std::size_t length = 0;
            bool chunked = false;
            for (std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2; pos < head.size();) {
                std::size_t end = head.find("\r\n", pos);
                if (end == std::string::npos) end = head.size();
                std::string line = head.substr(pos, end - pos);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    request.headers.add(name, value);
                    // A later Content-Length field overwrites an earlier one.
                    if (core::ascii::equalsIgnoringCase(name, "content-length")) length = std::stoul(value);
                    if (core::ascii::equalsIgnoringCase(name, "transfer-encoding")) chunked = value.find("chunked") != std::string::npos;
                }
                pos = end + 2;
            }
            if (chunked) {
                // Chunks of hexadecimal size, each followed by CRLF, up to the empty one (no trailers).
                std::size_t pos = headEnd + 4;
                for (;;) {
                    std::size_t sizeEnd;
                    while ((sizeEnd = buffer.find("\r\n", pos)) == std::string::npos) {
                        if (!readMore()) goto done;
                    }
                    // stoul stops at the first character that is not hexadecimal, so a chunk
                    // extension is ignored: "1a;x" reads 26.
                    std::size_t size = std::stoul(buffer.substr(pos, sizeEnd - pos), nullptr, 16);
                    pos = sizeEnd + 2;
                    while (buffer.size() < pos + size + 2) {
                        if (!readMore()) goto done;
                    }
                    request.body += buffer.substr(pos, size);
                    pos += size + 2;
                    if (size == 0) break;
                }
                // length becomes the encoded size after the head, so raw and the erase below cover
                // it: 5\r\nhello\r\n0\r\n\r\n gives 3 + 7 + 3 + 2 = 15.
                length = pos - headEnd - 4;
            } else {
                buffer.reserve(headEnd + 4 + length);
                while (buffer.size() < headEnd + 4 + length) {
                    if (!readMore()) goto done;
                }
                // recordLimit_ defaults to SIZE_MAX, so without a limit the whole body is kept.
                request.body = buffer.substr(headEnd + 4, std::min(length, recordLimit_.load()));
            }
            request.raw = buffer.substr(0, std::min(headEnd + 4 + length, recordLimit_.load()));
            // A chunked body is assembled whole, so it is cut to the limit here.
            if (request.body.size() > recordLimit_) {
                request.body.resize(recordLimit_);
                request.body.shrink_to_fit();
            }
            // Only the consumed request is erased; bytes of a following pipelined request stay for
            // the next pass.
            buffer.erase(0, headEnd + 4 + length);
            // Once a large body has been read, the buffer's storage is released, so an idle
            // connection does not keep megabytes.
            if (buffer.capacity() > (std::size_t(1) << 20)) buffer.shrink_to_fit();
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so requests() shows it even while its reply is
                // stalled or never comes.
                requests_.push_back(request);
            }

            Reply reply = handler_(request);
            if (reply.mode == Reply::Mode::closeWithoutReply) goto done;
            if (reply.mode == Reply::Mode::stallBeforeHead && !waitForRelease()) goto done;
            std::string body = reply.gzip ? encodedBody(BodyCoding::gzip, reply.body) : std::move(reply.body);
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : reply.headers) {
                out += name + ": " + value + "\r\n";
                hasLength |= core::ascii::equalsIgnoringCase(name, "content-length");
            }
            if (reply.gzip) out += "Content-Encoding: gzip\r\n";
            // generatedLength wins over body; otherwise a 10-byte body with repeat 3 announces 30.
            // A HEAD reply announces the same length and sends no body.
            const std::uint64_t bodyLength = reply.generatedLength > 0 ? reply.generatedLength : body.size() * reply.repeat;
            // A length named among the reply's own fields replaces this one, and lengthByClose
            // omits it.
            if (!hasLength && !reply.lengthByClose) out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
            if (!reply.keepAlive) out += "Connection: close\r\n";
            out += "\r\n";
            if (!send(out)) goto done;
            if (reply.mode == Reply::Mode::stallAfterHead && !waitForRelease()) goto done;
            // Generated bodies go out only in normal mode; in any other mode the reply falls
            // through to `body`.
            if (reply.generatedLength > 0 && reply.mode == Reply::Mode::normal) {
                if (request.method != "HEAD" && !sendGenerated(send, reply.generatedLength)) goto done;
                if (!reply.keepAlive || reply.lengthByClose) goto done;
                continue;
            }
            if (reply.mode == Reply::Mode::stallMidBody) {
                // The first half is rounded down: a 5-byte body sends 2 bytes, then 3 once
                // released.
                if (!send(std::string_view(body).substr(0, body.size() / 2)) || !waitForRelease()) goto done;
                body.erase(0, body.size() / 2);
            }
            if (reply.mode == Reply::Mode::trickle) {
                for (std::size_t at = 0; at < body.size(); ++at) {
                    if (!send(std::string_view(body).substr(at, 1))) goto done;
                    std::unique_lock lock(mutex_);
                    // wait_for returns true when released or stopping, which ends the connection
                    // without the rest of the body; since releaseAll_ stays set, a later trickle
                    // ends after its first byte.
                    if (released_.wait_for(lock, std::chrono::milliseconds(reply.trickleIntervalMs),
                                           [&] { return releaseAll_ || stopping_; }))
                        goto done;
                }
                if (!reply.keepAlive) goto done;
                continue;
            }
            if (reply.mode == Reply::Mode::truncateBody) {
                send(std::string_view(body).substr(0, body.size() / 2));
                goto done;
            }
            if (!reply.strayInSameWrite.empty()) {
                if (request.method == "HEAD") body.clear();
                for (std::size_t i = 1; i < reply.repeat; ++i) {
                    if (!send(body)) goto done;
                }
                // The last copy of the body and the stray bytes are joined into one send call.
                if (!send(body + reply.strayInSameWrite)) goto done;
            } else {
                for (std::size_t i = 0; i < reply.repeat && request.method != "HEAD"; ++i) {
                    if (!send(body)) goto done;
                }
            }
            if (reply.afterReply) {
                reply.afterReply([&](std::string_view data) {
                    if (!send(data)) return false;
                    // Until nothing written is left unacknowledged: the bytes are in the client's
                    // receive queue (on loopback at once, but not as part of send()).
                    for (int waited = 0; waited < 5000; ++waited) {
                        int unacknowledged = 0;
                        // SIOCOUTQ gives the bytes still unacknowledged in the send queue; a
                        // failing ioctl counts as done, and after about 5000 waits of one
                        // millisecond it returns true anyway.
                        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    return true;
                });
            }
            if (!reply.keepAlive || reply.lengthByClose) goto done;
        }
    }
    }
done:
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    OPENSSL_thread_stop(); // the thread's error queue and random generators
    ::shutdown(fd, SHUT_RDWR);
    // The listener forgets the socket before closing it, so its destructor never shuts down a
    // reused number.
    listener_.close(fd);
}

} // namespace net::testkit
