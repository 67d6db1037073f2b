// Partial pictures taken one after another while the caller holds none, one or two of the ones
// before: each is written over the storage of an earlier one that came back, and still shows
// every row that has come, as a decoder given the same bytes at once shows it.

#include "platform/gfx/Image.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace gfx {
namespace {
namespace reuse {

// Colour that changes from pixel to pixel, so that a stale or missing row shows; half
// transparent where asked.
ImagePtr grain(int w, int h, bool alpha) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    const uint32_t a = alpha ? 0x80u : 0xffu;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 27;
            const uint32_t r = (static_cast<uint32_t>(x * 5) + noise) & 0xff, g = static_cast<uint32_t>(y * 7) & 0xff, b = static_cast<uint32_t>(x + y) & 0xff;
            pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
        }
    return std::make_shared<Image>(w, h, 1, std::move(pixels), alpha);
}

unsigned photo(int x, int y) {
    const unsigned noise = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 28;
    return 0xff000000u | ((static_cast<unsigned>(x * 3) + noise) & 0xff) << 16 | static_cast<unsigned>(y * 5 & 0xff) << 8 | static_cast<unsigned>((x ^ y) & 0xff);
}

// The limit is lowered so that pictures of 200 x 150 and 120 x 500 give partial pictures averaged
// down (three and four times), while smaller ones give them whole. The caller holds the last `held`
// pictures while it asks for the next; a decoder given each prefix of the bytes at once is the
// reference. Storage made new: the decoder's rows, and one picture more than the caller holds.
TEST(gfx_IncrementalDecoder, PartialPicturesReuseStorageAndShowEveryRowThatCame) {
    testkit::ScopedDecodePixelLimit limit(256 * 256);
    struct Case {
        const char* name;
        std::string bytes;
        int width;     // of the partial pictures
        int pictures;  // at least, before the end (a JPEG's rows come 16 at a time)
    };
    const Case cases[] = {
        {"PNG averaged down", *grain(200, 150, false)->pngData(), 67, 30},
        {"PNG with alpha averaged down", *grain(200, 150, true)->pngData(), 67, 30},
        {"JPEG averaged down", testkit::rgbJpeg(120, 500, photo, false), 30, 20},
        {"PNG whole", *grain(40, 96, true)->pngData(), 40, 15},
        {"JPEG whole", testkit::rgbJpeg(40, 96, photo, false), 40, 5},
    };
    for (const auto& c : cases) {
        for (const size_t held : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", pictures held: " + std::to_string(held));
            IncrementalDecoder decoder;
            std::deque<ImagePtr> holding;
            ImagePtr last;
            int pictures = 0;
            // Pieces of uneven length, so that boxes end within pieces and across them.
            const size_t step = c.bytes.size() / 100 + 1;
            for (size_t at = 0, n = 0; at < c.bytes.size(); at += step + n % 3 * 5, ++n) {
                const std::string_view piece = std::string_view(c.bytes).substr(at, step + n % 3 * 5);
                decoder.append(piece);
                ImagePtr picture = decoder.image();
                if (!picture || picture == last || decoder.complete()) continue;
                last = picture;
                ++pictures;
                IncrementalDecoder reference;
                reference.append(std::string_view(c.bytes).substr(0, at + piece.size()));
                ImagePtr expected = reference.image();
                ASSERT_TRUE(expected);
                ASSERT_EQ(picture->pixelWidth(), c.width);
                EXPECT_EQ(picture->pixels(), expected->pixels()) << "picture " << pictures;
                holding.push_back(picture);
                while (holding.size() > held) holding.pop_front();
                picture.reset();
                if (held == 0) last.reset();
            }
            EXPECT_GE(pictures, c.pictures);
            EXPECT_LE(decoder.storagesMade(), held + 2);
            ASSERT_TRUE(decoder.complete());
            EXPECT_EQ(decoder.image()->pixels(), (*Image::decode(c.bytes))->pixels());
        }
    }
}

} // namespace reuse
} // namespace
} // namespace gfx
