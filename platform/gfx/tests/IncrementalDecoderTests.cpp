// Pictures decoded while their bytes arrive: rows received so far at the top, the rest
// transparent, and the whole picture once every byte is in.

#include "platform/gfx/Image.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace gfx {
namespace {

ImagePtr stripes(int w, int h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = 0xff000000u | static_cast<uint32_t>((y * 4) << 16 | (x * 4) << 8 | 0x40);
    return std::make_shared<Image>(w, h, 1, std::move(pixels), false);
}

// Stripes at half alpha but for a transparent column.
ImagePtr halfTransparent(int w, int h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = x == 3 ? 0 : 0x80000000u | static_cast<uint32_t>((y * 2) << 16 | (x * 2) << 8 | 0x20);
    return std::make_shared<Image>(w, h, 1, std::move(pixels), true);
}

// Partial pictures, whether the caller lets each go before asking for the next (its storage then
// serves the next, which adds the rows that came since) or holds on to the one before; read to its
// end, the decoder is complete and its picture is the plain decode's, alpha and all.
TEST(gfx_IncrementalDecoder, PartialPicturesGrowFromTheTopAndEndAsTheWholeOne) {
    struct Case {
        const char* name;
        std::string bytes;
        bool holdPrevious;
    };
    auto source = stripes(48, 40);
    const Case cases[] = {{"PNG", *source->pngData(), false},
                          {"PNG, the picture before held", *source->pngData(), true},
                          {"PNG with alpha", *halfTransparent(48, 40)->pngData(), false},
                          {"JPEG", *source->jpegData(1.0), false},
                          {"JPEG, the picture before held", *source->jpegData(1.0), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr previous;
        auto whole = Image::decode(c.bytes);
        ASSERT_TRUE(whole.ok());
        std::mt19937 random(7);
        IncrementalDecoder decoder;
        size_t at = 0;
        bool sawPartial = false;
        while (at < c.bytes.size()) {
            size_t n = std::min<size_t>(c.bytes.size() - at, 1 + random() % 17);
            decoder.append(std::string_view(c.bytes).substr(at, n));
            at += n;
            auto partial = decoder.image();
            if (!partial) continue;
            if (c.holdPrevious) previous = partial;
            EXPECT_EQ(partial->pixelWidth(), 48);
            EXPECT_EQ(partial->pixelHeight(), 40);
            // Every row is either the final row or still fully transparent, and rows fill from the top.
            bool transparentSeen = false;
            for (int y = 0; y < 40; ++y) {
                bool empty = partial->pixel(0, y) == 0 && partial->pixel(47, y) == 0;
                if (empty) {
                    transparentSeen = true;
                    sawPartial = true;
                } else {
                    EXPECT_FALSE(transparentSeen) << "row " << y;
                    const auto row = [y](const Image& image) { return std::vector<uint32_t>(image.pixels().begin() + y * 48, image.pixels().begin() + (y + 1) * 48); };
                    EXPECT_EQ(row(*partial), row(**whole)) << "row " << y;
                }
            }
        }
        EXPECT_TRUE(sawPartial);
        auto final = decoder.image();
        ASSERT_TRUE(final);
        EXPECT_TRUE(decoder.complete());
        EXPECT_EQ(final->pixels(), (*whole)->pixels());
        EXPECT_EQ(final->hasAlpha(), (*whole)->hasAlpha());
        EXPECT_FALSE(decoder.failed());
    }
}

// Gradients with grain: enough detail that every scan of a progressive JPEG adds to the picture.
unsigned photo(int x, int y) {
    const unsigned grain = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 28;
    return 0xff000000u | static_cast<unsigned>(x * 2 + grain) << 16 | static_cast<unsigned>(y * 3) << 8 | static_cast<unsigned>((x + y) & 0xff);
}

// Mean difference per channel between two pictures of the same size.
double meanDifference(const Image& a, const Image& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(static_cast<int>(a.pixels()[i] >> shift & 0xff) - static_cast<int>(b.pixels()[i] >> shift & 0xff));
    return sum / (3.0 * static_cast<double>(a.pixels().size()));
}

// A progressive JPEG shows whole, opaque pictures once its first scan has come, coarse first and
// closer to the end as scans complete, with fewer output passes than pieces of data, and ends as
// the plain decode of its bytes, pixel for pixel. A picture handed out never changes afterwards,
// and asking again before anything new was decoded gives the same one.
TEST(gfx_IncrementalDecoder, ProgressiveJpegsRefineWholePicturesAsScansComplete) {
    struct Case {
        const char* name;
        int width, height;
        size_t piece;
    };
    const Case cases[] = {
        {"120 x 80 in pieces of 61 bytes", 120, 80, 61},
        {"odd sides, pieces of 1 byte", 37, 29, 1},
        {"fed whole", 64, 48, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = testkit::rgbJpeg(c.width, c.height, photo, true);
        auto whole = Image::decode(jpeg);
        ASSERT_TRUE(whole.ok());
        IncrementalDecoder decoder;
        std::vector<ImagePtr> pictures;
        std::vector<std::vector<uint32_t>> handedOut;
        int pieces = 0;
        for (size_t at = 0; at < jpeg.size(); at += c.piece, ++pieces) {
            decoder.append(std::string_view(jpeg).substr(at, c.piece));
            ImagePtr picture = decoder.image();
            EXPECT_EQ(decoder.image(), picture) << "nothing new: the same picture";
            if (!picture || (!pictures.empty() && picture == pictures.back())) continue;
            ASSERT_EQ(picture->pixelWidth(), c.width);
            ASSERT_EQ(picture->pixelHeight(), c.height);
            EXPECT_FALSE(picture->hasAlpha());
            for (uint32_t p : picture->pixels()) ASSERT_EQ(p >> 24, 0xffu) << "every pixel is there";
            pictures.push_back(picture);
            handedOut.push_back(picture->pixels());
        }
        ASSERT_TRUE(decoder.complete());
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.back()->pixels(), (*whole)->pixels());
        for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i]->pixels(), handedOut[i]) << "picture " << i << " changed";
        if (c.piece >= jpeg.size()) {
            EXPECT_EQ(decoder.outputPasses(), 1);  // all at once: only the exact pass
            continue;
        }
        ASSERT_GE(pictures.size(), 3u) << "partial pictures before the end";
        EXPECT_EQ(decoder.outputPasses(), static_cast<int>(pictures.size()));
        EXPECT_LT(decoder.outputPasses(), pieces / 4);
        const double first = meanDifference(*pictures.front(), **whole), last = meanDifference(*pictures[pictures.size() - 2], **whole);
        EXPECT_GT(first, 0.5) << "the first picture is coarse";
        EXPECT_LT(last, first) << "later ones are closer";
    }
}

// A progressive JPEG cut before its first scan is complete gives no picture; damaged or hostile
// data fails without one, or stops at what it gave, never past the pixel limit.
TEST(gfx_IncrementalDecoder, CutOrDamagedProgressiveJpegs) {
    const std::string jpeg = testkit::rgbJpeg(64, 48, photo, true);
    const size_t firstScan = jpeg.find("\xff\xda"), secondScan = jpeg.find("\xff\xda", firstScan + 2);
    ASSERT_NE(secondScan, std::string::npos);
    std::string garbled = jpeg;
    for (size_t i = secondScan + 20; i < garbled.size() - 2; i += 7) garbled[i] = static_cast<char>(garbled[i] ^ 0x5a);
    std::string huge = jpeg;
    const size_t frame = huge.find("\xff\xc2");  // the progressive frame header: height, then width
    ASSERT_NE(frame, std::string::npos);
    huge.replace(frame + 5, 4, "\x7f\xff\x7f\xff");
    struct Case {
        const char* name;
        std::string bytes;
        bool picture;
    } cases[] = {
        {"headers only", jpeg.substr(0, firstScan + 12), false},
        {"within the first scan", jpeg.substr(0, (firstScan + secondScan) / 2), false},
        {"after the first scan", jpeg.substr(0, secondScan + 2), true},
        {"every byte but the end marker", jpeg.substr(0, jpeg.size() - 2), true},
        {"32767 x 32767 declared", huge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IncrementalDecoder decoder;
        for (size_t at = 0; at < c.bytes.size(); at += 50) decoder.append(std::string_view(c.bytes).substr(at, 50));
        EXPECT_EQ(decoder.image() != nullptr, c.picture);
        EXPECT_FALSE(decoder.complete());
        EXPECT_FALSE(Image::decode(c.bytes)) << "the plain decode refuses it too";
    }
    IncrementalDecoder decoder;
    decoder.append(garbled);
    if (ImagePtr picture = decoder.image()) {
        EXPECT_EQ(picture->pixelWidth(), 64);
    }
}

// A picture of `w` x `h`: colour that changes from pixel to pixel, half transparent where asked.
ImagePtr grainy(int w, int h, bool alpha) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = alpha ? 0x80u : 0xffu, colour = photo(x, y) & 0xffffffu;
            const auto mul = [a](uint32_t c) { return c * a / 255; };
            pixels[static_cast<size_t>(y) * w + x] = a << 24 | mul(colour >> 16 & 0xff) << 16 | mul(colour >> 8 & 0xff) << 8 | mul(colour & 0xff);
        }
    return std::make_shared<Image>(w, h, 1, std::move(pixels), alpha);
}

// The rows [top, bottom) of `picture` averaged into `columns` boxes side by side: the mean of
// each channel over a box's pixels, rounded to nearest. Worked out here, apart from the decoder's
// own averaging, so that a fault there cannot hide in the expectation.
std::vector<uint32_t> boxMeans(const Image& picture, int columns, int top, int bottom) {
    std::vector<uint32_t> out(static_cast<size_t>(columns));
    const int width = picture.pixelWidth();
    for (int x = 0; x < columns; ++x) {
        const int left = x * width / columns, right = (x + 1) * width / columns;
        const uint64_t n = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top);
        uint64_t sum[4] = {};
        for (int sy = top; sy < bottom; ++sy)
            for (int sx = left; sx < right; ++sx)
                for (int c = 0; c < 4; ++c) sum[c] += picture.pixel(sx, sy) >> (8 * c) & 0xff;
        for (int c = 0; c < 4; ++c) out[static_cast<size_t>(x)] |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
    }
    return out;
}

// A large picture's partial pictures come averaged down, so that the caller's picture beside the
// decoder's own rows does not hold the picture twice: whole factors that bring them within a
// quarter of the scale-down target, at a scale that keeps the picture's size in points. Rows that
// come in order are their boxes of the plain decode averaged down, a box still coming averaged over
// the rows it has; the last picture is the plain decode whole. Here the limit is lowered so that a
// 200 x 150 picture (15 times the 960 pixels allowed) comes three times smaller.
TEST(gfx_IncrementalDecoder, LargePicturesArriveAveragedDown) {
    testkit::ScopedDecodePixelLimit limit(256 * 256);
    ASSERT_EQ(Image::decodePixelBudget() / 4, 3840u);
    struct Case {
        const char* name;
        std::string bytes;
        bool rowsInOrder;
        bool holdPrevious;
    };
    const Case cases[] = {
        {"PNG", *grainy(200, 150, false)->pngData(), true, false},
        // One grey, stored uncompressed so that pieces end inside rows: a box in part is as grey
        // as a whole one, not darker or fainter.
        {"solid grey PNG", testkit::largePng(200, 150, testkit::PngLayout::grey, 0), true, false},
        {"PNG with alpha, the picture before held", *grainy(200, 150, true)->pngData(), true, true},
        {"JPEG", testkit::rgbJpeg(200, 150, photo, false), true, false},
        {"interlaced PNG", testkit::largePng(200, 150, testkit::PngLayout::interlacedGrey, 0), false, false},
        {"progressive JPEG", testkit::rgbJpeg(200, 150, photo, true), false, true},
    };
    // Boxes in part told from whole ones (a grey one in part looks whole, as it should).
    int boxesInPart = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = Image::decode(c.bytes);
        ASSERT_TRUE(whole.ok());
        const std::vector<uint32_t> small = scalePixels((*whole)->pixels(), {200, 150}, {67, 50});
        IncrementalDecoder decoder;
        ImagePtr previous;
        int partials = 0;
        // The end marker (PNG's IEND chunk, JPEG's EOI) comes on its own, after every row.
        const size_t end = c.bytes.size() - (c.bytes.starts_with("\x89PNG") ? 12 : 2);
        for (size_t at = 0; at < c.bytes.size(); at = at < end ? std::min(at + 97, end) : c.bytes.size()) {
            decoder.append(std::string_view(c.bytes).substr(at, at < end ? std::min<size_t>(97, end - at) : c.bytes.size() - at));
            ImagePtr partial = decoder.image();
            if (!partial || decoder.complete() || partial == previous) continue;
            ++partials;
            if (c.holdPrevious) previous = partial;
            ASSERT_EQ(partial->pixelWidth(), 67);
            ASSERT_EQ(partial->pixelHeight(), 50);
            EXPECT_EQ(partial->reduction(), 3);
            EXPECT_DOUBLE_EQ(partial->size().width, 201);
            EXPECT_DOUBLE_EQ(partial->size().height, 150);
            if (!c.rowsInOrder) continue;
            // Boxes whole from the top, then at most one box in part, then transparent rows.
            int y = 0;
            const auto row = [](const std::vector<uint32_t>& pixels, int r) { return std::vector<uint32_t>(pixels.begin() + r * 67, pixels.begin() + (r + 1) * 67); };
            while (y < 50 && row(partial->pixels(), y) == row(small, y)) ++y;
            if (y < 50 && partial->pixel(0, y) != 0) {
                // A box in part is the average of the rows it has (at least one, not all), divided
                // by their count rather than by the box's height.
                const int top = y * 150 / 50, bottom = (y + 1) * 150 / 50;
                bool some = false;
                for (int rows = 1; rows < bottom - top && !some; ++rows) some = row(partial->pixels(), y) == boxMeans(**whole, 67, top, top + rows);
                EXPECT_TRUE(some) << "row " << y << " is no average of its box's first rows: 0x" << std::hex << partial->pixel(0, y);
                ++boxesInPart;
                ++y;
            }
            for (; y < 50; ++y) EXPECT_EQ(row(partial->pixels(), y), std::vector<uint32_t>(67, 0)) << "row " << y;
        }
        EXPECT_GE(partials, 2);
        ASSERT_TRUE(decoder.complete());
        ImagePtr last = decoder.image();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->pixels(), (*whole)->pixels());
        EXPECT_EQ(last->reduction(), 1);
        EXPECT_EQ(last->scale(), 1);
    }
    EXPECT_GT(boxesInPart, 0) << "no partial picture showed a box in part";
}

TEST(gfx_IncrementalDecoder, OtherOrDamagedBytesGiveNoPicture) {
    IncrementalDecoder gif;
    gif.append("GIF89a....");
    EXPECT_TRUE(gif.failed());
    EXPECT_EQ(gif.image(), nullptr);
    IncrementalDecoder damaged;
    std::string png = *stripes(4, 4)->pngData();
    png[12] = 'X';  // the header chunk's name
    damaged.append(png);
    EXPECT_EQ(damaged.image(), nullptr);
    IncrementalDecoder empty;
    EXPECT_EQ(empty.image(), nullptr);
    EXPECT_EQ(empty.pixelWidth(), 0);
}

} // namespace
} // namespace gfx
