#pragma once
// Decodes a PNG or JPEG picture while its bytes arrive: append() takes only the new bytes, and
// image() gives the picture so far at its full size, the rows received at the top and the rest
// transparent (nullptr until the first row has arrived). A picture over Image::decodePixelLimit()
// gives none. A picture of more than a quarter of Image::decodePixelBudget() (3.9 megapixels,
// more than the largest window shows) gives its partial pictures averaged down by the smallest
// whole factor that brings them within that, at a scale that keeps its size in points (see
// Image::reduction()), so that the caller's partial picture and the decoder's rows do not hold the
// picture twice; its last picture, once complete, is whole. Interlaced PNGs fill in pass by pass. A JPEG of several scans (progressive) gives a
// whole picture once its first scan has come, coarse at first and refined as later scans
// complete (see consumeScans in the source for when a new picture is made). Anything else (other
// formats, damaged data) gives no partial picture; the caller decodes the whole bytes once they
// are complete. One thread at a time.

#include "platform/gfx/Image.h"

#include <memory>
#include <string_view>

namespace gfx {

class IncrementalDecoder {
public:
    IncrementalDecoder();
    ~IncrementalDecoder();
    IncrementalDecoder(const IncrementalDecoder&) = delete;
    IncrementalDecoder& operator=(const IncrementalDecoder&) = delete;

    void append(std::string_view bytes);
    // Size in pixels once the header has been read; 0 before.
    int pixelWidth() const;
    int pixelHeight() const;
    // The picture so far (the EXIF orientation of a JPEG applied); nullptr before the first row or
    // when the data cannot be decoded this way. While nothing new has been decoded it is the same
    // image as last time; an image handed out never changes.
    ImagePtr image() const;
    bool failed() const;
    // True once a JPEG or PNG has been read to its end: image() is then the picture Image::decode
    // gives for the same bytes, pixel for pixel, made without a copy of the decoder's rows.
    bool complete() const;
    // Output passes made so far for a JPEG of several scans (the last one included).
    int outputPasses() const;
    // How many times room for pixels was made new (the decoder's own rows, or a picture) because
    // no earlier picture's storage had come back to be written over. A caller that holds each
    // picture until the next one comes costs three: the rows and two pictures that take turns.
    std::uint64_t storagesMade() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace gfx
