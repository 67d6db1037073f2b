// GIF and TIFF pictures: composited GIF frames with their delays and loop count, the GIF budget,
// and encode/decode round trips of every format the images write.

#include "platform/core/Log.h"
#include "platform/gfx/Codecs.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace gfx {
namespace {

int appendTo(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

struct FrameShape {
    int left, top, width, height;
    int disposal;
    int delayCentiseconds;
    int transparent;  // index or -1
    bool interlaced;
    std::vector<GifColorType> localPalette;  // empty: the global one
    std::vector<std::vector<GifByteType>> rows;
};

std::string makeGif(int w, int h, const std::vector<GifColorType>& global, const std::vector<FrameShape>& frames, int loops) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendTo, &error);
    EGifSetGifVersion(gif, true);
    ColorMapObject* globalMap = GifMakeMapObject(static_cast<int>(global.size()), global.data());
    EGifPutScreenDesc(gif, w, h, 8, 0, globalMap);
    if (loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[] = {1, static_cast<GifByteType>(loops), 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof app, app);
        EGifPutExtensionBlock(gif, sizeof loop, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const auto& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delayCentiseconds;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = f.localPalette.empty() ? nullptr : GifMakeMapObject(static_cast<int>(f.localPalette.size()), f.localPalette.data());
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
        // An interlaced frame is written in its four passes.
        std::vector<int> order;
        if (f.interlaced) {
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = starts[pass]; y < f.height; y += steps[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) EGifPutLine(gif, const_cast<GifByteType*>(f.rows[static_cast<size_t>(y)].data()), f.width);
        GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(globalMap);
    return out;
}

constexpr uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kWhite = 0xffffffff,
                   kYellow = 0xffffff00, kClear = 0;

// Three frames on a 4 × 4 screen: blue all over; a 2 × 2 yellow square from a local palette with
// one transparent pixel, cleared afterwards (disposal 2); an interlaced column of four colours,
// restored afterwards (disposal 3).
std::string threeFrameGif(int loops = 3) {
    const std::vector<GifColorType> global = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<FrameShape> frames = {
        {0, 0, 4, 4, 1, 10, -1, false, {}, std::vector<std::vector<GifByteType>>(4, {2, 2, 2, 2})},
        {1, 1, 2, 2, 2, 15, 1, false, {{255, 255, 0}, {0, 0, 0}}, {{1, 0}, {0, 0}}},
        {0, 0, 1, 4, 3, 1, -1, true, {}, {{0}, {1}, {3}, {0}}},
    };
    return makeGif(4, 4, global, frames, loops);
}

TEST(gfx_Gif, FramesAreCompositedWithTheirDelaysAndLoopCount) {
    auto gif = decodeGif(threeFrameGif());
    ASSERT_TRUE(gif.ok()) << gif.error().description;
    ASSERT_EQ(gif->frames.size(), 3u);
    EXPECT_EQ(gif->loopCount, 3u);
    const uint32_t B = kBlue, Y = kYellow, C = kClear;
    const std::vector<std::vector<uint32_t>> expected = {
        {B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B},
        {B, B, B, B, B, B, Y, B, B, Y, Y, B, B, B, B, B},  // the transparent pixel shows the blue beneath
        {kRed, B, B, B, kGreen, C, C, B, kWhite, C, C, B, kRed, B, B, B},  // the square was cleared; rows de-interlaced
    };
    const double delays[] = {0.10, 0.15, 0.01};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gif->frames[i].image->pixels(), expected[i]);
        ASSERT_TRUE(gif->frames[i].delay.has_value());
        EXPECT_DOUBLE_EQ(*gif->frames[i].delay, delays[i]);
    }
    EXPECT_FALSE(gif->frames[0].image->hasAlpha());
    EXPECT_TRUE(gif->frames[2].image->hasAlpha());
    // As a still, a GIF is its first frame.
    auto still = Image::decode(threeFrameGif());
    ASSERT_TRUE(still.ok());
    EXPECT_EQ((*still)->pixels(), expected[0]);
    EXPECT_FALSE(decodeGif(threeFrameGif(-1))->loopCount.has_value());
}

TEST(gfx_Gif, FramesAreClippedAndABudgetKeepsOnlyTheFirst) {
    const std::vector<GifColorType> global = {{255, 0, 0}, {0, 0, 255}};
    // A frame reaching past the screen's right and bottom edges.
    auto clipped = decodeGif(makeGif(2, 2, global, {{1, 1, 3, 3, 0, 0, -1, false, {}, std::vector<std::vector<GifByteType>>(3, {1, 1, 1})}}, -1));
    ASSERT_TRUE(clipped.ok());
    EXPECT_EQ(clipped->frames[0].image->pixels(), (std::vector<uint32_t>{kClear, kClear, kClear, kBlue}));

    // 3840 × 3840 screens: 4 frames pass the budget, 5 would not.
    const int side = 3840;
    std::vector<std::vector<GifByteType>> rows(1, std::vector<GifByteType>(1, 0));
    std::vector<FrameShape> frames(5, FrameShape{0, 0, 1, 1, 0, 5, -1, false, {}, rows});
    auto big = decodeGif(makeGif(side, side, global, frames, 0));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->frames.size(), static_cast<size_t>(kGifFramePixelBudget / (side * side)));
}

// 300 frames of 500 x 500: 251 fit the frame budget; the 49 left out are logged once, with their
// count. A still takes the first frame and decodes no other.
TEST(gfx_Gif, FramesPastTheBudgetAreCountedAndAStillDecodesOne) {
    const std::vector<GifColorType> global = {{255, 0, 0}, {0, 0, 255}};
    const std::vector<std::vector<GifByteType>> rows(1, std::vector<GifByteType>(1, 1));
    const std::string gif = makeGif(500, 500, global, std::vector<FrameShape>(300, FrameShape{0, 0, 1, 1, 0, 5, -1, false, {}, rows}), 0);
    core::LogCapture log;
    auto all = decodeGif(gif);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->frames.size(), 251u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("49 frames"), std::string::npos) << log.lines()[0];
    log.clear();
    auto first = decodeGif(gif, 1, GifFrames::first);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->frames.size(), 1u);
    auto still = Image::decode(gif);
    ASSERT_TRUE(still.ok());
    EXPECT_TRUE((*still)->images().empty());
    EXPECT_EQ((*still)->pixels(), first->frames[0].image->pixels());
    EXPECT_EQ((*still)->pixel(0, 0), kBlue);
    EXPECT_TRUE(log.lines().empty());
}

TEST(gfx_Gif, DamagedDataIsAnError) {
    const std::string gif = threeFrameGif();
    // A screen of 16384 x 16384 would need a canvas past the pixel limit (the header's width and
    // height are little-endian at bytes 6-9); so would 8193 x 8192, just past it.
    std::string huge = gif, justPast = gif;
    huge.replace(6, 4, std::string("\x00\x40\x00\x40", 4));
    justPast.replace(6, 4, std::string("\x01\x20\x00\x20", 4));
    for (const std::string& bad : {std::string("GIF89a"), gif.substr(0, 13), std::string("not a gif")})
        EXPECT_EQ(decodeGif(bad).error().code, Image::corruptData);
    for (const std::string& large : {huge, justPast}) {
        EXPECT_EQ(decodeGif(large).error().code, Image::tooLarge);
        EXPECT_EQ(Image::decode(large).error().code, Image::tooLarge);
    }
    // A cut inside the second frame keeps the frames before it.
    auto cut = decodeGif(gif.substr(0, gif.size() - 20));
    ASSERT_TRUE(cut.ok());
    EXPECT_GE(cut->frames.size(), 1u);
}

// Screens over the pixel limit, asked to scale down, are composited at the scaled-down size: tried
// under a limit of 256 x 256 pixels, on a screen of 300 x 240 that comes out 138 x 110 (boxes of 2
// and 3 pixels a side). Each row's frames are those the scaled-down compositing gives exactly, the
// reference being the whole screen composited (under the real limit), each frame then averaged
// down.
constexpr int kOverWidth = 300, kOverHeight = 240;
constexpr GifByteType kSeeThrough = 255;

std::vector<GifColorType> paletteOfAll() {
    std::vector<GifColorType> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back({static_cast<GifByteType>(i * 37), static_cast<GifByteType>(i * 91), static_cast<GifByteType>(i * 53)});
    return colours;
}

// A frame whose pixels take many colours in turn; one in seven lets through what is under it
// when `holes`.
FrameShape patternedFrame(int left, int top, int width, int height, int disposal, bool holes, bool interlaced) {
    FrameShape frame{left, top, width, height, disposal, 10, holes ? kSeeThrough : -1, interlaced, {}, {}};
    for (int y = 0; y < height; ++y) {
        std::vector<GifByteType> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = holes && (x * 3 + y * 5) % 7 == 0 ? kSeeThrough : static_cast<GifByteType>((x * 31 + y * 17 + left) % 200);
        frame.rows.push_back(std::move(row));
    }
    return frame;
}

// A frame of one palette entry; the see-through one lets everything through.
FrameShape plainFrame(int left, int top, int width, int height, GifByteType index, int disposal) {
    return {left, top, width, height, disposal, 20, kSeeThrough, false, {}, std::vector<std::vector<GifByteType>>(static_cast<size_t>(height), std::vector<GifByteType>(static_cast<size_t>(width), index))};
}

struct ScaledDownGif {
    const char* name;
    std::vector<FrameShape> frames;
    bool lastShowsFirst = false;  // the screen is restored to what the first frame left
};
// A row prints as its name, which CTest takes as the test's name.
void PrintTo(const ScaledDownGif& row, std::ostream* out) { *out << row.name; }

class gfx_GifScaledDown : public ::testing::TestWithParam<ScaledDownGif> {
protected:
    testkit::ScopedDecodePixelLimit limit_{256 * 256};
};

TEST_P(gfx_GifScaledDown, ComesOutAsItsWholeScreenAveragedDown) {
    const std::string bytes = makeGif(kOverWidth, kOverHeight, paletteOfAll(), GetParam().frames, 0);
    const PixelSize screen{kOverWidth, kOverHeight}, out = sizeWithinPixelBudget(screen, Image::decodePixelBudget());
    ASSERT_EQ(out.width, 138);
    ASSERT_EQ(out.height, 110);
    auto refused = decodeGif(bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, Image::tooLarge);
    EXPECT_EQ(refused.error().description, "The GIF screen of 300 x 240 pixels is larger than 65536 pixels.");
    const auto whole = [&bytes] {
        testkit::ScopedDecodePixelLimit real(Image::kDecodePixelLimit);
        return decodeGif(bytes);
    }();
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole->frames.size(), GetParam().frames.size());

    auto scaled = decodeGif(bytes, 1, GifFrames::all, Image::LargePicture::scaleDown);
    ASSERT_TRUE(scaled.ok()) << scaled.error().description;
    ASSERT_EQ(scaled->frames.size(), whole->frames.size());
    EXPECT_EQ(scaled->loopCount, 0u);
    for (size_t i = 0; i < scaled->frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Image& frame = *scaled->frames[i].image;
        ASSERT_EQ(frame.pixelWidth(), out.width);
        ASSERT_EQ(frame.pixelHeight(), out.height);
        EXPECT_EQ(frame.pixels(), scalePixels(whole->frames[i].image->pixels(), screen, out));
        EXPECT_EQ(frame.hasAlpha(), whole->frames[i].image->hasAlpha());
        EXPECT_EQ(scaled->frames[i].delay, whole->frames[i].delay);
    }
    if (GetParam().lastShowsFirst) {
        EXPECT_EQ(scaled->frames.back().image->pixels(), scaled->frames.front().image->pixels());
    }
    // The still is the first frame.
    auto still = Image::decode(bytes, 1, Image::LargePicture::scaleDown);
    ASSERT_TRUE(still.ok());
    EXPECT_EQ((*still)->pixels(), scaled->frames[0].image->pixels());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, gfx_GifScaledDown,
    ::testing::Values(
        // The first frame on the transparent screen, with holes, interlaced and past the right and
        // bottom edges; then opaque frames over the whole screen, one interlaced in a local palette.
        ScaledDownGif{"opaque_frames_over_a_first_one",
                      {patternedFrame(120, 50, 260, 250, 1, true, true), patternedFrame(0, 0, kOverWidth, kOverHeight, 1, false, false),
                       [] {
                           FrameShape frame = patternedFrame(0, 0, kOverWidth, kOverHeight, 0, false, true);
                           frame.localPalette = paletteOfAll();
                           std::reverse(frame.localPalette.begin(), frame.localPalette.end());
                           return frame;
                       }()}},
        ScaledDownGif{"holes_over_a_plain_background", {plainFrame(0, 0, kOverWidth, kOverHeight, 3, 1), patternedFrame(37, 23, 151, 117, 1, true, true)}},
        // Boxes wholly inside the cleared rectangle become transparent, those partly inside keep
        // their share; the rectangle passes the right edge.
        ScaledDownGif{"rectangle_cleared",
                      {plainFrame(0, 0, kOverWidth, kOverHeight, 3, 1), plainFrame(37, 23, 300, 117, kSeeThrough, 2), plainFrame(0, 0, 1, 1, kSeeThrough, 1)}},
        ScaledDownGif{"background_restored",
                      {plainFrame(0, 0, kOverWidth, kOverHeight, 3, 1), patternedFrame(37, 23, 151, 117, 3, true, false),
                       plainFrame(0, 0, 1, 1, kSeeThrough, 1)},
                      true}));

// Past the limit the frame budget counts the frames' pixels as they come out: a screen of 16384 x
// 16384 comes out 3965 x 3965, so four one-pixel frames of five are kept.
TEST(gfx_Gif, TheFrameBudgetCountsScaledDownFrames) {
    const std::vector<GifColorType> global = {{255, 0, 0}, {0, 0, 255}};
    const std::vector<std::vector<GifByteType>> rows(1, std::vector<GifByteType>(1, 1));
    const std::string gif = makeGif(16384, 16384, global, std::vector<FrameShape>(5, FrameShape{0, 0, 1, 1, 0, 5, -1, false, {}, rows}), 0);
    core::LogCapture log;
    auto all = decodeGif(gif, 1, GifFrames::all, Image::LargePicture::scaleDown);
    ASSERT_TRUE(all.ok()) << all.error().description;
    ASSERT_EQ(all->frames.size(), 4u);
    EXPECT_EQ(all->frames.back().image->pixelWidth(), 3965);
    EXPECT_EQ(all->frames.back().image->pixelHeight(), 3965);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("1 frames past the frame budget left out, 4 kept"), std::string::npos) << log.lines()[0];
}

ImagePtr sampleImage(bool alpha) {
    std::vector<uint32_t> pixels(6 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 3 == 0) ? kRed : (i % 3 == 1) ? kGreen : (alpha ? kClear : kBlue);
    return std::make_shared<Image>(6, 4, 1, pixels, alpha);
}

TEST(gfx_Codecs, EncodedImagesDecodeToTheSamePixels) {
    struct Case {
        const char* name;
        bool alpha;
        std::function<core::Expected<std::string>(const Image&)> encode;
        bool exact;
    };
    const Case cases[] = {
        {"PNG", true, [](const Image& i) { return i.pngData(); }, true},
        {"TIFF with alpha", true, [](const Image& i) { return encodeTiff(i); }, true},
        {"TIFF opaque", false, [](const Image& i) { return encodeTiff(i); }, true},
        {"GIF", true, [](const Image& i) { return encodeGif({{std::make_shared<Image>(i), 0.1}}, std::nullopt); }, true},
        {"JPEG", false, [](const Image& i) { return i.jpegData(1.0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = sampleImage(c.alpha);
        auto bytes = c.encode(*image);
        ASSERT_TRUE(bytes.ok());
        auto back = Image::decode(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().description;
        EXPECT_EQ((*back)->pixelWidth(), 6);
        EXPECT_EQ((*back)->pixelHeight(), 4);
        EXPECT_EQ((*back)->hasAlpha(), c.alpha);
        if (c.exact) {
            EXPECT_EQ((*back)->pixels(), image->pixels());
        }
    }
}

// CMYK JPEGs, plain and with Adobe's inverted inks, come out as the same picture saved as RGB
// does, within the JPEG's error; so does the incremental decoder's picture, progressive ones too.
TEST(gfx_Codecs, CmykJpegsDecodeToRgb) {
    const int w = 48, h = 32;
    std::vector<unsigned> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = 0xff000000u | static_cast<unsigned>(x * 5) << 16 | static_cast<unsigned>(y * 8) << 8 |
                                                     static_cast<unsigned>((x + y) * 3);
    auto rgb = Image::decode(*Image(w, h, 1, std::vector<uint32_t>(pixels.begin(), pixels.end()), false).jpegData(0.95));
    ASSERT_TRUE(rgb.ok());
    const struct {
        const char* name;
        bool adobe, progressive;
    } cases[] = {
        {"plain", false, false},
        {"Adobe, inverted", true, false},
        {"plain, progressive", false, true},
        {"Adobe, inverted, progressive", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = testkit::cmykJpeg(w, h, pixels, c.adobe, c.progressive);
        auto cmyk = Image::decode(jpeg);
        ASSERT_TRUE(cmyk.ok()) << cmyk.error().description;
        ASSERT_EQ((*cmyk)->pixels().size(), (*rgb)->pixels().size());
        EXPECT_FALSE((*cmyk)->hasAlpha());
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((*cmyk)->pixels()[i] >> shift & 0xff) - static_cast<int>((*rgb)->pixels()[i] >> shift & 0xff)));
        EXPECT_LE(worst, 24);
        IncrementalDecoder decoder;
        for (size_t at = 0; at < jpeg.size(); at += 97) decoder.append(std::string_view(jpeg).substr(at, 97));
        ASSERT_TRUE(decoder.image());
        EXPECT_EQ(decoder.image()->pixels(), (*cmyk)->pixels());
    }
}

// Samples as a TIFF stores them, in the host's byte order.
template <typename T>
std::string samplesOf(std::initializer_list<T> values) {
    std::string out;
    for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// TIFF layouts libtiff's RGBA reader gets wrong or refuses, each against the pixels it holds
// (premultiplied words; CIELab within 3 of the sRGB colour, the rest exact).
TEST(gfx_Tiff, EveryLayoutDecodesToItsPixels) {
    using testkit::TiffShape;
    struct Case {
        const char* name;
        TiffShape shape;
        std::vector<uint32_t> pixels;
        int tolerance = 0;
    };
    std::string rgb16(20 * 18 * 6, '\0');  // 20 x 18, tiled: red rising left to right
    for (unsigned y = 0; y < 18; ++y)
        for (unsigned x = 0; x < 20; ++x) {
            const uint16_t v[3] = {static_cast<uint16_t>(x * 257 * 12), 0, 0xffff};
            std::memcpy(rgb16.data() + (y * 20 + x) * 6, v, 6);
        }
    std::vector<uint32_t> rgb16Pixels(20 * 18);
    for (size_t i = 0; i < rgb16Pixels.size(); ++i) rgb16Pixels[i] = 0xff0000ffu | static_cast<uint32_t>(i % 20 * 12) << 16;
    const Case cases[] = {
        // Grey 200 and colour (255, 0, 100), both at alpha 128 not yet multiplied in.
        {"grey, unassociated alpha", {2, 1, PHOTOMETRIC_MINISBLACK, 8, 2, 1, 2, false, false, std::string("\xc8\x80\xc8\xff", 4)},
         {0x80646464, 0xffc8c8c8}},
        {"RGB, unassociated alpha", {1, 1, PHOTOMETRIC_RGB, 8, 4, 1, 2, false, false, std::string("\xff\x00\x64\x80", 4)}, {0x80800032}},
        // A fourth sample without an ExtraSamples tag to say what it is: alpha, as libtiff's own
        // reader shows it.
        {"RGB and a fourth sample of no stated kind", {1, 1, PHOTOMETRIC_RGB, 8, 4, 1, 0, false, false, std::string("\x80\x00\x40\x80", 4)},
         {0x80800040}},
        {"grey, associated alpha", {1, 1, PHOTOMETRIC_MINISBLACK, 8, 2, 1, 1, false, false, std::string("\x64\x80", 2)}, {0x80646464}},
        {"BigTIFF", {2, 1, PHOTOMETRIC_RGB, 8, 3, 1, 0, true, false, std::string("\x10\x20\x30\xff\x00\x01", 6)},
         {0xff102030, 0xffff0001}},
        {"16-bit CMYK", {2, 1, PHOTOMETRIC_SEPARATED, 16, 4, 1, 0, false, false, samplesOf<uint16_t>({0xffff, 0, 0, 0, 0, 0, 0xffff, 0x8080})},
         {0xff00ffff, 0xff7f7f00}},
        {"12-bit grey", {2, 1, PHOTOMETRIC_MINISBLACK, 12, 1, 1, 0, false, false, std::string("\xff\xf8\x00", 3)}, {0xffffffff, 0xff808080}},
        {"32-bit grey", {2, 1, PHOTOMETRIC_MINISBLACK, 32, 1, 1, 0, false, false, samplesOf<uint32_t>({0xffffffffu, 0x80000000u})},
         {0xffffffff, 0xff808080}},
        {"32-bit float RGB", {2, 1, PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_IEEEFP, 0, false, false, samplesOf<float>({1.0f, 0.25f, 0.0f, 2.0f, -1.0f, 0.5f})},
         {0xffff4000, 0xffff0080}},
        {"16-bit RGB in tiles", {20, 18, PHOTOMETRIC_RGB, 16, 3, 1, 0, false, true, rgb16}, rgb16Pixels},
        // D50 Lab of sRGB white, red (54.29, 80.81, 69.89) and mid grey (53.59): L scaled to 255,
        // a and b signed.
        {"8-bit CIELab", {3, 1, PHOTOMETRIC_CIELAB, 8, 3, 1, 0, false, false, std::string("\xff\x00\x00\x8a\x51\x46\x89\x00\x00", 9)},
         {0xffffffff, 0xffff0000, 0xff808080}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tiff = testkit::makeTiff(c.shape);
        auto image = Image::decode(tiff);
        ASSERT_TRUE(image.ok()) << image.error().description;
        ASSERT_EQ((*image)->pixels().size(), c.pixels.size());
        for (size_t i = 0; i < c.pixels.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(static_cast<int>((*image)->pixels()[i] >> shift & 0xff), static_cast<int>(c.pixels[i] >> shift & 0xff), c.tolerance)
                    << "pixel " << i << " bits " << shift;
        EXPECT_EQ((*image)->hasAlpha(), std::any_of(c.pixels.begin(), c.pixels.end(), [](uint32_t p) { return p >> 24 != 0xff; }));
    }
}

TEST(gfx_Codecs, AnimatedGifRoundTripKeepsDelaysAndLoopCount) {
    auto bytes = encodeGif({{sampleImage(true), 0.25}, {sampleImage(false), 0.5}}, 7u);
    ASSERT_TRUE(bytes.ok());
    auto gif = decodeGif(*bytes);
    ASSERT_TRUE(gif.ok());
    ASSERT_EQ(gif->frames.size(), 2u);
    EXPECT_EQ(gif->loopCount, 7u);
    EXPECT_DOUBLE_EQ(*gif->frames[0].delay, 0.25);
    EXPECT_DOUBLE_EQ(*gif->frames[1].delay, 0.5);
    EXPECT_EQ(gif->frames[1].image->pixels(), sampleImage(false)->pixels());
    // Many colours fall back to a fixed palette: close, not exact.
    std::vector<uint32_t> ramp(32 * 32);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0xff000000u | static_cast<uint32_t>(i * 997 % 0xffffff);
    auto many = encodeGif({{std::make_shared<Image>(32, 32, 1, ramp, false), 0.1}}, std::nullopt);
    ASSERT_TRUE(many.ok());
    EXPECT_TRUE(decodeGif(*many).ok());
}

} // namespace
} // namespace gfx
