#pragma once
// The coders: the still-image coder (PNG, JPEG, GIF as a still, TIFF, HEIC; progressive decoding;
// decompression, and scaled-down decompression of very large images), the animated GIF coder,
// and the ordered set of coders that the cache and the downloader use.

#include "image_cache/RIImageCoder.h"

#include <memory>
#include <shared_mutex>
#include <vector>

namespace gfx {
class IncrementalDecoder;
}

namespace image_cache {

// The colour spaces a decoded bitmap may be in: every decoder here gives device RGB (CMYK, grey,
// indexed and CIELab pictures are converted as they decode).
enum class RIImageColorSpace { deviceRGB };

class RIImageImageIOCoder : public RIImageProgressiveCoder {
public:
    static std::shared_ptr<RIImageImageIOCoder> sharedCoder();

    bool canDecodeFromData(const Data& data) const override;
    // A picture over the decoders' pixel limit is refused; with scaleDownLargeImages one over the
    // budget is decoded into the size that scaled-down decompression gives.
    ImagePtr decodedImageWithData(const Data& data) const override;
    ImagePtr decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const override;
    // With scaleDownLargeImages, the data is also re-encoded when it declares more pixels than
    // the result holds (the picture was scaled down while it was decoded).
    ImagePtr decompressedImageWithImage(const ImagePtr& image, Data& data, const RIImageCoderOptions& options) const override;
    bool canEncodeToFormat(RIImageFormat format) const override;
    Data encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const override;
    bool canIncrementallyDecodeFromData(const Data& data) const override;
    ImagePtr incrementallyDecodedImageWithData(const Data& data, bool finished) override;
    std::shared_ptr<RIImageProgressiveCoder> newInstance() const override { return std::make_shared<RIImageImageIOCoder>(); }

    // Whether libheif here decodes, and encodes, HEVC pictures; each asked once.
    static bool canDecodeFromHEICFormat();
    static bool canEncodeToHEICFormat();
    // False for no image, animated images and images with alpha.
    static bool shouldDecodeImage(const ImagePtr& image);
    // True when the image has more than gfx::Image::decodePixelBudget() pixels (15728640).
    static bool shouldScaleDownImage(const ImagePtr& image);
    // The EXIF orientation of the data's picture (JPEG, PNG's eXIf, TIFF); up when there is none.
    static ImageOrientation ri_imageOrientationFromImageData(const Data& data);
    // The colour space decompression draws the image in: always device RGB here, the one space a
    // decoded bitmap has.
    static RIImageColorSpace colorSpaceForImageRef(const ImagePtr& image);
    ImagePtr ri_decompressedImageWithImage(const ImagePtr& image) const;
    // At most that budget: both sides times √(budget / pixels), truncated.
    ImagePtr ri_decompressedAndScaledDownImageWithImage(const ImagePtr& image) const;

private:
    // Progressive state: the size once known, and the decoder fed with the bytes seen so far.
    uint64_t width_ = 0;
    uint64_t height_ = 0;
    size_t fed_ = 0;
    std::shared_ptr<gfx::IncrementalDecoder> decoder_;
};

class RIImageGIFCoder : public RIImageCoder {
public:
    static std::shared_ptr<RIImageGIFCoder> sharedCoder();
    bool canDecodeFromData(const Data& data) const override;
    // A screen over the decoders' pixel limit is refused; with scaleDownLargeImages its frames come
    // out scaled down to the budget.
    ImagePtr decodedImageWithData(const Data& data) const override;
    ImagePtr decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const override;
    ImagePtr decompressedImageWithImage(const ImagePtr& image, Data&, const RIImageCoderOptions&) const override { return image; }
    bool canEncodeToFormat(RIImageFormat format) const override { return format == RIImageFormat::GIF; }
    Data encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const override;
    // A frame's delay as played: below 0.011 s (or none) it is 0.1 s.
    static float ri_frameDurationAtIndex(std::optional<double> delay);
};

// Safe from any thread: coders are looked up under a shared lock, added and removed under an
// exclusive one, and each coder runs outside it.
class RIImageCodersManager : public RIImageCoder {
public:
    static std::shared_ptr<RIImageCodersManager> sharedInstance();
    RIImageCodersManager();

    // The coder added last comes first.
    std::vector<std::shared_ptr<RIImageCoder>> coders() const;
    void setCoders(std::vector<std::shared_ptr<RIImageCoder>> coders);
    void addCoder(const std::shared_ptr<RIImageCoder>& coder);
    void removeCoder(const std::shared_ptr<RIImageCoder>& coder);

    bool canDecodeFromData(const Data& data) const override;
    ImagePtr decodedImageWithData(const Data& data) const override;
    ImagePtr decodedImageWithData(const Data& data, const RIImageCoderOptions& options) const override;
    ImagePtr decompressedImageWithImage(const ImagePtr& image, Data& data, const RIImageCoderOptions& options) const override;
    bool canEncodeToFormat(RIImageFormat format) const override;
    Data encodedDataWithImage(const ImagePtr& image, RIImageFormat format) const override;

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::shared_ptr<RIImageCoder>> mutableCoders_;
};

// Convenience forms over the shared coders manager.
ImagePtr decodedImageWithImage(const ImagePtr& image);
ImagePtr decodedAndScaledDownImageWithImage(const ImagePtr& image);
ImagePtr ri_imageWithData(const Data& data);
Data ri_imageDataAsFormat(const ImagePtr& image, RIImageFormat format = RIImageFormat::undefined);
ImagePtr ri_animatedGIFWithData(const Data& data);
inline bool isGIF(const ImagePtr& image) { return image && !image->images().empty(); }

} // namespace image_cache
