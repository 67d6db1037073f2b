// Rows averaged into boxes as they come: rows given together or one at a time, the box still
// coming, and boxes too tall or too large for narrow sums.

#include "platform/gfx/DecodedRows.h"

#include <gtest/gtest.h>

#include <vector>

namespace gfx {
namespace {
namespace rows {

std::vector<std::uint32_t> pixelsOf(PixelSize size, std::uint32_t (*pixel)(int x, int y)) {
    std::vector<std::uint32_t> pixels(static_cast<size_t>(size.area()));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) pixels[static_cast<size_t>(y) * static_cast<size_t>(size.width) + static_cast<size_t>(x)] = pixel(x, y);
    return pixels;
}

// Rows given a few at a time (`addRows`, read where they lie) finish the boxes scalePixels makes,
// and between them the box being gathered is the one scaleRows makes of the rows so far. Boxes of
// more than 257 rows, or of more than 8388608 pixels, keep sums too wide for 16 bits: white
// stays white.
TEST(gfx_DecodedRows, RowsGivenTogetherAverageAsRowsGivenOneByOne) {
    struct Case {
        const char* name;
        PixelSize source, out;
        std::uint32_t (*pixel)(int x, int y);
        int step;  // rows given at a time
    };
    const Case cases[] = {
        {"odd boxes, 7 rows at a time", {101, 77}, {13, 9},
         [](int x, int y) { return static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u) | 0x80000000u; }, 7},
        {"one row at a time", {40, 30}, {7, 4}, [](int x, int y) { return static_cast<std::uint32_t>(x * 977u + y * 131u) * 0x01010101u; }, 1},
        {"boxes of 300 white rows", {3, 600}, {1, 2}, [](int, int) { return 0xffffffffu; }, 50},
        {"a box of 257 rows and 8429600 white pixels", {32800, 257}, {1, 1}, [](int, int) { return 0xffffffffu; }, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pixels = pixelsOf(c.source, c.pixel);
        const std::vector<std::uint32_t> whole = scalePixels(pixels, c.source, c.out);
        DecodedRows boxes(c.source, c.out);
        std::vector<std::uint32_t> kept;
        const size_t width = static_cast<size_t>(c.out.width);
        for (int y = 0; y < c.source.height; y += c.step) {
            const int n = std::min(c.step, c.source.height - y);
            boxes.addRows(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(c.source.width), n);
            kept.insert(kept.end(), boxes.keptRows().begin(), boxes.keptRows().end());
            boxes.dropKeptRows();
            ASSERT_EQ(boxes.rowsKeptFrom(), boxes.outRowsDone());
            ASSERT_EQ(kept.size(), static_cast<size_t>(boxes.outRowsDone()) * width);
            std::vector<std::uint32_t> partial(width), expected(width);
            const int done = boxes.outRowsDone();
            if (boxes.averagePartialBox(partial.data())) {
                scaleRows(pixels.data(), c.source, y + n, c.out, done, done + 1, expected.data());
                EXPECT_EQ(partial, expected) << "box " << done << " after " << y + n << " rows";
            }
        }
        EXPECT_EQ(kept, whole);
        if (c.pixel(0, 0) == 0xffffffffu) {
            EXPECT_EQ(whole, std::vector<std::uint32_t>(whole.size(), 0xffffffffu));
        }
    }
}

} // namespace rows
} // namespace
} // namespace gfx
