// GIF bytes through the frame compositor.
// Invariants: no crash or sanitizer report; every frame has the screen's size; past the frame
// budget only one frame comes out; asked to scale down, a screen past the limit comes out within
// the scale-down target.

#include "platform/core/testing/FuzzCheck.h"
#include "platform/gfx/Codecs.h"
#include "platform/gfx/testing/DecodePixelLimit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Screens up to the limit are decoded for real, onto a canvas of up to 256 MB that is filled and
// copied for each frame: under the sanitizers, with every target running side by side, one such
// input can outlast the run's time limit without anything being wrong. The code is the same for
// any screen size, so inputs that declare a screen between this and the limit are left out;
// smaller screens and those past the limit (refused before any canvas) are still tried.
constexpr std::uint64_t kFuzzedScreenPixels = 1u << 20;

std::uint64_t declaredScreenPixels(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    const std::uint64_t width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;  // little-endian, after "GIF89a"
    return width * height;
}

// The same bytes again with the limit lowered to 256 x 256, asked to scale down: screens past
// it are composited on a small canvas, whatever they declare. Every frame is then within the
// scale-down target.
void scaledDown(const std::uint8_t* data, std::size_t size) {
    gfx::testkit::ScopedDecodePixelLimit limit(256 * 256);
    auto gif = gfx::decodeGif(std::string_view(reinterpret_cast<const char*>(data), size), 1, gfx::GifFrames::all, gfx::Image::LargePicture::scaleDown);
    if (!gif) return;
    const auto& first = *gif->frames.front().image;
    const std::uint64_t pixels = static_cast<std::uint64_t>(first.pixelWidth()) * first.pixelHeight();
    FUZZ_CHECK(pixels <= gfx::Image::decodePixelLimit());
    if (declaredScreenPixels(data, size) > gfx::Image::decodePixelLimit()) FUZZ_CHECK(pixels <= gfx::Image::decodePixelBudget());
    for (const auto& frame : gif->frames)
        FUZZ_CHECK(frame.image->pixelWidth() == first.pixelWidth() && frame.image->pixelHeight() == first.pixelHeight());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scaledDown(data, size);
    const std::uint64_t declared = declaredScreenPixels(data, size);
    if (declared > kFuzzedScreenPixels && declared <= gfx::Image::kDecodePixelLimit) return 0;
    auto gif = gfx::decodeGif(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!gif) return 0;
    FUZZ_CHECK(!gif->frames.empty());
    const auto& first = *gif->frames.front().image;
    const std::uint64_t screen = static_cast<std::uint64_t>(first.pixelWidth()) * first.pixelHeight();
    FUZZ_CHECK(gif->frames.size() == 1 || screen * gif->frames.size() <= gfx::kGifFramePixelBudget);
    for (const auto& frame : gif->frames)
        FUZZ_CHECK(frame.image->pixelWidth() == first.pixelWidth() && frame.image->pixelHeight() == first.pixelHeight());
    return 0;
}

