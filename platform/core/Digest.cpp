/*
 * Computes MD5 and SHA-256 digests with OpenSSL's one-shot EVP_Digest and spells them as
 * lower-case hex, and makes and checks random UUIDs in libuuid's upper-case text form. md5 and
 * sha256Hex share digest, which fills the caller's buffer and returns how many bytes it wrote; hex
 * then turns that count of bytes into twice as many digits.
 */
#include "platform/core/Digest.h"

#include <openssl/evp.h>
#include <uuid/uuid.h>

namespace core {

namespace {

std::string hex(const unsigned char* bytes, unsigned length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

unsigned digest(const EVP_MD* type, std::string_view bytes, unsigned char* out) {
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, type, nullptr);
    return length;
}

} // namespace

std::array<std::uint8_t, 16> md5(std::string_view bytes) {
    std::array<std::uint8_t, 16> out{};
    digest(EVP_md5(), bytes, out.data());
    return out;
}

std::string md5Hex(std::string_view bytes) {
    auto d = md5(bytes);
    return hex(d.data(), static_cast<unsigned>(d.size()));
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = digest(EVP_sha256(), bytes, out);
    return hex(out, length);
}

std::string makeUuidString() {
    uuid_t id;
    uuid_generate_random(id);
    // The 36 characters of text plus the terminating NUL that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

bool isUuidString(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Offsets 8, 13, 18 and 23 are the dashes of the 8-4-4-4-12 form; lower-case hex digits
        // fail, as makeUuidString never writes them.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

} // namespace core
