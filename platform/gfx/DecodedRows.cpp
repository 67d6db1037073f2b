#include "platform/gfx/DecodedRows.h"

#include "platform/core/LargeBytes.h"

#include <algorithm>
#include <cmath>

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

} // namespace gfx
