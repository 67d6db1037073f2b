#include "platform/gfx/DecodedRows.h"

#include "platform/core/LargeBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace gfx {

namespace {

// Blocks of a fixed size, over pointers that cannot alias, are what compilers turn into vector
// instructions at every optimisation level.
constexpr std::size_t kSumBlock = 16;

// Results of 16 MiB and up (4 megapixels) are reserved by huge pages: rounding up costs them at
// most a sixteenth more.
constexpr std::size_t kHugePagesFrom = 4 * 1024 * 1024;

// Sums of at most 257 rows of bytes fit 16 bits: half the memory to go through for each row.
constexpr int kNarrowSumRows = 257;

// Adds `rows` rows of `count` bytes each, `stride` bytes apart, to the sums byte by byte (to
// nothing when `fresh`): each block of kSumBlock bytes gathers its rows in registers and is
// stored once, then any bytes after the last whole block are summed one by one.
template <class Sum>
void sumRows(const unsigned char* first, std::size_t stride, int rows, bool fresh, Sum* __restrict sums, std::size_t count) {
    // Cleared apart: a choice within the loop keeps the compiler from vector instructions.
    if (fresh) std::fill_n(sums, count, Sum(0));
    std::size_t i = 0;
    for (; i + kSumBlock <= count; i += kSumBlock) {
        Sum block[kSumBlock];
        for (std::size_t j = 0; j < kSumBlock; ++j) block[j] = sums[i + j];
        for (int r = 0; r < rows; ++r) {
            const unsigned char* __restrict row = first + static_cast<std::size_t>(r) * stride + i;
            for (std::size_t j = 0; j < kSumBlock; ++j) block[j] = static_cast<Sum>(block[j] + row[j]);
        }
        for (std::size_t j = 0; j < kSumBlock; ++j) sums[i + j] = block[j];
    }
    for (; i < count; ++i) {
        Sum sum = sums[i];
        for (int r = 0; r < rows; ++r) sum = static_cast<Sum>(sum + first[static_cast<std::size_t>(r) * stride + i]);
        sums[i] = sum;
    }
}

// 16-bit sums are kept for boxes whose every column total fits their width, and whose box totals
// (rounding included) fit 31 bits: at most 257 rows, and at most 8388608 pixels a box.
constexpr std::uint64_t kNarrowBoxPixels = 8388608;
bool narrowSums(PixelSize source, PixelSize out) {
    const std::uint64_t rows = static_cast<std::uint64_t>((source.height + out.height - 1) / out.height);
    const std::uint64_t columns = static_cast<std::uint64_t>((source.width + out.width - 1) / out.width);
    return rows <= kNarrowSumRows && rows * columns <= kNarrowBoxPixels;
}

// One output row from the sums of each source column's channels over the rows of its box
// (`boxRows` of them): for each output column, the columns from columnStart[x] to
// columnStart[x + 1] summed, divided by the pixels of the box (rounded to nearest) and made a
// pixel word, handed to `put`.
template <int Channels, class Sum, class Put> void averageBoxes(const Sum* sums, const int* columnStart, int outWidth, int boxRows, Put put) {
#if defined(__SSE2__)
    if constexpr (Channels == 4 && sizeof(Sum) == sizeof(std::uint16_t)) {
        // The four channels of a pixel side by side: the same sums and divisions, four at a time.
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < outWidth; ++x) {
            const int begin = columnStart[x], end = columnStart[x + 1];
            __m128i total = zero;
            for (int sx = begin; sx < end; ++sx)
                total = _mm_add_epi32(total, _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + static_cast<std::size_t>(sx) * 4)), zero));
            const int n = boxRows * (end - begin);
            total = _mm_add_epi32(total, _mm_set1_epi32(n / 2));
            const __m128d dn = _mm_set1_pd(static_cast<double>(n));
            const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(total), dn));
            const __m128i high = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(total, 8)), dn));
            const __m128i words = _mm_unpacklo_epi64(low, high);
            put(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, zero), zero))));
        }
        return;
    }
#endif
    using Total = std::conditional_t<sizeof(Sum) == sizeof(std::uint16_t), std::uint32_t, std::uint64_t>;
    for (int x = 0; x < outWidth; ++x) {
        const int begin = columnStart[x], end = columnStart[x + 1];
        Total sum[Channels] = {};
        for (int sx = begin; sx < end; ++sx)
            for (int c = 0; c < Channels; ++c) sum[c] += sums[static_cast<std::size_t>(sx) * Channels + static_cast<std::size_t>(c)];
        const std::uint64_t n = static_cast<std::uint64_t>(boxRows) * static_cast<std::uint64_t>(end - begin);
        // Rounded to nearest: (sum + n / 2) / n, whose floor a double division gives exactly (the
        // quotient is a fraction of n, far from the next whole number whenever it is not one),
        // at a fraction of an integer division's cost. Through signed integers: converting
        // unsigned ones to and from doubles takes several instructions each.
        const double dn = static_cast<double>(static_cast<std::int64_t>(n));
        std::uint32_t v[Channels];
        for (int c = 0; c < Channels; ++c)
            v[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(static_cast<std::int64_t>(sum[c] + n / 2)) / dn));
        if constexpr (Channels == 1) put(0xff000000u | v[0] * 0x010101u);
        else if constexpr (Channels == 2) put(v[1] << 24 | v[0] * 0x010101u);
        else if constexpr (Channels == 3) put(0xff000000u | v[2] << 16 | v[1] << 8 | v[0]);
        else put(v[3] << 24 | v[2] << 16 | v[1] << 8 | v[0]);
    }
}

} // namespace

PixelSize sizeWithinPixelBudget(PixelSize size, std::uint64_t budget) {
    if (size.width <= 0 || size.height <= 0 || size.area() <= budget) return size;
    // The budget bounds the area, so each side shrinks by the ratio's square root.
    const double side = std::sqrt(static_cast<double>(budget) / static_cast<double>(size.area()));
    return {std::max(1, static_cast<int>(size.width * side)), std::max(1, static_cast<int>(size.height * side))};
}

DecodedRows::DecodedRows(PixelSize source, PixelSize out, RowLayout layout)
    : source_(source), out_(out), channels_(static_cast<int>(layout)), scaling_(out.width != source.width || out.height != source.height) {
    if (!scaling_) return;
    // Sums are kept for whole blocks of kSumBlock bytes, the row being padded to match.
    const std::size_t bytes = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(channels_);
    const std::size_t padded = (bytes + kSumBlock - 1) / kSumBlock * kSumBlock;
    narrow_ = narrowSums(source, out);
    if (narrow_) narrowSums_.resize(padded);
    else sums_.resize(padded);
    row_.resize(std::max(static_cast<std::size_t>(source.width), padded / sizeof(std::uint32_t)));
    columnStart_.resize(static_cast<std::size_t>(out.width) + 1);
    for (int x = 0; x <= out.width; ++x)
        columnStart_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source.width / out.width);
}

void DecodedRows::reserveResult() {
    // Room for the whole result is reserved at the first row: address space only, whose pages
    // are touched as rows are written. Growing by steps instead would copy the rows so far, and
    // since big blocks are mappings of their own, fault every page in again at each step. A
    // large result faults in by huge pages where the system offers them (4 KiB faults on a
    // virtual machine took a quarter of a second for a giant picture averaged down, as long as
    // the averaging itself); a smaller one, of the kind the memory cache keeps many of, is not
    // rounded up to them.
    if (pixels_.capacity() == 0) {
        const auto words = static_cast<std::size_t>(out_.area());
        if (words >= kHugePagesFrom) core::reserveLarge(pixels_, words);
        else pixels_.reserve(words);
    }
}

std::uint32_t* DecodedRows::nextRow() {
    reserveResult();
    if (scaling_) return row_.data();
    const std::size_t width = static_cast<std::size_t>(source_.width);
    pixels_.resize((static_cast<std::size_t>(rowsDone_) + 1) * width);
    return pixels_.data() + static_cast<std::size_t>(rowsDone_) * width;
}

void DecodedRows::rowDone() {
    if (scaling_) gather(reinterpret_cast<const unsigned char*>(row_.data()), 0, 1, narrow_ ? narrowSums_.size() : sums_.size());
    else ++rowsDone_;
}

void DecodedRows::addRows(const std::uint32_t* first, int rows) {
    // No room is reserved for the whole result: a caller that reads rows where they lie keeps the
    // result elsewhere and lets the rows kept here go as they come.
    const std::size_t bytes = static_cast<std::size_t>(source_.width) * 4;
    gather(reinterpret_cast<const unsigned char*>(first), bytes, rows, bytes);
}

int DecodedRows::boxEdge(int outRow) const { return static_cast<int>(static_cast<std::int64_t>(outRow) * source_.height / out_.height); }

void DecodedRows::gather(const unsigned char* first, std::size_t stride, int rows, std::size_t count) {
    while (rows > 0 && outRow_ < out_.height) {
        // Byte by byte, whatever the layout: each column's channels gather the rows of its box,
        // the first row of a box starting the sums afresh.
        const int top = boxEdge(outRow_), bottom = boxEdge(outRow_ + 1);
        const int here = std::min(rows, bottom - rowsDone_);
        if (narrow_) sumRows(first, stride, here, rowsDone_ == top, narrowSums_.data(), count);
        else sumRows(first, stride, here, rowsDone_ == top, sums_.data(), count);
        rowsDone_ += here;
        rows -= here;
        first += static_cast<std::size_t>(here) * stride;
        // The output row ends with the last source row of its box.
        if (rowsDone_ == bottom) {
            switch (channels_) {
            case 1: finishOutRow<1>(bottom - top); break;
            case 2: finishOutRow<2>(bottom - top); break;
            case 3: finishOutRow<3>(bottom - top); break;
            default: finishOutRow<4>(bottom - top); break;
            }
        }
    }
}

bool DecodedRows::averagePartialBox(std::uint32_t* into) const {
    const int rows = scaling_ && outRow_ < out_.height ? rowsDone_ - boxEdge(outRow_) : 0;
    if (rows <= 0) return false;
    const auto put = [&into](std::uint32_t p) { *into++ = p; };
    switch (channels_) {
    case 1: average<1>(rows, put); break;
    case 2: average<2>(rows, put); break;
    case 3: average<3>(rows, put); break;
    default: average<4>(rows, put); break;
    }
    return true;
}

template <int Channels, class Put> void DecodedRows::average(int boxRows, Put put) const {
    if (narrow_) averageBoxes<Channels>(narrowSums_.data(), columnStart_.data(), out_.width, boxRows, put);
    else averageBoxes<Channels>(sums_.data(), columnStart_.data(), out_.width, boxRows, put);
}

void DecodedRows::dropKeptRows() {
    keptFrom_ = outRow_;
    pixels_.clear();
}

template <int Channels> void DecodedRows::finishOutRow(int boxRows) {
    const std::size_t at = pixels_.size();
    pixels_.resize(at + static_cast<std::size_t>(out_.width));
    std::uint32_t* out = pixels_.data() + at;
    average<Channels>(boxRows, [&out](std::uint32_t p) { *out++ = p; });
    ++outRow_;
}

std::vector<std::uint32_t> scalePixels(const std::vector<std::uint32_t>& pixels, PixelSize source, PixelSize out) {
    DecodedRows rows(source, out);
    for (int y = 0; y < source.height; ++y) {
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * source.width;
        std::copy(row, row + source.width, rows.nextRow());
        rows.rowDone();
    }
    return rows.take();
}

std::vector<std::uint32_t> DecodedRows::take() { return std::move(pixels_); }

void scaleRows(const std::uint32_t* pixels, PixelSize source, int sourceRows, PixelSize out, int outBegin, int outEnd, std::uint32_t* into) {
    const std::size_t bytes = static_cast<std::size_t>(source.width) * 4;
    std::vector<int> columnStart(static_cast<std::size_t>(out.width) + 1);
    for (int x = 0; x <= out.width; ++x)
        columnStart[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source.width / out.width);
    const auto rowEdge = [&](int y) { return static_cast<int>(static_cast<std::int64_t>(y) * source.height / out.height); };
    const auto scale = [&](auto& sums) {
        for (int y = outBegin; y < outEnd; ++y) {
            const int top = rowEdge(y), bottom = std::min(rowEdge(y + 1), sourceRows);
            if (bottom <= top) break;
            sumRows(reinterpret_cast<const unsigned char*>(pixels + static_cast<std::size_t>(top) * static_cast<std::size_t>(source.width)), bytes, bottom - top,
                    true, sums.data(), bytes);
            std::uint32_t* row = into + static_cast<std::size_t>(y - outBegin) * static_cast<std::size_t>(out.width);
            averageBoxes<4>(sums.data(), columnStart.data(), out.width, bottom - top, [&row](std::uint32_t p) { *row++ = p; });
        }
    };
    if (narrowSums(source, out)) {
        std::vector<std::uint16_t> sums(bytes);
        scale(sums);
    } else {
        std::vector<std::uint32_t> sums(bytes);
        scale(sums);
    }
}

namespace {

// The edges of `parts` boxes over `whole` source pixels, and the box of each source pixel.
std::vector<int> boxEdges(int whole, int parts) {
    std::vector<int> edges(static_cast<std::size_t>(parts) + 1);
    for (int i = 0; i <= parts; ++i) edges[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * whole / parts);
    return edges;
}
std::vector<int> boxOfEach(const std::vector<int>& edges, int whole) {
    std::vector<int> box(static_cast<std::size_t>(whole));
    for (std::size_t b = 0; b + 1 < edges.size(); ++b)
        for (int i = edges[b]; i < edges[b + 1]; ++i) box[static_cast<std::size_t>(i)] = static_cast<int>(b);
    return box;
}

// The boxes, first and past the last, that source pixels [begin, end) fall in; none when empty.
std::pair<int, int> boxesOver(const std::vector<int>& edges, int begin, int end) {
    if (begin >= end) return {0, 0};
    const auto boxOf = [&edges](int at) { return static_cast<int>(std::upper_bound(edges.begin(), edges.end(), at) - edges.begin()) - 1; };
    return {boxOf(begin), boxOf(end - 1) + 1};
}

Image::PixelBox boxesOver(const std::vector<int>& columnEdges, const std::vector<int>& rowEdges, Image::PixelBox region) {
    const auto [x0, x1] = boxesOver(columnEdges, region.x, region.x + region.width);
    const auto [y0, y1] = boxesOver(rowEdges, region.y, region.y + region.height);
    if (x0 == x1 || y0 == y1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

ScatteredPixels::ScatteredPixels(PixelSize source, PixelSize out) : ScatteredPixels(source, out, {0, 0, source.width, source.height}) {}

ScatteredPixels::ScatteredPixels(PixelSize source, PixelSize out, Image::PixelBox region)
    : source_(source), out_(out), columnEdges_(boxEdges(source.width, out.width)), rowEdges_(boxEdges(source.height, out.height)),
      outColumn_(boxOfEach(columnEdges_, source.width)), outRow_(boxOfEach(rowEdges_, source.height)),
      boxes_(boxesOver(columnEdges_, rowEdges_, region)) {
    int widest = 0, tallest = 0;
    for (std::size_t i = 0; i + 1 < columnEdges_.size(); ++i) widest = std::max(widest, columnEdges_[i + 1] - columnEdges_[i]);
    for (std::size_t i = 0; i + 1 < rowEdges_.size(); ++i) tallest = std::max(tallest, rowEdges_[i + 1] - rowEdges_[i]);
    // 257 pixels of 255 fit 16 bits.
    wide_ = static_cast<std::int64_t>(widest) * tallest > 257;
    const std::size_t count = static_cast<std::size_t>(boxes_.width) * static_cast<std::size_t>(boxes_.height) * 4;
    if (wide_) sums32_.assign(count, 0);
    else sums16_.assign(count, 0);
}

template <class Sum> void ScatteredPixels::add(std::vector<Sum>& sums, int y, int x0, int dx, const std::uint32_t* pixels, int count) {
    const std::size_t stride = static_cast<std::size_t>(boxes_.width) * 4;
    Sum* row = sums.data() + static_cast<std::size_t>(outRow_[static_cast<std::size_t>(y)] - boxes_.y) * stride;
    for (int i = 0, x = x0; i < count; ++i, x += dx) {
        Sum* at = row + static_cast<std::size_t>(outColumn_[static_cast<std::size_t>(x)] - boxes_.x) * 4;
        const std::uint32_t p = pixels[i];
        at[0] = static_cast<Sum>(at[0] + (p & 0xff));
        at[1] = static_cast<Sum>(at[1] + (p >> 8 & 0xff));
        at[2] = static_cast<Sum>(at[2] + (p >> 16 & 0xff));
        at[3] = static_cast<Sum>(at[3] + (p >> 24));
    }
}

void ScatteredPixels::addRow(int y, int x0, int dx, const std::uint32_t* pixels, int count) {
    if (wide_) add(sums32_, y, x0, dx, pixels, count);
    else add(sums16_, y, x0, dx, pixels, count);
}

template <class Sum> std::vector<std::uint32_t> ScatteredPixels::average(const std::vector<Sum>& sums) const {
    std::vector<std::uint32_t> pixels;
    const auto words = static_cast<std::size_t>(out_.area());
    if (words >= kHugePagesFrom) core::reserveLarge(pixels, words);
    else pixels.reserve(words);
    for (int y = 0; y < out_.height; ++y) {
        const std::uint64_t rows = static_cast<std::uint64_t>(rowEdges_[static_cast<std::size_t>(y) + 1] - rowEdges_[static_cast<std::size_t>(y)]);
        for (int x = 0; x < out_.width; ++x) {
            const std::uint64_t n = rows * static_cast<std::uint64_t>(columnEdges_[static_cast<std::size_t>(x) + 1] - columnEdges_[static_cast<std::size_t>(x)]);
            const Sum* at = sums.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(out_.width) + static_cast<std::size_t>(x)) * 4;
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c) p |= static_cast<std::uint32_t>((at[c] + n / 2) / n) << (8 * c);
            pixels.push_back(p);
        }
    }
    return pixels;
}

std::vector<std::uint32_t> ScatteredPixels::take() {
    std::vector<std::uint32_t> pixels = wide_ ? average(sums32_) : average(sums16_);
    sums16_ = {};
    sums32_ = {};
    return pixels;
}

template <class Sum> void ScatteredPixels::drawOver(const std::vector<Sum>& sums, std::vector<std::uint32_t>& canvas) const {
    const Sum* at = sums.data();
    for (int y = boxes_.y; y < boxes_.y + boxes_.height; ++y) {
        const std::uint64_t rows = static_cast<std::uint64_t>(rowEdges_[static_cast<std::size_t>(y) + 1] - rowEdges_[static_cast<std::size_t>(y)]);
        for (int x = boxes_.x; x < boxes_.x + boxes_.width; ++x, at += 4) {
            // Over the box's value u, a pixel p shows p + (1 - alpha(p)) u, one that did not come u:
            // the box's mean is (255 sum + (255 n - alpha sum) u) / 255 n, channel by channel.
            const std::uint64_t n = rows * static_cast<std::uint64_t>(columnEdges_[static_cast<std::size_t>(x) + 1] - columnEdges_[static_cast<std::size_t>(x)]);
            const std::uint64_t whole = 255 * n, seeThrough = whole - at[3];
            std::uint32_t& under = canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_.width) + static_cast<std::size_t>(x)];
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c) {
                const std::uint64_t u = under >> (8 * c) & 0xff;
                p |= static_cast<std::uint32_t>((255 * static_cast<std::uint64_t>(at[c]) + seeThrough * u + whole / 2) / whole) << (8 * c);
            }
            under = p;
        }
    }
}

void ScatteredPixels::drawOver(std::vector<std::uint32_t>& canvas) const {
    if (wide_) drawOver(sums32_, canvas);
    else drawOver(sums16_, canvas);
}

void clearScaledRect(std::vector<std::uint32_t>& canvas, PixelSize source, PixelSize out, Image::PixelBox rect) {
    const std::vector<int> columnEdges = boxEdges(source.width, out.width), rowEdges = boxEdges(source.height, out.height);
    const Image::PixelBox boxes = boxesOver(columnEdges, rowEdges, rect);
    // A box's pixels inside the rectangle, along one side.
    const auto inside = [](const std::vector<int>& edges, int box, int begin, int end) {
        return std::min(edges[static_cast<std::size_t>(box) + 1], end) - std::max(edges[static_cast<std::size_t>(box)], begin);
    };
    for (int y = boxes.y; y < boxes.y + boxes.height; ++y) {
        const int rows = rowEdges[static_cast<std::size_t>(y) + 1] - rowEdges[static_cast<std::size_t>(y)];
        const int rowsInside = inside(rowEdges, y, rect.y, rect.y + rect.height);
        std::uint32_t* line = canvas.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
        for (int x = boxes.x; x < boxes.x + boxes.width; ++x) {
            const int columns = columnEdges[static_cast<std::size_t>(x) + 1] - columnEdges[static_cast<std::size_t>(x)];
            const std::uint64_t n = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
            const std::uint64_t kept = n - static_cast<std::uint64_t>(rowsInside) * static_cast<std::uint64_t>(inside(columnEdges, x, rect.x, rect.x + rect.width));
            std::uint32_t& p = line[x];
            if (kept == 0) {
                p = 0;
                continue;
            }
            std::uint32_t v = 0;
            for (int c = 0; c < 4; ++c) v |= static_cast<std::uint32_t>(((p >> (8 * c) & 0xff) * kept + n / 2) / n) << (8 * c);
            p = v;
        }
    }
}

} // namespace gfx
