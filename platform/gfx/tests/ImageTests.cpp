/*
 * Exercises Image decoding and lookup, mostly through one small half-transparent picture. A PNG
 * round trip keeps premultiplied pixels and applies the requested scale to the point size. JPEG
 * decodes to opaque pixels. Unknown or truncated bytes return error codes. A PNG missing only its
 * end chunk still decodes. Named lookup prefers @3x files and keeps bundle resources out of plain
 * lookups. The named-image test points the resource path at a temporary home and sets it back to
 * nullopt at its end.
 */
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/testing/LargePictures.h"

#include "platform/core/Files.h"
#include "platform/core/ProcessInfo.h"
#include "platform/core/testing/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace gfx {
namespace {

// A 3x2 picture at scale 1: red at half alpha everywhere except the bottom-right pixel, which the
// opaque green fill covers, so it holds both translucent and opaque pixels.
std::shared_ptr<const Image> halfTransparentRed() {
    BitmapContext ctx({3, 2}, 1);
    ctx.setFillColor(Color::rgb(255, 0, 0, 0.5));
    ctx.fillRect({0, 0, 3, 2});
    ctx.setFillColor(Color::rgb(0, 255, 0));
    ctx.fillRect({2, 1, 1, 1});
    return ctx.makeImage();
}

TEST(gfx_Image, PngRoundTripKeepsPremultipliedPixels) {
    auto image = halfTransparentRed();
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    // Decoding at scale 2 keeps the pixel count and halves the point size: 3x2 pixels become 1.5x1
    // points.
    auto back = Image::decode(*png, 2);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->pixelWidth(), 3);
    EXPECT_EQ((*back)->scale(), 2);
    EXPECT_EQ((*back)->size(), Size(1.5, 1));
    // Every pixel must match exactly, so premultiplied half-alpha red has to come back unchanged
    // through PNG's straight alpha.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ((*back)->pixel(x, y), image->pixel(x, y)) << x << "," << y;
}

TEST(gfx_Image, JpegDecodesToOpaquePixels) {
    auto back = Image::decode(testkit::solidJpeg(16, 8, 0, 0, 255, 95));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->pixelWidth(), 16);
    EXPECT_EQ((*back)->pixelHeight(), 8);
    // JPEG has no alpha channel, so alpha must be 255. The low channel byte is only bounded,
    // because JPEG is lossy.
    uint32_t p = (*back)->pixel(8, 4);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_GT(p & 0xff, 240u);
}

TEST(gfx_Image, DamagedDataIsAnErrorNotACrash) {
    std::string png = *halfTransparentRed()->pngData();
    std::string jpeg = testkit::solidJpeg(8, 8, 1, 2, 3, 95);
    struct Case { const char* what; std::string bytes; int code; };
    // Bytes with no image signature give unknownFormat, while a known signature with too little
    // behind it gives corruptData. The 33 bytes are PNG's 8-byte signature plus its 25-byte header
    // chunk: length 4, type 4, data 13, CRC 4.
    const Case cases[] = {
        {"empty", "", Image::unknownFormat},
        {"text", "hello, world", Image::unknownFormat},
        {"png signature only", png.substr(0, 8), Image::corruptData},
        {"png signature and header chunk only", png.substr(0, 33), Image::corruptData},
        {"png cut in its data", png.substr(0, png.size() / 2), Image::corruptData},
        {"jpeg header only", jpeg.substr(0, 20), Image::corruptData},
    };
    for (const Case& c : cases) {
        auto r = Image::decode(c.bytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
    }
}

// Data that holds every row but ends without its IEND chunk decodes, as it did before its chunks
// were walked.
TEST(gfx_Image, APngWithoutItsEndChunkDecodesWhenItsRowsAreWhole) {
    auto image = halfTransparentRed();
    const std::string png = *image->pngData();
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    // Cutting 12 bytes removes the whole IEND chunk: its 4 length bytes, its type, and its 4 CRC
    // bytes, which is why the type sits 8 bytes from the end.
    auto back = Image::decode(png.substr(0, png.size() - 12));
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ((*back)->pixels(), image->pixels());
}

TEST(gfx_Image, NamedImagesPreferTheThreeTimesFile) {
    core::testkit::TempHome home;
    std::string res = home.path() + "/resources";
    ASSERT_TRUE(core::files::createDirectories(res + "/Icons.bundle").ok());
    auto image = halfTransparentRed();
    ASSERT_TRUE(image->writePng(res + "/dot@3x.png").ok());
    ASSERT_TRUE(image->writePng(res + "/dot.png").ok());
    ASSERT_TRUE(image->writePng(res + "/Icons.bundle/arrow.png").ok());
    core::Bundle::setResourcePathForTesting(res);

    auto dot = Image::named("dot");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->scale(), 3);
    // This is a pointer comparison, so the ".png" name must resolve to the very object that the
    // bare name returned.
    EXPECT_EQ(Image::named("dot.png"), dot);  // the same cached image
    auto arrow = Image::named("arrow", "Icons");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->scale(), 1);
    EXPECT_EQ(Image::named("missing"), nullptr);
    EXPECT_EQ(Image::named("arrow"), nullptr);  // not outside its bundle
    core::Bundle::setResourcePathForTesting(std::nullopt);
}

} // namespace
} // namespace gfx
