#include "platform/core/Files.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core::files {

namespace {

std::atomic<int> failCountdown{0};
std::atomic<bool> movesAcrossFileSystems{false};
std::mutex failReadsMutex;
std::string failReadsPath;
int failReadsWith = 0;

// The read seam's error for this path, if it is set for it.
int injectedReadError(const std::string& path) {
    std::lock_guard lock(failReadsMutex);
    return path == failReadsPath ? failReadsWith : 0;
}

// A file that takes the seam's path is a new one: the seam ends.
void replacedForTesting(const std::string& path) {
    std::lock_guard lock(failReadsMutex);
    if (path == failReadsPath) failReadsPath.clear();
}

Error errnoError(int code, const std::string& what, const std::string& path) {
    return Error{std::string(kErrorDomain), code, what + " " + path + ": " + std::strerror(code), {}};
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The template of a temporary file written beside `path`: it names the writing process, so a
// later launch can tell a file whose writer is gone from one being written.
std::string temporaryTemplate(const std::string& path) {
    return path + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
}

// The write seam: whether this whole-file write is the one to fail.
bool writeFailureInjected() {
    int n = failCountdown.load();
    return n > 0 && failCountdown.fetch_sub(1) == 1;
}

// rename(2) that never replaces anything: the errno of the failure (EEXIST when the destination
// is taken), 0 on success.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// The road of a move across file systems: copy beside the destination, give the copy the
// destination's name without replacing, then remove the original.
Status copyThenRemove(const std::string& from, const std::string& to) {
    const std::string what = "cannot move " + from + " to";
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) return errnoError(EEXIST, what, to);
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoError(errno, what, to);
    struct stat info {};
    const bool known = ::fstat(in, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        int e = known ? EXDEV : errno; // only a plain file is copied
        ::close(in);
        return errnoError(e, what, to);
    }
    std::string temp = temporaryTemplate(to);
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        int e = errno;
        ::close(in);
        return errnoError(e, what, to);
    }
    auto fail = [&](int code) -> Status {
        ::close(in);
        if (out >= 0) ::close(out);
        ::unlink(temp.c_str());
        return errnoError(code, what, to);
    };
    if (writeFailureInjected()) return fail(EIO);
    if (::fchmod(out, info.st_mode & 07777) != 0) return fail(errno);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return fail(errno);
    }
    if (::fsync(out) != 0) return fail(errno);
    int closed = ::close(out);
    out = -1;
    if (closed != 0) return fail(errno);
    if (int e = renameWithoutReplacing(temp, to)) return fail(e);
    ::close(in);
    if (::unlink(from.c_str()) != 0 && errno != ENOENT) return errnoError(errno, "cannot remove", from);
    return success();
}

bool allOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

void failWriteForTesting(int nth) { failCountdown = nth; }

void moveAcrossFileSystemsForTesting(bool always) { movesAcrossFileSystems = always; }

void failReadsForTesting(const std::string& path, int error) {
    std::lock_guard lock(failReadsMutex);
    failReadsPath = error ? path : std::string();
    failReadsWith = error;
}

Expected<Bytes> read(const std::string& path, std::size_t expectedLength, std::size_t maxLength) {
    if (int e = injectedReadError(path)) return errnoError(e, "cannot open", path);
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer, for good.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errnoError(errno, "cannot open", path);
    auto refuse = [&](int code, const std::string& what) -> Error {
        ::close(fd);
        return Error{std::string(kErrorDomain), code, what, {}};
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refuse(errno, "cannot inspect " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return refuse(EINVAL, "cannot read " + path + ": not a regular file");
    const auto fileLength = static_cast<std::size_t>(info.st_size);
    if (fileLength > maxLength)
        return refuse(EFBIG, "cannot read " + path + ": " + std::to_string(fileLength) + " bytes, more than the " +
                                 std::to_string(maxLength) + " allowed");
    // Read straight into the result, sized by the file's length: a regular file takes one read.
    // The room for one byte more shows a file that grew meanwhile, which is then read to its end
    // (or its limit) like a file without a length (a /proc file).
    const auto grewTooLong = [&] {
        return refuse(EFBIG, "cannot read " + path + ": it grew past the " + std::to_string(maxLength) + " bytes allowed");
    };
    // Room to grow by: a chunk, but never more than one byte past the limit.
    const auto room = [&](std::size_t size) -> std::size_t {
        return maxLength == kNoLimit ? 65536 : std::min<std::size_t>(65536, maxLength - size + 1);
    };
    Bytes out;
    std::size_t length = std::min(expectedLength != 0 ? expectedLength : fileLength, maxLength);
    out.resize(length > 0 ? length + 1 : room(0));
    std::size_t size = 0;
    for (;;) {
        if (size == out.size()) {
            if (size > maxLength) return grewTooLong();
            out.resize(size + room(size));
        }
        ssize_t n = ::read(fd, out.data() + size, out.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            return refuse(e, "cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (size == length) break;
    }
    if (size > maxLength) return grewTooLong();
    out.resize(size);
    ::close(fd);
    return out;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Status createDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return success();
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), mode) == 0) continue;
        if (errno != EEXIST) return errnoError(errno, "cannot create", partial);
        // Something is already there: only a folder (or a link to one) can hold the rest.
        struct stat st {};
        if (::stat(partial.c_str(), &st) != 0) return errnoError(errno, "cannot inspect", partial);
        if (!S_ISDIR(st.st_mode)) return errnoError(ENOTDIR, "cannot create", partial);
    }
    return success();
}

Status writeAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    if (auto made = createDirectories(parentOf(path)); !made) return made.error();
    std::string temp = temporaryTemplate(path);
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return errnoError(errno, "cannot create", temp);
    auto fail = [&](int code, const char* what) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return errnoError(code, what, path);
    };
    if (writeFailureInjected()) return fail(EIO, "cannot write (injected)");
    if (::fchmod(fd, mode) != 0) return fail(errno, "cannot set permissions of");
    if (!writeAll(fd, bytes.data(), bytes.size())) return fail(errno, "cannot write");
    if (::fsync(fd) != 0) return fail(errno, "cannot flush");
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return errnoError(e, "cannot close", path);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return errnoError(e, "cannot replace", path);
    }
    replacedForTesting(path);
    // Make the rename itself durable.
    int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return success();
}

Status writeAtomically(const std::string& path, const Bytes& bytes, mode_t mode) {
    return writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
}

Status remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError(errno, "cannot remove", path);
    return success();
}

Status rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError(errno, "cannot rename", from);
    replacedForTesting(from);
    return success();
}

Status move(const std::string& from, const std::string& to) {
    int e = movesAcrossFileSystems ? EXDEV : renameWithoutReplacing(from, to);
    if (e == EXDEV) {
        auto copied = copyThenRemove(from, to);
        if (!copied) return copied;
    } else if (e != 0) {
        return errnoError(e, "cannot move " + from + " to", to);
    }
    replacedForTesting(from);
    replacedForTesting(to);
    return success();
}

Expected<std::string> moveAside(const std::string& path, int slots) {
    auto slot = [&](int n) { return path + ".corrupt." + std::to_string(n); };
    // The first free slot ends the shift; when every slot is taken one kept copy makes room: the
    // one least likely to hold the user's data, which is the smallest (anything but a regular file
    // counts as smaller than any file), the oldest of equals. A copy that held the user's values
    // is so never removed for later copies with less in them, such as the ones written by runs
    // that started with empty settings after the first one was moved aside.
    auto taken = [](const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    int free = 1;
    while (free <= slots && taken(slot(free))) ++free;
    if (free > slots) {
        std::vector<std::pair<long long, int>> candidates; // (size, -slot): the first to drop first
        for (int n = 1; n <= slots; ++n) {
            struct stat st {};
            const bool file = ::lstat(slot(n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            candidates.emplace_back(file ? static_cast<long long>(st.st_size) : -1, -n);
        }
        std::sort(candidates.begin(), candidates.end());
        free = 0;
        for (const auto& [size, n] : candidates) {
            // A folder there (a damaged file that was one) cannot be removed and stays.
            if (remove(slot(-n))) {
                free = -n;
                break;
            }
        }
        if (free == 0) return errnoError(ENOSPC, "no slot to move aside to for", path);
    }
    for (int n = free - 1; n >= 1; --n) (void)rename(slot(n), slot(n + 1));
    if (auto moved = rename(path, slot(1)); !moved) return moved.error();
    return slot(1);
}

int removeStaleTemporaries(const std::string& folder, std::string_view targetSuffix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    const std::time_t now = std::time(nullptr);
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        const auto at = name.rfind(".tmp-");
        if (at == std::string_view::npos || !name.substr(0, at).ends_with(targetSuffix)) continue;
        // "<pid>-XXXXXX" names its writer; "XXXXXX" alone was written before names carried one.
        std::string_view rest = name.substr(at + 5);
        std::optional<long> writer;
        if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
            if (dash == 0 || dash > 10 || !allOf(rest.substr(0, dash), ::isdigit)) continue;
            writer = std::stol(std::string(rest.substr(0, dash)));
            rest = rest.substr(dash + 1);
        }
        if (rest.size() != 6 || !allOf(rest, ::isalnum)) continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const double age = std::difftime(now, info.st_mtime);
        const bool writerGone =
            writer && *writer != ::getpid() && ::kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH;
        if ((writerGone && age >= kTemporaryMoment) || age >= kTemporaryStaleAge) stale.emplace_back(path);
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& path : stale) removed += ::unlink(path.c_str()) == 0;
    return removed;
}

} // namespace core::files
