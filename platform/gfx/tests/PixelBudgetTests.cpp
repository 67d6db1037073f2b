// The decoders' pixel budget: sizes are checked before any pixel is allocated, pictures over the
// budget are refused or (where asked) averaged down as their rows arrive, and streams cut short
// fail.

#include "platform/core/testing/Sanitizers.h"
#include "platform/gfx/Codecs.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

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

// The budget logic is tried on small pictures under a lowered limit: 256 x 256 pixels, so a
// scale-down target of 15360 pixels (about 124 x 124). Each table keeps its rows at the real
// limit where the size itself is the point.
constexpr std::uint64_t kSmallLimit = 256 * 256;

template <class Row>
concept NamedRow = requires(const Row& row) { row.name; };
// A row prints as its name, which CTest takes as the test's name.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A table's rows, each a test of its own under the limit the row names (the real one, or the
// lowered one for small pictures).
template <class Row>
class UnderALimit : public ::testing::TestWithParam<Row> {
protected:
    testkit::ScopedDecodePixelLimit limit_{this->GetParam().limit};
};

// A PNG of each colour type and depth just over the scale-down target (1024 x 16 to 991 x 15:
// boxes of one and two pixels) scales down to what the plain box filter makes of its whole
// decode, alpha premultiplied before it is averaged; an interlaced one too, through its
// whole-picture path.
struct PngKind {
    const char* name;
    int colourType, bitDepth;
    bool interlaced;
    std::vector<unsigned> transparency;
    std::uint64_t limit = kSmallLimit;
};
using gfx_PixelBudgetPngKinds = UnderALimit<PngKind>;

TEST_P(gfx_PixelBudgetPngKinds, ScaleDownAsTheirWholePicture) {
    const PngKind& c = GetParam();
    constexpr unsigned kWidth = 1024, kHeight = 16;
    constexpr int kOutWidth = 991, kOutHeight = 15;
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
    ASSERT_EQ((*scaled)->pixelWidth(), kOutWidth);
    ASSERT_EQ((*scaled)->pixelHeight(), kOutHeight);
    EXPECT_EQ((*scaled)->hasAlpha(), (*whole)->hasAlpha());
    if (!c.transparency.empty()) {
        EXPECT_EQ((*whole)->pixel(100, 2) >> 24, c.colourType == 3 ? 128u : 0u);
    }
    const auto expected = boxFiltered((*whole)->pixels(), {static_cast<int>(kWidth), static_cast<int>(kHeight)}, {kOutWidth, kOutHeight});
    const auto& got = (*scaled)->pixels();
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (differ.first != got.end()) {
        const auto at = differ.first - got.begin();
        ADD_FAILURE() << "first difference at (" << at % kOutWidth << ", " << at / kOutWidth << "): " << std::hex << *differ.first
                      << " instead of " << *differ.second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, gfx_PixelBudgetPngKinds,
    ::testing::Values(PngKind{"grey", 0, 8, false, {}}, PngKind{"grey_2_bits_a_transparent_grey", 0, 2, false, {2}},  // the grey at (100, 2)
                      PngKind{"grey_and_alpha", 4, 8, false, {}}, PngKind{"grey_and_alpha_16_bits_interlaced", 4, 16, true, {}},
                      PngKind{"palette_4_bits_with_alphas", 3, 4, false, {0, 255, 128, 7, 200, 64, 255, 1}},
                      PngKind{"RGB", 2, 8, false, {}},
                      PngKind{"RGB_16_bits_a_transparent_colour", 2, 16, false, {706, 977, 1248}},  // the colour at (100, 2)
                      PngKind{"RGBA", 6, 8, false, {}}));

// Over the limit: refused (whatever the caller asks, for a PNG whose rows come in order only when
// asked to refuse). Over the scale-down target but within the limit: whole unless asked to scale.
struct LargePicture {
    const char* name;
    std::function<std::string()> bytes;
    Image::LargePicture large;
    int width, height;  // 0: refused as too large
    std::uint64_t limit = kSmallLimit;
};
using gfx_PixelBudgetLargePictures = UnderALimit<LargePicture>;

TEST_P(gfx_PixelBudgetLargePictures, AreRefusedOrScaledDown) {
    const LargePicture& c = GetParam();
    auto image = Image::decode(c.bytes(), 1, c.large);
    if (c.width == 0) {
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().code, Image::tooLarge);
        EXPECT_NE(image.error().description.find("larger than " + std::to_string(c.limit) + " pixels"), std::string::npos)
            << image.error().description;
        return;
    }
    ASSERT_TRUE(image) << image.error().description;
    EXPECT_EQ((*image)->pixelWidth(), c.width);
    EXPECT_EQ((*image)->pixelHeight(), c.height);
    // Mid grey averages to mid grey (within the JPEG's rounding).
    const std::uint32_t p = (*image)->pixel(c.width / 2, c.height / 2);
    EXPECT_NEAR(static_cast<int>(p & 0xff), (p >> 24) == 0xff ? 0x80 : 0x40, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, gfx_PixelBudgetLargePictures,
    ::testing::Values(
        LargePicture{"PNG_of_twice_the_limits_side", [] { return testkit::largePng(512, 512); }, Image::LargePicture::refuse, 0, 0},
        LargePicture{"PNG_over_the_target", [] { return testkit::largePng(128, 128); }, Image::LargePicture::refuse, 128, 128},
        LargePicture{"PNG_over_the_target_scaled", [] { return testkit::largePng(128, 128); }, Image::LargePicture::scaleDown, 123, 123},
        LargePicture{"PNG_with_alpha_over_the_target_scaled", [] { return testkit::largePng(128, 128, PngLayout::greyWithAlpha); },
                     Image::LargePicture::scaleDown, 123, 123},
        // Interlaced rows come back in every pass: such a picture is read whole, then scaled.
        LargePicture{"interlaced_PNG_over_the_target_scaled", [] { return testkit::largePng(128, 128, PngLayout::interlacedGrey); },
                     Image::LargePicture::scaleDown, 123, 123},
        LargePicture{"interlaced_PNG_within_the_target", [] { return testkit::largePng(94, 94, PngLayout::interlacedGrey); },
                     Image::LargePicture::refuse, 94, 94},
        LargePicture{"JPEG_over_the_target", [] { return testkit::solidJpeg(128, 128); }, Image::LargePicture::refuse, 128, 128},
        LargePicture{"JPEG_over_the_target_scaled", [] { return testkit::solidJpeg(128, 128); }, Image::LargePicture::scaleDown, 123, 123},
        LargePicture{"wide_JPEG_over_the_target_scaled", [] { return testkit::solidJpeg(256, 64); }, Image::LargePicture::scaleDown, 247, 61},
        // At the real limit: 16384 x 16384 grey, about 261 KB of PNG for a gigabyte of pixels.
        LargePicture{"PNG_16384_squared_at_the_real_limit", [] { return testkit::giantPng(); }, Image::LargePicture::refuse, 0, 0,
                     Image::kDecodePixelLimit}));

// The picker's reduced decode scales whatever is too large, both sides.
TEST(gfx_PixelBudget, TheReducedDecodeScalesWhatIsOverTheTarget) {
    testkit::ScopedDecodePixelLimit limit(kSmallLimit);
    struct Case {
        int width, height;
        int scaledWidth, scaledHeight;
    } cases[] = {{128, 128, 123, 123}, {256, 64, 247, 61}, {64, 256, 61, 247}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto reduced = Image::decodeReduced(testkit::largePng(c.width, c.height), 94);
        ASSERT_TRUE(reduced);
        EXPECT_EQ((*reduced)->pixelWidth(), c.scaledWidth);
        EXPECT_EQ((*reduced)->pixelHeight(), c.scaledHeight);
    }
}

// A JPEG whose bytes are mostly rows (every pixel its own colour), so that a share of its bytes
// holds about that share of its rows.
std::string noisyJpeg(int width, int height) {
    return testkit::rgbJpeg(
        width, height, [](int x, int y) { return 0xff000000u | (static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u >> 8); }, false);
}

// A GIF's header and logical screen of any size, a one-pixel frame and the end: its screen is
// what the decoder weighs first.
std::string gifOfScreen(int width, int height) {
    const Image pixel(1, 1, 1, {0xff808080u}, false);
    std::string gif = *encodeGif({{std::make_shared<Image>(pixel), std::nullopt}}, std::nullopt);
    gif[6] = static_cast<char>(width & 0xff);
    gif[7] = static_cast<char>(width >> 8);
    gif[8] = static_cast<char>(height & 0xff);
    gif[9] = static_cast<char>(height >> 8);
    return gif;
}

std::string greyTiff(unsigned width, unsigned height) {
    testkit::TiffShape shape;
    shape.width = width;
    shape.height = height;
    shape.samples.assign(static_cast<std::size_t>(width) * height, '\x80');
    return testkit::makeTiff(shape);
}

// The limit holds in every format and path: just under it decodes whole, just over it is refused,
// plainly and (for PNG and JPEG) incrementally. At 8192 x 8192 pixels for real, and lowered for
// small pictures.
struct LimitCase {
    const char* name;
    std::function<std::string()> bytes;
    bool within;
    bool incremental;  // decoded while its bytes arrive too
    std::uint64_t limit;
};
using gfx_PixelBudgetLimit = UnderALimit<LimitCase>;

TEST_P(gfx_PixelBudgetLimit, HoldsForEveryFormat) {
    const LimitCase& c = GetParam();
    const std::string bytes = c.bytes();
    auto image = Image::decode(bytes);
    ASSERT_EQ(image.ok(), c.within) << (image ? "" : image.error().description);
    if (!c.within) EXPECT_EQ(image.error().code, Image::tooLarge);
    else EXPECT_EQ((*image)->pixels().size(), c.limit);
    if (!c.incremental) return;
    IncrementalDecoder decoder;
    decoder.append(std::string_view(bytes).substr(0, bytes.size() / 16));
    EXPECT_EQ(decoder.failed(), !c.within);
    EXPECT_EQ(decoder.image() != nullptr, c.within);
}

constexpr std::uint64_t kRealLimit = Image::kDecodePixelLimit;

INSTANTIATE_TEST_SUITE_P(
    Formats, gfx_PixelBudgetLimit,
    ::testing::Values(
        LimitCase{"PNG_256x256", [] { return testkit::largePng(256, 256, PngLayout::grey, 0); }, true, true, kSmallLimit},
        LimitCase{"PNG_256x257", [] { return testkit::largePng(256, 257, PngLayout::grey, 0); }, false, true, kSmallLimit},
        // Tall, so that a sixteenth of the bytes holds whole rows of blocks.
        LimitCase{"JPEG_128x512", [] { return noisyJpeg(128, 512); }, true, true, kSmallLimit},
        LimitCase{"JPEG_129x512", [] { return noisyJpeg(129, 512); }, false, true, kSmallLimit},
        LimitCase{"GIF_256x256", [] { return gifOfScreen(256, 256); }, true, false, kSmallLimit},
        LimitCase{"GIF_257x256", [] { return gifOfScreen(257, 256); }, false, false, kSmallLimit},
        LimitCase{"TIFF_256x256", [] { return greyTiff(256, 256); }, true, false, kSmallLimit},
        LimitCase{"TIFF_256x257", [] { return greyTiff(256, 257); }, false, false, kSmallLimit},
        LimitCase{"PNG_8192x8192_real", [] { return testkit::largePng(8192, 8192); }, true, true, kRealLimit},
        LimitCase{"PNG_8192x8193_real", [] { return testkit::largePng(8192, 8193); }, false, true, kRealLimit},
        LimitCase{"JPEG_8192x8192_real", [] { return testkit::solidJpeg(8192, 8192); }, true, true, kRealLimit},
        LimitCase{"JPEG_8193x8192_real", [] { return testkit::solidJpeg(8193, 8192); }, false, true, kRealLimit},
        LimitCase{"GIF_8193x8192_real", [] { return gifOfScreen(8193, 8192); }, false, false, kRealLimit},
        LimitCase{"TIFF_8192x8193_real", [] { return greyTiff(8192, 8193); }, false, false, kRealLimit}));

// A stream that ends early fails whole; the incremental decoder shows the rows that came, and no
// picture while none has. Pictures just within the scale-down target, stored uncompressed so that
// a cut keeps a share of their rows.
struct CutStream {
    const char* name;
    std::function<std::string()> bytes;
    bool rowsCame;
    std::uint64_t limit = kSmallLimit;
};
using gfx_PixelBudgetCutStreams = UnderALimit<CutStream>;

// The signature and IHDR (33 bytes), then IDAT's length, type and the 2-byte zlib header.
std::string pngHeaderOnly(const std::string& png) { return png.substr(0, 33 + 8 + 2); }
// Up to the end of the start-of-scan segment: every header, no row.
std::string jpegHeaderOnly(const std::string& jpeg) {
    const size_t sos = jpeg.find("\xff\xda");
    return jpeg.substr(0, sos + 2 + (static_cast<unsigned char>(jpeg[sos + 2]) << 8 | static_cast<unsigned char>(jpeg[sos + 3])));
}

TEST_P(gfx_PixelBudgetCutStreams, Fail) {
    const CutStream& c = GetParam();
    const std::string bytes = c.bytes();
    for (auto large : {Image::LargePicture::refuse, Image::LargePicture::scaleDown}) {
        auto image = Image::decode(bytes, 1, large);
        EXPECT_FALSE(image);
    }
    IncrementalDecoder decoder;
    decoder.append(bytes);
    EXPECT_EQ(decoder.image() != nullptr, c.rowsCame);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, gfx_PixelBudgetCutStreams,
    ::testing::Values(
        CutStream{"PNG_over_the_limit_322_bytes", [] { return testkit::largePng(512, 512, PngLayout::grey, 0).substr(0, 322); }, false},
        CutStream{"PNG_header_only", [] { return pngHeaderOnly(testkit::largePng(123, 123, PngLayout::grey, 0)); }, false},
        CutStream{"PNG_322_bytes", [] { return testkit::largePng(123, 123, PngLayout::grey, 0).substr(0, 322); }, true},
        CutStream{"interlaced_PNG_header_only", [] { return pngHeaderOnly(testkit::largePng(123, 123, PngLayout::interlacedGrey, 0)); }, false},
        CutStream{"interlaced_PNG_322_bytes", [] { return testkit::largePng(123, 123, PngLayout::interlacedGrey, 0).substr(0, 322); }, true},
        CutStream{"JPEG_header_only", [] { return jpegHeaderOnly(noisyJpeg(123, 123)); }, false},
        CutStream{"JPEG_first_half", [] {
                      const std::string jpeg = noisyJpeg(123, 123);
                      return jpeg.substr(0, jpeg.size() / 2);
                  }, true}));

// The incremental decoder offers nothing for a picture over the limit.
TEST(gfx_PixelBudget, TheIncrementalDecoderOffersNothingOverTheLimit) {
    testkit::ScopedDecodePixelLimit limit(kSmallLimit);
    IncrementalDecoder decoder;
    decoder.append(testkit::largePng(512, 512, PngLayout::grey, 0).substr(0, 4096));
    EXPECT_TRUE(decoder.failed());
    EXPECT_FALSE(decoder.image());
}

// Asked to scale down, a picture over the limit whose rows come in order is averaged as they
// arrive, to what the plain box filter makes of its whole decode (made here under the real limit):
// interlaced PNGs, pass by pass; the first frame of a GIF, interlaced or not; TIFF strips and
// tiles of the layouts read sample by sample, and strips that libtiff's own reader reads.
struct OverTheLimit {
    const char* name;
    std::function<std::string()> bytes;
    std::uint64_t limit = kSmallLimit;
};
using gfx_PixelBudgetOverTheLimit = UnderALimit<OverTheLimit>;

TEST_P(gfx_PixelBudgetOverTheLimit, IsAveragedAsItArrives) {
    const std::string bytes = GetParam().bytes();
    auto refused = Image::decode(bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Image::tooLarge);
    auto scaled = Image::decode(bytes, 1, Image::LargePicture::scaleDown);
    ASSERT_TRUE(scaled) << scaled.error().description;
    const auto whole = [&] {
        testkit::ScopedDecodePixelLimit real(Image::kDecodePixelLimit);
        return Image::decode(bytes);
    }();
    ASSERT_TRUE(whole);
    const PixelSize source{(*whole)->pixelWidth(), (*whole)->pixelHeight()};
    const PixelSize out = sizeWithinPixelBudget(source, Image::decodePixelBudget());
    ASSERT_EQ((*scaled)->pixelWidth(), out.width);
    ASSERT_EQ((*scaled)->pixelHeight(), out.height);
    EXPECT_EQ((*scaled)->hasAlpha(), (*whole)->hasAlpha());
    EXPECT_EQ((*scaled)->pixels(), boxFiltered((*whole)->pixels(), source, out));
}

// A GIF screen of `screenW` x `screenH` whose one frame (at left, top, `width` x `height`, in a
// palette of 64 colours and a transparent one) may pass its right and bottom edges.
std::string gifOfFrame(int screenW, int screenH, int left, int top, int width, int height, bool interlaced) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 11 == 0 ? 0u : 0xff000000u | static_cast<std::uint32_t>((i * 37 % 4) * 0x55 << 16 | (i / 7 % 4) * 0x55 << 8 | (i % 4) * 0x55);
    std::string gif = *encodeGif({{std::make_shared<Image>(width, height, 1, pixels, true), std::nullopt}}, std::nullopt);
    // The screen, then the frame's place and its interlace bit, as the descriptor holds them.
    const auto put16 = [&gif](std::size_t at, int value) {
        gif[at] = static_cast<char>(value & 0xff);
        gif[at + 1] = static_cast<char>(value >> 8);
    };
    put16(6, screenW);
    put16(8, screenH);
    std::size_t descriptor = gif.find(',', 13);
    // The descriptor, not a palette or extension byte of the same value: its width follows.
    while (descriptor != std::string::npos &&
           (static_cast<unsigned char>(gif[descriptor + 5]) | static_cast<unsigned char>(gif[descriptor + 6]) << 8) != width)
        descriptor = gif.find(',', descriptor + 1);
    put16(descriptor + 1, left);
    put16(descriptor + 3, top);
    if (interlaced) gif[descriptor + 9] = static_cast<char>(gif[descriptor + 9] | 0x40);
    return gif;
}

// Samples of every value in turn, `samples` a pixel, 8 bits each.
std::string rampSamples(unsigned width, unsigned height, unsigned samples) {
    std::string out(static_cast<std::size_t>(width) * height * samples, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / (width * samples) * 13) & 0xff);
    return out;
}

testkit::TiffShape rampTiff(unsigned width, unsigned height, unsigned photometric, unsigned samples, unsigned alpha, bool tiled) {
    testkit::TiffShape shape;
    shape.width = width;
    shape.height = height;
    shape.photometric = photometric;
    shape.samplesPerPixel = samples;
    shape.alpha = alpha;
    shape.tiled = tiled;
    shape.samples = rampSamples(width, height, samples);
    return shape;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, gfx_PixelBudgetOverTheLimit,
    ::testing::Values(OverTheLimit{"interlaced_grey_PNG", [] { return testkit::largePng(517, 301, PngLayout::interlacedGrey); }},
                      OverTheLimit{"interlaced_PNG_of_every_pixel_its_own_grey_and_alpha",
                                   [] {
                                       testkit::PngShape shape;
                                       shape.width = 301;
                                       shape.height = 299;
                                       shape.colourType = 4;
                                       shape.interlaced = true;
                                       shape.row = [](unsigned y, std::vector<unsigned char>& row) {
                                           for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 7 + y * 13);
                                       };
                                       return testkit::makePng(shape);
                                   }},
                      // Boxes of more than 257 pixels: sums past 16 bits.
                      OverTheLimit{"interlaced_PNG_of_big_boxes", [] { return testkit::largePng(4096, 90, PngLayout::interlacedGrey); }, 4096},
                      OverTheLimit{"GIF_frame_within_its_screen", [] { return gifOfFrame(400, 300, 17, 9, 350, 280, false); }},
                      OverTheLimit{"GIF_interlaced_frame_past_its_screen", [] { return gifOfFrame(300, 301, 120, 50, 260, 290, true); }},
                      OverTheLimit{"TIFF_grey_in_strips", [] { return testkit::makeTiff(rampTiff(517, 301, 1, 1, 0, false)); }},
                      OverTheLimit{"TIFF_RGB_with_alpha_in_tiles", [] { return testkit::makeTiff(rampTiff(300, 290, 2, 4, 2, true)); }},
                      // Fewer than 8 bits a sample: libtiff's own reader, a strip at a time.
                      OverTheLimit{"TIFF_4_bit_grey_in_strips", [] {
                          testkit::TiffShape shape = rampTiff(517, 301, 1, 1, 0, false);
                          shape.bitsPerSample = 4;
                          shape.samples.resize(static_cast<std::size_t>(517 * 4 + 7) / 8 * 301);
                          return testkit::makeTiff(shape);
                      }}));

// A picture wider or taller than any decoder takes (16384 pixels a side) is reported as over the
// limit, not as damaged, whatever the caller asks: valid PNGs of 30000 x 30000 and 65535 x 1
// pixels (one bit a pixel), and the other formats past the side.
TEST(gfx_PixelBudget, SidesPastWhatDecodersTakeAreOverTheLimit) {
    const auto blankPng = [](unsigned width, unsigned height) {
        testkit::PngShape shape;
        shape.width = width;
        shape.height = height;
        shape.bitDepth = 1;
        shape.compression = 1;
        shape.row = [](unsigned, std::vector<unsigned char>& row) { std::fill(row.begin(), row.end(), 0); };
        return testkit::makePng(shape);
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"PNG 30000 x 30000", blankPng(30000, 30000), "The picture of 30000 x 30000 pixels is larger than 67108864 pixels."},
        {"PNG 65535 x 1", blankPng(65535, 1), "The picture of 65535 x 1 pixels is wider or taller than 16384 pixels."},
        {"JPEG 20000 x 8", testkit::solidJpeg(20000, 8), "The picture of 20000 x 8 pixels is wider or taller than 16384 pixels."},
        {"GIF 8 x 20000", gifOfScreen(8, 20000), "The GIF screen of 8 x 20000 pixels is wider or taller than 16384 pixels."},
        {"TIFF 20000 x 8", greyTiff(20000, 8), "The picture of 20000 x 8 pixels is wider or taller than 16384 pixels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto large : {Image::LargePicture::refuse, Image::LargePicture::scaleDown}) {
            auto image = Image::decode(c.bytes, 1, large);
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error().code, Image::tooLarge);
            EXPECT_EQ(image.error().description, c.says);
        }
    }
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

// The last chunk may declare more than follows as well: an end chunk of 1 GiB, or of one byte,
// after whole rows. libpng never reads the end chunk's data, so only the chunk walk sees it; the
// picture is refused as damaged (no image, the damaged-data code), by both decoders.
TEST(gfx_PixelBudget, ALastChunkLongerThanTheDataIsRefused) {
    const std::string png = testkit::largePng(4, 4);
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    ASSERT_TRUE(Image::decode(png));
    for (std::uint32_t declared : {0x40000000u, 1u}) {
        SCOPED_TRACE(declared);
        std::string bad = png.substr(0, png.size() - 12);
        for (int shift = 24; shift >= 0; shift -= 8) bad += static_cast<char>(declared >> shift & 0xff);
        bad += png.substr(png.size() - 8);  // the type and the CRC, which stands where the data would
        for (auto large : {Image::LargePicture::refuse, Image::LargePicture::scaleDown}) {
            auto image = Image::decode(bad, 1, large);
            ASSERT_FALSE(image) << "a damaged PNG decoded";
            EXPECT_EQ(image.error().code, Image::corruptData);
        }
        IncrementalDecoder decoder;
        decoder.append(bad);
        EXPECT_FALSE(decoder.complete());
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
        {"PNG", testkit::pngHeader(16384, 16384), 268435456u},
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
