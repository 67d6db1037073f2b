#include "platform/gfx/Codecs.h"
#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/Orientation.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>

namespace gfx {
namespace {

// libtiff reads and writes through these callbacks over a string held in memory: read from the
// caller's bytes (`in`, not copied), or written into `data`.
struct Memory {
    std::string data;
    toff_t offset = 0;
    std::string_view in;
    std::string_view contents() const { return in.data() ? in : std::string_view(data); }
};

tsize_t memRead(thandle_t h, tdata_t out, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    const std::string_view contents = m->contents();
    if (m->offset >= contents.size()) return 0;
    size_t n = std::min<size_t>(static_cast<size_t>(size), contents.size() - m->offset);
    std::memcpy(out, contents.data() + m->offset, n);
    m->offset += n;
    return static_cast<tsize_t>(n);
}
tsize_t memWrite(thandle_t h, tdata_t in, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    size_t end = m->offset + static_cast<size_t>(size);
    if (end > m->data.size()) m->data.resize(end);
    std::memcpy(m->data.data() + m->offset, in, static_cast<size_t>(size));
    m->offset = end;
    return size;
}
toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    toff_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->contents().size() : 0;
    m->offset = base + offset;
    return m->offset;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<Memory*>(h)->contents().size(); }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

void silent(const char*, const char*, va_list) {}

TIFF* openMemory(Memory& m, const char* mode) {
    // libtiff reports problems through process-wide handlers; errors come back as values instead.
    TIFFSetErrorHandler(silent);
    TIFFSetWarningHandler(silent);
    return TIFFClientOpen("memory", mode, &m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// sRGB's transfer curve of a linear value in 0-1, as 0-255.
uint8_t srgbByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(encoded * 255));
}

// CIELab (L 0-100; D50, the white of ICC profiles and of the Lab TIFFs image editors write) to
// sRGB: XYZ relative to D50, adapted to D65 by the Bradford matrix, then sRGB's primaries.
void labToSrgb(double l, double a, double b, uint8_t rgb[3]) {
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const auto finv = [](double f) { return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29); };
    const double x = 0.9642 * finv(fx), y = finv(fy), z = 0.8249 * finv(fz);
    // D50 XYZ straight to linear sRGB (Bradford adaptation folded into sRGB's matrix).
    const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    rgb[0] = srgbByte(r);
    rgb[1] = srgbByte(g);
    rgb[2] = srgbByte(bl);
}

// The layout of a picture libtiff's RGBA reader cannot read right, read here sample by sample from
// scanlines or tiles: grey, RGB, CMYK and CIELab, samples of 8, 12, 16 or 32 bits (integers, or
// floats from 0 to 1; CIELab floats as L, a, b), interleaved, with an alpha sample after them.
struct SampleLayout {
    uint16_t photometric = 0, bits = 0, samples = 0, format = SAMPLEFORMAT_UINT;
    int colours = 0;         // samples that make the colour
    bool alpha = false;      // the sample after them is alpha
    bool unassociated = false;  // ... and not yet multiplied into the colour
};

std::optional<SampleLayout> sampleLayout(TIFF* tif) {
    SampleLayout l;
    uint16_t planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK, extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: l.colours = 1; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB: l.colours = 3; break;
    case PHOTOMETRIC_SEPARATED: l.colours = inks == INKSET_CMYK ? 4 : 0; break;
    default: break;
    }
    const bool integer = l.format == SAMPLEFORMAT_UINT || (l.format == SAMPLEFORMAT_INT && l.photometric == PHOTOMETRIC_CIELAB);
    const bool known = l.colours > 0 && planar == PLANARCONFIG_CONTIG && l.samples >= l.colours &&
                       ((integer && (l.bits == 8 || l.bits == 12 || l.bits == 16 || l.bits == 32)) ||
                        (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32));
    if (!known) return std::nullopt;
    const uint16_t kind = extra > 0 && extraTypes ? extraTypes[0] : EXTRASAMPLE_UNSPECIFIED;
    // A sample after the colour of no stated kind is associated alpha where libtiff's own reader
    // takes it so: RGB with a fourth sample and no ExtraSamples tag, or an unspecified extra sample
    // of a picture of more than three samples.
    const bool unstatedAlpha = kind == EXTRASAMPLE_UNSPECIFIED && l.samples > 3 &&
                               (extra > 0 || (l.photometric == PHOTOMETRIC_RGB && l.samples == 4));
    l.alpha = l.samples > l.colours && (kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA || unstatedAlpha);
    l.unassociated = l.alpha && kind == EXTRASAMPLE_UNASSALPHA;
    return l;
}

// Sample `index` of a row as stored: integers in host order (libtiff swaps them), 12-bit ones
// packed from the most significant bit.
double rawSample(const uint8_t* row, size_t index, const SampleLayout& l) {
    switch (l.bits) {
    case 8: return row[index];
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    case 32: {
        if (l.format == SAMPLEFORMAT_IEEEFP) {
            float f;
            std::memcpy(&f, row + index * 4, 4);
            return std::isfinite(f) ? f : 0.0;
        }
        uint32_t v;
        std::memcpy(&v, row + index * 4, 4);
        return v;
    }
    default: {  // 12
        const size_t bit = index * 12;
        const unsigned pair = static_cast<unsigned>(row[bit / 8]) << 8 | row[bit / 8 + 1];
        return (bit % 8 == 0) ? pair >> 4 : pair & 0xfff;
    }
    }
}

// A sample as a fraction of full scale (a float as it is).
double unitSample(const uint8_t* row, size_t index, const SampleLayout& l) {
    const double v = rawSample(row, index, l);
    if (l.format == SAMPLEFORMAT_IEEEFP) return v;
    return v / (std::ldexp(1.0, l.bits) - 1);
}

// A signed integer sample of a CIELab row (a and b), in Lab units.
double labChroma(const uint8_t* row, size_t index, const SampleLayout& l) {
    const double v = rawSample(row, index, l);
    if (l.format == SAMPLEFORMAT_IEEEFP) return v;
    const double range = std::ldexp(1.0, l.bits);
    const double value = v >= range / 2 ? v - range : v;  // two's complement
    return value * 256 / range;  // 8 bits: -128 to 127; 16 bits: in 1/256ths
}

void rowToPixels(const uint8_t* row, uint32_t width, const SampleLayout& l, uint32_t* out) {
    const auto byte = [](double unit) { return static_cast<uint32_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255)); };
    for (uint32_t x = 0; x < width; ++x) {
        const size_t first = static_cast<size_t>(x) * l.samples;
        uint32_t rgb[3] = {0, 0, 0};
        switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: {
            const double v = unitSample(row, first, l);
            rgb[0] = rgb[1] = rgb[2] = byte(l.photometric == PHOTOMETRIC_MINISWHITE ? 1 - v : v);
            break;
        }
        case PHOTOMETRIC_RGB:
            for (int i = 0; i < 3; ++i) rgb[i] = byte(unitSample(row, first + static_cast<size_t>(i), l));
            break;
        case PHOTOMETRIC_SEPARATED: {
            const double k = unitSample(row, first + 3, l);
            for (int i = 0; i < 3; ++i) rgb[i] = byte((1 - unitSample(row, first + static_cast<size_t>(i), l)) * (1 - k));
            break;
        }
        default: {  // CIELab
            const double lightness = l.format == SAMPLEFORMAT_IEEEFP ? rawSample(row, first, l) : unitSample(row, first, l) * 100;
            uint8_t srgb[3];
            labToSrgb(lightness, labChroma(row, first + 1, l), labChroma(row, first + 2, l), srgb);
            for (int i = 0; i < 3; ++i) rgb[i] = srgb[i];
            break;
        }
        }
        uint32_t a = l.alpha ? byte(unitSample(row, first + static_cast<size_t>(l.colours), l)) : 255;
        for (auto& c : rgb) c = l.unassociated ? (c * a + 127) / 255 : std::min(c, a);
        out[x] = a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
}

// libtiff's RGBA reader takes a band of rows at a time: a strip's or a tile row's height, so that
// none is decoded twice.
uint32_t rgbaBandRows(TIFF* tif, uint32_t h) {
    uint32_t band = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    return std::clamp<uint32_t>(band, 1, h);
}

// Reads a layout that only libtiff's RGBA reader reads right (a palette, YCbCr, fewer than 8 bits
// a sample) a band of `band` rows at a time into `raster`, its rows from the top, in stored order.
bool readRgbaBands(TIFF* tif, uint32_t w, uint32_t h, uint32_t band, DecodedRows& raster) {
    char message[1024] = "";
    TIFFRGBAImage image;
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) return false;
    image.req_orientation = ORIENTATION_TOPLEFT;
    std::vector<uint32_t> rows(static_cast<size_t>(w) * band);
    bool ok = true;
    for (uint32_t y = 0; ok && y < h; y += band) {
        const uint32_t n = std::min(band, h - y);
        image.row_offset = static_cast<int>(y);
        image.col_offset = 0;
        ok = TIFFRGBAImageGet(&image, rows.data(), w, n) == 1;
        for (uint32_t r = 0; ok && r < n; ++r) {
            // libtiff gives premultiplied samples as R G B A bytes.
            const uint32_t* in = rows.data() + static_cast<size_t>(r) * w;
            uint32_t* out = raster.nextRow();
            for (uint32_t x = 0; x < w; ++x) out[x] = (TIFFGetA(in[x]) << 24) | (TIFFGetR(in[x]) << 16) | (TIFFGetG(in[x]) << 8) | TIFFGetB(in[x]);
            raster.rowDone();
        }
    }
    TIFFRGBAImageEnd(&image);
    return ok;
}

// Reads the picture row by row (strips) or tile row by tile row into `raster`, its rows from the
// top: kept whole, or averaged down as they come.
bool readSamples(TIFF* tif, uint32_t w, uint32_t h, const SampleLayout& l, DecodedRows& raster) {
    if (!TIFFIsTiled(tif)) {
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(tif)));
        if (row.empty() || row.size() < (static_cast<uint64_t>(w) * l.samples * l.bits + 7) / 8) return false;
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) != 1) return false;
            rowToPixels(row.data(), w, l, raster.nextRow());
            raster.rowDone();
        }
        return true;
    }
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const size_t tileBytes = static_cast<size_t>(TIFFTileSize64(tif));
    const size_t tileRowBytes = static_cast<size_t>(TIFFTileRowSize64(tif));
    if (tw == 0 || th == 0 || tw > 65536 || th > 65536 || tileBytes == 0 || tileRowBytes * th > tileBytes) return false;
    // One row of tiles at a time, rearranged into whole picture rows.
    const size_t pictureRowBytes = (static_cast<uint64_t>(tw) * ((w + tw - 1) / tw) * l.samples * l.bits + 7) / 8;
    std::vector<uint8_t> tile(tileBytes), rows(pictureRowBytes * th);
    for (uint32_t ty = 0; ty < h; ty += th) {
        for (uint32_t tx = 0; tx < w; tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
            const size_t at = static_cast<size_t>(tx / tw) * tileRowBytes;
            for (uint32_t r = 0; r < th; ++r) std::memcpy(rows.data() + r * pictureRowBytes + at, tile.data() + r * tileRowBytes, tileRowBytes);
        }
        for (uint32_t r = 0; r < th && ty + r < h; ++r) {
            rowToPixels(rows.data() + r * pictureRowBytes, w, l, raster.nextRow());
            raster.rowDone();
        }
    }
    return true;
}

} // namespace

core::Expected<ImagePtr> decodeTiff(std::string_view bytes, double scale, Image::LargePicture large) {
    Memory m;
    m.in = bytes;
    TIFF* tif = openMemory(m, "rm");
    if (!tif) return Image::error(Image::corruptData, "The TIFF data is damaged.");
    uint32_t w = 0, h = 0;
    uint16_t extra = 0, orientation = ORIENTATION_TOPLEFT;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    std::vector<uint32_t> raster;
    bool alpha = extra > 0;
    bool ok = w > 0 && h > 0;
    int width = static_cast<int>(w), height = static_cast<int>(h);
    const PixelSize out = large == Image::LargePicture::scaleDown ? sizeWithinPixelBudget({width, height}, Image::decodePixelBudget()) : PixelSize{width, height};
    const auto layout = ok ? sampleLayout(tif) : std::nullopt;
    const uint64_t area = static_cast<uint64_t>(w) * h;
    // Layouts read sample by sample come row by row, so that one over the limit is averaged down
    // as its rows arrive when asked. The others come from libtiff's RGBA reader: a picture over
    // the limit a band at a time, as long as one band stays within the limit.
    const uint32_t band = ok && !layout ? rgbaBandRows(tif, h) : 0;
    const bool averagedBands = !layout && out.area() != area && area > Image::decodePixelLimit() &&
                               static_cast<uint64_t>(w) * band <= Image::decodePixelLimit();
    const bool averaged = (layout && out.area() != area) || averagedBands;
    if (ok && (w > Image::kDecodeSideLimit || h > Image::kDecodeSideLimit || (!averaged && static_cast<uint64_t>(w) * h > Image::decodePixelLimit()))) {
        TIFFClose(tif);
        return Image::tooLargeError(w, h);
    }
    if (ok) {
        if (layout) {
            alpha = alpha || layout->alpha;
            DecodedRows rows({width, height}, out);
            ok = readSamples(tif, w, h, *layout, rows);
            raster = rows.take();
            width = out.width;
            height = out.height;
        } else if (averagedBands) {
            DecodedRows rows({width, height}, out);
            ok = readRgbaBands(tif, w, h, band, rows);
            raster = rows.take();
            width = out.width;
            height = out.height;
        } else {
            raster.resize(static_cast<size_t>(w) * h);
            // Read in stored order; the orientation is applied below, the same way as for JPEG.
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
            // libtiff gives premultiplied samples as R G B A bytes.
            for (uint32_t& p : raster) p = (TIFFGetA(p) << 24) | (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
        }
    }
    TIFFClose(tif);
    if (!ok) return Image::error(Image::corruptData, "The TIFF data is damaged.");
    // A picture within the limit that libtiff's RGBA reader read whole is scaled once read, when
    // asked.
    if (!layout && !averagedBands && out.area() != area) {
        raster = scalePixels(raster, {width, height}, out);
        width = out.width;
        height = out.height;
    }
    if (orientation >= 2 && orientation <= 8) raster = orientPixels(raster, width, height, orientation);
    return ImagePtr(std::make_shared<Image>(width, height, scale, std::move(raster), alpha));
}

std::optional<std::uint64_t> tiffPixelCount(std::string_view bytes) {
    Memory m;
    m.in = bytes;
    TIFF* tif = openMemory(m, "rm");
    if (!tif) return std::nullopt;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    if (w == 0 || h == 0) return std::nullopt;
    return static_cast<std::uint64_t>(w) * h;
}

core::Expected<std::string> encodeTiff(const Image& image) {
    auto fail = [] { return Image::error(Image::encodeFailed, "The image could not be encoded as TIFF."); };
    const int w = image.pixelWidth(), h = image.pixelHeight();
    if (w <= 0 || h <= 0) return fail();
    Memory m;
    TIFF* tif = openMemory(m, "w");
    if (!tif) return fail();
    const uint16_t samples = image.hasAlpha() ? 4 : 3;
    const uint16_t associated = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (samples == 4) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &associated);
    std::vector<uint8_t> row(static_cast<size_t>(w) * samples);
    bool ok = true;
    for (int y = 0; ok && y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = image.pixel(x, y);
            uint8_t* o = row.data() + static_cast<size_t>(x) * samples;
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
            if (samples == 4) o[3] = static_cast<uint8_t>(p >> 24);
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    if (!ok) return fail();
    return std::move(m.data);
}

} // namespace gfx
