#include "platform/gfx/DecodedRows.h"

#include "platform/core/LargeBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace gfx {

namespace {

// Blocks of a fixed size, over pointers that cannot alias, are what compilers turn into vector
// instructions at every optimisation level.
constexpr std::size_t kSumBlock = 16;

// Results of 16 MiB and up (4 megapixels) are reserved by huge pages: rounding up costs them at
// most a sixteenth more.
constexpr std::size_t kHugePagesFrom = 4 * 1024 * 1024;

void startSums(const unsigned char* __restrict bytes, std::uint32_t* __restrict sums, std::size_t count) {
    for (std::size_t i = 0; i < count; i += kSumBlock)
        for (std::size_t j = 0; j < kSumBlock; ++j) sums[i + j] = bytes[i + j];
}

void addToSums(const unsigned char* __restrict bytes, std::uint32_t* __restrict sums, std::size_t count) {
    for (std::size_t i = 0; i < count; i += kSumBlock)
        for (std::size_t j = 0; j < kSumBlock; ++j) sums[i + j] += bytes[i + j];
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
    sums_.resize((bytes + kSumBlock - 1) / kSumBlock * kSumBlock);
    row_.resize(std::max(static_cast<std::size_t>(source.width), sums_.size() / sizeof(std::uint32_t)));
    columnStart_.resize(static_cast<std::size_t>(out.width) + 1);
    for (int x = 0; x <= out.width; ++x)
        columnStart_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source.width / out.width);
}

std::uint32_t* DecodedRows::nextRow() {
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
    if (scaling_) return row_.data();
    const std::size_t width = static_cast<std::size_t>(source_.width);
    pixels_.resize((static_cast<std::size_t>(rowsDone_) + 1) * width);
    return pixels_.data() + static_cast<std::size_t>(rowsDone_) * width;
}

void DecodedRows::rowDone() {
    if (scaling_) {
        const auto boxEdge = [this](int y) { return static_cast<int>(static_cast<std::int64_t>(y) * source_.height / out_.height); };
        const int firstOfBox = boxEdge(outRow_), lastOfBox = boxEdge(outRow_ + 1) - 1;
        addRowToSums(rowsDone_ == firstOfBox);
        // The output row ends with the last source row of its box.
        if (rowsDone_ >= lastOfBox) {
            const int boxRows = lastOfBox - firstOfBox + 1;
            switch (channels_) {
            case 1: finishOutRow<1>(boxRows); break;
            case 2: finishOutRow<2>(boxRows); break;
            case 3: finishOutRow<3>(boxRows); break;
            default: finishOutRow<4>(boxRows); break;
            }
        }
    }
    ++rowsDone_;
}

void DecodedRows::addRowToSums(bool firstOfBox) {
    // Byte by byte, whatever the layout: each column's channels gather the rows of its box in one
    // plain pass a row, the first row of a box starting the sums afresh.
    const auto* bytes = reinterpret_cast<const unsigned char*>(row_.data());
    if (firstOfBox) startSums(bytes, sums_.data(), sums_.size());
    else addToSums(bytes, sums_.data(), sums_.size());
}

template <int Channels> void DecodedRows::finishOutRow(int boxRows) {
    const std::uint32_t* sums = sums_.data();
    for (int x = 0; x < out_.width; ++x) {
        const int begin = columnStart_[static_cast<std::size_t>(x)], end = columnStart_[static_cast<std::size_t>(x) + 1];
        std::uint64_t sum[Channels] = {};
        for (int sx = begin; sx < end; ++sx)
            for (int c = 0; c < Channels; ++c) sum[c] += sums[static_cast<std::size_t>(sx) * Channels + static_cast<std::size_t>(c)];
        const std::uint64_t n = static_cast<std::uint64_t>(boxRows) * static_cast<std::uint64_t>(end - begin);
        // Rounded to nearest: (sum + n / 2) / n, whose floor a double division gives exactly (the
        // quotient is a fraction of n, far from the next whole number whenever it is not one),
        // at a fraction of an integer division's cost.
        const double dn = static_cast<double>(n);
        std::uint32_t v[Channels];
        for (int c = 0; c < Channels; ++c) v[c] = static_cast<std::uint32_t>(static_cast<double>(sum[c] + n / 2) / dn);
        std::uint32_t p;
        if constexpr (Channels == 1) p = 0xff000000u | v[0] * 0x010101u;
        else if constexpr (Channels == 2) p = v[1] << 24 | v[0] * 0x010101u;
        else if constexpr (Channels == 3) p = 0xff000000u | v[2] << 16 | v[1] << 8 | v[0];
        else p = v[3] << 24 | v[2] << 16 | v[1] << 8 | v[0];
        pixels_.push_back(p);
    }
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
    std::vector<std::uint32_t> sums((bytes + kSumBlock - 1) / kSumBlock * kSumBlock);
    // Rows are summed in blocks of kSumBlock bytes: the last row's padding comes from a copy.
    std::vector<unsigned char> padded(sums.size(), 0);
    std::vector<int> columnStart(static_cast<std::size_t>(out.width) + 1);
    for (int x = 0; x <= out.width; ++x)
        columnStart[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source.width / out.width);
    const auto rowEdge = [&](int y) { return static_cast<int>(static_cast<std::int64_t>(y) * source.height / out.height); };
    for (int y = outBegin; y < outEnd; ++y) {
        const int top = rowEdge(y), bottom = std::min(rowEdge(y + 1), sourceRows);
        if (bottom <= top) break;
        for (int sy = top; sy < bottom; ++sy) {
            std::memcpy(padded.data(), pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(source.width), bytes);
            if (sy == top) startSums(padded.data(), sums.data(), sums.size());
            else addToSums(padded.data(), sums.data(), sums.size());
        }
        std::uint32_t* row = into + static_cast<std::size_t>(y - outBegin) * static_cast<std::size_t>(out.width);
        for (int x = 0; x < out.width; ++x) {
            const int begin = columnStart[static_cast<std::size_t>(x)], end = columnStart[static_cast<std::size_t>(x) + 1];
            std::uint64_t sum[4] = {};
            for (int sx = begin; sx < end; ++sx)
                for (int c = 0; c < 4; ++c) sum[c] += sums[static_cast<std::size_t>(sx) * 4 + static_cast<std::size_t>(c)];
            const std::uint64_t n = static_cast<std::uint64_t>(bottom - top) * static_cast<std::uint64_t>(end - begin);
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c) p |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            row[x] = p;
        }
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
