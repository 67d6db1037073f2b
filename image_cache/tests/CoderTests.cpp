// Formats, coders, frames and scales of downloaded pictures.

#include "image_cache/RIImageCoderHelper.h"
#include "image_cache/RIImageCoders.h"

#include "platform/gfx/Codecs.h"
#include "platform/gfx/testing/HeifFixtures.h"
#include "platform/gfx/testing/DecodePixelLimit.h"
#include "platform/gfx/testing/LargePictures.h"

#include <gtest/gtest.h>

namespace image_cache {
namespace {

// Same as a solid fill of one pixel value, with the alpha flag and point scale chosen by the
// caller.
ImagePtr solid(int w, int h, uint32_t pixel, bool alpha, double scale = 1) {
    return std::make_shared<gfx::Image>(w, h, scale, std::vector<uint32_t>(static_cast<size_t>(w) * h, pixel), alpha);
}

// The format comes from the leading bytes alone. WebP needs all 12 bytes with WEBP after the RIFF
// size, and HEIC needs ftyp followed by a heic or hevx brand. Shorter prefixes, other brands and
// unknown signatures give undefined, as do no data and empty data.
TEST(image_cache_Format, DetectionAndTypeIdentifiers) {
    struct Case {
        Data data;
        RIImageFormat format;
    };
    const Case cases[] = {
        {std::nullopt, RIImageFormat::undefined},
        {std::string(), RIImageFormat::undefined},
        {std::string("\xFF"), RIImageFormat::JPEG},
        {std::string("\x89PNG"), RIImageFormat::PNG},
        {std::string("GIF89a"), RIImageFormat::GIF},
        {std::string("II*"), RIImageFormat::TIFF},
        {std::string("MM"), RIImageFormat::TIFF},
        {std::string("RIFF\0\0\0\0WEBP", 12), RIImageFormat::WebP},
        {std::string("RIFF\0\0\0\0WEB", 11), RIImageFormat::undefined},
        {std::string("RIFF\0\0\0\0WAVE", 12), RIImageFormat::undefined},
        {std::string("\0\0\0\x18" "ftypheic", 12), RIImageFormat::HEIC},
        {std::string("\0\0\0\x18" "ftyphevx", 12), RIImageFormat::HEIC},
        {std::string("\0\0\0\x18" "ftypmif1", 12), RIImageFormat::undefined},
        {std::string("\0\0\0\x18" "ftyphei", 11), RIImageFormat::undefined},
        {std::string("BM"), RIImageFormat::undefined},
    };
    // Absent data is printed as "nil" in a failure message.
    for (const auto& c : cases) EXPECT_EQ(ri_imageFormatForImageData(c.data), c.format) << (c.data ? *c.data : "nil");

    // Undefined falls back to the PNG type identifier.
    const std::pair<RIImageFormat, const char*> types[] = {
        {RIImageFormat::JPEG, "public.jpeg"}, {RIImageFormat::PNG, "public.png"}, {RIImageFormat::GIF, "com.compuserve.gif"},
        {RIImageFormat::TIFF, "public.tiff"}, {RIImageFormat::WebP, "public.webp"}, {RIImageFormat::HEIC, "public.heic"},
        {RIImageFormat::undefined, "public.png"},
    };
    for (const auto& [format, type] : types) EXPECT_EQ(ri_UTTypeFromRIImageFormat(format), type);
}

// EXIF values 1 to 8 map both ways; anything out of range reads as up, and an unknown orientation
// writes as 1.
TEST(image_cache_Format, OrientationConversions) {
    const std::pair<int, ImageOrientation> table[] = {
        {1, ImageOrientation::up},           {2, ImageOrientation::upMirrored},   {3, ImageOrientation::down},
        {4, ImageOrientation::downMirrored}, {5, ImageOrientation::leftMirrored}, {6, ImageOrientation::right},
        {7, ImageOrientation::rightMirrored}, {8, ImageOrientation::left},
    };
    for (const auto& [exif, orientation] : table) {
        EXPECT_EQ(RIImageCoderHelper::imageOrientationFromEXIFOrientation(exif), orientation) << exif;
        EXPECT_EQ(RIImageCoderHelper::exifOrientationFromImageOrientation(orientation), exif) << exif;
    }
    EXPECT_EQ(RIImageCoderHelper::imageOrientationFromEXIFOrientation(0), ImageOrientation::up);
    EXPECT_EQ(RIImageCoderHelper::imageOrientationFromEXIFOrientation(9), ImageOrientation::up);
    EXPECT_EQ(RIImageCoderHelper::exifOrientationFromImageOrientation(static_cast<ImageOrientation>(42)), 1);
}

// Two 2 × 2 frames, 0.1 s and 0.15 s, looping 4 times; if encoding fails the result is empty
// bytes.
std::string twoFrameGif() {
    auto bytes = gfx::encodeGif({{solid(2, 2, 0xffff0000, false), 0.1}, {solid(2, 2, 0xff0000ff, false), 0.15}}, 4u);
    return bytes ? *bytes : std::string();
}

// A new manager holds one coder, which decodes a GIF as a single still picture.
TEST(image_cache_Coders, TheLastAddedCoderAnswersFirstAndGifsAreStillsByDefault) {
    RIImageCodersManager manager;
    ASSERT_EQ(manager.coders().size(), 1u);
    auto still = manager.decodedImageWithData(twoFrameGif());
    ASSERT_TRUE(still);
    EXPECT_FALSE(isGIF(still));

    // The added coder goes to the front of the list, so it is asked before the still coder.
    manager.addCoder(RIImageGIFCoder::sharedCoder());
    EXPECT_EQ(manager.coders().front(), RIImageGIFCoder::sharedCoder());
    auto animated = manager.decodedImageWithData(twoFrameGif());
    ASSERT_TRUE(isGIF(animated));
    // 0.1 s and 0.15 s share a 50 ms step; each frame is repeated by its own duration over that
    // step, giving 2 + 3 images and 0.25 s in all.
    EXPECT_EQ(animated->images().size(), 5u);  // 100 ms and 150 ms: 2 + 3 images of 50 ms
    EXPECT_FLOAT_EQ(static_cast<float>(animated->duration()), 0.25f);
    EXPECT_EQ(animated->loopCount(), 4u);
    // The GIF coder encodes only GIF; the still coder still answers for the rest.
    auto png = manager.encodedDataWithImage(solid(1, 1, 0x80800000, true), RIImageFormat::PNG);
    ASSERT_TRUE(png);
    EXPECT_EQ(ri_imageFormatForImageData(png), RIImageFormat::PNG);
    manager.removeCoder(RIImageGIFCoder::sharedCoder());
    EXPECT_FALSE(isGIF(manager.decodedImageWithData(twoFrameGif())));

    // With no coders nothing can be decoded, and decoding returns null.
    manager.setCoders({});
    EXPECT_FALSE(manager.canDecodeFromData(twoFrameGif()));
    EXPECT_EQ(manager.decodedImageWithData(twoFrameGif()), nullptr);
    // WebP is recognised and then refused; HEIC goes to libheif, which here has HEVC both ways.
    EXPECT_FALSE(RIImageImageIOCoder::sharedCoder()->canDecodeFromData(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)));
    EXPECT_FALSE(RIImageImageIOCoder::sharedCoder()->canEncodeToFormat(RIImageFormat::WebP));
    EXPECT_TRUE(RIImageImageIOCoder::canDecodeFromHEICFormat());
    EXPECT_TRUE(RIImageImageIOCoder::canEncodeToHEICFormat());
    EXPECT_TRUE(RIImageImageIOCoder::sharedCoder()->canDecodeFromData(std::string("\0\0\0\x18" "ftypheic", 12)));
    EXPECT_TRUE(RIImageImageIOCoder::sharedCoder()->canEncodeToFormat(RIImageFormat::HEIC));
    // Bytes of no known format are still reported as decodable by this coder.
    EXPECT_TRUE(RIImageImageIOCoder::sharedCoder()->canDecodeFromData(std::string("unknown")));
}

TEST(image_cache_Coders, GifFrameDurationsAndLoopCount) {
    const std::pair<std::optional<double>, float> delays[] = {{std::nullopt, 0.1f}, {0.0, 0.1f}, {0.01, 0.1f}, {0.011, 0.011f}, {0.5, 0.5f}};
    // A missing delay, or one of at most 0.01 s, plays as 0.1 s; 0.011 s and longer are kept as
    // given.
    for (const auto& [delay, played] : delays) EXPECT_EQ(RIImageGIFCoder::ri_frameDurationAtIndex(delay), played);
    // Without a loop extension the picture plays once.
    auto bytes = gfx::encodeGif({{solid(1, 1, 0xff000000, false), 0.2}, {solid(1, 1, 0xffffffff, false), 0.2}}, std::nullopt);
    ASSERT_TRUE(bytes.ok());
    auto image = ri_animatedGIFWithData(*bytes);
    ASSERT_TRUE(isGIF(image));
    EXPECT_EQ(image->loopCount(), 1u);
    EXPECT_EQ(ri_animatedGIFWithData(std::nullopt), nullptr);
    // One frame is a still.
    EXPECT_FALSE(isGIF(ri_animatedGIFWithData(*gfx::encodeGif({{solid(1, 1, 0xff000000, false), 0.2}}, 3u))));
}

TEST(image_cache_Coders, FramesToAnimatedImagesAndBack) {
    auto a = solid(1, 1, 0xff000000, false), b = solid(1, 1, 0xffffffff, false);
    // No frames give no picture.
    EXPECT_EQ(RIImageCoderHelper::animatedImageWithFrames({}), nullptr);
    auto zero = RIImageCoderHelper::animatedImageWithFrames({{a, 0.0005}, {b, 0}});  // G = 0: each once
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->images().size(), 2u);
    EXPECT_EQ(zero->duration(), 0);

    // framesFromAnimatedImage merges runs of the same image object back into frames with summed
    // durations: 2 × 50 ms = 0.1 s and 3 × 50 ms = 0.15 s.
    auto animated = RIImageCoderHelper::animatedImageWithFrames({{a, 0.1}, {b, 0.15}});
    auto frames = RIImageCoderHelper::framesFromAnimatedImage(animated);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].image, a);
    EXPECT_NEAR(frames[0].duration, 0.1, 1e-6);
    EXPECT_NEAR(frames[1].duration, 0.15, 1e-6);
    // Runs are told apart by identity, not by equal pixels.
    auto twin = solid(1, 1, 0xff000000, false);
    // a and twin have equal pixels but are separate objects, so they stay two frames.
    EXPECT_EQ(RIImageCoderHelper::framesFromAnimatedImage(gfx::Image::animated({a, twin}, 0.2)).size(), 2u);
    // A one-image animation with zero duration comes back as one frame of 0.1 s.
    auto one = RIImageCoderHelper::framesFromAnimatedImage(gfx::Image::animated({a}, 0));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].duration, 0.1);
    // A still picture has no frames.
    EXPECT_TRUE(RIImageCoderHelper::framesFromAnimatedImage(a).empty());

    // An animated picture encodes as GIF and comes back with its timing.
    animated->setLoopCount(2);
    // The GIF round trip keeps the expanded timing (5 images) and the loop count of 2; asked for
    // PNG, the GIF coder gives nothing.
    auto data = RIImageGIFCoder::sharedCoder()->encodedDataWithImage(animated, RIImageFormat::GIF);
    ASSERT_TRUE(data);
    auto back = ri_animatedGIFWithData(data);
    ASSERT_TRUE(isGIF(back));
    EXPECT_EQ(back->images().size(), 5u);
    EXPECT_EQ(back->loopCount(), 2u);
    EXPECT_FALSE(RIImageGIFCoder::sharedCoder()->encodedDataWithImage(animated, RIImageFormat::PNG));
}

TEST(image_cache_Coders, ScaleFromKey) {
    const std::pair<const char*, double> keys[] = {
        {"http://x/a.png", 1.0},     {"http://x/a@2x.png", 2.0}, {"http://x/a@3x.png", 3.0},
        {"http://x/a@2x.@3x.png", 3.0}, {"a@2x.pn", 1.0},      {"ab@2x.pn", 2.0},
        {"http://x/a@2xpng", 1.0},
    };
    // The input already has scale 2, so a key with no marker must set it back to 1. The pixels
    // must come through unchanged each time.
    auto image = solid(2, 2, 0xff102030, false, 2.0);
    for (const auto& [key, scale] : keys) {
        auto scaled = scaledImageForKey(key, image);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->scale(), scale) << key;
        EXPECT_EQ(scaled->pixels(), image->pixels());
    }
    EXPECT_EQ(scaledImageForKey("k", nullptr), nullptr);
    // A partial picture averaged down by 3 keeps standing for the picture's size at the key's scale.
    auto reduced = std::make_shared<gfx::Image>(*solid(4, 2, 0xff102030, false, 1.0 / 3));
    reduced->setReduction(3);
    EXPECT_EQ(scaledImageForKey("http://x/a.png", reduced), reduced);
    auto reducedAt2x = scaledImageForKey("http://x/a@2x.png", reduced);
    EXPECT_EQ(reducedAt2x->reduction(), 3);
    EXPECT_DOUBLE_EQ(reducedAt2x->size().width, 6);
    EXPECT_DOUBLE_EQ(reducedAt2x->size().height, 3);
    auto a = solid(1, 1, 0xff000000, false);
    // Two image slots point to the same object a, so scaling must keep that run shared along with
    // the duration and loop count.
    auto animated = gfx::Image::animated({a, a, solid(1, 1, 0xffffffff, false)}, 0.3);
    animated->setLoopCount(5);
    auto scaled = scaledImageForKey("http://x/a@3x.gif", animated);
    ASSERT_TRUE(isGIF(scaled));
    EXPECT_EQ(scaled->images()[0]->scale(), 3.0);
    EXPECT_EQ(scaled->images()[0], scaled->images()[1]);  // runs survive
    EXPECT_DOUBLE_EQ(scaled->duration(), 0.3);
    EXPECT_EQ(scaled->loopCount(), 5u);
}

// The orientation the data's EXIF tag says (here a TIFF's first directory), mapped to the
// platform's; up without one.
TEST(image_cache_Coders, OrientationFromDataAndColourSpace) {
    const auto tiffWithOrientation = [](int value) {
        // Little-endian: header, one directory entry (0x0112, SHORT, 1, value), no next directory.
        return std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) + static_cast<char>(value) + std::string(7, '\0');
    };
    // An out-of-range tag (9), a JPEG without the tag and absent data all read as up.
    const struct {
        Data data;
        ImageOrientation orientation;
    } cases[] = {
        {tiffWithOrientation(6), ImageOrientation::right},
        {tiffWithOrientation(8), ImageOrientation::left},
        {tiffWithOrientation(2), ImageOrientation::upMirrored},
        {tiffWithOrientation(9), ImageOrientation::up},
        {*solid(2, 2, 0xff000000, false)->jpegData(), ImageOrientation::up},
        {std::nullopt, ImageOrientation::up},
    };
    for (const auto& c : cases) EXPECT_EQ(RIImageImageIOCoder::ri_imageOrientationFromImageData(c.data), c.orientation);
    EXPECT_EQ(RIImageImageIOCoder::colorSpaceForImageRef(solid(1, 1, 0xff000000, false)), RIImageColorSpace::deviceRGB);
}

TEST(image_cache_Coders, DecompressionAndScaleDown) {
    auto coder = RIImageImageIOCoder::sharedCoder();
    auto transparent = solid(4, 4, 0x80800000, true);
    Data none;
    // A picture with alpha comes back as the very same object even with the option on.
    EXPECT_EQ(coder->decompressedImageWithImage(transparent, none, {true}), transparent);
    // Animated pictures and null are never decoded.
    EXPECT_FALSE(RIImageImageIOCoder::shouldDecodeImage(gfx::Image::animated({solid(1, 1, 0xff000000, false)}, 1)));
    EXPECT_FALSE(RIImageImageIOCoder::shouldDecodeImage(nullptr));
    auto opaque = solid(3, 2, 0xff123456, false);
    auto decoded = decodedImageWithImage(opaque);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels(), opaque->pixels());
    EXPECT_EQ(coder->ri_decompressedImageWithImage(opaque), opaque) << "no second copy of the picture";

    // 4000 × 4000 is above the 15728640-pixel budget: each side shrinks by the square root of the
    // ratio, to 3965 × 3965, and the caller's bytes are replaced by the smaller picture's.
    auto large = solid(4000, 4000, 0xff336699, false);
    EXPECT_TRUE(RIImageImageIOCoder::shouldScaleDownImage(large));
    // 3965² = 15,721,225 is within 15,728,640, so the result above would not be shrunk again.
    EXPECT_FALSE(RIImageImageIOCoder::shouldScaleDownImage(solid(3965, 3965, 0xff000000, false)));
    // The caller's bytes start as a bare JPEG header; after the call they hold the encoded smaller
    // picture, which the decode below must read at 3965 pixels.
    Data data = std::string("\xFF\xD8\xFF", 3);
    auto small = coder->decompressedImageWithImage(large, data, {true});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 3965);
    EXPECT_EQ(small->pixelHeight(), 3965);
    EXPECT_EQ(small->pixel(3964, 3964), 0xff336699u);
    auto reread = gfx::Image::decode(*data);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ((*reread)->pixelWidth(), 3965);
    // Without the option the size stays.
    Data kept = std::string("\xFF\xD8\xFF", 3);
    // With the option off, the 4000-pixel picture comes back at full size and the caller's three
    // bytes are left as they were.
    EXPECT_EQ(coder->decompressedImageWithImage(large, kept, {false})->pixelWidth(), 4000);
    EXPECT_EQ(kept->size(), 3u);
}

// Bytes that declare more pixels than the decoders' limit: refused, unless the caller will scale
// down, when the picture decodes straight into the scaled-down size and the bytes follow it.
// Under a limit lowered to 256 x 256 pixels (a scale-down target of 15360 pixels): the coder
// applies the decoders' limit and target, whatever they are.
TEST(image_cache_Coders, PicturesOverTheBudgetAreRefusedOrScaledWhileDecoding) {
    // 256 × 256 = 65,536 pixels; 257 × 256 = 65,792 passes it.
    gfx::testkit::ScopedDecodePixelLimit limit(256 * 256);
    auto coder = RIImageImageIOCoder::sharedCoder();
    // Past the limit: refused without scale-down.
    const Data over = gfx::testkit::largePng(257, 256);
    EXPECT_EQ(coder->decodedImageWithData(over), nullptr);
    EXPECT_EQ(RIImageCodersManager::sharedInstance()->decodedImageWithData(over, {false}), nullptr);
    // Scaled by √(15360 / 65792) ≈ 0.483, 257 becomes 124 and 256 becomes 123; 124 × 123 = 15,252
    // is within the target.
    EXPECT_EQ(RIImageCodersManager::sharedInstance()->decodedImageWithData(over, {true})->pixelWidth(), 124);
    // Over the scale-down target: whole without the option, scaled with it.
    const Data png = gfx::testkit::largePng(128, 128);
    // 128 × 128 = 16,384 is within the limit but over the 15,360 target, so it decodes whole
    // unless scale-down is asked.
    EXPECT_EQ(coder->decodedImageWithData(png)->pixelWidth(), 128);
    auto image = RIImageCodersManager::sharedInstance()->decodedImageWithData(png, {true});
    ASSERT_TRUE(image);
    // √(15360 / 16384) ≈ 0.968, and 128 × 0.968 ≈ 123.9 gives 123. 123 × 123 = 15,129 is within
    // the target.
    EXPECT_EQ(image->pixelWidth(), 123);
    EXPECT_EQ(image->pixelHeight(), 123);
    Data bytes = png;
    // The bytes are replaced by a PNG of the 123 × 123 picture, so a later plain decode gets it
    // without scaling.
    auto decompressed = coder->decompressedImageWithImage(image, bytes, {true});
    ASSERT_TRUE(decompressed);
    EXPECT_EQ(decompressed->pixelWidth(), 123);
    EXPECT_EQ(ri_imageFormatForImageData(bytes), RIImageFormat::PNG);
    EXPECT_EQ(gfx::Image::declaredPixelCount(*bytes), 123u * 123u) << "the bytes are the smaller picture's";
    EXPECT_TRUE(coder->decodedImageWithData(bytes)) << "and decode without scaling";
}

// An animated GIF whose screen is over the limit loads animated, each frame scaled down, when the
// caller will scale down; refused otherwise.
TEST(image_cache_Coders, AnimatedGifsOverTheLimitLoadScaledDownWhenAsked) {
    gfx::testkit::ScopedDecodePixelLimit limit(256 * 256);
    // Both frames are 300 × 240 = 72,000 pixels, past the 65,536 limit; the loop count is 0.
    const Data gif = *gfx::encodeGif({{solid(300, 240, 0xffff0000, false), 0.1}, {solid(300, 240, 0xff0000ff, false), 0.1}}, 0u);
    RIImageCodersManager manager;
    manager.addCoder(RIImageGIFCoder::sharedCoder());
    EXPECT_EQ(manager.decodedImageWithData(gif, {false}), nullptr);
    ImagePtr animated = manager.decodedImageWithData(gif, {true});
    ASSERT_TRUE(isGIF(animated));
    ASSERT_EQ(animated->images().size(), 2u);
    const uint32_t colours[] = {0xffff0000, 0xff0000ff};
    for (size_t i = 0; i < 2; ++i) {
        const auto& frame = *animated->images()[i];
        // √(15360 / 72000) ≈ 0.462: 300 becomes 138 and 240 becomes 110, 15,180 pixels. The corner
        // pixel of each frame keeps its own colour.
        EXPECT_EQ(frame.pixelWidth(), 138);
        EXPECT_EQ(frame.pixelHeight(), 110);
        EXPECT_EQ(frame.pixel(137, 109), colours[i]);
    }
}

TEST(image_cache_Coders, ProgressiveDecodingShowsTheRowsReceivedAtTheTop) {
    std::vector<uint32_t> pixels(32 * 32);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    // Every pixel is opaque and the encoding is at quality 1.0.
    auto jpeg = *gfx::Image(32, 32, 1, pixels, false).jpegData(1.0);
    RIImageImageIOCoder coder;
    // Twenty bytes do not yet give the picture's size, so there is no partial picture.
    EXPECT_EQ(coder.incrementallyDecodedImageWithData(jpeg.substr(0, 20), false), nullptr);  // no size yet
    auto partial = coder.incrementallyDecodedImageWithData(jpeg.substr(0, jpeg.size() * 2 / 3), false);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->pixelWidth(), 32);
    EXPECT_NE(partial->pixel(16, 0), 0u);   // the first rows, at the top
    // With two thirds of the bytes, the received rows appear at the top and the rows not yet
    // received stay zero.
    EXPECT_EQ(partial->pixel(16, 31), 0u);  // the rest transparent
    auto whole = coder.incrementallyDecodedImageWithData(jpeg, true);
    ASSERT_TRUE(whole);
    // Once finished, the picture is opaque and its bottom row is filled.
    EXPECT_FALSE(whole->hasAlpha());
    EXPECT_NE(whole->pixel(16, 31), 0u);
}

// Bytes arriving in pieces: a progressive JPEG (RGB or CMYK) shows whole pictures before its end,
// a baseline one rows from the top; once finished, each is the plain decode of its bytes, pixel for
// pixel. Bytes that stop early give, once finished, what the plain decode gives: nothing.
TEST(image_cache_Coders, ProgressiveDecodingEndsAsThePlainDecode) {
    const int w = 72, h = 56;
    // Each channel is derived from x and y, so every row and column differs from its neighbours.
    const auto pixel = [](int x, int y) { return 0xff000000u | static_cast<unsigned>(x * 3) << 16 | static_cast<unsigned>(y * 4) << 8 | static_cast<unsigned>((x ^ y) & 0x3f); };
    std::vector<unsigned> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = pixel(x, y);
    const std::string progressive = gfx::testkit::rgbJpeg(w, h, pixel, true);
    struct Case {
        const char* name;
        std::string bytes;
        bool wholePictures;  // partial pictures have every pixel, else rows from the top
        bool decodes;
    } cases[] = {
        {"progressive", progressive, true, true},
        {"progressive CMYK", gfx::testkit::cmykJpeg(w, h, pixels, true, true), true, true},
        {"baseline", gfx::testkit::rgbJpeg(w, h, pixel, false), false, true},
        {"progressive, the end marker missing", progressive.substr(0, progressive.size() - 2), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RIImageImageIOCoder coder;
        int partials = 0;
        ImagePtr last;
        // Prefixes grow 101 bytes at a time; the last is the whole file and is the only one
        // flagged finished.
        for (size_t at = 0; at < c.bytes.size();) {
            at = std::min(c.bytes.size(), at + 101);
            const Data data = c.bytes.substr(0, at);
            const bool finished = at == c.bytes.size();
            last = coder.incrementallyDecodedImageWithData(data, finished);
            // Only unfinished partial pictures are counted and checked; the finished result is
            // kept in last for the comparison below.
            if (!last || finished) continue;
            ++partials;
            ASSERT_EQ(last->pixelWidth(), w);
            // A progressive partial already has a non-zero bottom row, while a baseline partial
            // has rows only from the top.
            EXPECT_EQ(last->pixel(w / 2, h - 1) != 0, c.wholePictures) << "the bottom row";
            EXPECT_NE(last->pixel(w / 2, 0), 0u) << "the top row";
        }
        EXPECT_GT(partials, 0);
        const ImagePtr plain = coder.decodedImageWithData(c.bytes);
        // The truncated file yields nothing from either the finished incremental decode or the
        // plain decode.
        ASSERT_EQ(last != nullptr, c.decodes);
        ASSERT_EQ(plain != nullptr, c.decodes);
        if (!c.decodes) continue;
        // A finished incremental decode must match the plain decode pixel for pixel and be opaque.
        EXPECT_EQ(last->pixels(), plain->pixels());
        EXPECT_FALSE(last->hasAlpha());
    }
}

TEST(image_cache_Coders, HeicPicturesDecodeUprightAndEncode) {
    // Stored 32 × 16, turned a quarter clockwise: the left half (red) ends on top.
    const std::string rotated = gfx::testing::makeHeif(32, 16, [](int x, int) { return x < 16 ? 0xff0000ffu : 0x0000ffffu; }, false, 6);
    ASSERT_EQ(ri_imageFormatForImageData(rotated), RIImageFormat::HEIC);
    // Orientation 6 turns the stored 32 × 16 picture upright to 16 × 32.
    ImagePtr image = ri_imageWithData(rotated);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 16);
    EXPECT_EQ(image->pixelHeight(), 32);
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_GT((image->pixel(8, 4) >> 16) & 0xff, 0xe0u);  // red above
    EXPECT_GT(image->pixel(8, 28) & 0xff, 0xe0u);          // blue below
    // Half of the file decodes to nothing.
    EXPECT_EQ(ri_imageWithData(rotated.substr(0, rotated.size() / 2)), nullptr);

    // Encoding to HEIC and decoding again must keep the width and whether the picture has alpha.
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        Data bytes = ri_imageDataAsFormat(solid(6, 4, alpha ? 0x80400000 : 0xff800000, alpha), RIImageFormat::HEIC);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(ri_imageFormatForImageData(bytes), RIImageFormat::HEIC);
        ImagePtr again = ri_imageWithData(bytes);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->pixelWidth(), 6);
        EXPECT_EQ(again->hasAlpha(), alpha);
    }
}

TEST(image_cache_Coders, EncodingPicksAFormatFromAlpha) {
    // With no format given, a picture with alpha encodes as PNG and an opaque one as JPEG. An
    // explicit TIFF is honoured, while WebP or a null picture give no bytes, and bytes that are no
    // picture give no image.
    EXPECT_EQ(ri_imageFormatForImageData(ri_imageDataAsFormat(solid(2, 2, 0x80800000, true))), RIImageFormat::PNG);
    EXPECT_EQ(ri_imageFormatForImageData(ri_imageDataAsFormat(solid(2, 2, 0xff800000, false))), RIImageFormat::JPEG);
    EXPECT_EQ(ri_imageFormatForImageData(ri_imageDataAsFormat(solid(2, 2, 0xff800000, false), RIImageFormat::TIFF)), RIImageFormat::TIFF);
    EXPECT_FALSE(ri_imageDataAsFormat(solid(2, 2, 0xff800000, false), RIImageFormat::WebP));
    EXPECT_FALSE(ri_imageDataAsFormat(nullptr));
    EXPECT_EQ(ri_imageWithData(std::string("not a picture")), nullptr);
}

} // namespace
} // namespace image_cache
