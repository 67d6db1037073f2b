/*
 * Implements the streams the factories hand out: one over an in-memory buffer, file input and
 * output streams that share descriptor, status and error through a private base, and the producer
 * stream, whose state sits under a mutex because its bytes arrive from another thread. The file
 * streams pass small transfers through a 64 KiB buffer and large ones straight to the descriptor.
 * A failed open, read or write becomes an Error through errnoError, puts the stream in the error
 * status and closes its descriptor. The producer stream calls its readiness handler after each
 * accepted write, finish or fail, outside its lock.
 */
#include "platform/core/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace core {

namespace {

// Builds the stream-domain error for an errno value, its message reading like "cannot read <path>:
// <strerror text>".
Error errnoError(int code, const std::string& what, const std::string& path) {
    return Error{std::string(kStreamErrorDomain), code, what + " " + path + ": " + std::strerror(code), {}};
}

// The stream's bytes are those of the buffer from start_ on.
class BytesInputStream final : public InputStream {
public:
    // A start past the end is clamped to the size, giving an empty stream; the initialisers read
    // bytes_.size() after the move, which works because bytes_ is declared before start_ and at_.
    BytesInputStream(Bytes bytes, std::size_t start) : bytes_(std::move(bytes)), start_(std::min(start, bytes_.size())), at_(start_) {}

    void open() override {
        if (status_ == StreamStatus::notOpen) status_ = StreamStatus::open;
    }
    bool hasBytesAvailable() const override { return status_ == StreamStatus::open && at_ < bytes_.size(); }
    std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
        // Reads are allowed at the end as well as while open, giving 0 there; an unopened or
        // closed stream gives -1.
        if (status_ != StreamStatus::open && status_ != StreamStatus::atEnd) return -1;
        std::size_t n = std::min(maxLength, bytes_.size() - at_);
        if (n > 0) std::memcpy(buffer, bytes_.data() + at_, n);
        advance(n);
        return static_cast<std::int64_t>(n);
    }
    std::int64_t readAppending(Bytes& into, std::size_t maxLength) override {
        if (status_ != StreamStatus::open && status_ != StreamStatus::atEnd) return -1;
        std::size_t n = std::min(maxLength, bytes_.size() - at_);
        const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
        into.insert(into.end(), from, from + static_cast<std::ptrdiff_t>(n));
        advance(n);
        return static_cast<std::int64_t>(n);
    }
    StreamStatus streamStatus() const override { return status_; }
    std::optional<Error> streamError() const override { return std::nullopt; }
    void close() override { status_ = StreamStatus::closed; }
    std::optional<Bytes> takeBytes() override {
        // Only a stream with nothing read yet qualifies: status notOpen or open, and the position
        // still at start_.
        if ((status_ != StreamStatus::notOpen && status_ != StreamStatus::open) || at_ != start_) return std::nullopt;
        Bytes taken = std::move(bytes_);
        // A moved-from vector is valid but not known to be empty; clear() makes knownLength() and
        // later reads see 0 bytes.
        bytes_.clear();
        at_ = start_ = 0;
        status_ = StreamStatus::closed;
        return taken;
    }
    std::size_t startOffset() const override { return start_; }
    std::optional<std::uint64_t> knownLength() const override { return bytes_.size() - start_; }
    bool seek(std::uint64_t offset) override {
        // The offset counts from start_: with start 4 over 10 bytes, offsets 0 to 6 are accepted
        // and 6 lands atEnd. Seeking an unopened stream leaves it open or atEnd, as if opened.
        if (offset > bytes_.size() - start_ || status_ == StreamStatus::closed) return false;
        at_ = start_ + static_cast<std::size_t>(offset);
        status_ = at_ == bytes_.size() ? StreamStatus::atEnd : StreamStatus::open;
        return true;
    }

private:
    void advance(std::size_t n) {
        at_ += n;
        if (at_ == bytes_.size()) status_ = StreamStatus::atEnd;
    }

    Bytes bytes_;
    std::size_t start_;
    std::size_t at_;
    StreamStatus status_ = StreamStatus::notOpen;
};

// What a stream over a file keeps of it; a failure keeps the error and closes the file.
class FileStreamState {
protected:
    explicit FileStreamState(std::string path) : path_(std::move(path)) {}
    // Closes any descriptor still held, so a stream dropped without close() keeps none open.
    ~FileStreamState() { closeFd(); }
    FileStreamState(const FileStreamState&) = delete;
    FileStreamState& operator=(const FileStreamState&) = delete;

    // With fd_ then -1, a later seek() fails and close() closes nothing, while reads give -1 from
    // the error status.
    void fail(int code, const char* what) {
        error_ = errnoError(code, what, path_);
        status_ = StreamStatus::error;
        closeFd();
    }
    void closeFd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    StreamStatus status_ = StreamStatus::notOpen;
    std::optional<Error> error_;
};

class FileInputStream final : public InputStream, private FileStreamState {
public:
    explicit FileInputStream(std::string path) : FileStreamState(std::move(path)) {}

    void open() override {
        if (status_ != StreamStatus::notOpen) return;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info{};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) return fail(errno, "cannot open");
        // Opening a directory read-only succeeds, so fstat tells it apart and the stream is failed
        // with EISDIR.
        if (S_ISDIR(info.st_mode)) return fail(EISDIR, "cannot open");
        // The size is taken at open, so knownLength() is empty before that and does not follow
        // later growth of the file.
        length_ = static_cast<std::uint64_t>(info.st_size);
        status_ = StreamStatus::open;
        // Probes the end so that hasBytesAvailable() tells an empty file at once.
        if (length_ == 0) status_ = StreamStatus::atEnd;
    }
    bool hasBytesAvailable() const override { return status_ == StreamStatus::open; }
    // Small reads are served from a read-ahead buffer (a reader taking 1 KiB at a time would
    // otherwise make a system call per KiB); large ones go straight to the file.
    std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
        // atEnd is set only once the read-ahead buffer is drained, so this early 0 loses no
        // buffered bytes.
        if (status_ == StreamStatus::atEnd) return 0;
        if (status_ != StreamStatus::open) return -1;
        // Example: read(1024) on a 1 MiB file fills 64 KiB here and returns 1024; the next 63 such
        // reads are copied from memory.
        if (at_ == ahead_.size() && maxLength < kReadAhead) {
            ahead_.resize(kReadAhead);
            ssize_t n = readFd(ahead_.data(), ahead_.size());
            ahead_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            at_ = 0;
            if (n <= 0) return n;
        }
        // Leftover bytes are served even to a large read, which then gets fewer than asked; only
        // with the buffer drained does a read of 64 KiB or more go to the file.
        if (at_ < ahead_.size()) {
            std::size_t n = std::min(maxLength, ahead_.size() - at_);
            std::memcpy(buffer, ahead_.data() + at_, n);
            at_ += n;
            return static_cast<std::int64_t>(n);
        }
        return readFd(buffer, maxLength);
    }
    StreamStatus streamStatus() const override { return status_; }
    std::optional<Error> streamError() const override { return error_; }
    void close() override {
        closeFd();
        if (status_ != StreamStatus::error) status_ = StreamStatus::closed;
    }
    std::optional<std::uint64_t> knownLength() const override { return length_; }
    bool seek(std::uint64_t offset) override {
        // Needs the descriptor, so before open, after close or after a failure it gives false. The
        // read-ahead is dropped because it belongs to the old position, and atEnd is cleared; a
        // position past the end just reads 0 and turns atEnd again.
        if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
        ahead_.clear();
        at_ = 0;
        status_ = StreamStatus::open;
        return true;
    }

private:
    static constexpr std::size_t kReadAhead = 64 * 1024;

    ssize_t readFd(std::uint8_t* buffer, std::size_t maxLength) {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, maxLength);
            // A read interrupted by a signal is retried rather than reported.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno, "cannot read");
            if (n == 0) status_ = StreamStatus::atEnd;
            return n < 0 ? -1 : n;
        }
    }

    std::vector<std::uint8_t> ahead_;
    std::size_t at_ = 0;
    std::optional<std::uint64_t> length_;
};

class FileOutputStream final : public OutputStream, private FileStreamState {
public:
    FileOutputStream(std::string path, int flags, mode_t mode) : FileStreamState(std::move(path)), flags_(flags), mode_(mode) {}

    void open() override {
        if (status_ != StreamStatus::notOpen) return;
        fd_ = ::open(path_.c_str(), flags_ | O_WRONLY | O_CLOEXEC, mode_);
        if (fd_ < 0) return fail(errno, "cannot create");
        status_ = StreamStatus::open;
    }
    bool hasSpaceAvailable() const override { return status_ == StreamStatus::open; }
    // Small writes gather in a buffer written out when full and at close (whose failure is then
    // the stream's error); large ones go straight to the file.
    std::int64_t write(const std::uint8_t* buffer, std::size_t maxLength) override {
        if (status_ != StreamStatus::open) return -1;
        // Gathered bytes count as written at once; whether they reach the file shows at a later
        // flush or at close(). Example: with 60 KiB pending, an 8 KiB write overflows the 64 KiB,
        // so the 60 KiB are flushed and the 8 KiB start a new batch; a 100 KiB write goes straight
        // out after the flush.
        if (pending_.size() + maxLength <= kGather) {
            pending_.insert(pending_.end(), buffer, buffer + maxLength);
            return static_cast<std::int64_t>(maxLength);
        }
        if (!flush()) return -1;
        if (maxLength < kGather) {
            pending_.assign(buffer, buffer + maxLength);
            return static_cast<std::int64_t>(maxLength);
        }
        return writeFd(buffer, maxLength);
    }
    StreamStatus streamStatus() const override { return status_; }
    std::optional<Error> streamError() const override { return error_; }
    void close() override {
        if (status_ == StreamStatus::open) flush();
        closeFd();
        if (status_ != StreamStatus::error) status_ = StreamStatus::closed;
    }

private:
    static constexpr std::size_t kGather = 64 * 1024;

    std::int64_t writeFd(const std::uint8_t* buffer, std::size_t maxLength) {
        for (;;) {
            ssize_t n = ::write(fd_, buffer, maxLength);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                fail(errno, "cannot write");
                return -1;
            }
            return n;
        }
    }
    bool flush() {
        // Loops because write() may take only part of the batch; on a failure pending_ is left as
        // it was and false is returned.
        for (std::size_t at = 0; at < pending_.size();) {
            std::int64_t n = writeFd(pending_.data() + at, pending_.size() - at);
            if (n < 0) return false;
            at += static_cast<std::size_t>(n);
        }
        pending_.clear();
        return true;
    }

    std::vector<std::uint8_t> pending_;
    int flags_;
    mode_t mode_;
};

} // namespace

std::int64_t InputStream::readAppending(Bytes& into, std::size_t maxLength) {
    // Example: with `into` at 10 bytes and maxLength 100, it grows to 110, and a read of 30 cuts
    // it to 40; a read giving 0 or -1 restores 10.
    const std::size_t at = into.size();
    into.resize(at + maxLength);
    const std::int64_t n = read(into.data() + at, maxLength);
    into.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    return n;
}

std::shared_ptr<InputStream> InputStream::withBytes(Bytes bytes, std::size_t start) {
    return std::make_shared<BytesInputStream>(std::move(bytes), start);
}

std::shared_ptr<InputStream> InputStream::withFile(std::string path) { return std::make_shared<FileInputStream>(std::move(path)); }

std::shared_ptr<OutputStream> OutputStream::toFile(std::string path, bool append) {
    // Created if absent; O_APPEND sends every write to the file's end, O_TRUNC empties an existing
    // file at open. 0644 lets the owner write and everyone read, less the umask.
    return std::make_shared<FileOutputStream>(std::move(path), O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
}

std::shared_ptr<OutputStream> OutputStream::toNewFile(std::string path) {
    // O_EXCL also refuses a symbolic link at the path, dangling or not.
    return std::make_shared<FileOutputStream>(std::move(path), O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

// ---- ProducerStream ----

void ProducerStream::write(const Bytes& bytes) {
    write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ProducerStream::write(std::string_view bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (finished_ || error_) return;
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    // Notified after the lock is released: signal() takes the same non-recursive mutex, and the
    // handler may read the stream.
    signal();
}

void ProducerStream::finish() {
    {
        std::lock_guard lock(mutex_);
        // Only the first of finish() and fail() takes effect; later calls are ignored and notify
        // nobody.
        if (finished_ || error_) return;
        finished_ = true;
    }
    signal();
}

void ProducerStream::fail(Error error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || error_) return;
        error_ = std::move(error);
    }
    signal();
}

void ProducerStream::signal() {
    // Copied under the lock and called outside it, so the handler may call back into the stream
    // without deadlock; a call already under way may still run a handler just replaced by
    // setReadinessHandler().
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = readiness_;
    }
    if (handler) handler();
}

void ProducerStream::open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
}

bool ProducerStream::hasBytesAvailable() const {
    std::lock_guard lock(mutex_);
    // An error counts as available so that a reader calls read() and meets the -1.
    return opened_ && !closed_ && (!pending_.empty() || error_);
}

std::int64_t ProducerStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    std::lock_guard lock(mutex_);
    // An error makes reads give -1 even while bytes are pending; those bytes are never handed out.
    if (!opened_ || closed_ || error_) return -1;
    std::size_t n = std::min(maxLength, pending_.size());
    std::copy_n(pending_.begin(), n, buffer);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<std::int64_t>(n);
}

StreamStatus ProducerStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    // Checked in precedence order: an error wins over close, and the end shows only once finish()
    // was called and every pending byte was read.
    if (error_) return StreamStatus::error;
    if (closed_) return StreamStatus::closed;
    if (!opened_) return StreamStatus::notOpen;
    if (finished_ && pending_.empty()) return StreamStatus::atEnd;
    return StreamStatus::open;
}

std::optional<Error> ProducerStream::streamError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void ProducerStream::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Closing drops any bytes not yet read.
    pending_.clear();
}

void ProducerStream::setReadinessHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    readiness_ = std::move(handler);
}

} // namespace core
