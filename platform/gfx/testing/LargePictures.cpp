/*
 * Builds picture files in memory for tests: PNGs through libpng, JPEGs through libjpeg and TIFFs
 * through libtiff, each returned as a string of encoded bytes. The PNG and TIFF writers pass their
 * output through callbacks that append to a string or overwrite it at an offset. JPEGs go to a
 * buffer that libjpeg allocates; it is copied into a string and then freed. Shape structs give a
 * picture's header fields and its rows, either from a row callback or from packed sample bytes.
 * libpng and libtiff failures surface as std::runtime_error.
 */
#include "platform/gfx/testing/LargePictures.h"

#include <png.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace gfx::testkit {
namespace {

// libpng write callback: the io pointer set by png_set_write_fn is the output string, and each
// chunk of bytes is appended in order.
void appendPng(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Output only grows a string, so a flush has nothing to do.
void flushNothing(png_structp) {}

} // namespace

std::string makePng(const PngShape& shape) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps here on any error after this point, and the jump becomes an exception.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("makePng");
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_compression_level(png, shape.compression);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // The palette is flat r, g, b bytes. A trailing incomplete triple is dropped, so seven bytes
    // give two entries.
    for (size_t i = 0; i + 2 < shape.palette.size(); i += 3) palette.push_back({shape.palette[i], shape.palette[i + 1], shape.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!shape.transparency.empty()) {
        std::vector<png_byte> alphas;
        png_color_16 sample{};
        // Palette pictures take one alpha per entry. Grey pictures take one transparent grey value
        // from the first element. Other types take a transparent red, green and blue from the
        // first three elements, and at() throws if fewer are given.
        if (shape.colourType == PNG_COLOR_TYPE_PALETTE) {
            for (unsigned a : shape.transparency) alphas.push_back(static_cast<png_byte>(a));
        } else if (shape.colourType == PNG_COLOR_TYPE_GRAY) {
            sample.gray = static_cast<png_uint_16>(shape.transparency[0]);
        } else {
            sample.red = static_cast<png_uint_16>(shape.transparency.at(0));
            sample.green = static_cast<png_uint_16>(shape.transparency.at(1));
            sample.blue = static_cast<png_uint_16>(shape.transparency.at(2));
        }
        png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()), &sample);
    }
    png_write_info(png, info);
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    // Level 0 stores deflate blocks uncompressed, so the output is about as large as the raw rows;
    // reserving ahead avoids repeated growth of the string.
    if (shape.compression == 0) {
        // Stored: as long as its rows, which need no filter to choose.
        out.reserve((row.size() + 8) * shape.height / 64 * 65 + 4096);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    // Adam7 needs seven passes and a plain picture needs one. Each pass asks for every row again,
    // and libpng keeps only the pixels that pass needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (unsigned y = 0; y < shape.height; ++y) {
            shape.row(y, row);
            png_write_row(png, row.data());
        }
    // Writes the closing chunks. Only after this is the string a complete PNG.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string largePng(int width, int height, PngLayout layout, int compression) {
    PngShape shape;
    shape.compression = compression;
    shape.width = static_cast<unsigned>(width);
    shape.height = static_cast<unsigned>(height);
    // Every sample, alpha included, is 0x80, so the picture compresses to almost nothing unless
    // compression is 0.
    shape.colourType = layout == PngLayout::greyWithAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    shape.interlaced = layout == PngLayout::interlacedGrey;
    shape.row = [](unsigned, std::vector<unsigned char>& row) { std::fill(row.begin(), row.end(), 0x80); };
    return makePng(shape);
}

std::string pngHeader(unsigned width, unsigned height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("pngHeader");
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only the signature and header chunks are written and no image data follows. The result
    // declares a size without having the pixels to match, so it can test size checks that run
    // before decoding.
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const std::string& giantPng() {
    // 16384 × 16384 is 268,435,456 pixels. It is built once on the first call and kept for later
    // calls.
    static const std::string png = largePng(16384, 16384);
    return png;
}

namespace {

// A JPEG of `width` × `height` in memory, each row filled by `fill(row, y)`.
template <class FillRow>
std::string encodeJpeg(int width, int height, int components, J_COLOR_SPACE space, int quality, bool adobe, FillRow fill,
                       bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &bytes, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    // jpeg_set_defaults sets write_Adobe_marker on its own for CMYK, so the caller's choice must
    // be applied after it.
    jpeg_set_defaults(&c);
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // One row buffer is reused for every scanline, so anything a fill leaves unchanged carries
    // over from the row before.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(components));
    while (c.next_scanline < c.image_height) {
        fill(row, static_cast<size_t>(c.next_scanline));
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest allocated the output with malloc. It is copied out and then released with
    // free.
    std::string out(reinterpret_cast<char*>(bytes), size);
    std::free(bytes);
    return out;
}

} // namespace

std::string solidJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b, int quality) {
    return encodeJpeg(width, height, 3, JCS_RGB, quality, false, [&](std::vector<JSAMPLE>& row, size_t y) {
        // Rows after the first reuse the buffer as already filled.
        if (y > 0) return; // every row is the first one again
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            row[x * 3] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
    });
}

std::string cmykJpeg(int width, int height, const std::vector<unsigned>& pixels, bool adobe, bool progressive) {
    return encodeJpeg(
        width, height, 4, JCS_CMYK, 95, adobe,
        [&](std::vector<JSAMPLE>& row, size_t y) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            const unsigned p = pixels[y * static_cast<size_t>(width) + x];
            // pixels is row-major 0xRRGGBB.
            const int rgb[3] = {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff)};
            const int most = std::max({rgb[0], rgb[1], rgb[2]});
            const int k = 255 - most;
            for (int i = 0; i < 4; ++i) {
                // Black is 255 minus the largest channel, and each ink is its channel's shortfall
                // from that largest channel, scaled to 255. Example: (255, 128, 0) gives K 0, C 0,
                // M (255−128)·255/255 = 127, Y 255. Pure black gives C, M and Y 0 with K 255. With
                // an Adobe marker the inks are stored inverted.
                const int ink = i == 3 ? k : most == 0 ? 0 : (most - rgb[i]) * 255 / most;
                row[x * 4 + static_cast<size_t>(i)] = static_cast<JSAMPLE>(adobe ? 255 - ink : ink);
            }
        }
        },
        progressive);
}

std::string rgbJpeg(int width, int height, const std::function<unsigned(int x, int y)>& pixel, bool progressive, int quality) {
    return encodeJpeg(
        width, height, 3, JCS_RGB, quality, false,
        [&](std::vector<JSAMPLE>& row, size_t y) {
            for (int x = 0; x < width; ++x) {
                const unsigned p = pixel(x, static_cast<int>(y));
                // The shifts 16, 8 and 0 take red, green and blue from 0xRRGGBB.
                for (int i = 0; i < 3; ++i) row[static_cast<size_t>(x) * 3 + static_cast<size_t>(i)] = static_cast<JSAMPLE>(p >> (16 - 8 * i) & 0xff);
            }
        },
        progressive);
}

namespace {

struct TiffOutput {
    std::string data;
    toff_t offset = 0;
};
// The handle is opened for writing only, so reads find nothing.
tsize_t tiffNoRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t tiffWrite(thandle_t h, tdata_t in, tsize_t size) {
    auto* o = static_cast<TiffOutput*>(h);
    // Writing past the end resizes the string first. A gap left by a seek past the end is filled
    // with zero bytes.
    const size_t end = o->offset + static_cast<size_t>(size);
    if (end > o->data.size()) o->data.resize(end);
    std::memcpy(o->data.data() + o->offset, in, static_cast<size_t>(size));
    o->offset = end;
    return size;
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* o = static_cast<TiffOutput*>(h);
    o->offset = (whence == SEEK_CUR ? o->offset : whence == SEEK_END ? o->data.size() : 0) + offset;
    return o->offset;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffOutput*>(h)->data.size(); }
int tiffNoMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffNoUnmap(thandle_t, tdata_t, toff_t) {}

} // namespace

std::string makeTiff(const TiffShape& shape) {
    TiffOutput out;
    // Mode "w8" writes BigTIFF, with 64-bit offsets. Mode "w" writes classic TIFF.
    TIFF* tif = TIFFClientOpen("fixture", shape.big ? "w8" : "w", &out, tiffNoRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffNoMap, tiffNoUnmap);
    if (!tif) throw std::runtime_error("makeTiff");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, shape.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, shape.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, shape.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, shape.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // A nonzero alpha is written as the ExtraSamples kind of one sample after the colour.
    if (shape.alpha != 0) {
        const uint16_t kind = static_cast<uint16_t>(shape.alpha);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // shape.samples holds whole picture rows packed to bytes. Example: 3 pixels of 3 samples at 12
    // bits is (108 + 7) / 8 = 14 bytes a row.
    const size_t rowBytes = (static_cast<size_t>(shape.width) * shape.samplesPerPixel * shape.bitsPerSample + 7) / 8;
    bool ok = true;
    if (shape.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        const size_t tileRow = (16u * shape.samplesPerPixel * shape.bitsPerSample + 7) / 8;
        const size_t pixelBytes = shape.samplesPerPixel * shape.bitsPerSample / 8;  // whole bytes only
        std::vector<uint8_t> tile(tileRow * 16);
        for (unsigned ty = 0; ok && ty < shape.height; ty += 16)
            for (unsigned tx = 0; ok && tx < shape.width; tx += 16) {
                // Edge tiles hang past the picture's right or bottom edge, and those parts are
                // written as zeros.
                std::fill(tile.begin(), tile.end(), 0);
                for (unsigned r = 0; r < 16 && ty + r < shape.height; ++r) {
                    const size_t n = std::min<size_t>(16, shape.width - tx) * pixelBytes;
                    std::memcpy(tile.data() + r * tileRow, shape.samples.data() + (ty + r) * rowBytes + tx * pixelBytes, n);
                }
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        // Four rows a strip gives a picture of more than four rows several strips.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
        std::vector<uint8_t> row(rowBytes);
        for (unsigned y = 0; ok && y < shape.height; ++y) {
            std::memcpy(row.data(), shape.samples.data() + y * rowBytes, rowBytes);
            ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
        }
    }
    // The directory is written when the file is closed, so the bytes are complete only after this
    // call.
    TIFFClose(tif);
    if (!ok) throw std::runtime_error("makeTiff");
    return std::move(out.data);
}

} // namespace gfx::testkit
