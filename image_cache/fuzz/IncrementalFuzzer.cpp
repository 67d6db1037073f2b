// Picture bytes fed to the incremental decoder in chunks whose sizes come from the input itself.
// Invariants: no crash or sanitizer report; a partial picture has its full size, or for a large
// picture that size divided by its reduction (rounded up), at a scale that keeps its size in
// points (sides swapped when its EXIF orientation turns it a quarter); once all bytes are in, a
// picture that decodes whole has the same size (reduced only while the decoder is not complete).

#include "platform/core/testing/FuzzCheck.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/DecodePixelLimit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void feed(std::string_view bytes, std::size_t step) {
    gfx::IncrementalDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        decoder.append(bytes.substr(at, step));
        if (auto partial = decoder.image()) {
            const int w = partial->pixelWidth(), h = partial->pixelHeight(), r = partial->reduction();
            const int width = (decoder.pixelWidth() + r - 1) / r, height = (decoder.pixelHeight() + r - 1) / r;
            FUZZ_CHECK((w == width && h == height) || (w == height && h == width));
            FUZZ_CHECK(partial->scale() * r > 0.999 && partial->scale() * r < 1.001);
        }
    }
    // A decoder that did not reach the end still gives a partial picture, averaged down if large.
    auto whole = gfx::Image::decode(bytes);
    auto last = decoder.image();
    if (whole && last && whole.value()->images().empty()) {
        const int r = last->reduction(), width = (whole.value()->pixelWidth() + r - 1) / r, height = (whole.value()->pixelHeight() + r - 1) / r;
        FUZZ_CHECK(last->pixelWidth() * last->pixelHeight() == width * height);
        FUZZ_CHECK(r == 1 || !decoder.complete());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t step = 1 + data[0] % 64;
    feed(bytes, step);
    // Again with the limit lowered to 256 x 256: pictures of more than 62 x 62 pixels then come
    // averaged down while they arrive.
    gfx::testkit::ScopedDecodePixelLimit limit(256 * 256);
    feed(bytes, step);
    return 0;
}
