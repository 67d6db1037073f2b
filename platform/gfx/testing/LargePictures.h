#pragma once
// Test support: pictures of any size made row by row, so that a test never holds their pixels
// (16384 x 16384 grey compresses to about 260 KB of PNG).

#include <functional>
#include <string>
#include <vector>

namespace gfx::testkit {

enum class PngLayout { grey, greyWithAlpha, interlacedGrey };

// A PNG written by libpng from rows of samples as they are stored (16-bit ones big-endian, those
// of fewer than 8 bits packed): `row(y, bytes)` fills each row (in every pass when interlaced).
struct PngShape {
    unsigned width = 0, height = 0;
    int colourType = 0;  // as in the header: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    int compression = 9;  // zlib's level, 0-9
    std::vector<unsigned char> palette;  // red, green, blue of each entry
    // tRNS: an alpha for each palette entry, or the grey (or red, green, blue) sample that is
    // transparent.
    std::vector<unsigned> transparency;
    std::function<void(unsigned y, std::vector<unsigned char>& row)> row;
};
std::string makePng(const PngShape& shape);

// Every pixel mid grey (half transparent with alpha), at zlib's `compression` level (0: stored,
// as long as its rows, so that a cut keeps the share of the rows it keeps of the bytes).
std::string largePng(int width, int height, PngLayout layout = PngLayout::grey, int compression = 9);
// The signature and the header chunk of an 8-bit grey PNG of any size: what a decoder reads first.
std::string pngHeader(unsigned width, unsigned height);
// 16384 x 16384 grey: about 261 KB of PNG for a gigabyte of pixels. Made once per process (it
// takes a second or two to compress).
const std::string& giantPng();
// Every pixel of one colour, at the given quality (0-100).
std::string solidJpeg(int width, int height, unsigned char r = 0x80, unsigned char g = 0x80, unsigned char b = 0x80, int quality = 90);

// Opaque pixel words (0xFFRRGGBB, `width` x `height`) as a CMYK JPEG at quality 95: each
// pixel's inks are the least that make its colour (black first). `adobe` writes an Adobe marker
// and the inks inverted (255 is no ink), as Adobe's programs do; otherwise there is no marker
// and 255 is full ink. In libjpeg's usual progressive scans when `progressive`.
std::string cmykJpeg(int width, int height, const std::vector<unsigned>& pixels, bool adobe, bool progressive = false);

// A JPEG of opaque pixel words (0xFFRRGGBB, given by `pixel(x, y)` row by row) at the given
// quality, in libjpeg's usual progressive scans (the DC of every component first, then the AC
// bands coarse to fine) when `progressive`, else baseline.
std::string rgbJpeg(int width, int height, const std::function<unsigned(int x, int y)>& pixel, bool progressive, int quality = 90);

// A TIFF written by libtiff from rows of samples as they are stored (interleaved, integers in the
// host's byte order, 12-bit ones packed), LZW-compressed; a BigTIFF when `big`; in 16 x 16 tiles
// when `tiled`. `alpha` is the extra sample's kind (0 none, 1 associated, 2 unassociated).
struct TiffShape {
    unsigned width = 0, height = 0;
    unsigned photometric = 1, bitsPerSample = 8, samplesPerPixel = 1, sampleFormat = 1;
    unsigned alpha = 0;
    bool big = false, tiled = false;
    std::string samples;
};
std::string makeTiff(const TiffShape& shape);

} // namespace gfx::testkit
