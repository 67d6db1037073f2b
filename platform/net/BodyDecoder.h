#pragma once
// Undoes the codings of a response body as it arrives, one bounded step at a time: gzip (and its
// alias x-gzip, any number of members), deflate (the zlib format, or raw deflate as some servers
// send it), br and zstd (any number of frames), stacked in any order.
//
// The session decodes bodies itself rather than leaving it to libcurl: libcurl decodes all that
// one network read inflates to before the session can say stop, so a body of high ratio (a few
// kilobytes of zstd make hundreds of megabytes) either filled libcurl's pause buffer or had to
// be taken whole. Here the caller asks for at most one output buffer at a time and stops between
// two steps whenever it likes; the coded bytes it has not handed over stay with it.
//
// Memory: each coding's decoder state (zlib's 32 KiB window, brotli's window of at most 16 MiB,
// zstd's of at most 8 MiB, the most HTTP's zstd coding allows) and, between two stacked codings,
// one buffer of kStageBuffer bytes. A frame that asks for a larger zstd window is refused as
// undecodable.
//
// Not thread-safe: one transfer's decoder is used on the network thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace net::session {

enum class ContentCoding { gzip, deflate, br, zstd };

// The coding a name in a Content-Encoding or Transfer-Encoding field stands for (any case;
// x-gzip is gzip), or nothing for one the session cannot undo (identity and chunked included).
std::optional<ContentCoding> contentCodingNamed(std::string_view name);

class BodyDecoder {
public:
    // `applied` lists the codings in the order the sender applied them, as the fields list them
    // (Content-Encoding's, then Transfer-Encoding's): they are undone from the last to the first.
    // Not empty.
    explicit BodyDecoder(const std::vector<ContentCoding>& applied);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Decodes from the front of `in` into `out`, taking what it uses off `in`, and returns how
    // many bytes it wrote. It stops when `out` is full (more may follow even with `in` empty: ask
    // again) or when it can do nothing more with what `in` holds, which is then all taken. After
    // a failure it writes nothing and failed() is true: the coded bytes are not what their
    // codings say (corrupt, a zstd window too large, or bytes after a stream's end that begin no
    // further gzip member or zstd frame).
    std::size_t decode(std::span<const std::uint8_t>& in, std::span<std::uint8_t> out);

    bool failed() const { return failed_; }
    // Whether any coded byte has come (an empty body is an empty body, whatever its codings).
    bool started() const { return started_; }
    // Whether what came so far is whole: every coding at the end of its stream (of a gzip member
    // or zstd frame), nothing left over between them. False for a body cut short.
    bool complete() const;

    class Stage;

    // Bytes held between two stacked codings.
    static constexpr std::size_t kStageBuffer = 64 * 1024;

private:
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<std::unique_ptr<Stage>> stages_; // in decoding order: stages_[0] takes the coded bytes
    std::vector<Buffer> between_;                // between_[i]: what stages_[i] made for stages_[i + 1]
    bool failed_ = false;
    bool started_ = false;
};

} // namespace net::session
