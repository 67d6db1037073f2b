// A coded body as a server sends it. The first byte chooses the codings (one or two of gzip,
// deflate, br and zstd), the second the size of the pieces it comes in, the third the room for
// each decoded piece; the rest is the body.
// Invariants: no crash or sanitizer report; a step writes no more than its room; with room left
// and no failure every coded byte is taken; a failed decoder makes nothing more and is never
// complete. What a body decodes to is capped (a few bytes of zstd make gigabytes).

#include "platform/core/testing/FuzzCheck.h"
#include "platform/net/BodyDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    using net::session::ContentCoding;
    constexpr ContentCoding kCodings[] = {ContentCoding::gzip, ContentCoding::deflate, ContentCoding::br, ContentCoding::zstd};
    std::vector<ContentCoding> applied{kCodings[data[0] & 3]};
    if (data[0] & 4) applied.push_back(kCodings[(data[0] >> 3) & 3]);
    const std::size_t pieceSize = std::size_t(data[1]) * 64 + 1;
    std::vector<std::uint8_t> room(std::size_t(data[2]) * 256 + 1);
    net::session::BodyDecoder decoder(applied);
    std::span<const std::uint8_t> body(data + 3, size - 3);
    std::size_t made = 0;
    constexpr std::size_t kMostMade = std::size_t(16) << 20;
    while (!body.empty() && made < kMostMade && !decoder.failed()) {
        const std::size_t n = std::min(pieceSize, body.size());
        std::span<const std::uint8_t> in = body.first(n);
        body = body.subspan(n);
        for (;;) {
            const std::size_t piece = decoder.decode(in, room);
            FUZZ_CHECK(piece <= room.size());
            made += piece;
            if (decoder.failed()) {
                FUZZ_CHECK(piece == 0);
                break;
            }
            if (piece < room.size()) {
                FUZZ_CHECK(in.empty());
                break;
            }
            if (made >= kMostMade) break;
        }
    }
    if (decoder.failed()) {
        std::span<const std::uint8_t> more(data, size);
        FUZZ_CHECK(decoder.decode(more, room) == 0);
        FUZZ_CHECK(!decoder.complete());
    }
    return 0;
}
