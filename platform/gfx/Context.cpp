#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/CairoContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace gfx {
namespace {

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

void setPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const Path::Element& e : path.elements()) {
        switch (e.kind) {
        case Path::Kind::move: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
        case Path::Kind::line: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
        case Path::Kind::cubic:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case Path::Kind::close: cairo_close_path(cr); break;
        }
    }
}

// Transparent rows in a picture split its painted rows into runs only where at least this many lie
// between two runs (fewer are not worth a box of their own), and only up to this many runs.
constexpr int kRowGap = 8;
constexpr std::size_t kMostRowRuns = 32;

void setSource(Context::Impl& d, const Color& c) {
    cairo_set_source_rgba(d.cr, c.red, c.green, c.blue, c.alpha * d.alpha);
}

// Wraps one drawing call in a transparency layer while a shadow is set, so that it casts it.
class ShadowScope {
public:
    explicit ShadowScope(Context& c) : c_(c), on_(c.impl().shadow.has_value()) {
        if (on_) c_.beginTransparencyLayer(c_.alpha());
    }
    ~ShadowScope() {
        if (on_) c_.endTransparencyLayer();
    }
    ShadowScope(const ShadowScope&) = delete;
    ShadowScope& operator=(const ShadowScope&) = delete;

private:
    Context& c_;
    bool on_;
};

// Keeps a draw of an upright image (the current matrix maps image pixels; any offset or scale) to
// the device pixels that a pixel inside its painted box can reach through the filter. Every other
// pixel would sample only transparent pixels, and OVER with a transparent source leaves a pixel as
// it is. The pixels drawn must be exactly those of drawing the whole image:
// - One to one, the clip is whole device pixels and Cairo steps through the source by whole pixels
//   from wherever it starts, so any box will do.
// - Scaled, Cairo rounds the source's position to 16.16 fixed point so as to be exact at the centre
//   of the device area it composites, and a different centre may move a pixel by a level or two.
//   So the box is made symmetric about the centre of the area the whole draw would composite (the
//   image's device box within the clip and the target), which keeps that centre. Pixman works out
//   each row's start from the transform and steps along the row by the transform's scale, which
//   gives the same positions wherever a row begins. Where that area cannot be known exactly (a
//   target that is not an image in memory, or one with a device scale or a fractional offset) the
//   draw stays whole.
// Within the box, the draw keeps to the runs of painted rows (and the filter's reach around each):
// the rows between them would take only transparent pixels too. The runs' clip has the box's
// extents (a strip a pixel high keeps each end where no run reaches it), so the area composited,
// and with it the source's rounding, is the box's.
void clipToPainted(cairo_t* cr, const Image& image, int width, int height, bool tiled) {
    const Image::PixelBox box = image.paintedBox();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return;
    if (!std::isfinite(m.x0) || !std::isfinite(m.y0) || !std::isfinite(m.xx) || !std::isfinite(m.yy)) return;
    constexpr double kUnit = 1e-9;
    const bool oneToOne = std::fabs(m.xx - 1) <= kUnit && std::fabs(m.yy - 1) <= kUnit;
    // How far the filter reaches, in device pixels: two around a pixel at a fractional offset, and
    // when scaled also the source pixels a device pixel's kernel spans (a box filter spans 1 / scale
    // of them when scaling down), with room to spare.
    const auto reach = [&](double scale) { return oneToOne ? 2.0 : std::max(3.0, 2 / scale) * scale + 2; };
    // Within what Cairo's fixed point holds; a box beyond it clips nothing anyway.
    constexpr double kFar = 1 << 22;
    double x0 = std::clamp(std::floor(m.x0 + box.x * m.xx - reach(m.xx)), -kFar, kFar);
    double y0 = std::clamp(std::floor(m.y0 + box.y * m.yy - reach(m.yy)), -kFar, kFar);
    double x1 = std::clamp(std::ceil(m.x0 + (box.x + box.width) * m.xx + reach(m.xx)), -kFar, kFar);
    double y1 = std::clamp(std::ceil(m.y0 + (box.y + box.height) * m.yy + reach(m.yy)), -kFar, kFar);
    if (!oneToOne) {
        if (tiled) return;  // each tile composites an area of its own
        cairo_surface_t* target = cairo_get_group_target(cr);
        if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
        double sx = 1, sy = 1, ox = 0, oy = 0;
        cairo_surface_get_device_scale(target, &sx, &sy);
        cairo_surface_get_device_offset(target, &ox, &oy);
        if (sx != 1 || sy != 1 || ox != std::floor(ox) || oy != std::floor(oy)) return;
        // The area the whole draw composites: the clip's extents once the image's box is added,
        // within the target (Cairo's extents of a clip are whole pixels).
        double e0x = 0, e0y = 0, e1x = 0, e1y = 0;
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &e0x, &e0y, &e1x, &e1y);
        cairo_restore(cr);
        if (!(e1x > e0x && e1y > e0y) || e0x != std::floor(e0x) || e0y != std::floor(e0y) ||
            e1x != std::floor(e1x) || e1y != std::floor(e1y))
            return;
        // Twice the centre and twice the half-size stay whole numbers, and so do the box's edges.
        const auto symmetric = [](double& lo, double& hi, double areaLo, double areaHi) {
            const double twiceCentre = areaLo + areaHi;
            const double twiceHalf = std::max(twiceCentre - 2 * lo, 2 * hi - twiceCentre);
            if (twiceHalf >= areaHi - areaLo) {
                lo = areaLo, hi = areaHi;
            } else {
                lo = (twiceCentre - twiceHalf) / 2, hi = (twiceCentre + twiceHalf) / 2;
            }
        };
        symmetric(x0, x1, e0x, e1x);
        symmetric(y0, y1, e0y, e1y);
        if (x0 == e0x && x1 == e1x && y0 == e0y && y1 == e1y && image.paintedRows().empty()) return;  // it would keep everything
    }
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double covered = y0;  // the rows above are in the clip already
    const auto& told = image.paintedRows();
    for (const Image::PixelBox& rows : told.empty() ? std::span(&box, 1) : std::span(told)) {
        const double top = std::max(covered, std::floor(m.y0 + rows.y * m.yy - reach(m.yy)));
        const double bottom = std::min(y1, std::ceil(m.y0 + (rows.y + rows.height) * m.yy + reach(m.yy)));
        if (bottom <= top) continue;
        if (covered == y0 && top > y0) cairo_rectangle(cr, x0, y0, x1 - x0, 1);  // the box's top edge
        cairo_rectangle(cr, x0, top, x1 - x0, bottom - top);
        covered = bottom;
    }
    if (covered < y1) cairo_rectangle(cr, x0, y1 - 1, x1 - x0, 1);  // the box's bottom edge
    cairo_restore(cr);
    cairo_clip(cr);
}

// ---- what the target holds
// A fill of one opaque colour over pixels that hold that colour already changes none of them: a
// pixel it covers wholly gets the colour, and one it covers partly gets the colour mixed with
// itself, which 8-bit compositing gives back exactly when each channel is 0 or 255. So such a fill
// is left out when every pixel it touches holds its colour, and either covers each of them wholly
// or has only such channels. Device pixels that a fill covered wholly count as holding its colour
// until something else is drawn over them; drawing counts by a box around all it may touch.

struct DeviceBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

constexpr double kFarPixel = 1 << 22;

// The device box of a user-space rectangle, when the matrix keeps rectangles upright.
std::optional<DeviceBox> uprightDeviceBox(cairo_t* cr, const Rect& r) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return std::nullopt;
    const double ax = m.xx * r.minX() + m.x0, bx = m.xx * r.maxX() + m.x0;
    const double ay = m.yy * r.minY() + m.y0, by = m.yy * r.maxY() + m.y0;
    if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(ay) || !std::isfinite(by)) return std::nullopt;
    return DeviceBox{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// A device box around the image of a user-space rectangle under any matrix.
DeviceBox deviceBoxAround(cairo_t* cr, const Rect& r) {
    DeviceBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (auto [x, y] : {std::pair{r.minX(), r.minY()}, std::pair{r.maxX(), r.minY()}, std::pair{r.minX(), r.maxY()},
                        std::pair{r.maxX(), r.maxY()}}) {
        cairo_user_to_device(cr, &x, &y);
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1))
        return {-kFarPixel, -kFarPixel, kFarPixel, kFarPixel};
    return b;
}

// The rectangle a path is, when it is one upright rectangle (as Path::rect makes it).
std::optional<Rect> rectangleOf(const Path& path) {
    const auto& e = path.elements();
    if (e.size() != 5 || e[0].kind != Path::Kind::move || e[1].kind != Path::Kind::line ||
        e[2].kind != Path::Kind::line || e[3].kind != Path::Kind::line || e[4].kind != Path::Kind::close)
        return std::nullopt;
    const Point a = e[0].points[0], b = e[1].points[0], c = e[2].points[0], d = e[3].points[0];
    const bool acrossFirst = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    const bool downFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
    if (!acrossFirst && !downFirst) return std::nullopt;
    return Rect{std::min(a.x, c.x), std::min(a.y, c.y), std::fabs(c.x - a.x), std::fabs(c.y - a.y)};
}

DeviceBox within(const DeviceBox& b, const Context::Impl::DeviceClip& clip) {
    return {std::max(b.x0, clip.x0), std::max(b.y0, clip.y0), std::min(b.x1, clip.x1), std::min(b.y1, clip.y1)};
}

int pixelEdge(double v) { return static_cast<int>(std::clamp(v, -kFarPixel, kFarPixel)); }

// The pixels a box touches, and those it covers wholly.
cairo_rectangle_int_t touchedPixels(const DeviceBox& b) {
    const int x = pixelEdge(std::floor(b.x0)), y = pixelEdge(std::floor(b.y0));
    return {x, y, std::max(0, pixelEdge(std::ceil(b.x1)) - x), std::max(0, pixelEdge(std::ceil(b.y1)) - y)};
}
cairo_rectangle_int_t coveredPixels(const DeviceBox& b) {
    const int x = pixelEdge(std::ceil(b.x0)), y = pixelEdge(std::ceil(b.y0));
    return {x, y, std::max(0, pixelEdge(std::floor(b.x1)) - x), std::max(0, pixelEdge(std::floor(b.y1)) - y)};
}

bool isEmpty(const cairo_rectangle_int_t& r) { return r.width <= 0 || r.height <= 0; }
// The pixels two boxes share; empty (a width or height of 0 or less) when none.
cairo_rectangle_int_t intersection(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}
bool samePixels(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool mixesWithItselfExactly(const Color& c) {
    for (double v : {c.red, c.green, c.blue})
        if (v != 0 && v != 1) return false;
    return true;
}

// Something was drawn within `box` (device space): what the pixels there hold is not known.
void paintedOver(Context::Impl& d, const DeviceBox& box) {
    if (d.tracksSolids) d.solids.paintedOver(touchedPixels(within(box, d.clip)));
}

// Fills the current path within each of `boxes` (device pixels), one single-box clip at a time:
// each pixel of a box gets what the whole fill gives it. (In one clip of several boxes, Cairo
// rasterises a fill's edges another way.)
void fillCurrentPathWithin(cairo_t* cr, std::span<const cairo_rectangle_int_t> boxes) {
    cairo_path_t* shape = cairo_copy_path(cr);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    for (const auto& box : boxes) {
        if (isEmpty(box)) continue;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
        cairo_set_matrix(cr, &matrix);
        cairo_append_path(cr, shape);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_path_destroy(shape);
    cairo_new_path(cr);
}

// The pixels a fill touches, less those it covers wholly (`covered`) that later paints cover wholly
// too, as boxes; nothing when leaving them out does not pay. Pixels the fill or the clip covers in
// part are always kept: what a later paint gives them depends on what lay beneath.
std::optional<std::vector<cairo_rectangle_int_t>> pixelsLeft(const cairo_rectangle_int_t& touched, const cairo_rectangle_int_t& covered,
                                                             std::span<const Rect> coveredLater) {
    std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> left(nullptr, &cairo_region_destroy);
    for (const Rect& later : coveredLater) {
        const cairo_rectangle_int_t hole = intersection(covered, coveredPixels({later.minX(), later.minY(), later.maxX(), later.maxY()}));
        if (isEmpty(hole)) continue;
        if (!left) left.reset(cairo_region_create_rectangle(&touched));
        cairo_region_subtract_rectangle(left.get(), &hole);
    }
    if (!left) return std::nullopt;
    std::vector<cairo_rectangle_int_t> boxes(static_cast<std::size_t>(cairo_region_num_rectangles(left.get())));
    long kept = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        cairo_region_get_rectangle(left.get(), static_cast<int>(i), &boxes[i]);
        kept += static_cast<long>(boxes[i].width) * boxes[i].height;
    }
    // Each box left costs a fill of its own: leaving pixels out pays only when there are many of
    // them for each box (a fill's set-up costs about as much as filling this many pixels).
    constexpr long kPixelsPerBox = 32 * 1024;
    const long leftOutPixels = static_cast<long>(touched.width) * touched.height - kept;
    if (leftOutPixels < kPixelsPerBox * static_cast<long>(boxes.size())) return std::nullopt;
    return boxes;
}

} // namespace

Context::Impl::SolidAreas::~SolidAreas() { clear(); }
Context::Impl::SolidAreas::SolidAreas(SolidAreas&& other) noexcept : areas_(std::move(other.areas_)) {
    other.areas_.clear();
}
Context::Impl::SolidAreas& Context::Impl::SolidAreas::operator=(SolidAreas&& other) noexcept {
    if (this != &other) {
        clear();
        areas_ = std::move(other.areas_);
        other.areas_.clear();
    }
    return *this;
}

void Context::Impl::SolidAreas::clear() {
    for (auto& area : areas_) cairo_region_destroy(area.region);
    areas_.clear();
}

void Context::Impl::SolidAreas::paintedOver(const cairo_rectangle_int_t& box) {
    if (isEmpty(box)) return;
    for (auto it = areas_.begin(); it != areas_.end();) {
        if (cairo_region_contains_rectangle(it->region, &box) == CAIRO_REGION_OVERLAP_OUT) {
            ++it;
            continue;
        }
        cairo_region_subtract_rectangle(it->region, &box);
        if (cairo_region_is_empty(it->region)) {
            cairo_region_destroy(it->region);
            it = areas_.erase(it);
        } else {
            ++it;
        }
    }
}

void Context::Impl::SolidAreas::filled(const Color& color, const cairo_rectangle_int_t& box) {
    if (isEmpty(box)) return;
    for (auto& area : areas_)
        if (area.color == color) {
            cairo_region_union_rectangle(area.region, &box);
            return;
        }
    areas_.push_back({color, cairo_region_create_rectangle(&box)});
}

bool Context::Impl::SolidAreas::hold(const Color& color, const cairo_rectangle_int_t& box) const {
    for (const auto& area : areas_)
        if (area.color == color) return cairo_region_contains_rectangle(area.region, &box) == CAIRO_REGION_OVERLAP_IN;
    return false;
}

Context::Context(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Context::~Context() {
    if (impl_ && impl_->cr) cairo_destroy(impl_->cr);
}

void Context::save() {
    cairo_save(impl_->cr);
    impl_->alphaStack.push_back(impl_->alpha);
    impl_->shadowStack.push_back(impl_->shadow);
    impl_->clipStack.push_back(impl_->clip);
}

void Context::restore() {
    cairo_restore(impl_->cr);
    if (!impl_->alphaStack.empty()) {
        impl_->alpha = impl_->alphaStack.back();
        impl_->alphaStack.pop_back();
    }
    if (!impl_->shadowStack.empty()) {
        impl_->shadow = impl_->shadowStack.back();
        impl_->shadowStack.pop_back();
    }
    if (!impl_->clipStack.empty()) {
        impl_->clip = impl_->clipStack.back();
        impl_->clipStack.pop_back();
    }
}

void Context::setShadow(Size offset, double blur, std::optional<Color> color) {
    if (!color) impl_->shadow.reset();
    else impl_->shadow = Impl::Shadow{offset, std::max(0.0, blur), *color};
}

void Context::concat(const AffineTransform& t) {
    cairo_matrix_t m = toCairo(t);
    cairo_transform(impl_->cr, &m);
}
void Context::translate(double x, double y) { cairo_translate(impl_->cr, x, y); }
void Context::scale(double sx, double sy) { cairo_scale(impl_->cr, sx, sy); }
void Context::rotate(double angle) { cairo_rotate(impl_->cr, angle); }

AffineTransform Context::transform() const {
    cairo_matrix_t m, inv = impl_->base;
    cairo_get_matrix(impl_->cr, &m);
    cairo_matrix_invert(&inv);
    cairo_matrix_t user;
    cairo_matrix_multiply(&user, &m, &inv);  // m = user · base
    return {user.xx, user.yx, user.xy, user.yy, user.x0, user.y0};
}

void Context::setTransform(const AffineTransform& t) {
    cairo_matrix_t user = toCairo(t), m;
    cairo_matrix_multiply(&m, &user, &impl_->base);
    cairo_set_matrix(impl_->cr, &m);
}

std::optional<Rect> Context::deviceRect(const Rect& r) const {
    const auto box = uprightDeviceBox(impl_->cr, r);
    if (!box) return std::nullopt;
    return Rect{box->x0, box->y0, box->x1 - box->x0, box->y1 - box->y0};
}

std::optional<Rect> Context::pixelAlignedRect(const Rect& r, const std::optional<Rect>& within) const {
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return std::nullopt;
    const auto box = uprightDeviceBox(impl_->cr, r);
    if (!box) return std::nullopt;
    // The length is rounded first and placed about the centre, so the same rectangle covers the
    // same number of pixels at every fractional offset.
    auto align = [](double lo, double hi, std::optional<std::pair<double, double>> room) {
        const double length = hi > lo ? std::max(1.0, std::round(hi - lo)) : 0.0;
        double start = std::floor((lo + hi) / 2 - length / 2 + 0.5);
        if (room) {
            const double first = std::ceil(room->first), last = std::floor(room->second);
            if (last - first >= length) start = std::clamp(start, first, last - length);
        }
        return std::pair{start, start + length};
    };
    using Room = std::optional<std::pair<double, double>>;
    const auto [x0, x1] = align(box->x0, box->x1, within ? Room{{within->minX(), within->maxX()}} : std::nullopt);
    const auto [y0, y1] = align(box->y0, box->y1, within ? Room{{within->minY(), within->maxY()}} : std::nullopt);
    // Back into user space; a flipped axis swaps the ends.
    const double ux0 = (x0 - m.x0) / m.xx, ux1 = (x1 - m.x0) / m.xx;
    const double uy0 = (y0 - m.y0) / m.yy, uy1 = (y1 - m.y0) / m.yy;
    return Rect{std::min(ux0, ux1), std::min(uy0, uy1), std::fabs(ux1 - ux0), std::fabs(uy1 - uy0)};
}

double Context::deviceScale() const { return std::sqrt(std::fabs(impl_->base.xx * impl_->base.yy - impl_->base.xy * impl_->base.yx)); }

void Context::setFillColor(const Color& c) { impl_->fill = c; }
void Context::setStrokeColor(const Color& c) { impl_->stroke = c; }
void Context::setLineWidth(double width) { cairo_set_line_width(impl_->cr, width); }
void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(impl_->cr, cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                  : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
}
void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(impl_->cr, join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                   : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
}
void Context::setAlpha(double alpha) { impl_->alpha = std::fmax(0.0, std::fmin(1.0, alpha)); }
double Context::alpha() const { return impl_->alpha; }

bool Context::followsPixels() const { return impl_->tracksSolids; }

void Context::fillPath(const Path& path, FillRule rule, std::span<const Rect> coveredLater) {
    Impl& d = *impl_;
    std::optional<DeviceBox> box;  // a fill of an upright rectangle, in device space
    cairo_rectangle_int_t touched{}, covered{};
    const bool opaque = !d.shadow && d.alpha == 1 && d.fill.alpha == 1;
    bool edgesOnly = false;  // the pixels it covers wholly hold its colour already
    // When later paints cover some of the pixels it covers wholly: the pixels left to fill.
    std::optional<std::vector<cairo_rectangle_int_t>> left;
    if (d.tracksSolids) {
        if (auto r = rectangleOf(path)) box = uprightDeviceBox(d.cr, *r);
        if (box) {
            const DeviceBox shown = within(*box, d.clip);
            touched = touchedPixels(shown);
            if (d.clip.exact) covered = coveredPixels(shown);
            if (opaque && !isEmpty(touched) && d.solids.hold(d.fill, touched) &&
                (samePixels(touched, covered) || mixesWithItselfExactly(d.fill)))
                return;  // every pixel it touches holds its colour already
            edgesOnly = opaque && !isEmpty(covered) && !samePixels(touched, covered) && d.solids.hold(d.fill, covered);
            if (opaque && !edgesOnly && !isEmpty(covered) && !coveredLater.empty())
                left = pixelsLeft(touched, covered, coveredLater);
        }
    }
    {
        ShadowScope shadow(*this);
        setPath(d.cr, path);
        cairo_set_fill_rule(d.cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(d, d.fill);
        if (edgesOnly) {
            // Only the pixels it covers in part can change: an opaque colour over a pixel it
            // covers wholly gives that colour, which the pixel holds. So the fill goes only to the
            // rows and columns of its edges, one strip at a time.
            const int coveredBottom = covered.y + covered.height, coveredRight = covered.x + covered.width;
            const int touchedBottom = touched.y + touched.height, touchedRight = touched.x + touched.width;
            const cairo_rectangle_int_t strips[] = {
                {touched.x, touched.y, touched.width, covered.y - touched.y},
                {touched.x, coveredBottom, touched.width, touchedBottom - coveredBottom},
                {touched.x, covered.y, covered.x - touched.x, covered.height},
                {coveredRight, covered.y, touchedRight - coveredRight, covered.height},
            };
            fillCurrentPathWithin(d.cr, strips);
        } else if (left) {
            // Pixels covered wholly by what comes next would only be painted over: the fill goes
            // to the others, one box at a time (to none when later paints cover them all).
            fillCurrentPathWithin(d.cr, *left);
        } else {
            cairo_fill(d.cr);
        }
    }
    if (!d.tracksSolids) return;
    if (!box) return paintedOver(d, deviceBoxAround(d.cr, path.bounds()));
    d.solids.paintedOver(touched);
    if (!opaque) return;
    if (!left) return d.solids.filled(d.fill, covered);
    // What comes next decides the pixels left out; those filled hold the colour where covered wholly.
    for (const cairo_rectangle_int_t& filled : *left) d.solids.filled(d.fill, intersection(filled, covered));
}

void Context::strokePath(const Path& path) {
    {
        ShadowScope shadow(*this);
        setPath(impl_->cr, path);
        setSource(*impl_, impl_->stroke);
        cairo_stroke(impl_->cr);
    }
    // Miter joins reach out up to five line widths (Cairo's miter limit of 10).
    const double reach = 5 * cairo_get_line_width(impl_->cr) + 1;
    paintedOver(*impl_, deviceBoxAround(impl_->cr, path.bounds().insetBy(-reach, -reach)));
}

void Context::fillRect(const Rect& r) { fillPath(Path::rect(r)); }
void Context::strokeRect(const Rect& r) { strokePath(Path::rect(r)); }

void Context::clearRect(const Rect& r) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    setPath(cr, Path::rect(r));
    cairo_fill(cr);
    cairo_restore(cr);
    paintedOver(*impl_, deviceBoxAround(cr, r));
}

void Context::clip(const Path& path, FillRule rule) {
    if (Impl& d = *impl_; d.tracksSolids) {
        std::optional<DeviceBox> box;
        if (auto r = rectangleOf(path)) box = uprightDeviceBox(d.cr, *r);
        const DeviceBox b = within(box ? *box : deviceBoxAround(d.cr, path.bounds()), d.clip);
        d.clip = {b.x0, b.y0, b.x1, b.y1, d.clip.exact && box.has_value()};
    }
    setPath(impl_->cr, path);
    cairo_set_fill_rule(impl_->cr, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(impl_->cr);
}

void Context::clipToRect(const Rect& r) { clip(Path::rect(r)); }

Rect Context::clipBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(impl_->cr, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

void Context::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                                 Point end, bool extendBeforeStart, bool extendAfterEnd) {
    if (colors.empty()) return;
    ShadowScope shadow(*this);
    cairo_t* cr = impl_->cr;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < colors.size(); ++i) {
        double at = i < locations.size() ? locations[i]
                                         : (colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1));
        const Color& c = colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha);
    }
    // Cairo extends both ends or neither; a one-sided extension clips the other side away.
    cairo_pattern_set_extend(pattern, extendBeforeStart || extendAfterEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    save();
    if (extendBeforeStart != extendAfterEnd) {
        // Keep the half-plane on the extended side of the end that is not extended.
        double dx = end.x - start.x, dy = end.y - start.y, big = 1e6;
        Point edge = extendBeforeStart ? end : start;
        double sign = extendBeforeStart ? -1 : 1;
        double len = std::hypot(dx, dy);
        if (len > 0) {
            double ux = dx / len * sign, uy = dy / len * sign, px = -uy, py = ux;
            Path half;
            half.moveTo({edge.x + px * big, edge.y + py * big});
            half.lineTo({edge.x - px * big, edge.y - py * big});
            half.lineTo({edge.x - px * big + ux * big, edge.y - py * big + uy * big});
            half.lineTo({edge.x + px * big + ux * big, edge.y + py * big + uy * big});
            half.close();
            clip(half);
        }
    }
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, impl_->alpha);
    const Impl::DeviceClip painted = impl_->clip;
    restore();
    cairo_pattern_destroy(pattern);
    paintedOver(*impl_, {painted.x0, painted.y0, painted.x1, painted.y1});
}

void Context::drawImage(const Image& image, const Rect& rect) {
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || rect.isEmpty()) return;
    ShadowScope shadow(*this);
    cairo_t* cr = impl_->cr;
    // Cairo only reads a source surface, so wrapping the image's pixels without a copy is safe.
    // A large image is drawn in tiles: a surface has at most kMaxSurfaceSide pixels a side, and a
    // scaled source near that size draws nothing at all (its coordinates pass the 16.16 fixed
    // point of the rasteriser). A tile whose surface cannot be made is left out rather than put
    // the context in an error state (which would blank everything drawn after it).
    constexpr int kTile = 8192;
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels().data()));
    const int width = image.pixelWidth(), height = image.pixelHeight();
    const bool tiled = width > kTile || height > kTile;
    Rect r = rect.standardized();
    const Image::PixelBox painted = image.paintedBox();
    if (painted.width <= 0 || painted.height <= 0) return;  // nothing but transparent pixels
    cairo_save(cr);
    cairo_translate(cr, r.x(), r.y());
    cairo_scale(cr, r.width() / width, r.height() / height);
    if (!(painted == Image::PixelBox{0, 0, width, height}) || !image.paintedRows().empty())
        clipToPainted(cr, image, width, height, tiled);
    for (int y = 0; y < height; y += kTile) {
        for (int x = 0; x < width; x += kTile) {
            const int w = std::min(kTile, width - x), h = std::min(kTile, height - y);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                data + (static_cast<std::size_t>(y) * width + x) * 4, CAIRO_FORMAT_ARGB32, w, h, width * 4);
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
                cairo_save(cr);
                cairo_set_source_surface(cr, surface, x, y);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                cairo_pattern_set_extend(cairo_get_source(cr), tiled ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
                cairo_rectangle(cr, x, y, w, h);
                cairo_clip(cr);
                cairo_paint_with_alpha(cr, impl_->alpha);
                cairo_restore(cr);
            }
            cairo_surface_destroy(surface);
        }
    }
    cairo_restore(cr);
    paintedOver(*impl_, deviceBoxAround(cr, r));
}

void Context::beginTransparencyLayer(double alpha) {
    save();
    if (impl_->tracksSolids) {
        // The layer draws on a picture of its own, clear at the start.
        impl_->layerSolids.push_back(std::move(impl_->solids));
        impl_->solids = {};
    }
    cairo_push_group(impl_->cr);
    impl_->alphaStack.push_back(alpha);
    impl_->alpha = 1;
    impl_->layerShadows.push_back(impl_->shadow);
    impl_->shadow.reset();
}

void Context::endTransparencyLayer() {
    double alpha = impl_->alphaStack.empty() ? 1 : impl_->alphaStack.back();
    if (!impl_->alphaStack.empty()) impl_->alphaStack.pop_back();
    std::optional<Impl::Shadow> shadow;
    if (!impl_->layerShadows.empty()) {
        shadow = impl_->layerShadows.back();
        impl_->layerShadows.pop_back();
    }
    if (shadow) {
        cairo_pattern_t* group = cairo_pop_group(impl_->cr);
        paintShadow(*impl_, group, *shadow, alpha);
        cairo_set_source(impl_->cr, group);
        cairo_pattern_destroy(group);
    } else {
        cairo_pop_group_to_source(impl_->cr);
    }
    cairo_paint_with_alpha(impl_->cr, alpha);
    restore();
    if (impl_->tracksSolids && !impl_->layerSolids.empty()) {
        impl_->solids = std::move(impl_->layerSolids.back());
        impl_->layerSolids.pop_back();
        // The layer's picture (and its shadow) went down within the clip it began in.
        const Impl::DeviceClip& c = impl_->clip;
        paintedOver(*impl_, {c.x0, c.y0, c.x1, c.y1});
    }
}

// ---- BitmapContext

namespace {

std::unique_ptr<Context::Impl> makeBitmapImpl(int width, int height, double scale) {
    auto impl = std::make_unique<Context::Impl>();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0));
    impl->cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context keeps it
    cairo_scale(impl->cr, scale, scale);
    cairo_get_matrix(impl->cr, &impl->base);
    impl->tracksSolids = true;
    impl->clip = {0, 0, static_cast<double>(std::max(width, 0)), static_cast<double>(std::max(height, 0)), true};
    return impl;
}

int pixels(double points, double scale) { return std::max(0, static_cast<int>(std::ceil(points * scale - 1e-6))); }

} // namespace

BitmapContext::BitmapContext(Size size, double scale)
    : Context(makeBitmapImpl(pixels(size.width, scale > 0 ? scale : 1), pixels(size.height, scale > 0 ? scale : 1),
                             scale > 0 ? scale : 1)),
      width_(pixels(size.width, scale > 0 ? scale : 1)),
      height_(pixels(size.height, scale > 0 ? scale : 1)),
      scale_(scale > 0 ? scale : 1) {}

std::shared_ptr<const Image> BitmapContext::makeImage() const {
    cairo_surface_t* surface = cairo_get_target(impl_->cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The rows are copied into storage that is not filled first: zeroing it cost as much as the
    // copy, for every layer drawn.
    // Most of a view's picture is often transparent (the room around a label's text); the box of
    // what is not, found on the way, lets every later draw of the picture leave the rest out.
    std::vector<uint32_t> out;
    int left = width_, right = 0;
    // Runs of painted rows (top, bottom), split where at least kRowGap transparent rows lie between.
    std::vector<std::pair<int, int>> runs;
    if (data) {
        out.reserve(static_cast<size_t>(width_) * height_);
        // A row of transparent pixels is told by comparing it with one, which the C library does
        // many pixels at a time.
        thread_local std::vector<uint32_t> clearRow;
        if (clearRow.size() < static_cast<size_t>(width_)) clearRow.resize(static_cast<size_t>(width_), 0);
        for (int y = 0; y < height_; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            out.insert(out.end(), row, row + width_);
            if (std::memcmp(row, clearRow.data(), static_cast<size_t>(width_) * sizeof(uint32_t)) == 0) continue;
            int first = 0;
            while (first < width_ && row[first] == 0) ++first;
            if (first == width_) continue;
            int last = width_;
            while (row[last - 1] == 0) --last;
            left = std::min(left, first);
            right = std::max(right, last);
            if (!runs.empty() && y - runs.back().second < kRowGap) {
                runs.back().second = y + 1;
            } else {
                runs.emplace_back(y, y + 1);
            }
        }
    } else {
        out.resize(static_cast<size_t>(width_) * height_);
    }
    auto image = std::make_shared<Image>(width_, height_, scale_, std::move(out));
    image->setPaintedBox(runs.empty() ? Image::PixelBox{}
                                      : Image::PixelBox{left, runs.front().first, right - left,
                                                        runs.back().second - runs.front().first});
    if (runs.size() > 1 && runs.size() <= kMostRowRuns) {
        std::vector<Image::PixelBox> rows;
        rows.reserve(runs.size());
        for (const auto& [from, to] : runs) rows.push_back({left, from, right - left, to - from});
        image->setPaintedRows(std::move(rows));
    }
    return image;
}

// ---- CairoContext

namespace {
std::unique_ptr<Context::Impl> wrapImpl(cairo_t* cr) {
    auto impl = std::make_unique<Context::Impl>();
    impl->cr = cairo_reference(cr);
    cairo_get_matrix(cr, &impl->base);
    // Pixels are followed only on a 32-bit image whose device pixels are its pixels.
    cairo_surface_t* target = cairo_get_target(cr);
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    impl->tracksSolids = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                         (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
                          cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24) &&
                         dx == 0 && dy == 0 && sx == 1 && sy == 1;
    if (impl->tracksSolids) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        const bool one = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
        cairo_rectangle_list_destroy(list);
        cairo_restore(cr);
        impl->clip = {x1, y1, x2, y2, one};
    }
    return impl;
}
} // namespace

CairoContext::CairoContext(cairo_t* cr) : Context(wrapImpl(cr)) {}
CairoContext::~CairoContext() = default;

cairo_t* nativeCairo(Context& context) {
    // Whoever draws on the Cairo context itself draws where the context cannot follow.
    Context::Impl& d = context.impl();
    if (d.tracksSolids) {
        d.solids.clear();
        for (auto& under : d.layerSolids) under.clear();
        d.clip.exact = false;
        for (auto& saved : d.clipStack) saved.exact = false;
    }
    return d.cr;
}

} // namespace gfx
