#pragma once
// The pixels of a picture being decoded, taken row by row from the top: kept whole, or averaged
// down to a smaller size as they arrive. Room for the result is reserved when the first row
// comes, but its memory is touched only as rows are written, so a stream that ends early costs
// the rows it delivered, not the whole picture.
//
// Scaling down averages, for each pixel of the result, the box of source pixels it covers (rows
// [y * height / outHeight, (y + 1) * height / outHeight), columns likewise), channel by channel,
// rounded to nearest. While scaling, rows may come in a narrower layout than pixel words (a grey
// picture as one byte a pixel): they are summed as they are and turned into pixel words only
// once averaged. One thread at a time.

#include "platform/gfx/Image.h"

#include <cstdint>
#include <vector>

namespace gfx {

struct PixelSize {
    int width = 0;
    int height = 0;
    std::uint64_t area() const { return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height); }
};

// The size a picture of `size` takes when it must fit `budget` pixels: each side shrinks by the
// square root of budget / area (at least one pixel). A picture within the budget keeps its size.
PixelSize sizeWithinPixelBudget(PixelSize size, std::uint64_t budget);

// `pixels` of `source` averaged down to `out` as DecodedRows does it.
std::vector<std::uint32_t> scalePixels(const std::vector<std::uint32_t>& pixels, PixelSize source, PixelSize out);
// Rows [outBegin, outEnd) of that result, written at `into` (out.width words a row), from the
// first `sourceRows` rows of the source: a picture whose rows are still coming is averaged down
// as far as they go, a box they reach into averaged over the rows it has. Reads only those rows.
void scaleRows(const std::uint32_t* pixels, PixelSize source, int sourceRows, PixelSize out, int outBegin, int outEnd, std::uint32_t* into);

// How the bytes of a source row hold its pixels (the value is the bytes a pixel). Colour with
// alpha is premultiplied.
enum class RowLayout {
    grey = 1,        // opaque
    greyAlpha = 2,   // grey, then alpha
    bgr = 3,         // blue, green, red: opaque
    pixelWords = 4,  // 0xAARRGGBB words, blue first in memory
};

class DecodedRows {
public:
    // Keeps the rows whole when `out` equals `source`; `out` may not be larger on either side.
    // A layout narrower than pixel words is for scaling only (kept whole, rows are pixel words).
    // A box may hold at most 16843009 rows (its sums are 32-bit).
    DecodedRows(PixelSize source, PixelSize out, RowLayout layout = RowLayout::pixelWords);

    // Where the next source row goes (room for `source.width` pixel words, whatever the layout),
    // and the call that takes it.
    std::uint32_t* nextRow();
    void rowDone();
    // While scaling pixel words: the next `rows` source rows read where they lie (one after
    // another from `first`), as if each were written at nextRow() and done, without the copy. A
    // box whose rows are all among them is summed in one pass. Room for the result then grows as
    // rows finish.
    void addRows(const std::uint32_t* first, int rows);

    int rowsDone() const { return rowsDone_; }
    bool complete() const { return rowsDone_ == source_.height; }
    PixelSize outSize() const { return out_; }
    // The result, `out` rows of `out.width` words; call once all source rows are done.
    std::vector<std::uint32_t> take();

    // While scaling, for a caller that keeps the result elsewhere as it grows (a picture shown
    // while it loads): the output rows finished so far, those from rowsKeptFrom() on kept at
    // keptRows(); dropKeptRows() lets them go (take() then gives only the rows finished after).
    int outRowsDone() const { return outRow_; }
    int rowsKeptFrom() const { return keptFrom_; }
    const std::vector<std::uint32_t>& keptRows() const { return pixels_; }
    void dropKeptRows();
    // The output row of the box being gathered, averaged over the source rows it has so far,
    // written at `into` (out.width words); false, and nothing written, when it has none.
    bool averagePartialBox(std::uint32_t* into) const;

private:
    void reserveResult();
    int boxEdge(int outRow) const;
    void gather(const unsigned char* first, std::size_t stride, int rows, std::size_t count);
    template <int Channels> void finishOutRow(int boxRows);
    template <int Channels, class Put> void average(int boxRows, Put put) const;

    PixelSize source_, out_;
    int channels_;
    bool scaling_;
    int rowsDone_ = 0;
    std::vector<std::uint32_t> pixels_;
    // While scaling: one source row, the sums of each source column's channels over the rows of
    // the output box being gathered (16 bits wide for boxes of at most 257 rows and 8388608
    // pixels), and the source column each output column starts at.
    std::vector<std::uint32_t> row_;
    bool narrow_ = false;
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint16_t> narrowSums_;
    std::vector<int> columnStart_;
    int outRow_ = 0;
    int keptFrom_ = 0;
};

// Pixel words that arrive in any order, each once (the passes of an interlaced picture), averaged
// into the boxes of `out` as DecodedRows averages rows (the same boxes, rounded to nearest). Holds
// the sums of each output pixel's four channels: 8 bytes an output pixel while a box holds at most
// 257 pixels, else 16; only for the boxes that `region` touches when one is given. One thread at
// a time.
class ScatteredPixels {
public:
    ScatteredPixels(PixelSize source, PixelSize out);
    // Pixels come from `region` (source pixels, within `source`) only.
    ScatteredPixels(PixelSize source, PixelSize out, Image::PixelBox region);
    // Adds `count` pixel words of source row `y`, at columns x0, x0 + dx, x0 + 2 dx, ...
    void addRow(int y, int x0, int dx, const std::uint32_t* pixels, int count);
    // The result, `out` rows of `out.width` words; call once every source pixel has come (made
    // without a region).
    std::vector<std::uint32_t> take();
    // The pixels that came drawn over `canvas` (`out` rows of `out.width` premultiplied words), as
    // if each box of the canvas held its value all over: each pixel that came is composited over
    // it, those that did not show it, and the box takes their mean, rounded to nearest. Only the
    // boxes of the region change.
    void drawOver(std::vector<std::uint32_t>& canvas) const;

private:
    template <class Sum> void add(std::vector<Sum>& sums, int y, int x0, int dx, const std::uint32_t* pixels, int count);
    template <class Sum> std::vector<std::uint32_t> average(const std::vector<Sum>& sums) const;
    template <class Sum> void drawOver(const std::vector<Sum>& sums, std::vector<std::uint32_t>& canvas) const;

    PixelSize source_, out_;
    std::vector<int> columnEdges_, rowEdges_;   // out + 1 edges each, in source pixels
    std::vector<int> outColumn_, outRow_;       // the output column (row) of each source one
    Image::PixelBox boxes_;                     // the output pixels that hold sums
    bool wide_;
    std::vector<std::uint16_t> sums16_;
    std::vector<std::uint32_t> sums32_;
};

// `rect` (source pixels) made transparent on `canvas`, the picture of `source` averaged down to
// `out` in ScatteredPixels's boxes: each box keeps its value in the share of its pixels outside
// the rectangle (rounded to nearest), so a box wholly inside becomes transparent.
void clearScaledRect(std::vector<std::uint32_t>& canvas, PixelSize source, PixelSize out, Image::PixelBox rect);

} // namespace gfx
