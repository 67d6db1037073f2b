/*
 * Recognises an image's format from its leading bytes, and routes decoding, decompression and
 * encoding through a shared, lock-protected list of coders. The list keeps insertion order, but
 * each query walks a reversed snapshot: the most recently added coder is asked first, and the
 * image I/O coder the list starts with is asked last. The first coder whose check accepts the
 * input does the work, and its result, null included, is final. The GIF coder turns multi-frame
 * data into an animated image with per-frame durations and a loop count, and encodes it back. The
 * free functions at the end reach the shared manager, or the GIF coder directly.
 */
#include "image_cache/RIImageCoderHelper.h"
#include "image_cache/RIImageCoders.h"

#include "platform/gfx/Codecs.h"

#include <algorithm>
#include <mutex>

namespace image_cache {

// Absent or empty data is undefined. Otherwise the first byte alone picks the format, except for
// WebP and HEIC, which need further checks.
RIImageFormat ri_imageFormatForImageData(const Data& data) {
    if (!data || data->empty()) return RIImageFormat::undefined;
    const std::string& d = *data;
    switch (static_cast<unsigned char>(d[0])) {
    case 0xFF: return RIImageFormat::JPEG;
    case 0x89: return RIImageFormat::PNG;
    case 0x47: return RIImageFormat::GIF;
    case 0x49:
    case 0x4D: return RIImageFormat::TIFF;
    case 0x52:
        // WebP needs at least 12 bytes, "RIFF" at offset 0 and "WEBP" at offset 8. A body that
        // starts with "RIFF" but is 10 bytes long is undefined.
        if (d.size() >= 12 && d.compare(0, 4, "RIFF") == 0 && d.compare(8, 4, "WEBP") == 0) return RIImageFormat::WebP;
        return RIImageFormat::undefined;
    case 0x00:
        if (d.size() >= 12) {
            // The eight bytes at offsets 4 through 11 must match one of the four brands exactly;
            // any other brand gives undefined.
            std::string brand = d.substr(4, 8);
            if (brand == "ftypheic" || brand == "ftypheix" || brand == "ftyphevc" || brand == "ftyphevx") return RIImageFormat::HEIC;
        }
        return RIImageFormat::undefined;
    default: return RIImageFormat::undefined;
    }
}

// Undefined and any unlisted format share the PNG type with PNG itself, so a caller never gets an
// empty type.
std::string ri_UTTypeFromRIImageFormat(RIImageFormat format) {
    switch (format) {
    case RIImageFormat::JPEG: return "public.jpeg";
    case RIImageFormat::GIF: return "com.compuserve.gif";
    case RIImageFormat::TIFF: return "public.tiff";
    case RIImageFormat::WebP: return "public.webp";
    case RIImageFormat::HEIC: return "public.heic";
    default: return "public.png";
    }
}

// The GIF coder.

std::shared_ptr<RIImageGIFCoder> RIImageGIFCoder::sharedCoder() {
    static const auto coder = std::make_shared<RIImageGIFCoder>();
    return coder;
}

bool RIImageGIFCoder::canDecodeFromData(const Data& data) const { return ri_imageFormatForImageData(data) == RIImageFormat::GIF; }

float RIImageGIFCoder::ri_frameDurationAtIndex(std::optional<double> delay) {
    float duration = delay ? static_cast<float>(*delay) : 0.1f;
    // A missing delay, or one below 0.011 s (0 or 0.01, say), becomes 0.1 s; a delay of 0.02 s is
    // kept.
    if (duration < 0.011f) duration = 0.1f;
    return duration;
}

ImagePtr RIImageGIFCoder::decodedImageWithData(const Data& data) const { return decodedImageWithData(data, {}); }

ImagePtr RIImageGIFCoder::decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const {
    if (!data) return nullptr;
    auto gif = gfx::decodeGif(*data, 1, gfx::GifFrames::all,
                              options.scaleDownLargeImages ? gfx::Image::LargePicture::scaleDown : gfx::Image::LargePicture::refuse);
    if (!gif) return nullptr;
    // A single-frame GIF comes back as a plain still image, not an animated one.
    if (gif->frames.size() <= 1) return gif->frames.front().image;
    std::vector<RIImageFrame> frames;
    for (const auto& f : gif->frames) frames.push_back(RIImageFrame::frameWithImage(f.image, ri_frameDurationAtIndex(f.delay)));
    ImagePtr animated = RIImageCoderHelper::animatedImageWithFrames(frames);
    // When the decoder reports no loop count, 1 is used.
    if (animated) animated->setLoopCount(gif->loopCount.value_or(1));
    return animated;
}

// This coder encodes only to GIF; any other format gives no data.
Data RIImageGIFCoder::encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const {
    if (!image || format != RIImageFormat::GIF) return std::nullopt;
    auto frames = RIImageCoderHelper::framesFromAnimatedImage(image);
    core::Expected<std::string> bytes = core::Error{};
    // An image without animation frames is written as one frame with no delay and no loop count;
    // otherwise each frame keeps its duration and the image's loop count is used.
    if (frames.empty()) {
        bytes = gfx::encodeGif({{image, std::nullopt}}, std::nullopt);
    } else {
        std::vector<gfx::GifFrame> out;
        for (const auto& f : frames) out.push_back({f.image, static_cast<float>(f.duration)});
        bytes = gfx::encodeGif(out, image->loopCount());
    }
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The coders manager.

std::shared_ptr<RIImageCodersManager> RIImageCodersManager::sharedInstance() {
    static const auto manager = std::make_shared<RIImageCodersManager>();
    return manager;
}

// The list starts with the image I/O coder; coders added later are consulted before it.
RIImageCodersManager::RIImageCodersManager() : mutableCoders_{RIImageImageIOCoder::sharedCoder()} {}

std::vector<std::shared_ptr<RIImageCoder>> RIImageCodersManager::coders() const {
    std::shared_lock lock(mutex_);
    // The copy is taken under a shared lock, so coders run without it, and an add or remove during
    // a query does not affect that query.
    return {mutableCoders_.rbegin(), mutableCoders_.rend()};
}

void RIImageCodersManager::setCoders(std::vector<std::shared_ptr<RIImageCoder>> coders) {
    std::unique_lock lock(mutex_);
    mutableCoders_ = std::move(coders);
}

void RIImageCodersManager::addCoder(const std::shared_ptr<RIImageCoder>& coder) {
    if (!coder) return;
    std::unique_lock lock(mutex_);
    mutableCoders_.push_back(coder);
}

void RIImageCodersManager::removeCoder(const std::shared_ptr<RIImageCoder>& coder) {
    std::unique_lock lock(mutex_);
    // Erases every entry equal to this pointer; a coder that is not listed leaves the list
    // unchanged.
    std::erase(mutableCoders_, coder);
}

bool RIImageCodersManager::canDecodeFromData(const Data& data) const {
    for (const auto& c : coders())
        if (c->canDecodeFromData(data)) return true;
    return false;
}

bool RIImageCodersManager::canEncodeToFormat(RIImageFormat format) const {
    for (const auto& c : coders())
        if (c->canEncodeToFormat(format)) return true;
    return false;
}

// No fallback: if the first coder whose check accepts the data returns null, later coders are not
// tried.
ImagePtr RIImageCodersManager::decodedImageWithData(const Data& data) const {
    if (!data) return nullptr;
    for (const auto& c : coders())
        if (c->canDecodeFromData(data)) return c->decodedImageWithData(data);
    return nullptr;
}

ImagePtr RIImageCodersManager::decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const {
    if (!data) return nullptr;
    for (const auto& c : coders())
        if (c->canDecodeFromData(data)) return c->decodedImageWithData(data, options);
    return nullptr;
}

// The coder is chosen by its check on `data`, not on the image; the helpers below pass absent
// data.
ImagePtr RIImageCodersManager::decompressedImageWithImage(const ImagePtr& image, Data& data, const RIImageCoderOptions& options) const {
    if (!image) return nullptr;
    for (const auto& c : coders())
        if (c->canDecodeFromData(data)) return c->decompressedImageWithImage(image, data, options);
    return nullptr;
}

Data RIImageCodersManager::encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const {
    if (!image) return std::nullopt;
    for (const auto& c : coders())
        if (c->canEncodeToFormat(format)) return c->encodedDataWithImage(image, format);
    return std::nullopt;
}

ImagePtr decodedImageWithImage(const ImagePtr& image) {
    if (!image) return nullptr;
    Data none;
    // `{false}` leaves large images at full size; the next helper passes `{true}` to scale them
    // down.
    return RIImageCodersManager::sharedInstance()->decompressedImageWithImage(image, none, {false});
}

ImagePtr decodedAndScaledDownImageWithImage(const ImagePtr& image) {
    if (!image) return nullptr;
    Data none;
    return RIImageCodersManager::sharedInstance()->decompressedImageWithImage(image, none, {true});
}

ImagePtr ri_imageWithData(const Data& data) { return RIImageCodersManager::sharedInstance()->decodedImageWithData(data); }

Data ri_imageDataAsFormat(const ImagePtr& image, RIImageFormat format) {
    if (!image) return std::nullopt;
    return RIImageCodersManager::sharedInstance()->encodedDataWithImage(image, format);
}

// Bypasses the manager, so the GIF coder decodes the data even when another coder would have been
// asked first.
ImagePtr ri_animatedGIFWithData(const Data& data) {
    if (!data) return nullptr;
    return RIImageGIFCoder::sharedCoder()->decodedImageWithData(data);
}

} // namespace image_cache
