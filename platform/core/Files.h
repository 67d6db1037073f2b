#pragma once
// Small file helpers with the guarantees the app's storage needs: a write either lands whole or
// leaves the old file untouched (temporary file, flush, rename, flush of the folder), and a read
// reports a missing file apart from an unreadable one.

#include "platform/core/Error.h"
#include "platform/core/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace core::files {

inline constexpr std::string_view kErrorDomain = "core.files";
// Codes: the errno of the failing call.

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Reads a regular file whole (a link to one is followed). Anything else (a FIFO, a device, a
// socket, a folder) is refused with EINVAL without waiting for it: the file is opened without
// blocking and looked at before it is read. A file longer than `maxLength` is refused with EFBIG
// before a byte is read, and so is one that grows past it while it is read.
// `expectedLength` is the length the caller already knows the file to have (0: unknown); it
// spares asking the file system for room, and a file of another length is still read whole.
Expected<Bytes> read(const std::string& path, std::size_t expectedLength = 0, std::size_t maxLength = kNoLimit);
bool exists(const std::string& path);

// Writes the whole file atomically with the given permission bits.
Status writeAtomically(const std::string& path, const Bytes& bytes, mode_t mode = 0644);
Status writeAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Creates the folder and its parents.
Status createDirectories(const std::string& path, mode_t mode = 0755);
Status remove(const std::string& path);
Status rename(const std::string& from, const std::string& to);
// Moves a file to a path where nothing is yet: fails with EEXIST, leaving both files as they
// were, when something is there. Across file systems the file is copied (with its permission
// bits) to a temporary file beside the destination, which then takes the destination's name
// without replacing anything, and the original is removed; a copy that fails leaves no
// destination and keeps the original.
Status move(const std::string& from, const std::string& to);

// Keeps a file that cannot be used without destroying it: renames it to "<path>.corrupt.1",
// first shifting the older ones up (".1" -> ".2" ...) as far as the first free slot. When all
// `slots` are taken, the smallest kept copy (the oldest of equals) makes room, so the copy that
// held the most is never removed for one that holds less. Gives the path it now has.
Expected<std::string> moveAside(const std::string& path, int slots = 3);

// Temporary files are named "<file>.tmp-<pid of the writer>-XXXXXX". A process killed mid-write
// leaves its temporary file behind; removeStaleTemporaries removes, from one folder, the regular
// files of that pattern (and of the older "<file>.tmp-XXXXXX" one) whose <file> ends with
// `targetSuffix` and whose writer is gone: its process no longer exists and the file is
// kTemporaryMoment old, or the file is kTemporaryStaleAge old, whoever wrote it (a process that
// is not the writer may have its pid by now; and a write takes seconds at most, so a writer that
// was held that long has its rename fail, and its store retries). Gives how many were removed.
// Another process of the same home that is writing is never disturbed: its pid is alive.
inline constexpr double kTemporaryMoment = 10;        // seconds
inline constexpr double kTemporaryStaleAge = 10 * 60; // seconds
int removeStaleTemporaries(const std::string& folder, std::string_view targetSuffix);

// Seams for fault-injection tests: while set, the Nth whole-file write from now (an atomic write
// or the copy of a move) fails (1 = next).
void failWriteForTesting(int nth);
// While true, every move takes the road across file systems, as if the two paths were on
// different ones.
void moveAcrossFileSystemsForTesting(bool always);
// While set (non-zero), reads of this one path fail with this errno (for example EACCES, which
// a test run by root cannot get from the file's mode), until a file is written or renamed there
// or away from there.
void failReadsForTesting(const std::string& path, int error);

} // namespace core::files
