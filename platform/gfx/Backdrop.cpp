/*
 * Captures, blurs and repaints what lies behind a rectangle. regionFor() turns a user rectangle
 * into whole device pixels within the target's clip. begin() hands out a context that draws into a
 * cached ARGB32 surface scaled by the region's factor. blur() approximates a Gaussian with three
 * box passes along rows, then three along columns. paint() draws the surface back over the region.
 * blur() and paint() do nothing until begin() has set a region, and the surface is kept while it
 * is large enough.
 */
#include "platform/gfx/Backdrop.h"

#include "platform/gfx/CairoContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gfx {

struct BackdropPicture::Surface {
    cairo_surface_t* image = nullptr;
    int width = 0, height = 0;
    ~Surface() {
        if (image) cairo_surface_destroy(image);
    }
};

namespace {

// One box pass of radius r over `n` pixels spaced `step` apart, edges extended, through `line`.
void boxPass(uint32_t* first, int n, int step, int r, std::vector<uint32_t>& line) {
    line.resize(static_cast<size_t>(n));
    // The pixels are copied out first because the sliding sum must read original values after
    // earlier outputs are written over them.
    for (int i = 0; i < n; ++i) line[static_cast<size_t>(i)] = first[static_cast<size_t>(i) * step];
    const uint32_t width = static_cast<uint32_t>(2 * r + 1);
    uint32_t sum[4] = {0, 0, 0, 0};
    auto at = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
    // Primes the sum with the window around pixel 0; at() repeats the end pixels for indices
    // outside 0..n-1.
    for (int i = -r; i <= r; ++i) {
        uint32_t px = at(i);
        for (int c = 0; c < 4; ++c) sum[c] += (px >> (8 * c)) & 0xff;
    }
    for (int i = 0; i < n; ++i) {
        uint32_t out = 0;
        // Each 8-bit channel is averaged with rounding: r = 1 gives width 3, and sums of 10 + 20 +
        // 31 = 61 give (61 + 1) / 3 = 20.
        for (int c = 0; c < 4; ++c) out |= ((sum[c] + width / 2) / width) << (8 * c);
        first[static_cast<size_t>(i) * step] = out;
        uint32_t in = at(i + r + 1), gone = at(i - r);
        // The window slides by adding the pixel entering at i + r + 1 and dropping the one at i -
        // r. The per-channel difference may wrap as unsigned, but the running sum's true value
        // never goes below zero, so it comes back right.
        for (int c = 0; c < 4; ++c) sum[c] += ((in >> (8 * c)) & 0xff) - ((gone >> (8 * c)) & 0xff);
    }
}

} // namespace

BackdropPicture::BackdropPicture() = default;
BackdropPicture::~BackdropPicture() = default;

std::optional<BackdropPicture::Region> BackdropPicture::regionFor(Context& target, const Rect& rect, double pad,
                                                                  double factor) {
    cairo_t* cr = target.impl().cr;
    cairo_save(cr);
    // Clip extents in device space, compared with the rectangle mapped by the base transform
    // alone, not the current matrix.
    cairo_identity_matrix(cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    const cairo_matrix_t& b = target.impl().base;
    const AffineTransform base{b.xx, b.yx, b.xy, b.yy, b.x0, b.y0};
    Rect r = base.apply(rect.standardized()).insetBy(-pad, -pad);
    double left = std::max(r.minX(), x1), top = std::max(r.minY(), y1);
    double right = std::min(r.maxX(), x2), bottom = std::min(r.maxY(), y2);
    if (right <= left || bottom <= top || factor <= 0) return std::nullopt;
    Region region;
    // Outward to whole pixels: left 10.3 and right 20.6 give x 10 and width 11.
    region.x = static_cast<int>(std::floor(left));
    region.y = static_cast<int>(std::floor(top));
    region.width = static_cast<int>(std::ceil(right)) - region.x;
    region.height = static_cast<int>(std::ceil(bottom)) - region.y;
    region.factor = factor;
    region.base = {b.xx, b.yx, b.xy, b.yy, b.x0, b.y0};
    return region;
}

Context& BackdropPicture::begin(const Region& region) {
    int w = std::max(1, static_cast<int>(std::ceil(region.width * region.factor)));
    int h = std::max(1, static_cast<int>(std::ceil(region.height * region.factor)));
    if (!surface_ || surface_->width < w || surface_->height < h) {
        context_.reset();
        surface_ = std::make_unique<Surface>();
        // A little room to grow, so that a picture that moves or springs does not make a new one
        // every frame.
        surface_->width = w + w / 4;
        surface_->height = h + h / 4;
        surface_->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surface_->width, surface_->height);
    }
    cairo_t* cr = cairo_create(surface_->image);
    // Clears first, since a reused surface still holds the previous picture.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Keeps drawing within the w by h part in use, so the growth room stays clear.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    const auto& b = region.base;
    cairo_matrix_t base, toPicture, m;
    cairo_matrix_init(&base, b[0], b[1], b[2], b[3], b[4], b[5]);
    // With factor 0.5 and region x 100, device x 100 maps to picture x 0, and 120 to 10.
    cairo_matrix_init(&toPicture, region.factor, 0, 0, region.factor, -region.x * region.factor,
                      -region.y * region.factor);
    cairo_matrix_multiply(&m, &base, &toPicture);  // the target's base first, then into the picture
    cairo_set_matrix(cr, &m);
    context_ = std::make_unique<CairoContext>(cr);
    cairo_destroy(cr);  // the context keeps its reference
    region_ = region;
    return *context_;
}

void BackdropPicture::blur(double sigma) {
    if (!surface_ || !region_) return;
    // Flushes before the pixels are read directly; mark_dirty afterwards makes Cairo reread them.
    cairo_surface_flush(surface_->image);
    double s = sigma * region_->factor;
    // Three boxes of width 2r + 1 have the variance r(r + 1) of a Gaussian of that sigma.
    int r = static_cast<int>(std::lround((std::sqrt(1 + 4 * s * s) - 1) / 2));
    // Sigma 4 at factor 0.5 gives s 2 and r = round((sqrt(17) - 1) / 2) = round(1.56) = 2; a small
    // sigma rounds to r 0 and leaves the picture unblurred.
    if (r <= 0) return;
    int w = std::max(1, static_cast<int>(std::ceil(region_->width * region_->factor)));
    int h = std::max(1, static_cast<int>(std::ceil(region_->height * region_->factor)));
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_->image));
    // The stride is in bytes; dividing by 4 gives the step between rows in pixels, which the
    // column passes use.
    int stride = cairo_image_surface_get_stride(surface_->image) / 4;
    std::vector<uint32_t> line;
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 0; y < h; ++y) boxPass(data + static_cast<size_t>(y) * stride, w, 1, r, line);
    for (int pass = 0; pass < 3; ++pass)
        for (int x = 0; x < w; ++x) boxPass(data + x, h, stride, r, line);
    cairo_surface_mark_dirty(surface_->image);
}

void BackdropPicture::paint(Context& target) const {
    if (!surface_ || !region_) return;
    cairo_t* cr = nativeCairo(target);
    const Region& g = *region_;
    cairo_save(cr);
    // Identity matrix, so the region's numbers are device pixels.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, g.x, g.y, g.width, g.height);
    cairo_clip(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface_->image);
    cairo_matrix_t m;
    // The same mapping begin() drew with, from device space into the picture.
    cairo_matrix_init(&m, g.factor, 0, 0, g.factor, -g.x * g.factor, -g.y * g.factor);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    // PAD repeats the edge pixels, so bilinear filtering at the border does not fade into
    // transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, target.alpha());
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

} // namespace gfx
