#include "platform/net/testing/GzipBomb.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace net::testkit {

namespace {

std::string zlibOfZeros(std::size_t inflatedSize, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string result;
    std::size_t left = inflatedSize;
    int flush = Z_NO_FLUSH;
    do {
        std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(piece);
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

std::string zstdOfZeros(std::size_t inflatedSize) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) throw std::runtime_error("ZSTD_createCCtx");
    // The frame says how long the content is, as a server that compresses a whole file's would.
    ZSTD_CCtx_setPledgedSrcSize(context, inflatedSize);
    std::vector<char> zeros(1 << 20, 0);
    std::vector<char> out(ZSTD_CStreamOutSize());
    std::string result;
    std::size_t left = inflatedSize;
    for (;;) {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{zeros.data(), piece, 0};
        std::size_t remaining = 0;
        do {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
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

} // namespace

std::string encodedZeros(ZerosCoding coding, std::size_t inflatedSize) {
    switch (coding) {
    case ZerosCoding::gzip: return zlibOfZeros(inflatedSize, 15 + 16);
    case ZerosCoding::deflate: return zlibOfZeros(inflatedSize, 15);
    case ZerosCoding::zstd: return zstdOfZeros(inflatedSize);
    }
    return {};
}

const char* contentCodingName(ZerosCoding coding) {
    switch (coding) {
    case ZerosCoding::gzip: return "gzip";
    case ZerosCoding::deflate: return "deflate";
    case ZerosCoding::zstd: return "zstd";
    }
    return "";
}

} // namespace net::testkit
