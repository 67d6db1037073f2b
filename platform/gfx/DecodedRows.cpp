#include "platform/gfx/DecodedRows.h"

#include <algorithm>
#include <cmath>

namespace gfx {

PixelSize sizeWithinPixelBudget(PixelSize size, std::uint64_t budget) {
    if (size.width <= 0 || size.height <= 0 || size.area() <= budget) return size;
    // The budget bounds the area, so each side shrinks by the ratio's square root.
    const double side = std::sqrt(static_cast<double>(budget) / static_cast<double>(size.area()));
    return {std::max(1, static_cast<int>(size.width * side)), std::max(1, static_cast<int>(size.height * side))};
}

DecodedRows::DecodedRows(PixelSize source, PixelSize out)
    : source_(source), out_(out), scaling_(out.width != source.width || out.height != source.height) {
    if (!scaling_) return;
    row_.resize(static_cast<std::size_t>(source.width));
    sums_.assign(static_cast<std::size_t>(source.width) * 2, 0);
    columnStart_.resize(static_cast<std::size_t>(out.width) + 1);
    for (int x = 0; x <= out.width; ++x)
        columnStart_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * source.width / out.width);
}

std::uint32_t* DecodedRows::nextRow() {
    // Room for the whole result is reserved at the first row: address space only, whose pages
    // are touched as rows are written. Growing by steps instead would copy the rows so far, and
    // since big blocks are mappings of their own, fault every page in again at each step.
    if (pixels_.capacity() == 0) pixels_.reserve(static_cast<std::size_t>(out_.area()));
    if (scaling_) return row_.data();
    const std::size_t width = static_cast<std::size_t>(source_.width);
    pixels_.resize((static_cast<std::size_t>(rowsDone_) + 1) * width);
    return pixels_.data() + static_cast<std::size_t>(rowsDone_) * width;
}

void DecodedRows::rowDone() {
    if (scaling_) {
        addToSums(row_.data());
        // The output row ends with the last source row of its box.
        const int lastOfBox = static_cast<int>(static_cast<std::int64_t>(outRow_ + 1) * source_.height / out_.height) - 1;
        if (rowsDone_ >= lastOfBox) finishOutRow();
    }
    ++rowsDone_;
}

void DecodedRows::addToSums(const std::uint32_t* row) {
    // Each source column gathers the rows of the output row's box, two channels per word 32 bits
    // apart (a column of at most 16384 rows cannot carry over): one plain pass per row.
    std::uint64_t* sums = sums_.data();
    for (int sx = 0; sx < source_.width; ++sx) {
        const std::uint64_t p = row[sx];
        sums[2 * sx] += (p & 0xff) | (p & 0xff0000) << 16;
        sums[2 * sx + 1] += (p >> 8 & 0xff) | (p & 0xff000000) << 8;
    }
}

void DecodedRows::finishOutRow() {
    const int firstOfBox = static_cast<int>(static_cast<std::int64_t>(outRow_) * source_.height / out_.height);
    const std::uint64_t rows = static_cast<std::uint64_t>(rowsDone_ - firstOfBox + 1);
    for (int x = 0; x < out_.width; ++x) {
        const int begin = columnStart_[static_cast<std::size_t>(x)], end = columnStart_[static_cast<std::size_t>(x) + 1];
        std::uint64_t sum[4] = {0, 0, 0, 0};
        for (int sx = begin; sx < end; ++sx) {
            std::uint64_t* column = sums_.data() + 2 * static_cast<std::size_t>(sx);
            const std::uint64_t even = column[0], odd = column[1];
            column[0] = column[1] = 0;  // ready for the next output row
            sum[0] += even & 0xffffffff;
            sum[1] += odd & 0xffffffff;
            sum[2] += even >> 32;
            sum[3] += odd >> 32;
        }
        const std::uint64_t n = rows * static_cast<std::uint64_t>(end - begin);
        // Rounded to nearest: (sum + n / 2) / n, whose floor a double division gives exactly (the
        // quotient is a fraction of n, far from the next whole number whenever it is not one),
        // at a fraction of an integer division's cost.
        const double dn = static_cast<double>(n);
        std::uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= static_cast<std::uint32_t>(static_cast<double>(sum[c] + n / 2) / dn) << (c * 8);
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
