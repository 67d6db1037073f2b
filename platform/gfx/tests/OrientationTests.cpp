// EXIF orientation: reading the tag from JPEG, PNG and TIFF data, and decoded JPEGs turned upright.

#include "platform/gfx/Image.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/Orientation.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

#include <string>

namespace gfx {
namespace {

// A TIFF structure holding only the orientation tag.
std::string tiffWithOrientation(int value, bool little) {
    // Writes a 16-bit value in the structure's byte order: low byte first for "II", high byte
    // first for "MM"; 42 little-endian gives 0x2a then 0x00.
    auto u16 = [&](int v) {
        return little ? std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}
                      : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
    };
    // Two 16-bit halves in the same order, so the low half comes first when little.
    auto u32 = [&](int v) { return little ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff); };
    // Byte-order mark, 42, offset 8 to the directory (right after this header), one entry (tag
    // 0x0112, type 3, count 1, the value padded to four bytes), then a next-directory offset of 0:
    // 26 bytes in all.
    return std::string(little ? "II" : "MM") + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(value) +
           u16(0) + u32(0);
}

// JPEG data with an APP1 EXIF segment right after the start marker.
std::string withExif(const std::string& jpeg, int value, bool little = false) {
    // The length is given because the two zero bytes would otherwise end the literal.
    std::string body = std::string("Exif\0\0", 6) + tiffWithOrientation(value, little);
    // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
    size_t length = body.size() + 2;
    std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body;
    // Inserted after the two-byte start marker, ahead of every segment the encoder wrote.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Opaque colours with alpha in the top byte and red in bits 16 to 23.
constexpr uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kWhite = 0xffffffff,
                   kBlack = 0xff000000, kYellow = 0xffffff00;

// 24 × 16 pixels in 8-pixel blocks: red green blue over white black yellow.
std::string gridJpeg() {
    const uint32_t blocks[2][3] = {{kRed, kGreen, kBlue}, {kWhite, kBlack, kYellow}};
    std::vector<uint32_t> pixels(24 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) pixels[y * 24 + x] = blocks[y / 8][x / 8];
    // Highest quality, so each block's colour comes back within the tolerance of near().
    auto jpeg = Image(24, 16, 1, pixels, false).jpegData(1.0);
    EXPECT_TRUE(jpeg.ok());
    // An empty string on failure, which the expectation above has already reported.
    return jpeg ? *jpeg : std::string();
}

// The same grid as PNG, with an eXIf chunk holding `value` after IHDR.
std::string gridPngWithExif(int value) {
    const uint32_t blocks[2][3] = {{kRed, kGreen, kBlue}, {kWhite, kBlack, kYellow}};
    std::vector<uint32_t> pixels(24 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) pixels[y * 24 + x] = blocks[y / 8][x / 8];
    // The 8-byte signature plus IHDR (length, type, 13 data bytes, CRC) make the 33 bytes after
    // which the chunk goes.
    const std::string png = *Image(24, 16, 1, pixels, false).pngData();
    const std::string typeAndData = "eXIf" + tiffWithOrientation(value, false);
    // The PNG chunk CRC over type and data, bit by bit with the reflected polynomial, starting
    // from all ones and inverted at the end.
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : typeAndData) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is applied
        // without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc ^= 0xffffffffu;
    auto be32 = [](uint32_t v) { return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)}; };
    // The chunk length excludes its type: 30 - 4 = 26.
    return png.substr(0, 33) + be32(static_cast<uint32_t>(typeAndData.size() - 4)) + typeAndData + be32(crc) + png.substr(33);
}

// Compares the three colour channels within 40 each and ignores alpha, allowing for JPEG's losses.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d > 40 || d < -40) return false;
    }
    return true;
}

TEST(gfx_Orientation, EachOrientationTurnsTheDecodedPixelsUpright) {
    const std::string jpeg = gridJpeg();
    struct Case {
        int orientation;
        int width, height;
        uint32_t topLeft, topRight;
    };
    // Orientation 6, for one, turns the picture a quarter clockwise: 16 x 24, white at the top
    // left (once the bottom left) and red at the top right.
    const Case cases[] = {
        {1, 24, 16, kRed, kBlue},   {2, 24, 16, kBlue, kRed},    {3, 24, 16, kYellow, kWhite},
        {4, 24, 16, kWhite, kYellow}, {5, 16, 24, kRed, kWhite}, {6, 16, 24, kWhite, kRed},
        {7, 16, 24, kYellow, kBlue}, {8, 16, 24, kBlue, kYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Each orientation is read from both byte orders.
        for (bool little : {false, true}) {
            auto image = Image::decode(withExif(jpeg, c.orientation, little));
            ASSERT_TRUE(image.ok());
            EXPECT_EQ((*image)->pixelWidth(), c.width);
            EXPECT_EQ((*image)->pixelHeight(), c.height);
            EXPECT_FALSE((*image)->hasAlpha());
            // Samples sit 3 pixels in from the corners, away from block edges where JPEG blurs
            // colours together.
            EXPECT_PRED2(near, (*image)->pixel(3, 3), c.topLeft);
            EXPECT_PRED2(near, (*image)->pixel(c.width - 4, 3), c.topRight);
        }
    }
}

// A PNG's eXIf orientation turns it upright like a JPEG's, decoded whole or as its bytes arrive.
TEST(gfx_Orientation, PngExifOrientationTurnsThePixelsUpright) {
    const std::string png = gridPngWithExif(6);
    auto image = Image::decode(png);
    ASSERT_TRUE(image.ok()) << image.error().description;
    EXPECT_EQ((*image)->pixelWidth(), 16);
    EXPECT_EQ((*image)->pixelHeight(), 24);
    // Exact, as PNG is lossless.
    EXPECT_EQ((*image)->pixel(3, 3), kWhite);
    // Upright x 12, y 3 was source x 3, y 3: the red block.
    EXPECT_EQ((*image)->pixel(12, 3), kRed);
    IncrementalDecoder decoder;
    // Fed in 50-byte pieces, the final picture equals the whole decode.
    for (size_t at = 0; at < png.size(); at += 50) decoder.append(std::string_view(png).substr(at, 50));
    ASSERT_TRUE(decoder.image());
    EXPECT_EQ(decoder.image()->pixelWidth(), 16);
    EXPECT_EQ(decoder.image()->pixels(), (*image)->pixels());
}

// A progressive JPEG's partial pictures are upright too, and its last one is the plain decode's.
TEST(gfx_Orientation, ProgressiveJpegPicturesAreUprightAsTheyArrive) {
    // Top rows red on the left and blue on the right, bottom rows white; progressive, with
    // orientation 6.
    const std::string jpeg = withExif(testkit::rgbJpeg(24, 16, [](int x, int y) { return y < 8 ? (x < 12 ? kRed : kBlue) : kWhite; }, true), 6);
    auto image = Image::decode(jpeg);
    ASSERT_TRUE(image.ok());
    IncrementalDecoder decoder;
    int pictures = 0;
    for (size_t at = 0; at < jpeg.size(); at += 40) {
        decoder.append(std::string_view(jpeg).substr(at, 40));
        if (!decoder.image()) continue;
        ++pictures;
        EXPECT_EQ(decoder.image()->pixelWidth(), 16);
        EXPECT_EQ(decoder.image()->pixelHeight(), 24);
        EXPECT_PRED2(near, decoder.image()->pixel(3, 3), kWhite);  // the bottom rows turned to the left
    }
    EXPECT_GT(pictures, 1);
    ASSERT_TRUE(decoder.complete());
    // Once complete, (12, 3) comes from source (3, 3), in the red quarter.
    EXPECT_PRED2(near, decoder.image()->pixel(12, 3), kRed);
    EXPECT_EQ(decoder.image()->pixels(), (*image)->pixels());
}

// So are the partial pictures of a picture large enough to come averaged down (the limit lowered
// so that 24 x 16 is large): half the size each way, turned, at half scale.
TEST(gfx_Orientation, AveragedDownPartialPicturesAreUprightToo) {
    // A target of 101 pixels is below the 384 of 24 x 16, so partial pictures come at half size:
    // 12 x 8, turned to 8 x 12.
    testkit::ScopedDecodePixelLimit limit(1728);
    ASSERT_EQ(Image::decodePixelBudget() / 4, 101u);
    const std::string jpeg = withExif(testkit::rgbJpeg(24, 16, [](int x, int y) { return y < 8 ? (x < 12 ? kRed : kBlue) : kWhite; }, true), 6);
    IncrementalDecoder decoder;
    int pictures = 0;
    for (size_t at = 0; at < jpeg.size(); at += 40) {
        decoder.append(std::string_view(jpeg).substr(at, 40));
        // The complete picture comes at full size, so it is left out.
        if (decoder.complete()) break;
        ImagePtr partial = decoder.image();
        if (!partial) continue;
        ++pictures;
        EXPECT_EQ(partial->pixelWidth(), 8);
        EXPECT_EQ(partial->pixelHeight(), 12);
        // The size in points stays the upright full size.
        EXPECT_EQ(partial->size().width, 16);
        EXPECT_EQ(partial->size().height, 24);
        EXPECT_PRED2(near, partial->pixel(1, 1), kWhite);  // the bottom rows turned to the left
    }
    EXPECT_GT(pictures, 1);
    ASSERT_TRUE(decoder.complete());
    EXPECT_EQ(decoder.image()->pixels(), (*Image::decode(jpeg))->pixels());
}

TEST(gfx_Orientation, ReadsTheTagOnlyWhereItIsWhole) {
    const std::string jpeg = gridJpeg();
    // An APP0 segment of length 4 (its length bytes and "xx") that must be stepped over to reach
    // APP1.
    std::string app0 = std::string("\xFF\xE0\x00\x04xx", 6);
    // Twenty bytes: the EXIF segment begins but its directory is missing.
    std::string cut = withExif(jpeg, 6).substr(0, 20);
    std::string tiff = tiffWithOrientation(8, true);
    struct Case {
        const char* name;
        std::string data;
        int expected;
    };
    const Case cases[] = {
        {"no EXIF", jpeg, 1},
        {"EXIF after another segment", withExif(jpeg.substr(0, 2) + app0 + jpeg.substr(2), 6), 6},
        {"value out of range", withExif(jpeg, 9), 1},
        {"segment cut short", cut, 1},
        {"TIFF data", tiff, 8},
        {"PNG with eXIf", gridPngWithExif(6), 6},
        {"PNG with eXIf cut short", gridPngWithExif(6).substr(0, 50), 1},
        {"TIFF directory past the end", tiff.substr(0, 12), 1},
        {"empty", "", 1},
    };
    // Whatever cannot be read gives 1, upright.
    for (const auto& c : cases) EXPECT_EQ(exifOrientation(c.data), c.expected) << c.name;
}

TEST(gfx_Orientation, JpegRoundTripKeepsSizeAndColours) {
    auto image = Image::decode(gridJpeg());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((*image)->pixelWidth(), 24);
    // (12, 12) lies in the bottom middle block, black; (12, 3) in the top middle, green.
    EXPECT_PRED2(near, (*image)->pixel(12, 12), kBlack);
    EXPECT_PRED2(near, (*image)->pixel(12, 3), kGreen);
}

} // namespace
} // namespace gfx
