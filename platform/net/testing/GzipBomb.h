#pragma once
// Test support: a body of `inflatedSize` zero bytes in a content coding, made in small pieces so
// the caller never holds the inflated body (a gigabyte of gzip is about a megabyte, of zstd about
// 32 KB).

#include <cstddef>
#include <string>

namespace net::testkit {

// The codings a body of zeros comes in: gzip, deflate (the zlib format HTTP names so) and zstd.
enum class ZerosCoding { gzip, deflate, zstd };

std::string encodedZeros(ZerosCoding coding, std::size_t inflatedSize);
// The name of the coding in a Content-Encoding field.
const char* contentCodingName(ZerosCoding coding);

inline std::string gzipOfZeros(std::size_t inflatedSize) { return encodedZeros(ZerosCoding::gzip, inflatedSize); }

} // namespace net::testkit
