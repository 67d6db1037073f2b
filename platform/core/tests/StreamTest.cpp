/*
 * Tests the core streams: input streams over bytes or a file, producer streams fed by writes,
 * output streams to new or existing files, reading onto byte vectors, and the helpers that reserve
 * and copy large byte vectors. Most tests are driven by tables of `StreamCase` entries, and each
 * case is opened and then drained. Each drain goes through `readAll`, so every stream is read the
 * same way. The checks follow each stream from `notOpen` through `open` to `atEnd` or `error`, and
 * then to `closed`.
 */
#include "platform/core/Stream.h"
#include "platform/core/Files.h"
#include "platform/core/LargeBytes.h"
#include "platform/core/testing/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace core;

namespace {

// Drains a stream by asking for at most `piece` bytes per call. The default of 3 forces several
// reads, so "hello, world" (12 bytes) takes four reads.
std::string readAll(InputStream& stream, std::size_t piece = 3) {
    std::string out;
    std::vector<std::uint8_t> buffer(piece);
    while (stream.hasBytesAvailable()) {
        auto n = stream.read(buffer.data(), buffer.size());
        // Zero means nothing more is to come and -1 means an error, as later tests show. Stopping
        // on either keeps a failing stream from looping forever.
        if (n <= 0) break;
        out.append(buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// One row of a table test: `name` labels failures through SCOPED_TRACE, and `expected` is
// everything the stream should yield from its start offset.
struct StreamCase {
    const char* name;
    std::shared_ptr<InputStream> stream;
    std::string expected;
};

// A file holding "hello, world".
std::string writeBody(const testkit::TempHome& home) {
    // This uses EXPECT rather than ASSERT because ASSERT returns void and cannot be used in a
    // function that returns a string.
    const std::string path = home.path() + "/body.txt";
    EXPECT_TRUE(files::writeAtomically(path, std::string_view("hello, world")));
    return path;
}

} // namespace

TEST(StreamTest, BytesAndFilesReadInPiecesToTheirEnd) {
    testkit::TempHome home;
    const std::string path = writeBody(home);
    // The offset cases skip the bytes in front: offset 2 of 5 bytes leaves "abc", and an offset
    // equal to the size leaves an empty stream.
    std::vector<StreamCase> cases = {
        {"bytes", InputStream::withBytes(Bytes{'a', 'b', 'c', 'd', 'e'}), "abcde"},
        {"empty bytes", InputStream::withBytes({}), ""},
        {"bytes from a start offset", InputStream::withBytes(Bytes{'>', '>', 'a', 'b', 'c'}, 2), "abc"},
        {"bytes from their end", InputStream::withBytes(Bytes{'>', '>'}, 2), ""},
        {"file", InputStream::withFile(path), "hello, world"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stream reports `notOpen`; opening is a separate step.
        EXPECT_EQ(c.stream->streamStatus(), StreamStatus::notOpen);
        c.stream->open();
        // The known length counts only from the start offset, so the offset case gives 5 - 2 = 3.
        EXPECT_EQ(c.stream->knownLength(), c.expected.size());
        EXPECT_EQ(readAll(*c.stream), c.expected);
        EXPECT_FALSE(c.stream->hasBytesAvailable());
        std::uint8_t byte;
        // At the end, a read returns 0 rather than -1 and moves the status to `atEnd`.
        EXPECT_EQ(c.stream->read(&byte, 1), 0);
        EXPECT_EQ(c.stream->streamStatus(), StreamStatus::atEnd);
        // Rewinding reads it all again (a body that must go twice).
        ASSERT_TRUE(c.stream->seek(0));
        // A piece of 1024 reads each body in a single call, so rewinding is checked with a
        // different piece size.
        EXPECT_EQ(readAll(*c.stream, 1024), c.expected);
        c.stream->close();
        EXPECT_EQ(c.stream->streamStatus(), StreamStatus::closed);
        // A clean close leaves no error behind.
        EXPECT_FALSE(c.stream->streamError());
    }
}

// Opening fails for a missing path and for a path that is a directory. The failure shows at
// open(), not when the stream is made, and later reads return -1.
TEST(StreamTest, AFileThatCannotBeOpenedFailsAtOpen) {
    testkit::TempHome home;
    // `home.path()` itself is the temporary directory, which exists but cannot be read as a file.
    for (const std::string& path : {home.path() + "/missing", home.path()}) {
        auto stream = InputStream::withFile(path);
        stream->open();
        EXPECT_EQ(stream->streamStatus(), StreamStatus::error) << path;
        ASSERT_TRUE(stream->streamError()) << path;
        EXPECT_EQ(stream->streamError()->domain, kStreamErrorDomain);
        EXPECT_FALSE(stream->hasBytesAvailable());
        std::uint8_t byte;
        EXPECT_EQ(stream->read(&byte, 1), -1);
    }
}

// `toNewFile` refuses a plain file, a link to a file and a link to nothing, each with EEXIST. The
// link's target keeps its content, and the dangling link's target is not created.
TEST(StreamTest, NewFileStreamsNeverWriteThroughWhatIsAlreadyThere) {
    testkit::TempHome home;
    const std::string existing = home.path() + "/existing";
    const std::string target = home.path() + "/target";
    const std::string link = home.path() + "/link";
    const std::string dangling = home.path() + "/dangling";
    ASSERT_TRUE(files::writeAtomically(existing, std::string_view("keep")));
    ASSERT_TRUE(files::writeAtomically(target, std::string_view("keep")));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((home.path() + "/nowhere").c_str(), dangling.c_str()), 0);
    for (const auto& path : {existing, link, dangling}) {
        auto out = OutputStream::toNewFile(path);
        out->open();
        EXPECT_EQ(out->streamStatus(), StreamStatus::error) << path;
        ASSERT_TRUE(out->streamError());
        EXPECT_EQ(out->streamError()->code, EEXIST) << path;
        EXPECT_FALSE(out->hasSpaceAvailable());
    }
    EXPECT_EQ(*files::read(target), (Bytes{'k', 'e', 'e', 'p'}));
    // Opening through the dangling link did not create the file it points to.
    EXPECT_FALSE(files::exists(home.path() + "/nowhere"));

    const std::string fresh = home.path() + "/fresh";
    auto out = OutputStream::toNewFile(fresh);
    out->open();
    ASSERT_TRUE(out->hasSpaceAvailable());
    const std::uint8_t bytes[] = {'o', 'k'};
    EXPECT_EQ(out->write(bytes, 2), 2);
    out->close();
    EXPECT_EQ(*files::read(fresh), (Bytes{'o', 'k'}));
    struct stat info{};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // Only the owner read and write bits are set on a file made this way.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// `readAppending` adds at most the length asked onto what the vector already holds, and returns
// the count added, 0 at the end or -1 on an error. `takeBytes` hands over the backing bytes only
// in the cases checked below.
TEST(StreamTest, ReadingOntoBytesAppendsWhatAReadGivesAndNothingOnAFailure) {
    testkit::TempHome home;
    const std::string path = writeBody(home);
    // The producer is filled and finished before the table is built, so it reads like any finished
    // stream. It is stored as an InputStream.
    auto producer = ProducerStream::create();
    producer->write(std::string_view("made"));
    producer->finish();
    std::vector<StreamCase> cases = {
        {"bytes", InputStream::withBytes(Bytes{'a', 'b', 'c', 'd', 'e'}), "abcde"},
        {"file", InputStream::withFile(path), "hello, world"},
        {"producer", producer, "made"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.stream->open();
        // The leading '>' shows that reads append rather than replace.
        Bytes into{'>'};
        // Pieces of at most the length asked, onto what `into` held.
        EXPECT_EQ(c.stream->readAppending(into, 3), 3);
        while (c.stream->hasBytesAvailable()) {
            // A request of 1 << 20 (1048576) is far more than any body here, so each stream ends
            // within a few calls.
            const auto n = c.stream->readAppending(into, 1 << 20);
            ASSERT_GE(n, 0);
            if (n == 0) break;
        }
        EXPECT_EQ(std::string(into.begin(), into.end()), ">" + c.expected);
        EXPECT_EQ(c.stream->readAppending(into, 8), 0);
        // The last call added nothing: for "abcde" the size stays 1 + 5 = 6.
        EXPECT_EQ(into.size(), c.expected.size() + 1);
    }
    // Bytes nothing has read yet can be handed over whole, once; other streams keep theirs.
    auto unread = InputStream::withBytes(Bytes{'w', 'h', 'o', 'l', 'e'});
    // Taking the bytes also closes the stream, so a second take finds nothing to hand over.
    EXPECT_EQ(unread->takeBytes(), (Bytes{'w', 'h', 'o', 'l', 'e'}));
    EXPECT_EQ(unread->streamStatus(), StreamStatus::closed);
    EXPECT_FALSE(unread->takeBytes());
    // With a start offset, the bytes in front come along and are counted.
    auto framed = InputStream::withBytes(Bytes{'>', 'o', 'w', 'n'}, 1);
    framed->open();
    ASSERT_EQ(framed->startOffset(), 1u);
    // The whole vector comes back, marker included, and `startOffset()` tells the caller where the
    // payload begins.
    EXPECT_EQ(framed->takeBytes(), (Bytes{'>', 'o', 'w', 'n'}));
    EXPECT_EQ(framed->streamStatus(), StreamStatus::closed);
    auto framedBegun = InputStream::withBytes(Bytes{'>', 'a', 'b'}, 1);
    framedBegun->open();
    std::uint8_t byte;
    ASSERT_EQ(framedBegun->read(&byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    // Once a read has consumed a byte, the bytes are no longer handed over.
    EXPECT_FALSE(framedBegun->takeBytes());
    auto begun = InputStream::withBytes(Bytes{'a', 'b'});
    begun->open();
    ASSERT_EQ(begun->read(&byte, 1), 1);
    EXPECT_FALSE(begun->takeBytes());
    // A refused take leaves the stream readable where it was.
    EXPECT_EQ(readAll(*begun), "b");
    auto file = InputStream::withFile(path);
    // A file stream hands over nothing, whether or not it is open, and it can still be read
    // afterwards.
    EXPECT_FALSE(file->takeBytes());
    file->open();
    EXPECT_EQ(readAll(*file), "hello, world");

    // A stream that cannot be read leaves the bytes as they were.
    auto gone = InputStream::withFile(home.path() + "/missing");
    gone->open();
    auto failing = ProducerStream::create();
    failing->open();
    failing->fail(Error{"test", 5, "broken", {}});
    // The cast gives both list elements one type, which a braced list of pointers requires.
    for (InputStream* stream : {gone.get(), static_cast<InputStream*>(failing.get())}) {
        Bytes into{'x'};
        EXPECT_EQ(stream->readAppending(into, 16), -1);
        // On failure nothing is appended, so the vector keeps only its 'x'.
        EXPECT_EQ(into, Bytes{'x'});
    }
}

// `reserveLarge` grows capacity without touching the contents, and `copyLarge` copies exactly. The
// sizes cover zero, small, just under 1 MiB, and 3 and 4 MiB.
TEST(StreamTest, LargeRoomKeepsTheBytesAndHoldsAtLeastWhatWasAsked) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{(1 << 20) - 1}, std::size_t{3 << 20},
                             std::size_t{4 << 20}}) {
        SCOPED_TRACE(size);
        Bytes bytes{'k', 'e', 'p', 't'};
        reserveLarge(bytes, size);
        EXPECT_GE(bytes.capacity(), size);
        EXPECT_EQ(bytes, (Bytes{'k', 'e', 'p', 't'}));
        Bytes source(size);
        // The byte i * 7, truncated to 8 bits, varies from byte to byte, so a misplaced byte
        // breaks equality.
        for (std::size_t i = 0; i < size; ++i) source[i] = static_cast<std::uint8_t>(i * 7);
        const Bytes copy = copyLarge(source);
        EXPECT_EQ(copy, source);
        EXPECT_GE(copy.capacity(), size);
        // At most 2 MiB of room beyond what was asked.
        EXPECT_LE(copy.capacity(), std::max<std::size_t>(size, 1) + (2 << 20));
    }
}

// The readiness handler fires once for each write that makes bytes available and once at finish.
TEST(StreamTest, AProducerSaysWhenItHasBytesItsEndOrItsError) {
    auto stream = ProducerStream::create();
    std::atomic<int> signals{0};
    stream->setReadinessHandler([&] { ++signals; });
    stream->open();
    std::uint8_t buffer[8];
    // Nothing yet is not the end.
    EXPECT_FALSE(stream->hasBytesAvailable());
    // An empty producer that is not finished returns 0 yet stays `open`. Only the status tells
    // "nothing yet" apart from the end.
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(stream->streamStatus(), StreamStatus::open);
    // A producer has no known length.
    EXPECT_FALSE(stream->knownLength());

    stream->write(std::string_view("abc"));
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(stream->hasBytesAvailable());
    EXPECT_EQ(stream->read(buffer, 2), 2);
    // Of the 3 bytes written, 2 were read, so asking for 8 yields the last one, 'c'.
    EXPECT_EQ(stream->read(buffer, 8), 1);
    EXPECT_EQ(buffer[0], 'c');
    stream->finish();
    EXPECT_EQ(signals, 2);
    // With nothing left unread, finishing moves straight to `atEnd`.
    EXPECT_EQ(stream->streamStatus(), StreamStatus::atEnd);

    auto failing = ProducerStream::create();
    failing->open();
    failing->write(std::string_view("x"));
    failing->fail(Error{"test", 5, "broken", {}});
    EXPECT_EQ(failing->streamStatus(), StreamStatus::error);
    // After the failure, a read returns -1 even though 'x' was written and never read.
    EXPECT_EQ(failing->read(buffer, 8), -1);
    EXPECT_EQ(failing->streamError()->code, 5);
}

TEST(StreamTest, WritesGatheredUntilCloseStillReportTheirFailure) {
    // A device that is always full: small writes are taken into the buffer, and the failure
    // shows when they are written out, at close or when a large write comes.
    for (std::size_t size : {std::size_t{10}, std::size_t{200000}}) {
        // `toFile` is used here because /dev/full already exists, and `toNewFile` refuses existing
        // paths.
        auto out = OutputStream::toFile("/dev/full");
        out->open();
        ASSERT_TRUE(out->hasSpaceAvailable());
        std::vector<std::uint8_t> bytes(size, 'f');
        std::int64_t written = out->write(bytes.data(), bytes.size());
        out->close();
        // The failure may come back from the write itself or only at close; either way it must be
        // reported.
        EXPECT_TRUE(written < 0 || out->streamError()) << size;
        // In every case, the error holds ENOSPC after close and the status is `error`.
        ASSERT_TRUE(out->streamError()) << size;
        EXPECT_EQ(out->streamError()->code, ENOSPC);
        EXPECT_EQ(out->streamStatus(), StreamStatus::error);
    }
}
