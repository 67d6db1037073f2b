/*
 * Runs the TCP connections of stream tasks and answers what each task asks of them. Resuming a
 * task looks up its host on a worker, then connects without blocking to each address in turn. The
 * session's poll loop (addWaitFds, then afterPoll) finishes connects, reads into a per-connection
 * inbox and sends queued writes. Reads, writes, side closes and a capture are queued per
 * connection in the order asked, and progress answers whatever it can at that moment. A capture
 * hands the socket to a pair of blocking streams and ends the task. Time-outs run from one
 * scheduled check, and the task's methods reach this class only through post, by weak reference.
 */
#include "platform/net/StreamConnections.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/NetService.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>

namespace net {

namespace {

using Callback = URLSessionDelegate::Callback;

// Serves as "no deadline": `t >= kNever` is never true, and std::min picks any finite deadline
// over it.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Reading from the socket stops while this much waits unread, so a peer that sends faster than
// the reads ask cannot fill memory.
constexpr std::size_t kInboxLimit = std::size_t(1) << 20;
// Size of the stack buffer that each recv in service fills.
constexpr std::size_t kReadChunk = 64 * 1024;

// Time on the dispatch clock, in the same unit as the timeouts it is compared with.
double now() { return dispatch::Clock::current().monotonicTime(); }
// A timeout of zero or less means no deadline; for example, timeout 5 at time 100 gives 105.
double deadlineAfter(double timeout) { return timeout > 0 ? now() + timeout : kNever; }

// Builds a stream-domain error that carries the errno value and reads "what: strerror text".
core::Error socketError(int code, const char* what) {
    return core::Error{std::string(core::kStreamErrorDomain), code, std::string(what) + ": " + std::strerror(code), {}};
}

// The captured connection's read half: first the bytes the task had received, then the socket,
// read blocking (0 at the peer's end of stream).
class SocketInputStream final : public core::InputStream {
public:
    // The bytes in pending_ are served before any recv, so data received before the capture keeps
    // its order.
    SocketInputStream(int fd, core::Bytes received) : fd_(fd), pending_(std::move(received)) {}
    // Closes the read descriptor if close was never called.
    ~SocketInputStream() override { closeFd(); }

    // Only moves out of notOpen; opening again after close or an error changes nothing.
    void open() override {
        if (status_ == core::StreamStatus::notOpen) status_ = core::StreamStatus::open;
    }
    // True while pending bytes remain; otherwise a zero-timeout poll. poll also reports readable
    // at the peer's end of stream, where read then returns 0.
    bool hasBytesAvailable() const override {
        if (status_ != core::StreamStatus::open) return false;
        if (at_ < pending_.size()) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (status_ == core::StreamStatus::atEnd) return 0;
        if (status_ != core::StreamStatus::open) return -1;
        // For example, 10 pending bytes read with maxLength 4 come out as 4, 4 and 2; only after
        // that does recv run.
        if (at_ < pending_.size()) {
            const std::size_t n = std::min(maxLength, pending_.size() - at_);
            std::memcpy(buffer, pending_.data() + at_, n);
            at_ += n;
            return std::int64_t(n);
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, maxLength, 0);
            // A signal that interrupts the blocking recv is retried, not reported.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = socketError(errno, "cannot read from the connection");
                status_ = core::StreamStatus::error;
                return -1;
            }
            // A zero-length request returns 0 without marking the end; only a 0 from a real
            // request means the peer finished.
            if (n == 0 && maxLength > 0) status_ = core::StreamStatus::atEnd;
            return n;
        }
    }
    core::StreamStatus streamStatus() const override { return status_; }
    std::optional<core::Error> streamError() const override { return error_; }
    void close() override {
        closeFd();
        status_ = core::StreamStatus::closed;
    }

private:
    // Safe to call twice: the descriptor becomes -1 after the first close.
    void closeFd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
    core::Bytes pending_;
    std::size_t at_ = 0;
    core::StreamStatus status_ = core::StreamStatus::notOpen;
    std::optional<core::Error> error_;
};

// The captured connection's write half; closing it sends the end of stream.
class SocketOutputStream final : public core::OutputStream {
public:
    // Owns the socket's original descriptor; the input stream owns a duplicate of it, made in
    // capture.
    explicit SocketOutputStream(int fd) : fd_(fd) {}
    ~SocketOutputStream() override { closeFd(); }

    void open() override {
        if (status_ == core::StreamStatus::notOpen) status_ = core::StreamStatus::open;
    }
    // Reports only the status; a write may still block, because the socket is blocking after the
    // capture.
    bool hasSpaceAvailable() const override { return status_ == core::StreamStatus::open; }
    std::int64_t write(const std::uint8_t* buffer, std::size_t maxLength) override {
        if (status_ != core::StreamStatus::open) return -1;
        for (;;) {
            // MSG_NOSIGNAL makes a write to a peer that has gone return EPIPE as an error instead
            // of raising SIGPIPE.
            const ssize_t n = ::send(fd_, buffer, maxLength, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = socketError(errno, "cannot write to the connection");
                status_ = core::StreamStatus::error;
                return -1;
            }
            // May be fewer than maxLength bytes; the caller writes the rest.
            return n;
        }
    }
    core::StreamStatus streamStatus() const override { return status_; }
    std::optional<core::Error> streamError() const override { return error_; }
    void close() override {
        closeFd();
        status_ = core::StreamStatus::closed;
    }

private:
    // shutdown(SHUT_WR) sends the end of stream even while the input stream's duplicate descriptor
    // keeps the socket open; close alone would not end it.
    void closeFd() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_WR);
        ::close(fd_);
        fd_ = -1;
    }
    int fd_;
    core::StreamStatus status_ = core::StreamStatus::notOpen;
    std::optional<core::Error> error_;
};

} // namespace

// State of one task, kept in connections_ under the task identifier: created by the first request
// or by resume, and removed only by end.
struct StreamConnections::Connection {
    // idle until resume; resolving while the worker looks up the host; connecting while a
    // non-blocking connect is pending; open; ended once removed.
    enum class Phase { idle, resolving, connecting, open, ended };

    std::uint64_t id = 0;
    // Held strongly only once the task runs: what is asked of a task that never runs must not
    // keep it, and its session, alive.
    std::weak_ptr<URLSessionStreamTask> idleTask;
    // Set by resume; keeps the task alive until end.
    std::shared_ptr<URLSessionStreamTask> task;
    Phase phase = Phase::idle;
    // Stops polling and progress; queued requests stay until resume clears the flag.
    bool suspended = false;
    // -1 when there is no socket; while connecting it holds the socket whose connect is pending.
    int fd = -1;
    // Addresses still to try (socket address bytes and family), the last connect error, and by
    // when the connection must be up.
    std::vector<std::pair<std::vector<std::uint8_t>, int>> addresses;
    // Advanced before each attempt, so an address that failed is never tried again.
    std::size_t nextAddress = 0;
    // errno of the last failed attempt; ETIMEDOUT maps to the timedOut error.
    int connectErrno = 0;
    // Bounds only the lookup and the connect: connected resets it to kNever.
    double connectDeadline = kNever;

    core::Bytes inbox;          // received and not yet read
    bool peerEnded = false;     // the peer's end of stream has come
    bool readClosed = false;    // no more reading (the delegate has heard)
    bool writeClosed = false;   // the end of stream is sent (the delegate has heard)

    // The read is answered once the inbox holds minBytes, or once the end has come; it takes at
    // most maxBytes.
    struct Read {
        std::size_t minBytes, maxBytes;
        double deadline;
        URLSessionStreamTask::ReadCompletion completion;
    };
    // sent counts the bytes already handed to send, so a partial send picks up where it stopped.
    struct Write {
        core::Bytes data;
        std::size_t sent = 0;
        double deadline;
        URLSessionStreamTask::WriteCompletion completion;
    };
    // Both queues are answered strictly from the front, in the order asked.
    std::deque<Read> reads;
    std::deque<Write> writes;
    // "asked" counts requests; "done" counts those answered or timed out. Closes and the capture
    // compare against these counts.
    std::uint64_t readsAsked = 0, readsDone = 0, writesAsked = 0, writesDone = 0;
    // Closes and the capture, each waiting for the reads / writes asked for before it.
    std::optional<std::uint64_t> closeReadAfter, closeWriteAfter;
    // Only the first close of a side counts; closeWriteAsked also refuses every later write.
    bool closeReadAsked = false, closeWriteAsked = false;
    // For example, a capture asked after 2 reads and 1 write waits until readsDone >= 2 and
    // writesDone >= 1.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> captureAfter; // reads, writes

    // True from resume onward, ended included. Idle entries only hold requests for a task that has
    // not run, and empty and tasks skip them.
    bool started() const { return phase != Phase::idle; }
};

// kNever in scheduledCheck_ means no time-out check is pending.
StreamConnections::StreamConnections(Host host) : host_(std::move(host)), scheduledCheck_(kNever) {}

// Closes sockets still open; no completions are delivered here.
StreamConnections::~StreamConnections() {
    for (auto& [id, c] : connections_) {
        if (c->fd >= 0) ::close(c->fd);
    }
}

// False when the delegate is gone.
bool StreamConnections::responds(Callback callback) const {
    auto d = host_.delegate();
    return d && d->respondsTo(callback);
}

// Every later call returns the same Connection; the task is held only weakly until resume.
StreamConnections::Connection& StreamConnections::connectionFor(const std::shared_ptr<URLSessionStreamTask>& task) {
    auto& slot = connections_[task->taskIdentifier()];
    if (!slot) {
        slot = std::make_unique<Connection>();
        slot->id = task->taskIdentifier();
        slot->idleTask = task;
    }
    return *slot;
}

// ---- the task's life ----

void StreamConnections::resume(const std::shared_ptr<URLSessionStreamTask>& task, bool invalidating) {
    // markRunning reports whether this is the first run, a run again after a suspend, or a task
    // that has already ended.
    const auto resumption = task->markRunning();
    if (resumption == URLSessionTask::Resumption::ended) return;
    if (resumption == URLSessionTask::Resumption::again) {
        if (auto it = connections_.find(task->taskIdentifier()); it != connections_.end()) {
            // Resuming after a suspend catches up on whatever arrived in the meantime.
            it->second->suspended = false;
            progress(*it->second);
        }
        return;
    }
    Connection& c = connectionFor(task);
    c.task = task;
    // While the session is invalidating, a first resume ends the task as cancelled, along with
    // anything already asked of it.
    if (invalidating) {
        end(c, makeURLError(URLErrorCode::cancelled));
        return;
    }
    c.phase = Connection::Phase::resolving;
    const double timeout = task->session()->configuration().timeoutIntervalForRequest;
    // The deadline counts from the resume, so it covers both the lookup and the connect.
    c.connectDeadline = deadlineAfter(timeout);
    armTimeoutCheck();
    // Looked up on a worker: getaddrinfo and a service lookup block.
    std::weak_ptr<StreamConnections> weakSelf = shared_from_this();
    // The worker captures the id, not the Connection, because the connection may end before the
    // lookup returns.
    const std::uint64_t id = task->taskIdentifier();
    dispatch::Queue::global(dispatch::QoS::utility)->async([weakSelf, id, host = task->host(), port = task->port(),
                                                             service = task->netService()] {
        std::optional<NetServiceAddress> target = NetServiceAddress{host, port};
        // A net service replaces the host and port; if it cannot be resolved the result is
        // cannotFindHost.
        if (service) target = NetServiceResolver::current()->resolve(*service);
        std::vector<std::pair<std::vector<std::uint8_t>, int>> addresses;
        std::optional<core::Error> error;
        if (!target || target->host.empty()) {
            error = makeURLError(URLErrorCode::cannotFindHost);
        } else if (target->port <= 0 || target->port > 65535) {
            error = makeURLError(URLErrorCode::cannotConnectToHost);
        } else {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            // AI_ADDRCONFIG keeps only address families configured on this host; AI_NUMERICSERV
            // fits the port passed as digits.
            hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (::getaddrinfo(target->host.c_str(), std::to_string(target->port).c_str(), &hints, &found) != 0 || !found) {
                error = makeURLError(URLErrorCode::cannotFindHost);
            } else {
                // Each result is copied as raw sockaddr bytes plus its family, so it outlives
                // freeaddrinfo.
                for (addrinfo* a = found; a; a = a->ai_next) {
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
                    addresses.emplace_back(std::vector<std::uint8_t>(bytes, bytes + a->ai_addrlen), a->ai_family);
                }
                ::freeaddrinfo(found);
            }
        }
        // The result goes back through post and is dropped if this object is gone by then.
        if (auto connections = weakSelf.lock()) {
            connections->post([weakSelf, id, addresses = std::move(addresses), error = std::move(error)]() mutable {
                if (auto self = weakSelf.lock()) self->resolved(id, std::move(addresses), std::move(error));
            });
        }
    });
}

// Only a running task is suspended; its state changes under the task's mutex, and the socket stays
// open.
void StreamConnections::suspend(const std::shared_ptr<URLSessionStreamTask>& task) {
    {
        core::MutexLock lock(task->mutex_);
        if (task->state_ != URLSessionTask::State::running) return;
        task->state_ = URLSessionTask::State::suspended;
    }
    auto it = connections_.find(task->taskIdentifier());
    if (it != connections_.end()) it->second->suspended = true;
}

void StreamConnections::cancel(const std::shared_ptr<URLSessionStreamTask>& task) {
    auto it = connections_.find(task->taskIdentifier());
    if (it != connections_.end()) {
        end(*it->second, makeURLError(URLErrorCode::cancelled));
    } else {
        // A task with no connection has nothing queued and is finished directly.
        host_.finish(task, makeURLError(URLErrorCode::cancelled));
    }
}

void StreamConnections::resolved(std::uint64_t id, std::vector<std::pair<std::vector<std::uint8_t>, int>> addresses,
                                 std::optional<core::Error> error) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->phase != Connection::Phase::resolving) return; // ended meanwhile
    Connection& c = *it->second;
    if (error) {
        end(c, std::move(error));
        return;
    }
    c.addresses = std::move(addresses);
    c.phase = Connection::Phase::connecting;
    connectNext(c);
}

// Tries the addresses in the resolver's order until one accepts.
void StreamConnections::connectNext(Connection& c) {
    while (c.nextAddress < c.addresses.size()) {
        const auto& [address, family] = c.addresses[c.nextAddress++];
        // Non-blocking, so connect returns EINPROGRESS instead of stalling the loop.
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            c.connectErrno = errno;
            continue;
        }
        // An immediate success goes straight to connected.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), socklen_t(address.size())) == 0) {
            c.fd = fd;
            connected(c);
            return;
        }
        // The socket stays in c.fd; addWaitFds polls it for writability, and service reads the
        // outcome.
        if (errno == EINPROGRESS) {
            c.fd = fd; // the poll says how it went
            return;
        }
        c.connectErrno = errno;
        ::close(fd);
    }
    // Reached once every address has failed, or when there were none. For example, if the last of
    // three attempts failed with ETIMEDOUT, the error is timedOut; with no errno at all it is
    // cannotConnectToHost.
    end(c, makeURLError(c.connectErrno == ETIMEDOUT ? URLErrorCode::timedOut : URLErrorCode::cannotConnectToHost));
}

void StreamConnections::connected(Connection& c) {
    c.phase = Connection::Phase::open;
    c.connectDeadline = kNever;
    // The remaining addresses are no longer needed once one has connected.
    c.addresses.clear();
    progress(c);
}

// ---- the loop ----

void StreamConnections::addWaitFds(std::vector<curl_waitfd>& fds) {
    // polledFrom_ marks where this class's entries start in the shared list, and polled_ holds
    // their ids in the same order, so afterPoll can match results by index.
    polledFrom_ = fds.size();
    polled_.clear();
    for (const auto& [id, c] : connections_) {
        if (c->fd < 0 || c->suspended) continue;
        short events = 0;
        // Writability is how a pending non-blocking connect signals that it has finished.
        if (c->phase == Connection::Phase::connecting) {
            events = CURL_WAIT_POLLOUT;
        } else if (c->phase == Connection::Phase::open) {
            // Input is not asked for while the inbox is full, after the peer's end, or after the
            // read side is closed.
            if (!c->readClosed && !c->peerEnded && c->inbox.size() < kInboxLimit) events |= CURL_WAIT_POLLIN;
            // Output is asked for only while writes wait; otherwise an idle socket would keep
            // waking the poll.
            if (!c->writes.empty()) events |= CURL_WAIT_POLLOUT;
        }
        if (!events) continue;
        fds.push_back(curl_waitfd{c->fd, events, 0});
        polled_.push_back(id);
    }
}

void StreamConnections::afterPoll(const std::vector<curl_waitfd>& fds) {
    // The size check keeps the index inside the list that was actually polled.
    for (std::size_t i = 0; i < polled_.size() && polledFrom_ + i < fds.size(); ++i) {
        const auto& w = fds[polledFrom_ + i];
        if (!w.revents) continue;
        // A connection served before may have ended this one, or closed a descriptor that a new
        // socket of another connection now has: the event counts only for the socket polled.
        auto it = connections_.find(polled_[i]);
        if (it != connections_.end() && it->second->fd == w.fd) service(*it->second, w.revents);
    }
    polled_.clear();
}

void StreamConnections::service(Connection& c, short revents) {
    if (c.phase == Connection::Phase::connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR gives the outcome of the non-blocking connect; 0 means success.
        if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) {
            connected(c);
            return;
        }
        // After a failure the next address is tried, still under the same connect deadline.
        c.connectErrno = error;
        ::close(c.fd);
        c.fd = -1;
        connectNext(c);
        return;
    }
    if (c.phase != Connection::Phase::open) return;
    // Read whatever came (also on POLLHUP / POLLERR: recv reports the end or the error).
    if ((revents & CURL_WAIT_POLLIN) || !(revents & CURL_WAIT_POLLOUT)) {
        std::uint8_t buffer[kReadChunk];
        // Reads until EAGAIN or until the limit is reached; the limit can be passed by up to one
        // chunk. For example, an inbox 1 byte short of 1 MiB can take another 64 KiB.
        while (!c.peerEnded && !c.readClosed && c.inbox.size() < kInboxLimit) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.inbox.insert(c.inbox.end(), buffer, buffer + n);
                continue;
            }
            if (n == 0) {
                c.peerEnded = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Any other recv error ends the task, and every queued request gets
            // networkConnectionLost.
            end(c, makeURLError(URLErrorCode::networkConnectionLost));
            return;
        }
    }
    progress(c);
}

// Does all that can be done now, in order: answer reads, send writes, close sides, capture, end.
void StreamConnections::progress(Connection& c) {
    // Nothing runs before the socket is open or while suspended; the requests wait in their
    // queues.
    if (c.phase != Connection::Phase::open || c.suspended) return;
    // The id is copied because end destroys c; after sendWrites, only the map can tell whether c
    // still exists.
    const std::uint64_t id = c.id;
    answerReads(c);
    sendWrites(c);
    if (!connections_.count(id)) return; // the connection was lost while writing
    // A side closes only once every request asked before its close is done.
    if (c.closeReadAfter && c.readsDone >= *c.closeReadAfter) closeReadSide(c);
    if (c.closeWriteAfter && c.writesDone >= *c.closeWriteAfter) closeWriteSide(c);
    if (c.peerEnded && !c.readClosed && c.inbox.empty()) {
        // The peer's end closes the read side once every byte before it has been read.
        closeReadSide(c);
    }
    if (c.captureAfter && c.readsDone >= c.captureAfter->first && c.writesDone >= c.captureAfter->second) {
        // capture ends the task, so c must not be touched after it.
        capture(c);
        return;
    }
    // With both sides closed the task ends without error; any writes still queued then get
    // networkConnectionLost from end.
    if (c.readClosed && c.writeClosed) end(c, std::nullopt);
}

// For example, with 10 bytes in the inbox, a read of min 4 and max 6 gets 6 bytes and leaves 4,
// with atEOF false. At the end with an empty inbox, a read gets empty data and atEOF true.
void StreamConnections::answerReads(Connection& c) {
    while (!c.reads.empty()) {
        auto& r = c.reads.front();
        const bool atEnd = c.peerEnded || c.readClosed;
        if (c.inbox.size() < r.minBytes && !atEnd) return;
        const std::size_t n = std::min(c.inbox.size(), r.maxBytes);
        core::Bytes data(c.inbox.begin(), c.inbox.begin() + std::ptrdiff_t(n));
        c.inbox.erase(c.inbox.begin(), c.inbox.begin() + std::ptrdiff_t(n));
        const bool atEOF = atEnd && c.inbox.empty();
        // Completions are handed to host_.deliver instead of being called here.
        host_.deliver([completion = std::move(r.completion), data = std::move(data), atEOF] {
            completion(data, atEOF, std::nullopt);
        });
        c.reads.pop_front();
        ++c.readsDone;
    }
}

// A partial send stays recorded in sent. EAGAIN stops the loop until the poll reports writability,
// which brings service back to progress.
void StreamConnections::sendWrites(Connection& c) {
    while (!c.writes.empty()) {
        auto& w = c.writes.front();
        while (w.sent < w.data.size()) {
            const ssize_t n = ::send(c.fd, w.data.data() + w.sent, w.data.size() - w.sent, MSG_NOSIGNAL);
            if (n > 0) {
                w.sent += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // the poll says when to go on
            // end destroys c, so the function returns at once; progress notices through the map.
            end(c, makeURLError(URLErrorCode::networkConnectionLost));
            return;
        }
        // Completes only after every byte has gone to the kernel.
        host_.deliver([completion = std::move(w.completion)] { completion(std::nullopt); });
        c.writes.pop_front();
        ++c.writesDone;
    }
}

void StreamConnections::closeReadSide(Connection& c) {
    // Reset even when the side is already closed, so progress does not try again.
    c.closeReadAfter.reset();
    if (c.readClosed) return;
    c.readClosed = true;
    // A read side the peer has already ended needs no shutdown.
    if (!c.peerEnded) ::shutdown(c.fd, SHUT_RD);
    answerReads(c); // reads asked for after the close get the end
    if (responds(Callback::streamTaskReadClosed)) {
        host_.deliver([task = c.task, delegate = host_.delegate()] {
            if (delegate) delegate->readClosed(task->session(), task);
        });
    }
}

// Sends the end of stream with SHUT_WR, after the writes asked before the close.
void StreamConnections::closeWriteSide(Connection& c) {
    c.closeWriteAfter.reset();
    if (c.writeClosed) return;
    c.writeClosed = true;
    ::shutdown(c.fd, SHUT_WR);
    if (responds(Callback::streamTaskWriteClosed)) {
        host_.deliver([task = c.task, delegate = host_.delegate()] {
            if (delegate) delegate->writeClosed(task->session(), task);
        });
    }
}

void StreamConnections::capture(Connection& c) {
    const int fd = c.fd;
    // Taken out of c, so end does not close the socket being handed over.
    c.fd = -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // the streams read and write blocking
    // The input stream gets a duplicate descriptor, so each stream closes its own; the output
    // stream's shutdown then ends the stream.
    const int readFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (readFd < 0) {
        ::close(fd);
        end(c, makeURLError(URLErrorCode::networkConnectionLost));
        return;
    }
    // Unread inbox bytes move into the input stream and come out before any socket data.
    auto input = std::make_shared<SocketInputStream>(readFd, std::move(c.inbox));
    auto output = std::make_shared<SocketOutputStream>(fd);
    // If the delegate does not respond, the streams are destroyed when this function returns, and
    // that closes both descriptors.
    if (responds(Callback::streamTaskDidBecomeStreams)) {
        host_.deliver([task = c.task, delegate = host_.delegate(), input, output] {
            if (delegate) delegate->didBecomeInputStream(task->session(), task, input, output);
        });
    }
    // Reads and writes asked after the capture stay queued, so end fails them with
    // networkConnectionLost.
    end(c, std::nullopt);
}

// The end of the task: whatever still waits gets the error (or, with none, "connection lost":
// nothing more will come), then the task completes.
void StreamConnections::end(Connection& c, std::optional<core::Error> error) {
    // Uses the strong reference once the task has run; otherwise the weak one, which is empty
    // while the task is being destroyed.
    auto task = c.task ? c.task : c.idleTask.lock(); // nothing when the task is going away
    // The node is moved out before the erase, so c stays valid until end returns; callers must not
    // use c after that.
    auto node = std::move(connections_[c.id]);
    connections_.erase(c.id);
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.phase = Connection::Phase::ended;
    const core::Error failed = error ? *error : makeURLError(URLErrorCode::networkConnectionLost);
    for (auto& r : c.reads) host_.deliver([completion = std::move(r.completion), failed] { completion({}, false, failed); });
    for (auto& w : c.writes) host_.deliver([completion = std::move(w.completion), failed] { completion(failed); });
    c.reads.clear();
    c.writes.clear();
    // finish gets the original error, which is nullopt for a regular end.
    if (task) host_.finish(task, std::move(error));
}

void StreamConnections::forget(std::uint64_t id) {
    auto it = connections_.find(id);
    // Only an unstarted connection is dropped here; its task is already gone, so only the queued
    // completions hear "cancelled".
    if (it != connections_.end() && !it->second->started()) end(*it->second, makeURLError(URLErrorCode::cancelled));
}

// ---- what the task asks for ----

void StreamConnections::read(const std::shared_ptr<URLSessionStreamTask>& task, std::size_t minBytes, std::size_t maxBytes,
                             double timeout, URLSessionStreamTask::ReadCompletion completion) {
    if (task->state() == URLSessionTask::State::completed) {
        // After a failure the read gets the failure; after a regular end, the end.
        host_.deliver([completion = std::move(completion), ended = task->error()] { completion({}, !ended, ended); });
        return;
    }
    Connection& c = connectionFor(task);
    // minBytes is clamped to maxBytes; for example, min 10 with max 4 becomes 4.
    c.reads.push_back({std::min(minBytes, maxBytes), maxBytes, deadlineAfter(timeout), std::move(completion)});
    ++c.readsAsked;
    if (timeout > 0) armTimeoutCheck();
    // Answered at once if the inbox already holds enough; before resume, progress returns and the
    // read waits.
    progress(c);
}

void StreamConnections::write(const std::shared_ptr<URLSessionStreamTask>& task, core::Bytes data, double timeout,
                              URLSessionStreamTask::WriteCompletion completion) {
    std::optional<core::Error> refused;
    if (task->state() == URLSessionTask::State::completed) {
        refused = task->error().value_or(makeURLError(URLErrorCode::networkConnectionLost));
    } else if (auto it = connections_.find(task->taskIdentifier()); it != connections_.end() && it->second->closeWriteAsked) {
        refused = makeURLError(URLErrorCode::networkConnectionLost); // nothing may follow the end of stream
    }
    if (refused) {
        host_.deliver([completion = std::move(completion), refused] { completion(refused); });
        return;
    }
    Connection& c = connectionFor(task);
    c.writes.push_back({std::move(data), 0, deadlineAfter(timeout), std::move(completion)});
    ++c.writesAsked;
    if (timeout > 0) armTimeoutCheck();
    progress(c);
}

void StreamConnections::closeRead(const std::shared_ptr<URLSessionStreamTask>& task) { close(task, /*readSide=*/true); }
void StreamConnections::closeWrite(const std::shared_ptr<URLSessionStreamTask>& task) { close(task, /*readSide=*/false); }

// A side closes once the reads (or writes) asked for before the close are done.
void StreamConnections::close(const std::shared_ptr<URLSessionStreamTask>& task, bool readSide) {
    if (task->state() == URLSessionTask::State::completed) return;
    Connection& c = connectionFor(task);
    bool& asked = readSide ? c.closeReadAsked : c.closeWriteAsked;
    if (asked) return;
    asked = true;
    (readSide ? c.closeReadAfter : c.closeWriteAfter) = readSide ? c.readsAsked : c.writesAsked;
    progress(c);
}

void StreamConnections::captureStreams(const std::shared_ptr<URLSessionStreamTask>& task) {
    if (task->state() == URLSessionTask::State::completed) return;
    Connection& c = connectionFor(task);
    if (c.captureAfter) return;
    // Records how many reads and writes were asked so far; the capture waits for exactly those.
    c.captureAfter = std::make_pair(c.readsAsked, c.writesAsked);
    progress(c);
}

// ---- time-outs on the app's clock, as the session's transfers do ----

void StreamConnections::armTimeoutCheck() {
    // The earliest deadline over every connect, read and write.
    double earliest = kNever;
    for (const auto& [id, c] : connections_) {
        earliest = std::min(earliest, c->connectDeadline);
        for (const auto& r : c->reads) earliest = std::min(earliest, r.deadline);
        for (const auto& w : c->writes) earliest = std::min(earliest, w.deadline);
    }
    // A new check is scheduled only when it would run earlier than the pending one; later
    // deadlines are picked up when that check runs and re-arms.
    if (!(earliest < scheduledCheck_)) return;
    scheduledCheck_ = earliest;
    // Bumping the generation makes any earlier-scheduled check do nothing when it fires.
    const std::uint64_t generation = ++checkGeneration_;
    std::weak_ptr<StreamConnections> weakSelf = shared_from_this();
    // Waits at least 1 ms on a worker queue, then posts the check back through post.
    dispatch::Queue::global(dispatch::QoS::utility)->after(std::max(earliest - now(), 0.001), [weakSelf, generation] {
        if (auto connections = weakSelf.lock()) {
            connections->post([weakSelf, generation] {
                auto self = weakSelf.lock();
                if (!self || generation != self->checkGeneration_) return; // replaced by an earlier check
                self->scheduledCheck_ = kNever;
                self->checkTimeouts();
            });
        }
    });
}

void StreamConnections::checkTimeouts() {
    const double t = now();
    std::vector<std::uint64_t> ids;
    // The ids are copied first because end erases entries while the loop runs.
    for (const auto& [id, c] : connections_) ids.push_back(id);
    for (const auto id : ids) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Connection& c = *it->second;
        // A missed connect deadline ends the whole task, not just one request.
        if (t >= c.connectDeadline) {
            end(c, makeURLError(URLErrorCode::timedOut));
            continue;
        }
        const auto timedOut = makeURLError(URLErrorCode::timedOut);
        // An expired read or write fails alone; what was received stays for the next read.
        for (auto r = c.reads.begin(); r != c.reads.end();) {
            if (t < r->deadline) {
                ++r;
                continue;
            }
            host_.deliver([completion = std::move(r->completion), timedOut] { completion({}, false, timedOut); });
            r = c.reads.erase(r);
            // Counted as done, so closes and a capture waiting on this count are not held up.
            ++c.readsDone;
        }
        for (auto w = c.writes.begin(); w != c.writes.end();) {
            if (t < w->deadline) {
                ++w;
                continue;
            }
            host_.deliver([completion = std::move(w->completion), timedOut] { completion(timedOut); });
            w = c.writes.erase(w);
            ++c.writesDone;
        }
        // With an expired read gone from the front, the next one may now be answered.
        progress(c);
    }
    // Schedules the next check from the deadlines that remain.
    armTimeoutCheck();
}

// ---- the session's view ----

bool StreamConnections::empty() const {
    // Only started connections count; idle ones belong to tasks that have not run.
    return std::none_of(connections_.begin(), connections_.end(), [](const auto& entry) { return entry.second->started(); });
}

std::vector<std::shared_ptr<URLSessionTask>> StreamConnections::tasks() const {
    std::vector<std::shared_ptr<URLSessionTask>> started;
    for (const auto& [id, c] : connections_) {
        if (c->started()) started.push_back(c->task);
    }
    return started;
}

// Marks each unfinished task completed with "cancelled" directly under its mutex. No completion,
// delegate call or finish is delivered, and the queued completions are dropped along with the
// connections.
void StreamConnections::shutdown() {
    for (auto& [id, c] : connections_) {
        if (c->fd >= 0) ::close(c->fd);
        c->fd = -1;
        if (!c->task) continue;
        core::MutexLock lock(c->task->mutex_);
        if (c->task->state_ == URLSessionTask::State::completed) continue;
        c->task->state_ = URLSessionTask::State::completed;
        c->task->error_ = makeURLError(URLErrorCode::cancelled);
    }
    connections_.clear();
}

// ---- the task's side ----

URLSessionStreamTask::~URLSessionStreamTask() {
    // What was asked of a task that never ran is answered "cancelled".
    if (auto connections = connections_.lock()) {
        // Only the id travels, since the task is being destroyed; forget then finds its weak task
        // empty.
        connections->post([weak = std::weak_ptr<StreamConnections>(connections), id = taskIdentifier()] {
            if (auto c = weak.lock()) c->forget(id);
        });
    }
}

// Captures the task strongly, so it lives until the request runs; the request is dropped if this
// object is gone by then.
template <class F>
void URLSessionStreamTask::onNetworkThread(F command) {
    auto connections = connections_.lock();
    if (!connections) return; // the session is gone
    auto self = std::static_pointer_cast<URLSessionStreamTask>(shared_from_this());
    connections->post([weak = std::weak_ptr<StreamConnections>(connections), self, command = std::move(command)]() mutable {
        if (auto c = weak.lock()) command(*c, self);
    });
}

// Queued on the network thread; the read is answered through completion, by way of host_.deliver.
void URLSessionStreamTask::readData(std::size_t minBytes, std::size_t maxBytes, double timeout, ReadCompletion completion) {
    onNetworkThread([minBytes, maxBytes, timeout, completion = std::move(completion)](StreamConnections& c,
                                                                                    const auto& self) mutable {
        c.read(self, minBytes, maxBytes, timeout, std::move(completion));
    });
}

// data is moved along to the network thread and queued there behind earlier writes.
void URLSessionStreamTask::writeData(core::Bytes data, double timeout, WriteCompletion completion) {
    onNetworkThread([data = std::move(data), timeout, completion = std::move(completion)](StreamConnections& c,
                                                                                         const auto& self) mutable {
        c.write(self, std::move(data), timeout, std::move(completion));
    });
}

// The read side closes after the reads asked before this call.
void URLSessionStreamTask::closeRead() {
    onNetworkThread([](StreamConnections& c, const auto& self) { c.closeRead(self); });
}
// The write side closes after the writes asked before this call; writes asked later are refused.
void URLSessionStreamTask::closeWrite() {
    onNetworkThread([](StreamConnections& c, const auto& self) { c.closeWrite(self); });
}
// The capture waits for the reads and writes asked before it, then ends the task.
void URLSessionStreamTask::captureStreams() {
    onNetworkThread([](StreamConnections& c, const auto& self) { c.captureStreams(self); });
}

} // namespace net
