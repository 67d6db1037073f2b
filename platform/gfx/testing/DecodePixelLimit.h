#pragma once
// Test support: the decoders' pixel limit lowered for the life of the object, and with it the
// scale-down target (15/64 of the limit), so that the budget logic is tried on small pictures.
// Restored on destruction. One at a time, on the test's thread.

#include "platform/gfx/Image.h"

#include <cstdint>

namespace gfx::testkit {

class ScopedDecodePixelLimit {
public:
    explicit ScopedDecodePixelLimit(std::uint64_t limit) : previous_(Image::decodePixelLimit()) { Image::setDecodePixelLimit(limit); }
    ~ScopedDecodePixelLimit() { Image::setDecodePixelLimit(previous_); }
    ScopedDecodePixelLimit(const ScopedDecodePixelLimit&) = delete;
    ScopedDecodePixelLimit& operator=(const ScopedDecodePixelLimit&) = delete;

private:
    std::uint64_t previous_;
};

} // namespace gfx::testkit
