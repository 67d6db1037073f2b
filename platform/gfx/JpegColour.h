#pragma once
// What the JPEG decoders ask libjpeg for: pixel words straight (BGRX bytes are 0xFFRRGGBB on a
// little-endian machine), except for CMYK pictures, which libjpeg gives only as CMYK; their rows
// come as four ink bytes per pixel, in the same room, and are turned into pixel words in place.

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gfx {

// Call after the header has been read.
inline bool jpegIsCmyk(const jpeg_decompress_struct& c) { return c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK; }
inline void setJpegOutputColour(jpeg_decompress_struct& c) { c.out_color_space = jpegIsCmyk(c) ? JCS_CMYK : JCS_EXT_BGRX; }

// A row of CMYK bytes turned into opaque pixel words. With an Adobe marker the inks are stored
// inverted (255 is no ink), as Adobe's programs write them; otherwise 255 is full ink.
inline void cmykRowToPixels(std::uint32_t* row, std::size_t width, bool inverted) {
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t ink[4];
        std::memcpy(ink, row + x, 4);
        if (!inverted)
            for (auto& v : ink) v = static_cast<std::uint8_t>(255 - v);
        // Each channel is what its ink leaves, times what black leaves.
        const auto channel = [&](int i) { return static_cast<std::uint32_t>((ink[i] * ink[3] + 127) / 255); };
        row[x] = 0xff000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}

// After jpeg_read_scanlines filled `row`.
inline void finishJpegRow(const jpeg_decompress_struct& c, std::uint32_t* row) {
    if (c.out_color_space == JCS_CMYK) cmykRowToPixels(row, c.output_width, c.saw_Adobe_marker);
}

} // namespace gfx
