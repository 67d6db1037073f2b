/*
 * Checks which formats the platform codecs handle, decodes whole or in steps, scales down large
 * pictures and encodes. WebP is refused for decoding and encoding alike, HEIC is accepted only
 * when the platform reports support, and every other format is accepted. Incremental decoding
 * keeps a decoder and a count of fed bytes across calls, so an instance holds state for one stream
 * of bytes at a time. decompressedImageWithImage scales down an opaque still picture that is over
 * the pixel budget and re-encodes the caller's bytes so they match the smaller picture.
 */
#include "image_cache/RIImageCoders.h"

#include "image_cache/RIImageCoderHelper.h"

#include "platform/gfx/Codecs.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/IncrementalDecoder.h"
#include "platform/gfx/Orientation.h"


namespace image_cache {

std::shared_ptr<RIImageImageIOCoder> RIImageImageIOCoder::sharedCoder() {
    // A function-local static, built once on first call; every caller shares this one coder.
    static const auto coder = std::make_shared<RIImageImageIOCoder>();
    return coder;
}

bool RIImageImageIOCoder::canDecodeFromHEICFormat() { return gfx::heifDecodingAvailable(); }
bool RIImageImageIOCoder::canEncodeToHEICFormat() { return gfx::heifEncodingAvailable(); }

bool RIImageImageIOCoder::canDecodeFromData(const Data& data) const {
    // Bytes whose format is not recognised fall to the default case and count as decodable.
    switch (ri_imageFormatForImageData(data)) {
    case RIImageFormat::WebP: return false;
    case RIImageFormat::HEIC: return canDecodeFromHEICFormat();
    default: return true;
    }
}

bool RIImageImageIOCoder::canIncrementallyDecodeFromData(const Data& data) const { return canDecodeFromData(data); }

bool RIImageImageIOCoder::canEncodeToFormat(RIImageFormat format) const {
    switch (format) {
    case RIImageFormat::WebP: return false;
    case RIImageFormat::HEIC: return canEncodeToHEICFormat();
    default: return true;
    }
}

ImagePtr RIImageImageIOCoder::decodedImageWithData(const Data& data) const { return decodedImageWithData(data, {}); }

ImagePtr RIImageImageIOCoder::decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const {
    if (!data) return nullptr;
    // The decoders apply the EXIF orientation (HEIC: its rotation and mirroring) to the pixels.
    auto image = ri_imageFormatForImageData(data) == RIImageFormat::HEIC
                     ? (canDecodeFromHEICFormat() ? gfx::decodeHeif(*data) : core::Expected<ImagePtr>(core::Error{}))
                     : gfx::Image::decode(*data, 1, options.scaleDownLargeImages ? gfx::Image::LargePicture::scaleDown : gfx::Image::LargePicture::refuse);
    // A failed decode, including HEIC on a platform without HEIF support, gives nullptr.
    return image ? *image : nullptr;
}

ImagePtr RIImageImageIOCoder::incrementallyDecodedImageWithData(const Data& data, bool finished) {
    if (!data) return nullptr;
    // Only the bytes not yet seen go to the decoder.
    if (!decoder_) {
        decoder_ = std::make_shared<gfx::IncrementalDecoder>();
        fed_ = 0;
    }
    // Each call passes all the bytes received so far, and only the part past fed_ is appended: a
    // first call with 1000 bytes and a second with 2500 appends bytes 1000 to 2499. Bytes that did
    // not grow append nothing.
    if (data->size() > fed_) {
        decoder_->append(std::string_view(*data).substr(fed_));
        fed_ = data->size();
    }
    // The size is read again on each call until the decoder knows it; while both are zero, no
    // partial image is returned.
    if (width_ + height_ == 0) {
        width_ = static_cast<uint64_t>(decoder_->pixelWidth());
        height_ = static_cast<uint64_t>(decoder_->pixelHeight());
    }
    ImagePtr image;
    if (finished) {
        // The whole picture, as a plain decode gives it: a JPEG the decoder has read to its end is
        // that picture already; anything else is decoded again from the whole bytes.
        image = decoder_->complete() ? decoder_->image() : decodedImageWithData(data);
        // Dropping the decoder makes the next call start a new one with fed_ back at 0.
        decoder_.reset();
    } else if (width_ + height_ > 0) {
        image = decoder_->image();
    }
    return image;
}

bool RIImageImageIOCoder::shouldDecodeImage(const ImagePtr& image) {
    // Animated pictures (with frames in images()) and pictures with alpha are passed through
    // untouched by the scale-down path.
    return image && image->images().empty() && !image->hasAlpha();
}

ImageOrientation RIImageImageIOCoder::ri_imageOrientationFromImageData(const Data& data) {
    if (!data) return ImageOrientation::up;
    return RIImageCoderHelper::imageOrientationFromEXIFOrientation(gfx::exifOrientation(*data));
}

RIImageColorSpace RIImageImageIOCoder::colorSpaceForImageRef(const ImagePtr&) { return RIImageColorSpace::deviceRGB; }

bool RIImageImageIOCoder::shouldScaleDownImage(const ImagePtr& image) {
    if (!image) return false;
    const double budget = static_cast<double>(gfx::Image::decodePixelBudget());
    // Budget over pixel count: a budget of 1,000,000 and a 2000×1000 picture give 0.5, so it is
    // scaled down. A zero dimension gives an infinite ratio and no scaling.
    float ratio = static_cast<float>(budget / (static_cast<double>(image->pixelWidth()) * image->pixelHeight()));
    return ratio < 1.0f;
}

ImagePtr RIImageImageIOCoder::ri_decompressedImageWithImage(const ImagePtr& image) const {
    // Our images are decoded bitmaps already, in the form drawing takes: a copy would only hold
    // the picture twice.
    return image;
}

ImagePtr RIImageImageIOCoder::ri_decompressedAndScaledDownImageWithImage(const ImagePtr& image) const {
    if (!shouldDecodeImage(image)) return image;
    if (!shouldScaleDownImage(image)) return ri_decompressedImageWithImage(image);
    const gfx::PixelSize source{image->pixelWidth(), image->pixelHeight()};
    // The output size fits the same budget that decides on scaling, and the new image keeps the
    // source's scale.
    const gfx::PixelSize out = gfx::sizeWithinPixelBudget(source, gfx::Image::decodePixelBudget());
    return std::make_shared<gfx::Image>(out.width, out.height, image->scale(), gfx::scalePixels(image->pixels(), source, out), false);
}

ImagePtr RIImageImageIOCoder::decompressedImageWithImage(const ImagePtr& image, Data& data, const RIImageCoderOptions& options) const {
    if (!options.scaleDownLargeImages) return ri_decompressedImageWithImage(image);
    ImagePtr result = ri_decompressedAndScaledDownImageWithImage(image);
    // scaledHere catches scaling done just now; scaledWhileDecoding catches a decode that already
    // shrank the picture. For example, a header declaring 4000×3000 against a 2000×1500 result
    // gives 12,000,000 against 3,000,000, so the bytes are re-encoded.
    const bool scaledHere = result && image && (result->pixelWidth() != image->pixelWidth() || result->pixelHeight() != image->pixelHeight());
    const auto declared = data ? gfx::Image::declaredPixelCount(*data) : std::nullopt;
    const bool scaledWhileDecoding =
        result && declared && *declared > static_cast<std::uint64_t>(result->pixelWidth()) * static_cast<std::uint64_t>(result->pixelHeight());
    // Bytes are re-encoded only for a caller that keeps them.
    if (data && (scaledHere || scaledWhileDecoding)) {
        // The bytes are re-encoded in their own format; if encoding fails, the caller's bytes stay
        // as they were.
        Data encoded = encodedDataWithImage(result, ri_imageFormatForImageData(data));
        if (encoded) data = std::move(encoded);
    }
    return result;
}

Data RIImageImageIOCoder::encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const {
    if (!image) return std::nullopt;
    // With no format given, a picture with alpha becomes PNG and any other becomes JPEG.
    if (format == RIImageFormat::undefined) format = image->hasAlpha() ? RIImageFormat::PNG : RIImageFormat::JPEG;
    core::Expected<std::string> bytes = core::Error{};
    switch (format) {
    case RIImageFormat::JPEG: bytes = image->jpegData(); break;
    case RIImageFormat::GIF: bytes = gfx::encodeGif({{image, std::nullopt}}, std::nullopt); break;
    case RIImageFormat::TIFF: bytes = gfx::encodeTiff(*image); break;
    case RIImageFormat::HEIC:
        if (!canEncodeToHEICFormat()) return std::nullopt;
        bytes = gfx::encodeHeif(*image);
        break;
    case RIImageFormat::WebP: return std::nullopt;
    // PNG and any format without a case of its own are written as PNG.
    default: bytes = image->pngData(); break;
    }
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

} // namespace image_cache
