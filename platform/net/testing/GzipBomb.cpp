/*
 * Turns a body, given either as bytes or as a count of zero bytes, into one of the HTTP content
 * codings with zlib, brotli or zstd. Each encoder pulls its input from a Source, a callable that
 * hands out pieces of at most 1 MiB and then empty ones. It feeds each piece to its library in the
 * mode for a piece that is not last, and finishes the stream on the first empty piece. Only the
 * encoded output is kept in memory, so gigabytes of zeros never exist at once.
 */
#include "platform/net/testing/GzipBomb.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace net::testkit {

namespace {

// The bytes to encode, a piece at a time: an empty piece ends them.
using Source = std::function<std::string_view()>;

// All pieces view one shared 1 MiB block of zeros, so copies of the function share it; for 2.5 MiB
// it hands out 1 MiB, 1 MiB, 0.5 MiB, then empty pieces for good.
Source zerosSource(std::size_t size) {
    auto zeros = std::make_shared<std::string>(std::size_t(1) << 20, '\0');
    return [zeros, left = size]() mutable {
        const std::size_t piece = std::min(left, zeros->size());
        left -= piece;
        return std::string_view(zeros->data(), piece);
    };
}

// Hands out views of `bytes` itself, 1 MiB at most each, so the caller's body must outlive the
// source.
Source bytesSource(std::string_view bytes) {
    return [bytes]() mutable {
        const std::string_view piece = bytes.substr(0, std::size_t(1) << 20);
        bytes.remove_prefix(piece.size());
        return piece;
    };
}

std::string zlibEncoded(const Source& next, int windowBits) {
    z_stream stream{};
    // windowBits picks the wrapper as zlib defines it: 15 is the zlib format, 15 + 16 gzip, -15
    // raw deflate; memory level 9 is the largest.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> out(1 << 16);
    std::string result;
    int flush = Z_NO_FLUSH;
    do {
        const std::string_view piece = next();
        flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        // Output that fills the buffer to the brim may have more behind it, so the buffer is
        // drained until deflate leaves room in it; with Z_FINISH that means the stream is
        // complete.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            result.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return result;
}

// With a window log, the frame says nothing of the content's length, as a stream's does, and asks
// for a window of that size.
std::string zstdEncoded(const Source& next, std::size_t size, int windowLog = 0) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) throw std::runtime_error("ZSTD_createCCtx");
    if (windowLog > 0) {
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    } else {
        // The frame says how long the content is, as a server that compresses a whole file's would.
        ZSTD_CCtx_setPledgedSrcSize(context, size);
    }
    std::vector<char> out(ZSTD_CStreamOutSize());
    std::string result;
    for (;;) {
        const std::string_view piece = next();
        const ZSTD_EndDirective mode = piece.empty() ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{piece.data(), piece.size(), 0};
        std::size_t remaining = 0;
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            // In continue mode the loop stops once the piece is consumed; in end mode it stops
            // when the library reports nothing left to flush and the frame is complete.
            remaining = ZSTD_compressStream2(context, &output, &input, mode);
            if (ZSTD_isError(remaining)) {
                ZSTD_freeCCtx(context);
                throw std::runtime_error(ZSTD_getErrorName(remaining));
            }
            result.append(out.data(), output.pos);
        } while (mode == ZSTD_e_end ? remaining != 0 : input.pos < input.size);
        if (mode == ZSTD_e_end) break;
    }
    ZSTD_freeCCtx(context);
    return result;
}

std::string brotliEncoded(const Source& next) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) throw std::runtime_error("BrotliEncoderCreateInstance");
    // A middling quality: a body of hundreds of megabytes is encoded in seconds.
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
    std::string result;
    for (;;) {
        const std::string_view piece = next();
        const BrotliEncoderOperation operation = piece.empty() ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        std::size_t availableIn = piece.size();
        const auto* nextIn = reinterpret_cast<const std::uint8_t*>(piece.data());
        do {
            std::size_t availableOut = 0;
            // With no output buffer given, the encoder keeps what it makes and hands it over
            // through BrotliEncoderTakeOutput below.
            if (!BrotliEncoderCompressStream(state, operation, &availableIn, &nextIn, &availableOut, nullptr, nullptr)) {
                BrotliEncoderDestroyInstance(state);
                throw std::runtime_error("BrotliEncoderCompressStream");
            }
            std::size_t size = 0;
            const std::uint8_t* made = BrotliEncoderTakeOutput(state, &size);
            result.append(reinterpret_cast<const char*>(made), size);
        } while (operation == BROTLI_OPERATION_FINISH ? !BrotliEncoderIsFinished(state)
                                                     : availableIn > 0 || BrotliEncoderHasMoreOutput(state));
        if (piece.empty()) break;
    }
    BrotliEncoderDestroyInstance(state);
    return result;
}

std::string encoded(BodyCoding coding, const Source& next, std::size_t size) {
    switch (coding) {
    case BodyCoding::gzip: return zlibEncoded(next, 15 + 16);
    case BodyCoding::deflate: return zlibEncoded(next, 15);
    case BodyCoding::rawDeflate: return zlibEncoded(next, -15);
    case BodyCoding::br: return brotliEncoded(next);
    case BodyCoding::zstd: return zstdEncoded(next, size);
    // gzip is applied first and zstd over its whole output, matching the order the field lists
    // them; the gzip text is held in memory meanwhile and its exact size pledged.
    case BodyCoding::gzipThenZstd: {
        const std::string gzip = zlibEncoded(next, 15 + 16);
        return zstdEncoded(bytesSource(gzip), gzip.size());
    }
    }
    return {};
}

} // namespace

std::string encodedZeros(BodyCoding coding, std::size_t inflatedSize) {
    return encoded(coding, zerosSource(inflatedSize), inflatedSize);
}

std::string encodedBody(BodyCoding coding, std::string_view body) { return encoded(coding, bytesSource(body), body.size()); }

std::string zstdWithWindow(std::string_view body, int windowLog) { return zstdEncoded(bytesSource(body), body.size(), windowLog); }

const char* contentCodingName(BodyCoding coding) {
    switch (coding) {
    case BodyCoding::gzip: return "gzip";
    case BodyCoding::deflate:
    // HTTP has one name for both deflate forms, so a raw stream goes out labelled as zlib deflate.
    case BodyCoding::rawDeflate: return "deflate";
    case BodyCoding::br: return "br";
    case BodyCoding::zstd: return "zstd";
    case BodyCoding::gzipThenZstd: return "gzip, zstd";
    }
    return "";
}

} // namespace net::testkit
