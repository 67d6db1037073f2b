// The decoders' pixel budget: sizes are checked before any pixel is allocated, pictures over the
// budget are refused or (where asked) averaged down as their rows arrive, and streams cut short
// fail.

#include "platform/core/testing/Sanitizers.h"
#include "platform/gfx/Codecs.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace gfx {
namespace {

using testkit::PngLayout;

// The sanitizers reserve terabytes of address space: a limit on it says nothing under them.
constexpr bool kAddressSpaceIsMeaningful = !core::testing::kAddressSanitizer;

TEST(gfx_PixelBudget, SizesWithinTheBudget) {
    struct Case {
        PixelSize in, out;
    } cases[] = {
        {{3965, 3965}, {3965, 3965}},      // 15721225 pixels: within
        {{16384, 16384}, {3965, 3965}},    // each side by sqrt(budget / area)
        {{4096, 4096}, {3965, 3965}},
        {{16384, 1000}, {16052, 979}},
        {{16384, 1}, {16384, 1}},
        {{0, 5}, {0, 5}},  // no picture: left as it is
    };
    for (const auto& c : cases) {
        const PixelSize out = sizeWithinPixelBudget(c.in, Image::kDecodePixelBudget);
        EXPECT_EQ(out.width, c.out.width) << c.in.width << " x " << c.in.height;
        EXPECT_EQ(out.height, c.out.height) << c.in.width << " x " << c.in.height;
        EXPECT_LE(out.area(), Image::kDecodePixelBudget);
    }
}

// Each output pixel is the rounded mean of its source box, channel by channel.
TEST(gfx_PixelBudget, RowsAverageIntoTheirBoxes) {
    // 5 x 3 into 2 x 1: columns [0, 2) and [2, 5), all three rows.
    const std::uint32_t source[3][5] = {
        {0xff000000, 0xff000002, 0xff0000f0, 0xff0000f0, 0xff0000f0},
        {0xff000004, 0xff000006, 0x00000000, 0x00000000, 0x00000000},
        {0xff000008, 0xff00000a, 0xff0000f0, 0xff0000f0, 0xff0000f3},
    };
    DecodedRows rows({5, 3}, {2, 1});
    for (const auto& row : source) {
        std::copy(std::begin(row), std::end(row), rows.nextRow());
        rows.rowDone();
    }
    EXPECT_TRUE(rows.complete());
    // Left: blue (0+2+4+6+8+10)/6 = 5. Right: alpha 6*255/9 = 170, blue (6*240+3)/9 = 160.33 -> 160.
    EXPECT_EQ(rows.take(), (std::vector<std::uint32_t>{0xff000005, 0xaa0000a0}));

    DecodedRows whole({2, 2}, {2, 2});
    for (std::uint32_t v : {1u, 2u}) {
        std::fill_n(whole.nextRow(), 2, v);
        whole.rowDone();
    }
    EXPECT_EQ(whole.take(), (std::vector<std::uint32_t>{1, 1, 2, 2}));
}

// The plain box filter: each output pixel the rounded mean of its source box, channel by channel.
std::vector<std::uint32_t> boxFiltered(const std::vector<std::uint32_t>& words, PixelSize source, PixelSize out) {
    const auto edges = [](int whole, int parts) {
        std::vector<int> at;
        for (int i = 0; i <= parts; ++i) at.push_back(static_cast<int>(static_cast<std::int64_t>(i) * whole / parts));
        return at;
    };
    const std::vector<int> rows = edges(source.height, out.height), columns = edges(source.width, out.width);
    std::vector<std::uint32_t> result;
    result.reserve(static_cast<std::size_t>(out.area()));
    for (std::size_t y = 0; y < rows.size() - 1; ++y)
        for (std::size_t x = 0; x < columns.size() - 1; ++x) {
            const int y0 = rows[y], y1 = rows[y + 1], x0 = columns[x], x1 = columns[x + 1];
            std::uint64_t sum[4] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = words[static_cast<std::size_t>(sy) * static_cast<std::size_t>(source.width) + static_cast<std::size_t>(sx)];
                    sum[0] += p & 0xff;
                    sum[1] += p >> 8 & 0xff;
                    sum[2] += p >> 16 & 0xff;
                    sum[3] += p >> 24;
                }
            const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c) p |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            result.push_back(p);
        }
    return result;
}

// Rows in each layout average as the same pixels given as words would under the plain box filter;
// widths that are no multiple of 16 and boxes of several sizes.
TEST(gfx_PixelBudget, RowsOfEveryLayoutAverageIntoTheirBoxes) {
    const struct {
        PixelSize source, out;
    } sizes[] = {{{7, 5}, {3, 2}}, {{37, 19}, {5, 4}}, {{33, 40}, {32, 9}}, {{100, 3}, {1, 1}}};
    for (const RowLayout layout : {RowLayout::grey, RowLayout::greyAlpha, RowLayout::bgr, RowLayout::pixelWords})
        for (const auto& size : sizes) {
            SCOPED_TRACE(static_cast<int>(layout));
            SCOPED_TRACE(std::to_string(size.source.width) + " x " + std::to_string(size.source.height));
            const std::size_t channels = static_cast<std::size_t>(layout), width = static_cast<std::size_t>(size.source.width);
            std::uint32_t seed = 12345;
            std::vector<std::uint32_t> words;  // the same pixels as words
            DecodedRows rows(size.source, size.out, layout);
            for (int y = 0; y < size.source.height; ++y) {
                auto* bytes = reinterpret_cast<unsigned char*>(rows.nextRow());
                for (std::size_t x = 0; x < width; ++x) {
                    std::uint32_t s[4];
                    for (std::size_t c = 0; c < channels; ++c) {
                        seed = seed * 1103515245u + 12345u;
                        s[c] = seed >> 16 & 0xff;
                        bytes[x * channels + c] = static_cast<unsigned char>(s[c]);
                    }
                    switch (layout) {
                    case RowLayout::grey: words.push_back(0xff000000u | s[0] * 0x010101u); break;
                    case RowLayout::greyAlpha: words.push_back(s[1] << 24 | s[0] * 0x010101u); break;
                    case RowLayout::bgr: words.push_back(0xff000000u | s[2] << 16 | s[1] << 8 | s[0]); break;
                    case RowLayout::pixelWords: words.push_back(s[3] << 24 | s[2] << 16 | s[1] << 8 | s[0]); break;
                    }
                }
                rows.rowDone();
            }
            ASSERT_TRUE(rows.complete());
            EXPECT_EQ(rows.take(), boxFiltered(words, size.source, size.out));
        }
}

// A PNG of each colour type and depth just over the budget (16384 x 961 to 16375 x 960: boxes of
// one and two pixels) scales down to what the plain box filter makes of its whole decode, alpha
// premultiplied before it is averaged; an interlaced one too, through its whole-picture path.
TEST(gfx_PixelBudget, PngsOfEveryKindScaleDownAsTheirWholePicture) {
    struct Case {
        const char* name;
        int colourType, bitDepth;
        bool interlaced;
        std::vector<unsigned> transparency;
    };
    const Case cases[] = {
        {"grey", 0, 8, false, {}},
        {"grey, 2 bits, a transparent grey", 0, 2, false, {2}},
        {"grey and alpha", 4, 8, false, {}},
        {"grey and alpha, 16 bits, interlaced", 4, 16, true, {}},
        {"palette, 4 bits, with alphas", 3, 4, false, {0, 255, 128, 7, 200, 64, 255, 1}},
        {"RGB", 2, 8, false, {}},
        {"RGB, 16 bits, a transparent colour", 2, 16, false, {850, 1361, 1872}},  // the colour at (100, 50)
        {"RGBA", 6, 8, false, {}},
    };
    constexpr unsigned kWidth = 16384, kHeight = 961;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::PngShape shape;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.colourType = c.colourType;
        shape.bitDepth = c.bitDepth;
        shape.interlaced = c.interlaced;
        shape.compression = 0;  // stored: quick to write and to read
        shape.transparency = c.transparency;
        if (c.colourType == 3)
            for (unsigned i = 0; i < 1u << c.bitDepth; ++i)
                for (unsigned k = 0; k < 3; ++k) shape.palette.push_back(static_cast<unsigned char>(i * (37 + 20 * k) + 11 * k));
        const int samples = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
        const int depth = c.bitDepth;
        shape.row = [samples, depth](unsigned y, std::vector<unsigned char>& row) {
            std::fill(row.begin(), row.end(), 0);
            for (unsigned x = 0; x < kWidth; ++x)
                for (int s = 0; s < samples; ++s) {
                    // Every channel its own slopes, through every value of the depth.
                    const unsigned value = (x * (7 + 2 * s) + y * (3 + 5 * s) + 61 * s) & ((1u << depth) - 1);
                    const std::size_t at = (static_cast<std::size_t>(x) * samples + static_cast<std::size_t>(s)) * static_cast<std::size_t>(depth);
                    if (depth == 16) {
                        row[at / 8] = static_cast<unsigned char>(value >> 8);
                        row[at / 8 + 1] = static_cast<unsigned char>(value);
                    } else {
                        row[at / 8] |= static_cast<unsigned char>(value << (8 - depth - at % 8));
                    }
                }
        };
        const std::string png = testkit::makePng(shape);
        auto whole = Image::decode(png);
        auto scaled = Image::decode(png, 1, Image::LargePicture::scaleDown);
        ASSERT_TRUE(whole && scaled);
        ASSERT_EQ((*scaled)->pixelWidth(), 16375);
        ASSERT_EQ((*scaled)->pixelHeight(), 960);
        EXPECT_EQ((*scaled)->hasAlpha(), (*whole)->hasAlpha());
        if (!c.transparency.empty()) {
            EXPECT_EQ((*whole)->pixel(100, 50) >> 24, c.colourType == 3 ? 128u : 0u);
        }
        const auto expected = boxFiltered((*whole)->pixels(), {static_cast<int>(kWidth), static_cast<int>(kHeight)}, {16375, 960});
        const auto& got = (*scaled)->pixels();
        const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        if (differ.first != got.end()) {
            const auto at = differ.first - got.begin();
            ADD_FAILURE() << "first difference at (" << at % 16375 << ", " << at / 16375 << "): " << std::hex << *differ.first
                          << " instead of " << *differ.second;
        }
    }
}

TEST(gfx_PixelBudget, LargePicturesAreRefusedOrScaledDown) {
    struct Case {
        const char* name;
        std::string bytes;
        Image::LargePicture large;
        int width, height;  // 0: refused as too large
    };
    const std::string fourK = testkit::largePng(4096, 4096);
    const Case cases[] = {
        {"16384^2 PNG", testkit::giantPng(), Image::LargePicture::refuse, 0, 0},
        // Over the scale-down target but within the limit: whole unless asked to scale.
        {"4096^2 PNG", fourK, Image::LargePicture::refuse, 4096, 4096},
        {"4096^2 PNG, scaled", fourK, Image::LargePicture::scaleDown, 3965, 3965},
        {"4096^2 PNG with alpha, scaled", testkit::largePng(4096, 4096, PngLayout::greyWithAlpha), Image::LargePicture::scaleDown, 3965, 3965},
        // Interlaced rows come back in every pass: such a picture is read whole, then scaled.
        {"4096^2 interlaced PNG, scaled", testkit::largePng(4096, 4096, PngLayout::interlacedGrey), Image::LargePicture::scaleDown, 3965, 3965},
        {"3000^2 interlaced PNG", testkit::largePng(3000, 3000, PngLayout::interlacedGrey), Image::LargePicture::refuse, 3000, 3000},
        {"4096^2 JPEG", testkit::solidJpeg(4096, 4096), Image::LargePicture::refuse, 4096, 4096},
        {"4096^2 JPEG, scaled", testkit::solidJpeg(4096, 4096), Image::LargePicture::scaleDown, 3965, 3965},
        {"8000x500 JPEG, scaled", testkit::solidJpeg(8000, 2000), Image::LargePicture::scaleDown, 7931, 1982},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::decode(c.bytes, 1, c.large);
        if (c.width == 0) {
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error().code, Image::tooLarge);
            EXPECT_NE(image.error().description.find("larger than 67108864 pixels"), std::string::npos) << image.error().description;
            continue;
        }
        ASSERT_TRUE(image) << image.error().description;
        EXPECT_EQ((*image)->pixelWidth(), c.width);
        EXPECT_EQ((*image)->pixelHeight(), c.height);
        // Mid grey averages to mid grey (within the JPEG's rounding).
        const std::uint32_t p = (*image)->pixel(c.width / 2, c.height / 2);
        EXPECT_NEAR(static_cast<int>(p & 0xff), (p >> 24) == 0xff ? 0x80 : 0x40, 2);
    }
    // The picker's reduced decode scales whatever is too large.
    auto reduced = Image::decodeReduced(fourK, 3000);
    ASSERT_TRUE(reduced);
    EXPECT_EQ((*reduced)->pixelWidth(), 3965);
}

// The limit is 8192 x 8192 pixels in every format and path: just under it decodes whole, just
// over it is refused, plainly and incrementally.
TEST(gfx_PixelBudget, TheLimitHoldsForEveryFormat) {
    struct Case {
        const char* name;
        std::string bytes;
        bool within;
    };
    const std::vector<std::uint32_t> grey(16, 0xff808080u);
    const Case cases[] = {
        {"PNG 8192 x 8192", testkit::largePng(8192, 8192), true},
        {"PNG 8192 x 8193", testkit::largePng(8192, 8193), false},
        {"JPEG 8192 x 8192", testkit::solidJpeg(8192, 8192), true},
        {"JPEG 8193 x 8192", testkit::solidJpeg(8193, 8192), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::decode(c.bytes);
        ASSERT_EQ(image.ok(), c.within) << (image ? "" : image.error().description);
        if (!c.within) EXPECT_EQ(image.error().code, Image::tooLarge);
        else EXPECT_EQ((*image)->pixels().size(), 8192u * 8192u);
        IncrementalDecoder decoder;
        decoder.append(std::string_view(c.bytes).substr(0, c.bytes.size() / 16));
        EXPECT_EQ(decoder.failed(), !c.within);
        EXPECT_EQ(decoder.image() != nullptr, c.within);
    }
}

// A stream that ends early fails whole; the incremental decoder shows the rows that came, and no
// picture while none has.
TEST(gfx_PixelBudget, StreamsCutShortFail) {
    // The signature and IHDR (33 bytes), then IDAT's length, type and the 2-byte zlib header.
    const auto headerOnly = [](const std::string& png) { return png.substr(0, 33 + 8 + 2); };
    // Up to the end of the start-of-scan segment: every header, no row.
    const auto jpegHeaderOnly = [](const std::string& jpeg) {
        const size_t sos = jpeg.find("\xff\xda");
        return jpeg.substr(0, sos + 2 + (static_cast<unsigned char>(jpeg[sos + 2]) << 8 | static_cast<unsigned char>(jpeg[sos + 3])));
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool rowsCame;
    } cases[] = {
        {"PNG over the budget, 322 bytes", testkit::giantPng().substr(0, 322), false},
        {"PNG, header only", headerOnly(testkit::largePng(3960, 3960)), false},
        {"PNG, 322 bytes", testkit::largePng(3960, 3960).substr(0, 322), true},
        {"interlaced PNG, header only", headerOnly(testkit::largePng(3960, 3960, PngLayout::interlacedGrey)), false},
        {"interlaced PNG, 322 bytes", testkit::largePng(3960, 3960, PngLayout::interlacedGrey).substr(0, 322), true},
        {"JPEG, header only", jpegHeaderOnly(testkit::solidJpeg(3960, 3960)), false},
        {"JPEG, first half", testkit::solidJpeg(3960, 3960).substr(0, testkit::solidJpeg(3960, 3960).size() / 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto large : {Image::LargePicture::refuse, Image::LargePicture::scaleDown}) {
            auto image = Image::decode(c.bytes, 1, large);
            EXPECT_FALSE(image);
        }
        IncrementalDecoder decoder;
        decoder.append(c.bytes);
        EXPECT_EQ(decoder.image() != nullptr, c.rowsCame);
    }
    // The incremental decoder offers nothing for a picture over the budget.
    IncrementalDecoder decoder;
    decoder.append(testkit::giantPng().substr(0, 4096));
    EXPECT_TRUE(decoder.failed());
    EXPECT_FALSE(decoder.image());
}

// A 57-byte PNG whose text chunk declares 1 GiB (or 2 GiB - 1, the most a length may say): the
// chunk cannot be there, and nothing is allocated for it.
std::string pngWithHugeTextChunk(std::uint32_t declared) {
    std::string png = testkit::largePng(4, 4).substr(0, 33);  // the signature and IHDR
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(declared >> shift & 0xff);
    png += "tEXt";
    png += std::string("Comment\0hello, w", 16);  // 16 bytes of the text
    return png;
}

// Run in a child: its address space may grow by 64 MiB at most, and both decoders must still
// answer (exit status 0).
[[noreturn]] void refuseWithLittleRoom(const std::string& png) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    auto refused = Image::decode(png);
    IncrementalDecoder decoder;
    decoder.append(png);
    std::_Exit(!refused && refused.error().code == Image::corruptData && !decoder.image() ? 0 : 1);
}

TEST(gfx_PixelBudget, AChunkLongerThanTheDataIsRefused) {
    for (std::uint32_t declared : {0x40000000u, 0x7fffffffu}) {
        SCOPED_TRACE(declared);
        const std::string png = pngWithHugeTextChunk(declared);
        ASSERT_EQ(png.size(), 57u);
        auto image = Image::decode(png);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().code, Image::corruptData);
        // Refused from its length, before libpng could try to allocate it.
        EXPECT_NE(image.error().description.find("a chunk is longer than the data"), std::string::npos) << image.error().description;
        EXPECT_EQ(Image::decode(png, 1, Image::LargePicture::scaleDown).error().code, Image::corruptData);
        IncrementalDecoder decoder;
        decoder.append(png);
        EXPECT_FALSE(decoder.image());
        if (!kAddressSpaceIsMeaningful) continue;
        // In a child whose address space may grow by 64 MiB at most, both decoders still answer.
        EXPECT_EXIT(refuseWithLittleRoom(png), ::testing::ExitedWithCode(0), "");
    }
}

TEST(gfx_PixelBudget, DeclaredPixelCountsComeFromTheHeader) {
    const std::vector<std::uint32_t> opaque(6 * 4, 0xff808080u);
    const Image small(6, 4, 1, opaque, false);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {"PNG", testkit::giantPng().substr(0, 33), 268435456u},
        {"JPEG", *small.jpegData(), 24u},
        {"GIF", *encodeGif({{std::make_shared<Image>(small), std::nullopt}}, std::nullopt), 24u},
        {"TIFF", *encodeTiff(small), 24u},
        {"cut PNG", testkit::largePng(10, 10).substr(0, 20), std::nullopt},
        {"not a picture", "hello, world", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Image::declaredPixelCount(c.bytes), c.count) << c.name;
}

} // namespace
} // namespace gfx
