#pragma once
// Test support: bodies in the content codings the session decodes. A body of `inflatedSize` zero
// bytes is made in small pieces, so the caller never holds the inflated body (a gigabyte of gzip
// is about a megabyte, of zstd about 32 KB).

#include <cstddef>
#include <string>
#include <string_view>

namespace net::testkit {

// gzip; deflate in the zlib format HTTP names so, and raw as some servers send it; br; zstd; and
// gzip under zstd, as "Content-Encoding: gzip, zstd" says.
enum class BodyCoding { gzip, deflate, rawDeflate, br, zstd, gzipThenZstd };

std::string encodedZeros(BodyCoding coding, std::size_t inflatedSize);
std::string encodedBody(BodyCoding coding, std::string_view body);
// zstd whose frame asks for a window of 2^windowLog bytes whatever the body's length.
std::string zstdWithWindow(std::string_view body, int windowLog);
// The value of the Content-Encoding field for the coding.
const char* contentCodingName(BodyCoding coding);

inline std::string gzipOfZeros(std::size_t inflatedSize) { return encodedZeros(BodyCoding::gzip, inflatedSize); }

} // namespace net::testkit
