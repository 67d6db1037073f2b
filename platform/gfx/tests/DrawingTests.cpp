#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/CairoContext.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace gfx {
namespace {

uint32_t alphaOf(uint32_t p) { return p >> 24; }
uint32_t redOf(uint32_t p) { return (p >> 16) & 0xff; }
uint32_t blueOf(uint32_t p) { return p & 0xff; }

// A hairline moved onto whole pixels covers the same number of them at every fractional offset,
// over the pixel that holds its centre, and keeps inside the whole pixels of the box that holds it
// (a table row whose foot it lies on) when it fits there.
TEST(gfx_Drawing, PixelAlignedRectanglesKeepTheirLengthAtEveryOffset) {
    struct Case {
        const char* name;
        double scale, thickness, pixels;
        bool flipped;
    } cases[] = {{"half a point at 2", 2, 0.5, 1, false},
                 {"a point at 2", 2, 1, 2, false},
                 {"half a point at 3", 3, 0.5, 2, false},
                 {"a flipped space", 2, 0.5, 1, true}};
    for (const auto& tc : cases) {
        BitmapContext ctx({100, 100}, tc.scale);
        if (tc.flipped) ctx.concat(AffineTransform::translation(0, 100).concat(AffineTransform::scale(1, -1)));
        for (double y = 10; y < 11; y += 0.0625) {
            SCOPED_TRACE(std::string(tc.name) + " at y " + std::to_string(y));
            const Rect line{5.25, y, 40, tc.thickness};
            const auto device = ctx.deviceRect(line);
            const auto aligned = ctx.pixelAlignedRect(line);
            ASSERT_TRUE(device && aligned);
            const Rect snapped = *ctx.deviceRect(*aligned);
            EXPECT_NEAR(snapped.height(), tc.pixels, 1e-9);
            EXPECT_NEAR(snapped.minY(), std::round(snapped.minY()), 1e-9);
            EXPECT_NEAR(snapped.minX(), std::round(snapped.minX()), 1e-9);
            EXPECT_NEAR(snapped.width(), std::round(40.0 * tc.scale), 1e-9);
            EXPECT_LE(snapped.minY(), device->midY());
            EXPECT_GE(snapped.maxY(), device->midY());
            // At the foot of a row: kept on the row's last whole pixels.
            const Rect row{0, device->maxY() - 30, 200, 30};
            const Rect kept = *ctx.deviceRect(*ctx.pixelAlignedRect(line, row));
            EXPECT_NEAR(kept.height(), tc.pixels, 1e-9);
            EXPECT_NEAR(kept.maxY(), std::floor(row.maxY() + 1e-9), 1e-9);
        }
    }
    // A box too small for it leaves the hairline where its centre puts it.
    BitmapContext ctx({100, 100}, 2);
    const Rect line{0, 10.3, 40, 0.5};
    EXPECT_EQ(ctx.pixelAlignedRect(line, Rect{0, 20.7, 80, 0.5}), ctx.pixelAlignedRect(line));
}

TEST(gfx_Drawing, BitmapContextsDrawPointsAtTheirScale) {
    BitmapContext ctx({10, 10}, 2);
    EXPECT_EQ(ctx.pixelWidth(), 20);
    EXPECT_EQ(ctx.deviceScale(), 2);
    ctx.setFillColor(Color::rgb(255, 0, 0));
    ctx.fillRect({0, 0, 5, 5});
    auto image = ctx.makeImage();
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), Size(10, 10));
    EXPECT_EQ(image->pixel(9, 9), 0xffff0000u);   // inside the 10x10 pixel square
    EXPECT_EQ(image->pixel(10, 10), 0u);          // outside it
}

TEST(gfx_Drawing, ClipTransformAndAlphaApplyToFills) {
    BitmapContext ctx({20, 20}, 1);
    ctx.save();
    ctx.clipToRect({0, 0, 10, 20});
    ctx.translate(5, 0);
    EXPECT_EQ(ctx.transform(), AffineTransform::translation(5, 0));
    ctx.setAlpha(0.5);
    ctx.setFillColor(Color::rgb(0, 0, 255));
    ctx.fillRect({0, 0, 10, 10});  // covers x 5..15, clipped to 5..10
    ctx.restore();
    EXPECT_EQ(ctx.alpha(), 1);
    auto image = ctx.makeImage();
    EXPECT_EQ(image->pixel(4, 2), 0u);
    EXPECT_NEAR(alphaOf(image->pixel(7, 2)), 128, 1);
    EXPECT_NEAR(blueOf(image->pixel(7, 2)), 128, 1);  // premultiplied
    EXPECT_EQ(image->pixel(12, 2), 0u);
}

TEST(gfx_Drawing, LinearGradientsRunFromStartToEnd) {
    BitmapContext ctx({100, 4}, 1);
    ctx.drawLinearGradient({Color::rgb(255, 0, 0), Color::rgb(0, 0, 255)}, {0, 1}, {0, 0}, {100, 0});
    auto image = ctx.makeImage();
    EXPECT_GT(redOf(image->pixel(2, 1)), 240u);
    EXPECT_GT(blueOf(image->pixel(97, 1)), 240u);
    EXPECT_NEAR(redOf(image->pixel(50, 1)), 127, 3);
    // Without extension nothing is drawn past the end point.
    BitmapContext half({100, 4}, 1);
    half.drawLinearGradient({Color::black(), Color::black()}, {0, 1}, {0, 0}, {50, 0});
    EXPECT_EQ(alphaOf(half.makeImage()->pixel(75, 1)), 0u);
}

TEST(gfx_Drawing, ImagesAndTransparencyLayers) {
    BitmapContext source({2, 2}, 1);
    source.setFillColor(Color::rgb(255, 0, 0));
    source.fillRect({0, 0, 2, 2});
    auto red = source.makeImage();

    BitmapContext ctx({8, 8}, 1);
    ctx.beginTransparencyLayer(0.5);
    ctx.drawImage(*red, {0, 0, 8, 4});
    ctx.drawImage(*red, {0, 0, 8, 4});  // overlapping draws inside a layer do not add up
    ctx.endTransparencyLayer();
    auto image = ctx.makeImage();
    EXPECT_NEAR(alphaOf(image->pixel(4, 1)), 128, 1);
    EXPECT_EQ(image->pixel(4, 6), 0u);
}

TEST(gfx_Drawing, PicturesKnowTheBoxOfTheirPaintedPixels) {
    BitmapContext spot({40, 30}, 2);
    spot.setFillColor(Color::rgb(0, 128, 255));
    spot.fillRect({10.25, 5, 4, 6});  // pixels 20.5..28.5 by 10..22: partly covered at the sides
    EXPECT_EQ(spot.makeImage()->paintedBox(), (Image::PixelBox{20, 10, 9, 12}));
    EXPECT_EQ(BitmapContext({4, 4}, 1).makeImage()->paintedBox(), Image::PixelBox{});
    // An image made from pixels knows nothing better than its whole size.
    EXPECT_EQ(Image(3, 2, 1, std::vector<uint32_t>(6, 0)).paintedBox(), (Image::PixelBox{0, 0, 3, 2}));

    // Lines of text: the runs of painted rows, split where 8 or more transparent rows lie between.
    BitmapContext lines({40, 30}, 2);
    lines.setFillColor(Color::black());
    for (const Rect& line : {Rect{3, 2, 30, 4}, Rect{5, 12, 20, 4}, Rect{2.5, 15.6, 6, 2}, Rect{4, 22.3, 8, 3.1}})
        lines.fillRect(line);
    const auto image = lines.makeImage();
    EXPECT_EQ(image->paintedBox(), (Image::PixelBox{5, 4, 61, 47}));
    const std::vector<Image::PixelBox> runs{{5, 4, 61, 8}, {5, 24, 61, 12}, {5, 44, 61, 7}};
    EXPECT_EQ(image->paintedRows(), runs);
    EXPECT_TRUE(spot.makeImage()->paintedRows().empty());  // one run: the box
}

// Drawing a picture keeps to its painted box where that changes no pixel: every placement gives
// exactly the pixels that drawing all of it gives, whether the pixels map one to one (on whole
// pixels or between them), are scaled up or down (other filters, where the area composited decides
// how the source's position is rounded) or turn, and whatever cuts that area: the target's edges,
// a clip, a transparency layer.
TEST(gfx_Drawing, DrawingKeepsToThePaintedBoxWithTheSamePixels) {
    // A spot inside the picture, a bar along its bottom edge (where the edge is filtered), and a
    // dot near its top left corner.
    BitmapContext spot({40, 30}, 2);
    spot.setFillColor(Color::rgb(200, 30, 90, 0.8));
    spot.fillPath(Path::ellipse({12.3, 7.1, 9, 5}));
    BitmapContext bar({40, 30}, 2);
    bar.setFillColor(Color::rgb(0, 0, 0));
    bar.fillRect({6, 26.5, 20, 3.5});
    BitmapContext dot({40, 30}, 2);
    dot.setFillColor(Color::rgb(20, 160, 40));
    dot.fillRect({2.5, 1.25, 3, 2});
    // Three lines with transparent rows between, as a label of several lines has.
    BitmapContext lines({40, 30}, 2);
    lines.setFillColor(Color::rgb(60, 60, 60, 0.9));
    for (const Rect& line : {Rect{3, 2, 30, 4}, Rect{5, 12.3, 28, 4}, Rect{2.5, 22.3, 31, 3.1}}) lines.fillRect(line);
    ASSERT_EQ(lines.makeImage()->paintedRows().size(), 3u);

    struct Placement {
        const char* name;
        double scale;
        Rect rect;
        double turn = 0;
        std::optional<Rect> clip = std::nullopt;
        double alpha = 1;
        bool layer = false;
    };
    const Placement placements[] = {
        {"one to one", 2, {5, 4, 40, 30}},
        {"between pixels", 2, {5.3, 4.7, 40, 30}},
        {"scaled up", 3, {1.5, 2.25, 40, 30}},
        {"scaled up between pixels", 3, {7.31, 3.77, 40, 30}},
        {"scaled up, rows just past pixel edges", 3, {2.6, 0.0333, 40, 30}},
        {"scaled up past the target's edges", 3, {-9.4, 27.1, 40, 30}},
        {"scaled up, far past the left edge", 3, {-31.2, 1.3, 40, 30}},
        {"scaled up, clipped", 3, {1.5, 2.25, 40, 30}, 0, Rect{4.3, 3, 21.7, 17.5}},
        {"scaled up, half transparent", 3, {2.6, 1.1, 40, 30}, 0, std::nullopt, 0.5},
        {"scaled up in a layer", 3, {2.6, 1.1, 40, 30}, 0, Rect{3, 2, 50, 33}, 1, true},
        {"scaled down", 1, {3, 3, 13, 9}},
        {"scaled far down", 2, {3.5, 2, 6, 4.5}},
        {"stretched", 2, {0, 0, 60, 12}},
        {"turned", 2, {10, 2, 40, 30}, 0.3},
    };
    for (const auto* source : {&spot, &bar, &dot, &lines}) {
        const auto boxed = source->makeImage();
        ASSERT_NE(boxed->paintedBox(), (Image::PixelBox{0, 0, boxed->pixelWidth(), boxed->pixelHeight()}));
        const Image whole(boxed->pixelWidth(), boxed->pixelHeight(), boxed->scale(), boxed->pixels());
        for (const auto& p : placements) {
            auto draw = [&](const Image& image) {
                BitmapContext target({64, 48}, p.scale);
                target.setFillColor(Color::rgb(240, 240, 240));
                target.fillRect({0, 0, 64, 48});
                target.rotate(p.turn);
                if (p.clip) target.clipToRect(*p.clip);
                target.setAlpha(p.alpha);
                if (p.layer) target.beginTransparencyLayer(0.8);
                target.drawImage(image, p.rect);
                if (p.layer) target.endTransparencyLayer();
                return target.makeImage()->pixels();
            };
            const char* name = source == &spot ? ", spot" : source == &bar ? ", bar" : source == &dot ? ", dot" : ", lines";
            EXPECT_EQ(draw(*boxed), draw(whole)) << p.name << name;
        }
    }
}

// A context leaves out a fill whose pixels hold its colour already. Each sequence ends in a fill
// that may look redundant but is not (something else was drawn where it goes), or is; either way
// the pixels must be those of the same drawing by a context that forgets what it holds before
// every step (drawing on the Cairo context itself makes it forget).
TEST(gfx_Drawing, FillsLeftOutForTheirColourChangeNoPixel) {
    using Step = std::function<void(Context&)>;
    const Color white = Color::whiteColor(), grey = Color::rgb(128, 128, 128);
    auto fill = [](Color c, Rect r) { return Step([=](Context& x) { x.setFillColor(c); x.fillRect(r); }); };
    BitmapContext spot({4, 4}, 2);
    spot.setFillColor(Color::rgb(255, 0, 0));
    spot.fillRect({1, 1, 2, 2});
    const auto red = spot.makeImage();
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"over another colour", {fill(white, {0, 0, 20, 20}), fill(grey, {2, 2, 5, 5}), fill(white, {0, 0, 20, 20})}},
        {"again, within", {fill(white, {0, 0, 20, 20}), fill(white, {3.3, 1.7, 6.1, 4.9})}},
        {"mid grey between pixels", {fill(grey, {0, 0, 20, 20}), fill(grey, {3.3, 1.7, 6.1, 4.9})}},
        {"mid grey between pixels, its edges over another colour",
         {fill(grey, {0, 0, 20, 20}), fill(white, {0, 0, 20, 5.3}), fill(grey, {0, 5.3, 20, 14.7})}},
        {"mid grey between pixels, another colour inside",
         {fill(grey, {0, 0, 20, 20}), fill(white, {4, 8, 5, 5}), fill(grey, {0.3, 0.3, 19.3, 19.3})}},
        {"mid grey between pixels, in a clip",
         {fill(grey, {0, 0, 20, 20}), fill(white, {0, 0, 20, 5.3}), [](Context& x) { x.save(); x.clipToRect({2, 2, 9.5, 9}); },
          fill(grey, {0.5, 5.3, 19, 14.7}), [](Context& x) { x.restore(); }}},
        {"mid grey between pixels, scaled",
         {fill(grey, {0, 0, 20, 20}), fill(white, {0, 0, 20, 5.2}), [](Context& x) { x.scale(1.37, 0.83); },
          fill(grey, {0.2, 6.3, 12.5, 17})}},
        {"over a picture", {fill(white, {0, 0, 20, 20}), [&](Context& x) { x.drawImage(*red, {4, 4, 8, 8}); },
                            fill(white, {0, 0, 20, 20})}},
        {"beyond the clip it had",
         {[&](Context& x) { x.save(); x.clipToRect({2.5, 2.5, 5, 5}); }, fill(white, {0, 0, 20, 20}),
          [](Context& x) { x.restore(); }, fill(white, {2, 2, 6, 6})}},
        {"inside a round clip",
         {[](Context& x) { x.save(); x.clip(Path::ellipse({0, 0, 12, 12})); }, fill(white, {0, 0, 20, 20}),
          [](Context& x) { x.restore(); }, fill(white, {0, 0, 12, 12})}},
        {"through a transparency layer",
         {fill(white, {0, 0, 20, 20}), [](Context& x) { x.beginTransparencyLayer(0.5); },
          fill(grey, {1, 1, 6, 6}), [](Context& x) { x.endTransparencyLayer(); }, fill(white, {0, 0, 20, 20})}},
        {"under a shadow",
         {fill(white, {0, 0, 20, 20}), [](Context& x) { x.setShadow({3, 3}, 2, Color::black()); },
          fill(white, {2, 2, 5, 5}), [](Context& x) { x.setShadow({}, 0, std::nullopt); }, fill(white, {0, 0, 20, 20})}},
        {"at half alpha",
         {fill(white, {0, 0, 20, 20}), [](Context& x) { x.setAlpha(0.5); }, fill(grey, {1, 1, 6, 6}),
          [](Context& x) { x.setAlpha(1); }, fill(white, {0, 0, 20, 20})}},
        {"after a stroke",
         {fill(white, {0, 0, 20, 20}),
          [](Context& x) { x.setStrokeColor(Color::black()); x.setLineWidth(3); x.strokeRect({4, 4, 6, 6}); },
          fill(white, {0, 0, 20, 20})}},
        {"after a gradient",
         {fill(white, {0, 0, 20, 20}),
          [](Context& x) { x.drawLinearGradient({Color::black(), Color::clear()}, {0, 1}, {0, 0}, {0, 8}); },
          fill(white, {0, 0, 20, 20})}},
        {"after clearing", {fill(white, {0, 0, 20, 20}), [](Context& x) { x.clearRect({5, 5, 3, 3}); },
                            fill(white, {0, 0, 20, 20})}},
        {"after drawing on Cairo",
         {fill(white, {0, 0, 20, 20}),
          [](Context& x) {
              cairo_t* cr = nativeCairo(x);
              cairo_set_source_rgb(cr, 0, 0, 1);
              cairo_paint(cr);
          },
          fill(white, {0, 0, 20, 20})}},
        {"turned", {fill(white, {0, 0, 20, 20}), fill(grey, {2, 2, 5, 5}), [](Context& x) { x.rotate(0.2); },
                    fill(white, {0, 0, 20, 20})}},
    };
    for (const auto& sequence : sequences) {
        BitmapContext kept({20, 20}, 2), forgetting({20, 20}, 2);
        for (const auto& step : sequence.steps) {
            step(kept);
            nativeCairo(forgetting);
            step(forgetting);
        }
        EXPECT_EQ(kept.makeImage()->pixels(), forgetting.makeImage()->pixels()) << sequence.name;
    }
}

} // namespace
} // namespace gfx
